/*
 * Carries a job's bytes to the printer's PAPPL device and waits for its replies. Write and Read
 * both ask Cancelled first, so a cancel takes effect between device calls, not inside one. Whole
 * writes also feed the card watch, whose last card the destructor hands on. How a reply wait ends
 * decides the printer's offline reason, which the next job's channel starts from.
 */
#include "DeviceChannel.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include "ProofStore.h"

DeviceChannel::DeviceChannel(pappl_device_t* device, pappl_job_t* job,
                             volatile sig_atomic_t* cancel)
    : m_device(device), m_job(job), m_cancel(cancel), m_silent(false) {
    // A printer that answered nothing in an earlier job stays offline until it
    // answers again, in this job or a later one.
    pappl_printer_t* printer = job ? papplJobGetPrinter(job) : nullptr;
    if (printer) m_silent = (papplPrinterGetReasons(printer) & PAPPL_PREASON_OFFLINE) != 0;
}

DeviceChannel::~DeviceChannel() {
    if (m_job && m_device) ProofStore::CardSent(m_job, m_watch.TakeLastCard());
}

bool DeviceChannel::Cancelled() {
    // Once the flag is non-zero, PAPPL is not asked again, and nothing here resets it.
    if (*m_cancel == 0 && m_job && papplJobIsCanceled(m_job)) *m_cancel = 1;
    return *m_cancel != 0;
}

bool DeviceChannel::Write(const unsigned char* data, size_t len, int* error) {
    if (Cancelled()) {
        *error = ECANCELED;
        return false;
    }
    // Cleared because a short write need not set errno: it then reports EIO, not a stale error.
    errno = 0;
    ssize_t n = m_device ? papplDeviceWrite(m_device, data, len) : -1;
    if (n == (ssize_t)len) {
        m_watch.Sent(data, len);
        return true;
    }
    *error = errno ? errno : EIO;
    return false;
}

bool DeviceChannel::Flush(int* /*error*/) {
    if (m_device) papplDeviceFlush(m_device);
    return true;
}

Channel::ReadResult DeviceChannel::Read(unsigned char* buf, size_t* len, int timeoutSeconds,
                                        int* /*error*/) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    // `*len` is the buffer size on entry and the byte count on return, 0 unless READ_OK.
    const size_t room = *len;
    *len = 0;
    for (;;) {
        if (Cancelled()) return READ_INTERRUPTED;
        const auto before = std::chrono::steady_clock::now();
        ssize_t n = papplDeviceRead(m_device, buf, room);
        if (n > 0) {
            *len = (size_t)n;
            if (m_silent) SetOffline(false);
            return READ_OK;
        }
        const auto now = std::chrono::steady_clock::now();
        // Checked only after a read, so a timeout of 0 still reads once, and a wait can overrun:
        // with 10-second reads, a 15-second timeout ends at about 20.
        if (now >= deadline) break;
        // A device that answers at once with nothing (a file, a closed connection)
        // is asked again after a pause rather than in a busy loop.
        if (now - before < std::chrono::milliseconds(IDLE_READ_MS))
            std::this_thread::sleep_for(std::chrono::milliseconds(IDLE_READ_MS));
    }
    SetOffline(true);
    return READ_TIMEOUT;
}

void DeviceChannel::SetOffline(bool offline) {
    m_silent = offline;
    pappl_printer_t* printer = m_job ? papplJobGetPrinter(m_job) : nullptr;
    if (!printer) return;
    if (offline)
        papplPrinterSetReasons(printer, PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
    else
        papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
}
