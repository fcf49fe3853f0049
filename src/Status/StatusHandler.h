// Reads the printer's 40-byte status reply and waits until it can take a card.
#pragma once

#include <csignal>

class CmdHandler;

// Big-endian value of the first n (at most 4) bytes at p.
unsigned int ByteToUint(unsigned char const* p, int n);

class StatusHandler {
  public:
    static const int REPLY_LEN = 40;
    // The job's cancel flag, set by the SIGTERM handler while Check() may be waiting;
    // read at every pass, never cached. Non-zero means cancelled.
    static volatile sig_atomic_t* s_Cancel;

    StatusHandler();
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

    bool Check();

  private:
    unsigned char m_reply[REPLY_LEN];
    unsigned char m_status[REPLY_LEN];
    CmdHandler* m_pCmdHandler;
};
