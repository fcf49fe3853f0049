// The application's own thread for the work it does on every printer now and
// then: the job queues' hand-overs, the watch of devices that do not open, the
// scan for jobs held for proof.
//
// Why not PAPPL's timers: PAPPL 1.3.1 calls its timer callbacks with the
// system's lock held for reading (its main loop takes it around them), and
// papplSystemIteratePrinters holds it too while it calls back. Its own request
// threads take a printer's lock for writing and then the system's: a thread
// copying a document in does (seen in the stacks of a server that had stopped
// answering). Work done under the system's lock that asks for a printer's or a
// job's lock closes that circle, and every thread of the server waits for good.
// So the work runs here, where no PAPPL lock is held between calls, and a walk
// over the printers only reads their ids (papplPrinterGetID takes no lock); each
// printer is then found again by its id and handed to the work outside the
// system's lock.
//
// A printer found this way may be deleted while the work runs on it, as it may
// while any of PAPPL's own request threads uses it: PAPPL 1.3.1 keeps no count of
// a printer's users.
#pragma once

#include <pappl/pappl.h>

class Housekeeper {
  public:
    using Task = void (*)(pappl_system_t* system);
    using PrinterWork = void (*)(pappl_printer_t* printer, void* data);

    // The longest the last save waits for the thread to finish its round.
    static constexpr int STOP_WAIT_SECONDS = 5;
    // A round that has not ended after this long waits for a lock of PAPPL's that
    // nothing lets go of any more. PAPPL 1.3.1 can deadlock on its own: refusing a
    // raster job as busy takes the printer's lock and then asks for the system's,
    // while a Get-Printer-Attributes of that printer, or an event of a raster job
    // in progress, holds the system's lock and asks for the printer's (seen in the
    // stacks of stress tests' servers). Then no request is answered again; the
    // server ends with an error instead (logged), so that its service manager
    // starts it again from the state last saved. A round takes milliseconds: no
    // printer's lock is held for long otherwise.
    static constexpr int STUCK_SECONDS = 60;

    // Runs `task` every `intervalSeconds` once the thread has started. Tasks are
    // added before the system runs.
    static void Add(Task task, int intervalSeconds);
    // Starts the thread (once, before the system runs).
    static void Start(pappl_system_t* system);
    // Runs every task `milliseconds` from now instead of at its next time. Takes no
    // PAPPL lock: safe from any callback.
    static void WakeAfter(int milliseconds);
    // Runs `task` when the thread has ended (Stop), for work of other threads that
    // uses the system too. Added before the system runs.
    static void AddStopTask(Task task);
    // Ends the thread when the system's main loop is over: the system is deleted
    // after that. Called from the last save and from the deletion of the printers
    // at shutdown, PAPPL's last callbacks before it frees the system (it saves
    // only when something changed).
    static void Stop();

    // Calls `work` for every printer of the system, outside the system's lock.
    static void ForEachPrinter(pappl_system_t* system, PrinterWork work, void* data);
};
