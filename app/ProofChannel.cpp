/*
 * Records what a job sends into a file instead of to a printer, and later sends that file to a
 * channel. While recording, Write appends the bytes, and Read notes the place and answers at once
 * with a made-up ready status, so the sender goes on. The replay walks these waits in order, sends
 * the bytes before each and then waits for the channel's own reply. CardWatch decodes sent bytes
 * and keeps the commands of the last finished card.
 */
#include "ProofChannel.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Command/CmdHandler.h"
#include "Command/Vexon.h"
#include "Log/CupsMessages.h"
#include "Status/StatusHandler.h"

namespace {

// One for each thread, set only while a Scope lives and null otherwise. Scopes do not nest: the
// end of one sets null, not an earlier recorder.
thread_local ProofRecorder* t_recorder = nullptr;

// Pieces the replay reads the proof file in.
const size_t kPiece = 65536;

}  // namespace

ProofRecorder::ProofRecorder(int fd, pappl_job_t* job) : m_fd(fd), m_job(job) {}

ProofRecorder::~ProofRecorder() {
    Close();
}

ProofRecorder* ProofRecorder::Current() {
    return t_recorder;
}

ProofRecorder::Scope::Scope(ProofRecorder& recorder) {
    t_recorder = &recorder;
}

ProofRecorder::Scope::~Scope() {
    t_recorder = nullptr;
}

void ProofRecorder::ReadyReply(unsigned char* buf, size_t len) {
    unsigned char reply[StatusHandler::REPLY_LEN] = {0};
    // Main status 0x4D000000 (ready), error "E" and warning "W" with zero codes,
    // eight free buffers.
    reply[16] = 0x4D;
    reply[24] = 0x45;
    reply[28] = 0x57;
    reply[39] = 8;
    // A shorter buffer gets the start of the reply, a longer one zeros after it.
    std::memset(buf, 0, len);
    std::memcpy(buf, reply, std::min(len, sizeof(reply)));
}

bool ProofRecorder::Write(const unsigned char* data, size_t len, int* error) {
    if (m_job && papplJobIsCanceled(m_job)) {
        *error = ECANCELED;
        return false;
    }
    // Where this write begins, so that a following Read can tell the request from the bytes before
    // it: 12 bytes written at 100 give a wait with request 100 and end 112.
    m_lastWrite = m_written;
    size_t done = 0;
    while (done < len) {
        ssize_t n = write(m_fd, data + done, len - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that takes no bytes sets no errno, so it is reported as EIO rather than looping
        // forever.
        if (n <= 0) {
            *error = n < 0 ? errno : EIO;
            m_failed = true;
            return false;
        }
        done += (size_t)n;
    }
    m_written += len;
    return true;
}

bool ProofRecorder::Flush(int*) {
    return true;
}

Channel::ReadResult ProofRecorder::Read(unsigned char* buf, size_t* len, int, int*) {
    if (m_job && papplJobIsCanceled(m_job)) return READ_INTERRUPTED;
    m_waits.push_back({m_lastWrite, m_written, *len});
    ReadyReply(buf, *len);
    return READ_OK;
}

bool ProofRecorder::Close() {
    // Closing again is harmless and repeats the first result; an earlier failed write also makes
    // it false.
    if (m_fd < 0) return !m_failed;
    if (close(m_fd) != 0) m_failed = true;
    m_fd = -1;
    return !m_failed;
}

bool ProofReplay::Send(const std::string& path, const std::vector<ProofWait>& waits,
                       printer_e model, Channel* channel, JobContext& job) {
    JobContext::Scope use(job);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        JOB_FAILED("The proof of the job cannot be read: %s", std::strerror(errno));
        return false;
    }
    CmdHandler handler(model, channel, job);
    StatusHandler status(job);
    status.SetCmdHandler(&handler);
    Cmd poll = Vexon().MakeGetStatus();
    std::vector<unsigned char> piece(kPiece);
    uint64_t at = 0;
    bool ok = true;
    // Sends the recorded bytes up to `end`.
    auto sendTo = [&](uint64_t end) {
        while (ok && at < end) {
            // An `end` of 150000 from 0 goes out as 65536, 65536 and 18928 bytes. pread takes its
            // own offset, so the other reads of the file do not disturb it.
            const size_t n = (size_t)std::min<uint64_t>(kPiece, end - at);
            ssize_t got = pread(fd, piece.data(), n, (off_t)at);
            if (got != (ssize_t)n) {
                JOB_FAILED("The proof of the job cannot be read: %s",
                           got < 0 ? std::strerror(errno) : "it is shorter than recorded");
                ok = false;
                break;
            }
            ok = handler.sendData(piece.data(), n);
            at += n;
        }
    };
    for (const ProofWait& w : waits) {
        if (!ok) break;
        // The lengths are compared first; only a request as long as a status poll is read back and
        // compared byte by byte.
        if (w.reply == (size_t)StatusHandler::REPLY_LEN &&
            w.end - w.request == (uint64_t)poll.GetLen()) {
            std::vector<unsigned char> polled((size_t)poll.GetLen());
            ok =
                pread(fd, polled.data(), polled.size(), (off_t)w.request) == (ssize_t)polled.size();
            if (ok && std::memcmp(polled.data(), poll.Data(), polled.size()) == 0) {
                // The pipeline's status wait: poll until the printer can take a card.
                sendTo(w.request);
                ok = ok && status.Check();
                // Check sends its own polls, so the recorded one is skipped.
                at = w.end;
                continue;
            }
        }
        sendTo(w.end);
        // The reply is read to keep in step with the printer; its content is not used.
        unsigned char reply[64];
        unsigned long len = std::min<unsigned long>(sizeof(reply), w.reply);
        ok = ok && handler.recvData(reply, len);
    }
    // Bytes written after the last wait are still to be sent.
    off_t size = lseek(fd, 0, SEEK_END);
    if (ok && size >= 0) sendTo((uint64_t)size);
    close(fd);
    int error = 0;
    if (ok) channel->Flush(&error);
    return ok && !job.Failed() && !job.Cancelled();
}

void CardWatch::Sent(const unsigned char* data, size_t len) {
    if (!m_decoder.ok()) return;
    m_decoder.Feed(data, len);
    for (tvcp_decode::Command& c : m_decoder.TakeNew()) {
        // Decided before the move below empties `c`. The ending command itself belongs to the card
        // it ends.
        const bool ends =
            c.kind == tvcp_decode::Kind::Eject || c.kind == tvcp_decode::Kind::RWCardOut;
        m_card.push_back(std::move(c));
        if (!ends) continue;
        // Pictures are made only of the card asked for, at the end.
        m_ended.swap(m_card);
        // Drops the card finished before this one, which the swap left here.
        m_card.clear();
    }
}
