// The job queue of one printer: queued jobs start one at a time, oldest first,
// each once, and the queue never starts a job while another job of the printer
// may still use the device.
//
// PAPPL 1.3.1, as its library does it (measured, and seen in the library itself):
// a printer's active jobs are kept highest job-id first, and its job check
// starts a thread for the first pending one, so queued jobs print newest first.
// The check starts nothing while the printer has a processing job, is stopped
// or its device is in use, but it reads the processing job without the printer
// lock, and a job only becomes the processing job once its own thread runs: two
// checks at once start the same job twice, or a second job beside the first. A
// check runs at the end of every job, when a spooled document (PDF, JPEG, PNG)
// has arrived for a job that is not held, and on a release or resume. Raster
// (PWG, Apple) is printed on the client's own thread as it arrives, after a
// busy check (PAPPL answers server-error-busy while a job is processing). The
// end of a job closes the printer's device after it let go of the printer lock
// (always for file:, otherwise when no job is active).
//
// What the queue does about it:
//  - The gate (Enter). Every job passes it in its first callback, whichever
//    thread PAPPL runs it on, before it touches the device: one job of the
//    printer in the card pipeline at a time, each job once, and of the jobs PAPPL
//    started beside each other the oldest first. A job at the gate waits for an
//    older job whose thread runs and has not been through (up to
//    OLDER_WAIT_SECONDS), for the job a hand-over chose while PAPPL has yet to
//    run it (up to CHOSEN_WAIT_SECONDS) and for another older pending job for
//    ORPHAN_GRACE_SECONDS (PAPPL may have started it beside this one; if it has
//    not, it starts only after this one ends, which must not wait for it long).
//    A raster job printed on a client's thread waits for a pending job only
//    STREAMED_PENDING_WAIT_MS: no check started it, and while it waits PAPPL
//    refuses every other raster job as busy.
//  - Hand-over (JobEnding). When a job's work is over, on its own thread and
//    while PAPPL still has it as the processing job (so that no check starts
//    anything), the queue picks the oldest waiting job (pending, or held by the
//    queue), holds every other pending job, also a spooled document still
//    arriving, releases the chosen one if the queue held it, and pauses the
//    printer (papplPrinterPause on a printer with a processing job stops it
//    when that job ends, in the same locked step). Every way out of a job hands
//    over, also a run that printed nothing.
//  - Resume. At the end of the job's own thread (which comes after PAPPL's check
//    at the job's end) the printer is stopped and no check starts anything; the
//    queue makes the oldest waiting job the only pending one, holding the
//    documents that arrived since the hand-over, and resumes the printer:
//    PAPPL's check then starts that job. A raster job printed on a client's
//    thread is not paused for: that thread lives on after the job, so there is
//    no moment after PAPPL's check to resume at, and raster sent to a stopped
//    printer prints at once, before the chosen job. A pause of the printer's
//    user is told apart (PAPPL reports "printer-stopped" only from
//    papplPrinterPause, on the calling thread, and the queue marks its own call)
//    and kept.
//  - Idle printer. Held jobs are released by the queue's look once a second (on
//    the housekeeping thread, Housekeeper) only when the printer has no pending
//    or processing job and the thread of the last job has ended: a thread-local
//    watch made in the job's first callback on its thread outlives PAPPL's end of
//    the job (device close and check included) and tells the queue when the
//    thread exits. A job that ended without reaching a callback (cancelled while
//    pending, or before the device opened) has no watch: it counts as done
//    ORPHAN_GRACE_SECONDS after it was first seen ended.
//  - Restart. PAPPL restores the jobs it saved but starts none of them: at its
//    first look the queue holds the restored pending jobs (they start in job-id
//    order like the others) and cancels a job restored "processing" (it was
//    printing when the server stopped and nothing prints it now) with a reason in
//    its message. PAPPL 1.3.1 leaves such a job "processing" (only a job's own
//    thread ends a cancelled job); the queue does not wait for it.
// Why the order holds: PAPPL starts a job only in a check, a check starts only
// a pending job and nothing on a stopped printer or one with a processing job;
// from a hand-over to the resume the printer has a processing job or is
// stopped, and at the resume the only pending job is the oldest waiting one. A
// job PAPPL starts beside it (two checks at once) or twice waits at the gate.
// What the queue cannot close: raster is printed as it arrives also on a
// stopped printer, so a raster job whose busy check falls between PAPPL's end
// of a job and the resume (microseconds) prints before the chosen job; after a
// raster job's own end, a document that arrives between the hand-over and
// PAPPL's check (microseconds too) is started first; and PAPPL 1.3.1 has
// no hook before it handles Print-Job or Create-Job (the system's operation
// callback only sees operations PAPPL does not handle itself, measured), so
// two documents that arrive at the same instant on an idle printer still meet
// PAPPL's own check. The printer shows "stopped" for the moment between two
// jobs (milliseconds).
#pragma once

