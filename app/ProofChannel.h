// The command channel of a card proof, both ways.
//
// Making a proof: the job runs through CardJob and CardPipeline as it would print,
// on a thread of the application's, with a ProofRecorder as its channel. The
// recorder writes every byte to the proof's spool file and notes each place where
// the pipeline waits for the printer (CmdHandler::recvData: flush, then one read),
// answering it as a ready printer does. The bytes are then exactly what the printer
// receives from the normal path when it is ready at every wait.
//
// Printing it: ProofReplay sends the file's bytes to the printer's device through
// the job's own DeviceChannel and a CmdHandler, stopping at each recorded wait for
// the printer's real reply with CmdHandler::recvData, so the timeouts, cancel
// checks and failure reasons are the normal path's. A wait for a status reply (a
// read of StatusHandler::REPLY_LEN bytes; acknowledgements are 8 or 22 bytes) is
// the pipeline's StatusHandler::Check, which polls again, a second apart, while
// the printer is busy or reports an error: where the recorded poll is the
// encoder's own status request (the base dialect's is always the same 16 bytes)
// the replay runs StatusHandler::Check itself, so a busy printer is polled as the
// normal path polls it. The framed dialect numbers every packet, so an extra poll
// would renumber the rest of the recorded stream: there the recorded poll is sent
// and its reply read, and the replay goes on whatever the printer answered.
#pragma once

#include <pappl/pappl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Command/Channel.h"
#include "Job/JobInfo.h"
#include "JobContext.h"
#include "Preview.h"
#include "StreamDecoder.h"

// A place in the recorded stream where the pipeline waited for the printer.
struct ProofWait {
    uint64_t request;  // where the last write before the wait began (the polled command)
    uint64_t end;      // bytes written before the wait
    size_t reply;      // bytes of the reply read (its buffer's size)
};

class ProofRecorder : public Channel {
  public:
    // Records into `fd` (owned) for `job`, whose cancel ends the recording.
    ProofRecorder(int fd, pappl_job_t* job);
    ~ProofRecorder() override;
    ProofRecorder(ProofRecorder const&) = delete;
    ProofRecorder& operator=(ProofRecorder const&) = delete;

    bool Write(const unsigned char* data, size_t len, int* error) override;
    bool Flush(int* error) override;
    ReadResult Read(unsigned char* buf, size_t* len, int timeoutSeconds, int* error) override;

    // Closes the file; false when a write or the close failed.
    bool Close();
    const std::vector<ProofWait>& Waits() const { return m_waits; }
    uint64_t Bytes() const { return m_written; }

    // The recorder of the proof being made on this thread (CardJob takes it as the
    // job's channel), null when none.
    static ProofRecorder* Current();
    class Scope {
      public:
        explicit Scope(ProofRecorder& recorder);
        ~Scope();
        Scope(Scope const&) = delete;
        Scope& operator=(Scope const&) = delete;
    };

    // The reply of a ready printer: no error, no warning, not busy, room in its
    // buffer. Acknowledgements are not examined; a status poll finds it ready.
    static void ReadyReply(unsigned char* buf, size_t len);

  private:
    int m_fd;
    pappl_job_t* m_job;
    uint64_t m_written = 0;
    uint64_t m_lastWrite = 0;
    bool m_failed = false;
    std::vector<ProofWait> m_waits;
};

class ProofReplay {
  public:
    // Sends the proof in `path` with its waits to `channel` for a printer of
    // `model`; the failure reasons go to `job` (the normal path's). False when
    // the job failed or was cancelled.
    static bool Send(const std::string& path, const std::vector<ProofWait>& waits, printer_e model,
                     Channel* channel, JobContext& job);
};

// Follows the bytes a job writes to its printer and keeps the pictures of the
// last card sent whole (up to its eject), as tvcp-decode shows that card alone.
// It holds the commands of one card at a time.
class CardWatch {
  public:
    void Sent(const unsigned char* data, size_t len);
    // The commands of the last card that ended (taken; empty when none did). Its
    // pictures are made only when a page shows them: making them at the end of
    // every job cost more than the job's own work on a small card.
    std::vector<tvcp_decode::Command> TakeLastCard() { return std::move(m_ended); }

  private:
    tvcp_decode::StreamDecoder m_decoder;
    std::vector<tvcp_decode::Command> m_card;   // commands of the card being sent
    std::vector<tvcp_decode::Command> m_ended;  // commands of the last card ended
};
