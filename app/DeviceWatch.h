// Watches the printers whose device cannot be opened and says why.
//
// PAPPL 1.3.1 opens a printer's device when a job starts, before any callback of
// the driver runs; while the device does not open it retries every 5 seconds
// with the printer "stopped" (reason "paused") and the job "processing" with the
// message "Job printing.", and the reason is only in the log (and wrong: every
// failed connect is logged as "Host is down").
//
// The watch looks at every printer once a second, on the housekeeping thread
// (Housekeeper). A printer that is stopped while it has a processing job is
// waiting for its device. For a socket:// device the watch connects to the host and port of the
// printer's own device URI itself, on a thread of its own (non-blocking connect,
// PROBE_TIMEOUT_MS at most, the connection closed at once), and says what is
// wrong, for example "Waiting for the printer at 192.0.2.10:9100: connection
// refused":
// - as a line in the Status box of the printer's web page (a link of the
//   printer's back to its own page, which PAPPL shows there),
// - as "offline" among printer-state-reasons (taken back afterwards when the
//   watch added it),
// - as the job-state-message of the waiting job.
// Other devices (usb://, file://) are not probed: their message says that the
// device cannot be opened.
//
// It is all taken back once the printer answers (a connect of the watch's
// succeeds: PAPPL opens the device at its next try) or the printer is no longer
// waiting; the job's message becomes "Job printing." again while the job is
// processing. A job cancelled while it waited keeps the message as the reason.
//
// Every connect that succeeds is an empty connection to the printer (opened
// and closed at once); the watch connects again only PROBE_RETRY_SECONDS after
// a failed attempt and PROBE_AFTER_ANSWER_SECONDS after one that succeeded, so
// a printer that comes back sees one such connection before the job's own.
#pragma once

#include <pappl/pappl.h>

class DeviceWatch {
  public:
    // How often the printers are looked at.
    static constexpr int CHECK_INTERVAL_SECONDS = 1;
    // Longest wait of one connect attempt (all addresses of the host together).
    static constexpr int PROBE_TIMEOUT_MS = 3000;
    // Pause after a failed attempt (PAPPL tries to open the device every 5 s).
    static constexpr int PROBE_RETRY_SECONDS = 5;
    // Pause after an attempt that connected, before the next one (PAPPL should
    // have opened the device by then; if it has not, its own attempt failed).
    static constexpr int PROBE_AFTER_ANSWER_SECONDS = 10;

    // Registers the watch with the system (called once, before the system runs).
    static void Install(pappl_system_t* system);
};