#include <pappl/pappl.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

class JobQueue {
  public:
    // A job that never reached a callback counts as done this long after it was
    // first seen ended (its thread, if it had one, is a few calls from its end).
    static constexpr int ORPHAN_GRACE_SECONDS = 2;
    // A job seen ended while it is in the card pipeline gives the pipeline up
    // this long after, if it has not left it by then.
    static constexpr int INSIDE_GRACE_SECONDS = 30;
    // The longest a job waits at the gate for an older job whose thread runs but
    // has not reached it (one that stays away so long is not on its way).
    static constexpr int OLDER_WAIT_SECONDS = 60;
    // How long after a hand-over chose a job a newer job at the gate waits for it
    // while it is still pending.
    static constexpr int CHOSEN_WAIT_SECONDS = 10;
    // How long a raster job printed on a client's thread waits at the gate for an
    // older pending job (one whose thread a check started runs within it).
    static constexpr int STREAMED_PENDING_WAIT_MS = 200;

    // Has every printer's queue looked at once a second (Housekeeper).
    static void Install(pappl_system_t* system);
    // A new queue for a printer's driver data; the printer's reference goes with the
    // printer, and a job thread that still holds one finds the queue told so.
    static void Attach(pappl_pr_driver_data_t* data);
    // The queue of a printer (null for a printer without one).
    static JobQueue* Of(pappl_printer_t* printer);

    // Called on the job's own thread in its first callback: watches the thread's end.
    static void JobThreadStarted(pappl_job_t* job);
    // Called on the job's own thread when its work is over, by whichever of its
    // callbacks ends it (the first call counts): hands the printer over to the
    // oldest waiting job.
    static void JobEnding(pappl_job_t* job);
    // Calls JobEnding when a print callback returns, for the ways out that do not
    // reach the job's last callback (a document refused before the job took the
    // printer, say).
    struct Ending {
        pappl_job_t* job;
        ~Ending() { JobEnding(job); }
    };

    // What Enter found.
    enum Entry {
        ENTERED,       // the printer's pipeline is the job's
        ENTERED_LATE,  // the same, after waiting for a job PAPPL started beside it
        ALREADY_DONE,  // PAPPL started the job a second time: it has printed
        CANCELLED      // the job was cancelled while it waited
    };
    // The per-printer gate every job passes in its first callback, whichever
    // thread PAPPL runs it on, before it touches the device: one job of the printer
    // in the card pipeline at a time, each job once. A job waiting here was
    // started by PAPPL beside another one (its device may be the other job's,
    // which PAPPL closes when that job ends).
    static Entry Enter(pappl_job_t* job);
    // Whether the job has been through the pipeline (and is not in it now).
    static bool HasPrinted(pappl_job_t* job);
    // Whether the job is held by the queue (waiting for its turn), not by its owner.
    static bool HeldByQueue(pappl_job_t* job);
    // The job's pipeline work is over (CardJob's EndJob): the next job may enter.
    static void Leave(pappl_job_t* job);

    // The system's event callback, with PAPPL's lock held: notes a pause of the
    // printer that is not the queue's.
    static void Event(pappl_printer_t* printer, pappl_job_t* job, pappl_event_t event);

    // Whether the printer is stopped by the queue's own pause of a hand-over (a
    // moment between two jobs), not by its user.
    static bool PausedByQueue(pappl_printer_t* printer);

