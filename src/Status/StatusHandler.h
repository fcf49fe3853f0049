// Reads the printer's 40-byte status reply and waits until it can take a card.
#pragma once

#include "JobContext.h"

class CmdHandler;

// Big-endian value of the first n (at most 4) bytes at p.
unsigned int ByteToUint(unsigned char const* p, int n);

class StatusHandler {
  public:
    static const int REPLY_LEN = 40;
    // `job` is the job the status is read for (not owned): Check() gives up once it is
    // cancelled or has stopped, looked at on every pass (a SIGTERM or a cancel
    // request arrives while it waits).
    explicit StatusHandler(const JobContext& job = JobContext::Current());
    void SetCmdHandler(CmdHandler* handler) { m_pCmdHandler = handler; }

    bool GetStatus();
    unsigned int MainStatus() const;
    unsigned int ErrorStatus() const;
    unsigned int WarningStatus() const;
    unsigned char RemainBuf() const;
    bool HasError() const;
    bool HasWarning() const;
    bool IsBufEnough() const;

    unsigned char* operator[](int i);
    operator unsigned char*() { return m_reply; }
    unsigned char const* Data() const { return m_reply; }
    int GetLen() const { return REPLY_LEN; }

    // Polls once a second until the printer can take a card. What it waits for is
    // told to CUPS as it changes: an INFO line per wait ("Printer busy, waiting",
    // "Printer reports error 0x..., waiting for it to clear"), and the printer-state
    // reason "other-error" (or "other-warning") while the printer reports one.
    bool Check();

  private:
    enum Wait { WAIT_NONE, WAIT_ERROR, WAIT_BUSY, WAIT_BUFFER };
    // Tells CUPS what the last reply means, when that changed since the last poll.
    void ReportStatus();

    unsigned char m_reply[REPLY_LEN];
    unsigned char m_status[REPLY_LEN];
    CmdHandler* m_pCmdHandler;
    const JobContext* m_job;
    Wait m_shownWait;         // the wait last told to CUPS
    unsigned m_shownError;    // error code last told (0: none)
    unsigned m_shownWarning;  // warning code last told (0: none)
};
