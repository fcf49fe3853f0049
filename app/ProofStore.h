// Card proofs: a job that waits held is rendered into the exact bytes the printer
// would receive, and shown as pictures of its cards, before anything is printed.
//
// Which jobs. A job sent with job-hold-until "indefinite", and every job of a
// printer whose setting "tarvix-hold-for-proof" is on. PAPPL 1.3.1 has no hook
// before it starts a new job, and a papplJobHold from its job-created event waits
// for a lock PAPPL holds there (measured: the server stops answering), so the
// setting is carried out by PAPPL's own Hold-New-Jobs: while it is on the printer
// holds new jobs, and Release-Held-New-Jobs releases those jobs only (a job held
// with job-hold-until stays held, measured). A job of such a printer that sends
// "tarvix-hold-for-proof" false is released at once, without a proof.
//
// How. A look at the printers once a second finds the held jobs whose documents
// have arrived; one thread of the application's renders them one at a time through CardJob's own
// filters with a ProofRecorder as the channel (ProofChannel.h): the bytes go to a file in the spool
// folder, and the pictures of the cards (tvcp_decode's previews of those bytes, every distinct card
// once with its count) beside them. Nothing is sent to the printer. "Print" releases the job: when
// PAPPL starts it, CardJob sends the recorded bytes (ProofReplay) instead of rendering the job
// again, so what prints is what was shown. "Cancel" cancels it. The bytes are removed when the job
// ends, the pictures when PAPPL forgets the job.
//
// The last card every printer sent whole (proofed or not) is kept as pictures
// too, replaced by each job's (DeviceChannel watches what it writes).
#pragma once

#include <pappl/pappl.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ProofChannel.h"

namespace tvcp_decode {
struct SidePreview;
struct Command;
}  // namespace tvcp_decode

class ProofStore {
  public:
    // The printer setting (a vendor attribute with its -default and -supported).
    static constexpr const char* HOLD_SETTING = "tarvix-hold-for-proof";
    // Distinct cards of one proof kept as pictures; the rest are counted only.
    static constexpr size_t MAX_CARDS = 50;

    // Starts the look at the printers, the rendering thread and the web pages
    // (ProofPages), and takes over the system's event callback (after StateFile::Install).
    static void Install(pappl_system_t* system);
    // The setting among a driver's vendor attributes, where PAPPL has room for it
    // (PAPPL_MAX_VENDOR; the RORO8100 fills them).
    static void AddDriverSetting(pappl_pr_driver_data_t* data, ipp_t* attrs);
    // The setting's name for the web pages, as ".strings" lines.
    static std::string EnglishStrings();
    // Whether the printer holds its jobs for proof.
    static bool HoldsForProof(pappl_printer_t* printer);

    // --- the card pipeline's side ---
    // A proof recorded for a job that is starting to print: its bytes and waits.
    struct Recorded {
        std::string path;
        std::vector<ProofWait> waits;
        int cards = 0;
    };
    // The job's proof, when one was made (waits while it is being made). False when
    // the job has none: it prints the normal way.
    static bool ForPrinting(pappl_job_t* job, Recorded* out);
    // The last card a printer's job sent whole.
    static void CardSent(pappl_job_t* job, std::vector<tvcp_decode::Command> card);

    // --- what the pages show ---
    enum State { QUEUED, MAKING, READY, FAILED, PRINTING, ENDED };
    struct Side {
        int side = 0;           // 0 front, 1 back
        std::string composite;  // file name, "" when the side has no composite
        int width = 0, height = 0;
        std::vector<std::pair<std::string, std::string>> panels;  // (panel, file name)
    };
    struct Card {
        int count = 0;
        std::vector<Side> sides;
    };
    struct View {
        int jobId = 0;
        std::string jobName;
        State state = QUEUED;
        std::string reason;  // of a proof that could not be made
        int cards = 0;       // cards the job prints, copies included
        int moreCards = 0;   // distinct cards beyond MAX_CARDS, not shown
        std::vector<Card> distinct;
        std::string folder;  // where the pictures are
        // The names of every picture in the folder.
        std::vector<std::string> Files() const;
    };
    static bool Find(int printerId, int jobId, View* out);
    // The proofs of a printer, newest first.
    static std::vector<View> OfPrinter(int printerId);
    // The printer's last card (its pictures), false when it has printed none.
    static bool LastCard(int printerId, View* out);
    static const char* StateText(State state);

    // The look at every printer once a second (Housekeeper): the setting carried out,
    // held jobs found, the proofs of ended and forgotten jobs removed.
    static void Scan(pappl_system_t* system);

    struct Entry;

  private:
    static void Work(pappl_system_t* system);
    // The setting carried out by PAPPL's holding of new jobs, on a thread of its
    // own (the look at the printers asks for it every second), whose events skip StateFile's
    // save before the answer.
    static void SyncSettings(pappl_system_t* system);
    static void Sync(pappl_system_t* system);
    static void Make(pappl_system_t* system, Entry& entry);
    static bool WritePictures(const std::string& bytes, const std::string& folder, View* view);
};
