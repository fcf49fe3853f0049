/*
 * Polls the printer over the command channel and holds the job back until the printer can take
 * more data. Check drives the loop: each pass stores a reply with GetStatus, lets ReportStatus
 * pass on what changed, then decides from that same reply whether to wait. The status accessors
 * decode fixed offsets of the stored copy, so they mean something only after a successful
 * GetStatus, which needs m_pCmdHandler to be set.
 */
#include "Status/StatusHandler.h"

#include <unistd.h>

#include <cstring>

#include "Command/CmdHandler.h"
#include "Log/CupsMessages.h"
#include "Log/Log.h"

namespace {

const unsigned int kNoError = 0x45000000u;    // "E" and three zero bytes
const unsigned int kNoWarning = 0x57000000u;  // "W" and three zero bytes
const unsigned int kBusyMain1 = 0x4D000101u;
const unsigned int kBusyMain2 = 0x4D000A01u;

}  // namespace

// Reads the most significant byte first: 4D 00 01 01 gives 0x4D000101. A length outside 0 to 4 is
// taken as 4, so p must then have four readable bytes.
unsigned int ByteToUint(unsigned char const* p, int n) {
    if (n < 0 || n > 4) n = 4;
    if (p == nullptr) return 0;
    unsigned int v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// The job is kept by pointer and must outlive the handler. While m_status is still zeroed,
// HasError and HasWarning return true, because 0 is neither kNoError nor kNoWarning.
StatusHandler::StatusHandler(const JobContext& job)
    : m_pCmdHandler(nullptr),
      m_job(&job),
      m_shownWait(WAIT_NONE),
      m_shownError(0),
      m_shownWarning(0) {
    memset(m_reply, 0, sizeof(m_reply));
    memset(m_status, 0, sizeof(m_status));
}

bool StatusHandler::GetStatus() {
    if (m_pCmdHandler == nullptr) {
        LOGE("No command channel for the status poll");
        return false;
    }
    unsigned long len = REPLY_LEN;
    if (!m_pCmdHandler->GetStatus(m_reply, len)) return false;
    // A short reply leaves the rest of the receive buffer as the last reply left it;
    // the copy is always taken whole.
    memcpy(m_status, m_reply, REPLY_LEN);
    LOGD("Main status: 0x%08x, Remain buf: %d", MainStatus(), RemainBuf());
    LOGD("Error status: 0x%08x, Warning: 0x%08x", ErrorStatus(), WarningStatus());
    return true;
}

unsigned int StatusHandler::MainStatus() const {
    return ByteToUint(m_status + 16, 4);
}
unsigned int StatusHandler::ErrorStatus() const {
    return ByteToUint(m_status + 24, 4);
}
unsigned int StatusHandler::WarningStatus() const {
    return ByteToUint(m_status + 28, 4);
}
unsigned char StatusHandler::RemainBuf() const {
    return m_status[39];
}
bool StatusHandler::HasError() const {
    return ErrorStatus() != kNoError;
}
bool StatusHandler::HasWarning() const {
    return WarningStatus() != kNoWarning;
}
bool StatusHandler::IsBufEnough() const {
    return RemainBuf() > 1;
}

// The pointer leads into m_reply, so a write through it does not change what the accessors decode
// from m_status.
unsigned char* StatusHandler::operator[](int i) {
    if (i < 0) i = 0;
    if (i >= REPLY_LEN) i = REPLY_LEN - 1;
    return &m_reply[i];
}

// There is no time limit: the loop ends when the printer is ready, a poll fails or the job is
// stopped. Readiness is tested before Stopped, so a stop that arrives during the last poll still
// returns true.
bool StatusHandler::Check() {
    if (m_job->Stopped()) return false;
    for (;;) {
        sleep(1);
        if (!GetStatus()) return false;
        ReportStatus();
        bool wait = HasError();
        if (!wait) {
            // A warning alone neither delays nor fails the job.
            (void)HasWarning();
            unsigned int mainStatus = MainStatus();
            wait = mainStatus == kBusyMain1 || mainStatus == kBusyMain2 || !IsBufEnough();
        }
        if (!wait) return true;
        if (m_job->Stopped()) return false;
    }
}

void StatusHandler::ReportStatus() {
    unsigned error = HasError() ? ErrorStatus() : 0;
    unsigned warning = HasWarning() ? WarningStatus() : 0;
    unsigned mainStatus = MainStatus();
    Wait wait = error                                                    ? WAIT_ERROR
                : (mainStatus == kBusyMain1 || mainStatus == kBusyMain2) ? WAIT_BUSY
                : !IsBufEnough()                                         ? WAIT_BUFFER
                                                                         : WAIT_NONE;
    // Handled ahead of the early return below, so a warning that comes or goes is reported even
    // while the wait reason stays the same.
    if (warning != m_shownWarning) {
        if (warning) CupsMessages::Info("Printer reports warning 0x%08x", warning);
        CupsMessages::SetState("other-warning", warning != 0);
        m_shownWarning = warning;
    }
    // The error code is compared too, because one error replacing another leaves wait at
    // WAIT_ERROR. As m_shownWait starts at WAIT_NONE, a printer found ready at the first poll
    // gives no message.
    if (wait == m_shownWait && error == m_shownError) return;
    // An error can give way to a busy printer or a full buffer as well as to a ready one, so its
    // state is cleared before the switch.
    if (m_shownError && !error) CupsMessages::SetState("other-error", false);
    switch (wait) {
        case WAIT_ERROR:
            CupsMessages::Info("Printer reports error 0x%08x, waiting for it to clear", error);
            CupsMessages::SetState("other-error", true);
            break;
        case WAIT_BUSY:
            CupsMessages::Info("Printer busy, waiting");
            break;
        case WAIT_BUFFER:
            CupsMessages::Info("Printer buffer full, waiting");
            break;
        case WAIT_NONE:
            CupsMessages::Info("Printer ready");
            break;
    }
    m_shownWait = wait;
    m_shownError = error;
}
