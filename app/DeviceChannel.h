// The command channel of a Printer Application job: the printer's PAPPL device
// (USB, socket:// or file://). PAPPL's device read returns what has arrived and
// gives up after about 10 seconds on a silent socket; the reply wait of the
// protocol is built on top of it, and a cancel request of the job ends every
// wait and every write at the next step.
#pragma once

#include <pappl/pappl.h>

#include <csignal>

#include "Command/Channel.h"
#include "ProofChannel.h"

class DeviceChannel : public Channel {
  public:
    // Pause between reads of a device that answers nothing at once (a file).
    static constexpr int IDLE_READ_MS = 100;

    // `cancel` is the job's cancel flag: set here once PAPPL says the job is cancelled.
    DeviceChannel(pappl_device_t* device, pappl_job_t* job, volatile sig_atomic_t* cancel);
    // Gives the printer's last card, the last one written whole, to ProofStore.
    ~DeviceChannel() override;
    DeviceChannel(DeviceChannel const&) = delete;
    DeviceChannel& operator=(DeviceChannel const&) = delete;

    bool Write(const unsigned char* data, size_t len, int* error) override;
    bool Flush(int* error) override;
    ReadResult Read(unsigned char* buf, size_t* len, int timeoutSeconds, int* error) override;

    // Whether the job has been cancelled (and the flag set).
    bool Cancelled();
    // Whether the last reply wait ended without an answer (the printer then has the
    // state reason "offline" until it answers again).
    bool PrinterSilent() const { return m_silent; }

  private:
    // "offline" among the printer's state reasons while it does not answer.
    void SetOffline(bool offline);

    pappl_device_t* m_device;
    pappl_job_t* m_job;
    volatile sig_atomic_t* m_cancel;
    bool m_silent;
    CardWatch m_watch;  // what was written, for the printer's last card
};