    // Releases the oldest held job when the printer is idle.
    void Pump(pappl_printer_t* printer);
    // The thread of a job that reached a callback has ended.
    void ThreadEnded(pappl_printer_t* printer, int jobId);
    // The printer is being deleted: the queue, which a job thread may still hold,
    // touches it no more.
    void PrinterDeleted();

  private:
    struct Candidate;
    // The printer's active jobs, with their states.
    static std::vector<Candidate> ActiveJobs(pappl_printer_t* printer);
    // Whether the current job is done with the printer (under m_lock).
    bool CurrentDone(pappl_printer_t* printer, time_t now);
    // Makes the oldest waiting job the only pending one (under m_lock). `ending`
    // is the job whose end hands over (0 when the printer is idle).
    void HandOver(pappl_printer_t* printer, int ending);
    void MakeCurrent(int id);
    // Pauses the printer at a hand-over (under m_lock), so that PAPPL's check at
    // the end of the ending job starts nothing; `othersStarted`: PAPPL has started
    // another job beside it.
    void Pause(pappl_printer_t* printer, int ending, bool othersStarted);
    // Takes the queue's pause back once PAPPL has ended the job it was made for
    // (under m_lock).
    // `itsThreadEnded`: called as the thread of that job ends (after PAPPL's
    // check at the job's end); otherwise the resume waits ORPHAN_GRACE_SECONDS
    // after the job was seen ended, for that thread to come first.
    void Resume(pappl_printer_t* printer, bool itsThreadEnded);
    // Whether job `id` is held by the queue.
    bool HeldByQueue(int id);
    // Holds a pending job for its turn (under m_lock); false when PAPPL would not.
    bool HoldForTurn(pappl_job_t* job, int id);
    // Marks a job held by the queue or no longer (under m_lock).
    void Held(int id, bool held);
    // Whether a job older than `id` is on its way to the gate (under m_lock), for a
    // job that has waited `waitedMs`: its thread runs and has not been
    // through (up to OLDER_WAIT_SECONDS), or it is pending (up to
    // ORPHAN_GRACE_SECONDS: PAPPL may have started it beside this one; if not, it
    // starts only after this one, which must not wait for it long).
    // `streamed`: the job is a raster job printed on a client's thread, which
    // waits for an older pending job only STREAMED_PENDING_WAIT_MS.
    bool OlderOnItsWay(pappl_printer_t* printer, int id, long waitedMs, bool streamed);

    std::mutex m_lock;
    bool m_deleted = false;                // the printer is gone (PrinterDeleted)
    const time_t m_since = time(nullptr);  // when the printer's queue was made
    int m_current = 0;                     // the job that has or gets the printer (0: none)
    bool m_threadSeen = false;             // it reached a callback on its thread
    bool m_threadEnded = false;            // and that thread has ended
    time_t m_endSeen = 0;                  // when it was first seen ended
    int m_chosen = 0;                      // the job the last hand-over chose
    time_t m_chosenAt = 0;                 // and when
    std::set<int> m_handedOver;            // jobs whose end has handed over
    // The queue paused the printer at the end of job m_pausedFor (set under
    // m_lock; read by Event too).
    std::atomic<bool> m_paused{false};
    int m_pausedFor = 0;
    std::chrono::steady_clock::time_point m_pausedEndSeen{};  // when it was seen ended
    // A pause of the printer that is not the queue's (its user's) since the last
    // job started: the queue does not resume the printer then.
    std::atomic<bool> m_userStopped{false};
    bool m_restoredTaken = false;  // the jobs restored at start are taken over
    // Jobs held by the queue, waiting for their turn: changed under m_lock and
    // m_heldLock, read under either. HeldByQueue takes only m_heldLock, which is
    // never held while PAPPL is called (its callers may hold PAPPL's locks).
    std::mutex m_heldLock;
    std::set<int> m_held;
    std::set<int> m_orphans;         // restored "processing" jobs that nothing prints
    int m_inside = 0;                // the job in the card pipeline (0: none)
    std::thread::id m_insideThread;  // the thread that runs it
    std::set<int> m_entered;         // jobs that have entered the pipeline
    std::set<int> m_waiting;         // jobs waiting to enter it
};
