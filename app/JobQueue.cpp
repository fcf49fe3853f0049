#include "JobQueue.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "Housekeeper.h"
#include "ProofChannel.h"

struct JobQueue::Candidate {
    int id;
    ipp_jstate_t state;
};

namespace {

// Tells the printer's queue when the thread of a job ends: made in the job's
// first callback on its own thread, destroyed when PAPPL's job thread returns,
// after PAPPL has ended the job, closed the device and run its check.
// It holds the queue itself: the printer may be deleted before the thread ends
// (at shutdown), and then neither it nor its driver data may be touched.
struct ThreadWatch {
    pappl_printer_t* printer = nullptr;
    int jobId = 0;
    std::shared_ptr<JobQueue> queue;
    ~ThreadWatch() {
        if (queue) queue->ThreadEnded(printer, jobId);
    }
};

thread_local ThreadWatch t_watch;

// Set while the queue itself pauses a printer: PAPPL reports the pause on the
// calling thread (papplPrinterPause is the only source of "printer-stopped").
thread_local bool t_pausing = false;

bool Ended(ipp_jstate_t state) {
    return state == IPP_JSTATE_CANCELED || state == IPP_JSTATE_ABORTED ||
           state == IPP_JSTATE_COMPLETED;
}

// The driver data's extension holds a shared reference to the printer's queue.
std::shared_ptr<JobQueue>* Holder(void* extension) {
    return static_cast<std::shared_ptr<JobQueue>*>(extension);
}

void DeleteQueue(pappl_printer_t* printer, pappl_pr_driver_data_t* data) {
    // At shutdown PAPPL deletes the printers, then the system: the housekeeping
    // thread, which uses both, ends first.
    if (papplSystemIsShutdown(papplPrinterGetSystem(printer))) Housekeeper::Stop();
    std::shared_ptr<JobQueue>* holder = Holder(data->extension);
    if (holder && *holder) (*holder)->PrinterDeleted();
    delete holder;
    data->extension = nullptr;
}

void PumpAll(pappl_system_t* system) {
    Housekeeper::ForEachPrinter(
        system,
        [](pappl_printer_t* printer, void*) {
            if (JobQueue* queue = JobQueue::Of(printer)) queue->Pump(printer);
        },
        nullptr);
}

// A job whose document is still arriving: PAPPL keeps it held, with no reason,
// until the document is in (measured with PAPPL 1.3.1); not a job held by a user
// ("job-hold-until-specified"). Only formats PAPPL spools: a raster document is
// printed as it arrives. (A printer that holds new jobs for their proofs makes
// them held itself; those are not the queue's.)
bool Incoming(pappl_job_t* job) {
    if (papplJobGetState(job) != IPP_JSTATE_HELD || papplJobGetFilename(job) ||
        (papplJobGetReasons(job) & PAPPL_JREASON_JOB_HOLD_UNTIL_SPECIFIED))
        return false;
    const char* format = papplJobGetFormat(job);
    return format &&
           (std::strcmp(format, "application/pdf") == 0 || std::strcmp(format, "image/jpeg") == 0 ||
            std::strcmp(format, "image/png") == 0);
}

}  // namespace

void JobQueue::Install(pappl_system_t*) {
    Housekeeper::Add(PumpAll, 1);
}

void JobQueue::Attach(pappl_pr_driver_data_t* data) {
    data->extension = new std::shared_ptr<JobQueue>(std::make_shared<JobQueue>());
    data->delete_cb = DeleteQueue;
}

JobQueue* JobQueue::Of(pappl_printer_t* printer) {
    if (!printer) return nullptr;
    pappl_pr_driver_data_t data;
    if (!papplPrinterGetDriverData(printer, &data) || !data.extension) return nullptr;
    return Holder(data.extension)->get();
}

void JobQueue::PrinterDeleted() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_deleted = true;
}

void JobQueue::JobThreadStarted(pappl_job_t* job) {
    // A proof is made on a thread of the application's, not PAPPL's run of the job.
    if (ProofRecorder::Current()) return;
    pappl_printer_t* printer = papplJobGetPrinter(job);
    const int id = papplJobGetID(job);
    if (t_watch.printer == printer && t_watch.jobId == id) return;
    t_watch.printer = printer;
    t_watch.jobId = id;
    t_watch.queue.reset();
    pappl_pr_driver_data_t data;
    if (!printer || !papplPrinterGetDriverData(printer, &data) || !data.extension) return;
    t_watch.queue = *Holder(data.extension);
    JobQueue* queue = t_watch.queue.get();
    if (!queue) return;
    std::lock_guard<std::mutex> hold(queue->m_lock);
    // PAPPL started it (its own check, when the document arrived at an idle
    // printer): it is the printer's job now.
    if (queue->m_current != id) queue->MakeCurrent(id);
    queue->m_threadSeen = true;
    // A job runs: a pause seen before it has been taken back (PAPPL also prints
    // raster on a stopped printer, which then stays the user's).
    if (papplPrinterGetState(printer) != IPP_PSTATE_STOPPED) queue->m_userStopped = false;
}

bool JobQueue::PausedByQueue(pappl_printer_t* printer) {
    JobQueue* queue = Of(printer);
    return queue && queue->m_paused && !queue->m_userStopped;
}

void JobQueue::Event(pappl_printer_t* printer, pappl_job_t* job, pappl_event_t event) {
    // PAPPL holds the printer's lock here: only the queue's flags are touched.
    if (!printer && job) printer = papplJobGetPrinter(job);
    JobQueue* queue = Of(printer);
    if (!queue) return;
    if ((event & PAPPL_EVENT_PRINTER_STOPPED) && !t_pausing) queue->m_userStopped = true;
}

void JobQueue::JobEnding(pappl_job_t* job) {
    if (ProofRecorder::Current()) return;
    pappl_printer_t* printer = papplJobGetPrinter(job);
    JobQueue* queue = Of(printer);
    if (!queue) return;
    const int id = papplJobGetID(job);
    std::lock_guard<std::mutex> hold(queue->m_lock);
    // Once per job, whichever of its ends comes first.
    if (queue->m_handedOver.count(id)) return;
    queue->m_handedOver.insert(id);
    while (queue->m_handedOver.size() > 1000)
        queue->m_handedOver.erase(queue->m_handedOver.begin());
    queue->HandOver(printer, id);
}

void JobQueue::ThreadEnded(pappl_printer_t* printer, int jobId) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_deleted) return;
    Resume(printer, jobId == m_pausedFor);
    if (m_current != jobId) return;
    m_threadEnded = true;
    if (CurrentDone(printer, time(nullptr))) HandOver(printer, 0);
}

void JobQueue::Pump(pappl_printer_t* printer) {
    std::lock_guard<std::mutex> hold(m_lock);
    Resume(printer, false);
    if (CurrentDone(printer, time(nullptr))) HandOver(printer, 0);
}

void JobQueue::Pause(pappl_printer_t* printer, int ending, bool othersStarted) {
    // A pause of the printer's user stops it anyway, and it stays; a job PAPPL
    // started beside the ending one prints next whatever the check does (and
    // PAPPL's resume would call the printer idle under it).
    // A raster job printed on a client's thread is not paused for: its end has no
    // moment after PAPPL's check to resume at (the client's thread lives on), and
    // raster sent while the printer is stopped prints at once, before the chosen
    // job; PAPPL's check at its end starts the chosen job within microseconds.
    if (m_paused || m_userStopped || othersStarted || m_inside != 0) return;
    // A raster job printed as it arrived has no document file.
    pappl_job_t* job = papplPrinterFindJob(printer, ending);
    if (!job || !papplJobGetFilename(job)) return;
    t_pausing = true;
    papplPrinterPause(printer);
    t_pausing = false;
    m_pausedFor = ending;
    m_pausedEndSeen = {};
    m_paused = true;
}

void JobQueue::Resume(pappl_printer_t* printer, bool itsThreadEnded) {
    if (!m_paused) return;
    pappl_job_t* ending = papplPrinterFindJob(printer, m_pausedFor);
    if (ending && !Ended(papplJobGetState(ending))) return;
    // PAPPL shows the job ended a moment before it runs its own check at the job's
    // end; a resume before that check has both checks start the chosen job (the
    // gate lets one through). The job's own thread ends after the check: other
    // callers resume only when that end has not come for ORPHAN_GRACE_SECONDS.
    if (!itsThreadEnded) {
        const auto now = std::chrono::steady_clock::now();
        if (m_pausedEndSeen == std::chrono::steady_clock::time_point{}) m_pausedEndSeen = now;
        const auto left =
            std::chrono::milliseconds(ORPHAN_GRACE_SECONDS * 1000) -
            std::chrono::duration_cast<std::chrono::milliseconds>(now - m_pausedEndSeen);
        if (left.count() > 0) {
            Housekeeper::WakeAfter((int)left.count());
            return;
        }
    }
    // PAPPL has ended the job, and stopped the printer in the same step: no check
    // starts anything. The oldest waiting job (pending, or held by the queue: the
    // chosen one, unless it was cancelled or a raster job came first) is made the
    // only pending one, so that it is the one the printer starts when it runs
    // again; documents that arrived since the hand-over are held.
    const std::vector<Candidate> jobs = ActiveJobs(printer);
    const Candidate* next = nullptr;
    bool rasterInside = false;
    for (const Candidate& c : jobs) {
        if (c.id == m_pausedFor || m_orphans.count(c.id)) continue;
        // A raster job printed in the meantime (PAPPL prints raster on a stopped
        // printer): the next job starts only after it.
        if (c.state == IPP_JSTATE_PROCESSING) rasterInside = true;
        const bool waiting =
            c.state == IPP_JSTATE_PENDING || (c.state == IPP_JSTATE_HELD && HeldByQueue(c.id));
        if (waiting && (!next || c.id < next->id)) next = &c;
    }
    for (const Candidate& c : jobs) {
        if (c.state != IPP_JSTATE_PENDING || (next && c.id == next->id)) continue;
        pappl_job_t* job = papplPrinterFindJob(printer, c.id);
        if (job && HoldForTurn(job, c.id))
            papplJobSetMessage(job, "Waiting for the printer's earlier jobs.");
    }
    if (next && next->state == IPP_JSTATE_HELD) {
        pappl_job_t* job = papplPrinterFindJob(printer, next->id);
        if (job && papplJobRelease(job, nullptr)) Held(next->id, false);
    }
    // A job at the gate need not wait for the next one while a raster job is the
    // printer's: PAPPL starts the next one only after it.
    m_chosen = next && !rasterInside ? next->id : 0;
    m_chosenAt = time(nullptr);
    if (next && !rasterInside) MakeCurrent(next->id);
    m_paused = false;
    m_pausedFor = 0;
    // A raster job that started on the stopped printer made it "processing"; a
    // resume would call it idle under that job, and clients waiting for an idle
    // printer would send their raster jobs into PAPPL's refusals.
    if (!m_userStopped && papplPrinterGetState(printer) == IPP_PSTATE_STOPPED)
        papplPrinterResume(printer);
}

void JobQueue::MakeCurrent(int id) {
    m_current = id;
    m_threadSeen = m_threadEnded = false;
    m_endSeen = 0;
}

bool JobQueue::CurrentDone(pappl_printer_t* printer, time_t now) {
    if (m_current == 0) return true;
    pappl_job_t* job = papplPrinterFindJob(printer, m_current);
    if (!job) return true;
    if (!Ended(papplJobGetState(job))) {
        m_endSeen = 0;
        return false;
    }
    if (m_threadSeen) return m_threadEnded;
    if (m_endSeen == 0) m_endSeen = now;
    return now - m_endSeen >= ORPHAN_GRACE_SECONDS;
}

std::vector<JobQueue::Candidate> JobQueue::ActiveJobs(pappl_printer_t* printer) {
    std::vector<Candidate> jobs;
    papplPrinterIterateActiveJobs(
        printer,
        [](pappl_job_t* job, void* data) {
            static_cast<std::vector<Candidate>*>(data)->push_back(
                {papplJobGetID(job), papplJobGetState(job)});
        },
        &jobs, 1, 0);
    return jobs;
}

void JobQueue::HandOver(pappl_printer_t* printer, int ending) {
    std::vector<Candidate> jobs = ActiveJobs(printer);

    if (!m_restoredTaken && ending == 0) {
        // The first look after the server started: PAPPL restores the jobs it saved
        // and starts none of them.
        m_restoredTaken = true;
        for (Candidate& c : jobs) {
            pappl_job_t* job = papplPrinterFindJob(printer, c.id);
            // Only jobs older than the queue were restored: a printer added or made
            // again while the server runs starts with a queue of its own.
            if (!job || c.id == m_current || papplJobGetTimeCreated(job) >= m_since) continue;
            if (c.state == IPP_JSTATE_PENDING) {
                if (HoldForTurn(job, c.id)) c.state = IPP_JSTATE_HELD;
            } else if (c.state == IPP_JSTATE_PROCESSING) {
                papplLogJob(job, PAPPL_LOGLEVEL_WARN,
                            "The job was printing when the server stopped; it is cancelled.");
                papplJobSetMessage(job,
                                   "The server stopped while this job was printing; it was not "
                                   "finished. Print it again.");
                papplJobSetReasons(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, PAPPL_JREASON_NONE);
                papplJobCancel(job);
                // PAPPL 1.3.1 leaves a job it does not print "processing" when it is
                // cancelled (its thread would end it): it must not keep the printer.
                m_orphans.insert(c.id);
            }
        }
    }

    // The oldest waiting job: pending, or held by the queue. A job PAPPL is
    // printing (not the ending one) keeps the printer.
    const Candidate* next = nullptr;
    bool othersStarted = false;
    for (const Candidate& c : jobs) {
        if (c.id == ending || m_orphans.count(c.id)) continue;
        if (c.state == IPP_JSTATE_PROCESSING || c.state == IPP_JSTATE_STOPPED) {
            if (ending == 0) {
                MakeCurrent(c.id);
                return;
            }
            othersStarted = true;
            continue;
        }
        const bool waiting =
            c.state == IPP_JSTATE_PENDING || (c.state == IPP_JSTATE_HELD && m_held.count(c.id));
        if (waiting && (!next || c.id < next->id)) next = &c;
    }
    // Holding pending jobs is safe only while the ending job still is the printer's
    // processing job (no check starts anything then); on an idle printer a pending
    // job may be in the middle of being started by PAPPL.
    bool pendingLeft = false;
    const bool holdsNewJobs = papplPrinterIsHoldingNewJobs(printer);
    for (const Candidate& c : jobs) {
        if (c.id == ending || (next && c.id == next->id)) continue;
        pappl_job_t* job = ending ? papplPrinterFindJob(printer, c.id) : nullptr;
        // A spooled document still arriving is held too: it becomes pending the
        // moment it has arrived, and PAPPL's check at the end of the ending job
        // would then start the newest pending job, not the chosen one. (A hold
        // made while the document arrives stays once it has.)
        if (c.state == IPP_JSTATE_HELD) {
            if (job && !m_held.count(c.id) && !holdsNewJobs && Incoming(job) &&
                HoldForTurn(job, c.id)) {
                papplLogJob(
                    job, PAPPL_LOGLEVEL_INFO,
                    "Held while its document arrives: the printer's earlier jobs go first.");
                papplJobSetMessage(job, "Waiting for the printer's earlier jobs.");
            }
            continue;
        }
        if (c.state != IPP_JSTATE_PENDING) continue;
        if (job && HoldForTurn(job, c.id))
            papplJobSetMessage(job, "Waiting for the printer's earlier jobs.");
        else {
            pendingLeft = true;
        }
    }
    if (!next) {
        if (ending == 0) m_current = 0;
        return;
    }
    m_chosen = next->id;
    m_chosenAt = time(nullptr);
    MakeCurrent(next->id);
    // Unless PAPPL starts it anyway (it is pending: at the end of the ending job,
    // or on an idle printer it is about to), the queue releases it.
    if (next->state != IPP_JSTATE_PENDING && !pendingLeft) {
        pappl_job_t* job = papplPrinterFindJob(printer, next->id);
        if (!job) return;
        // Unmarked once released: until then it would look held for its proof.
        if (papplJobRelease(job, nullptr))
            Held(next->id, false);
        else
            papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The job could not be released for printing.");
    }
    if (ending) Pause(printer, ending, othersStarted);
}

bool JobQueue::OlderOnItsWay(pappl_printer_t* printer, int id, long waitedMs, bool streamed) {
    const long waited = waitedMs / 1000;
    std::vector<Candidate> jobs = ActiveJobs(printer);
    for (const Candidate& c : jobs) {
        if (c.id >= id || m_entered.count(c.id) || m_orphans.count(c.id)) continue;
        if (c.state == IPP_JSTATE_PROCESSING && waited < OLDER_WAIT_SECONDS) return true;
        if (c.state != IPP_JSTATE_PENDING) continue;
        // A raster job printed on a client's thread is the printer's processing job
        // without any check: PAPPL starts no pending job while it waits, so only a
        // thread a check had already started can be on its way. Meanwhile every
        // raster job sent to the printer is refused as busy (the way into PAPPL's
        // own deadlock), so the wait is short.
        if (streamed) {
            if (waitedMs < STREAMED_PENDING_WAIT_MS) return true;
            continue;
        }
        // The job a hand-over chose is started by PAPPL's check at the end of the
        // job that handed over: its thread may only be slow to come.
        if (c.id == m_chosen && time(nullptr) - m_chosenAt < CHOSEN_WAIT_SECONDS) return true;
        if (waited < ORPHAN_GRACE_SECONDS) return true;
    }
    return false;
}

JobQueue::Entry JobQueue::Enter(pappl_job_t* job) {
    pappl_printer_t* printer = papplJobGetPrinter(job);
    JobQueue* queue = Of(printer);
    if (!queue) return ENTERED;
    const int id = papplJobGetID(job);
    bool waited = false;
    time_t insideEnded = 0;
    const auto waitStart = std::chrono::steady_clock::now();
    // A raster job printed as it arrives has no document file.
    const bool streamed = papplJobGetFilename(job) == nullptr;
    std::unique_lock<std::mutex> hold(queue->m_lock);
    for (;;) {
        if (queue->m_inside == id && queue->m_insideThread == std::this_thread::get_id()) break;
        // Of the jobs PAPPL started beside each other, the oldest goes first, also
        // when its thread reaches the gate after this one's.
        const time_t now = time(nullptr);
        if (queue->m_inside == 0) {
            const long waitedMs = (long)std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - waitStart)
                                      .count();
            if ((queue->m_waiting.empty() || *queue->m_waiting.begin() == id) &&
                !queue->OlderOnItsWay(printer, id, waitedMs, streamed))
                break;
        } else {
            // A job that ended without leaving (its thread failed before its last
            // callback) gives the pipeline up after INSIDE_GRACE_SECONDS. A job
            // cancelled while it prints shows "canceled" at once, while its thread
            // may still be in the middle of a write to a slow printer.
            pappl_job_t* inside = papplPrinterFindJob(printer, queue->m_inside);
            if (!inside || Ended(papplJobGetState(inside))) {
                if (insideEnded == 0) insideEnded = now;
                if (now - insideEnded >= INSIDE_GRACE_SECONDS) break;
            } else {
                insideEnded = 0;
            }
        }
        if (!waited) queue->m_waiting.insert(id);
        if (!waited && queue->m_inside != 0)
            papplLogJob(job, PAPPL_LOGLEVEL_INFO,
                        "Waiting for job %d of the printer, which PAPPL started beside it.",
                        queue->m_inside);
        waited = true;
        hold.unlock();
        if (papplJobIsCanceled(job)) {
            hold.lock();
            queue->m_waiting.erase(id);
            return CANCELLED;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        hold.lock();
    }
    queue->m_waiting.erase(id);
    if (queue->m_inside == id) return waited ? ENTERED_LATE : ENTERED;
    if (queue->m_entered.count(id)) {
        papplLogJob(job, PAPPL_LOGLEVEL_WARN,
                    "PAPPL started the job a second time; it was printed once.");
        return ALREADY_DONE;
    }
    queue->m_inside = id;
    queue->m_insideThread = std::this_thread::get_id();
    queue->m_entered.insert(id);
    // Ids of jobs that have ended long ago are forgotten.
    while (queue->m_entered.size() > 1000) queue->m_entered.erase(queue->m_entered.begin());
    return waited ? ENTERED_LATE : ENTERED;
}

void JobQueue::Leave(pappl_job_t* job) {
    JobQueue* queue = Of(papplJobGetPrinter(job));
    if (!queue) return;
    {
        std::lock_guard<std::mutex> hold(queue->m_lock);
        if (queue->m_inside != papplJobGetID(job)) return;
        queue->m_inside = 0;
    }
    // The moment the printer's next job may send its card (PAPPL's "Completed"
    // comes later, after the device is closed).
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Done with the printer.");
}

bool JobQueue::HasPrinted(pappl_job_t* job) {
    JobQueue* queue = Of(papplJobGetPrinter(job));
    if (!queue) return false;
    std::lock_guard<std::mutex> hold(queue->m_lock);
    const int id = papplJobGetID(job);
    return queue->m_entered.count(id) && queue->m_inside != id;
}

bool JobQueue::HeldByQueue(pappl_job_t* job) {
    JobQueue* queue = Of(papplJobGetPrinter(job));
    if (!queue) return false;
    std::lock_guard<std::mutex> hold(queue->m_heldLock);
    return queue->m_held.count(papplJobGetID(job)) != 0;
}

bool JobQueue::HeldByQueue(int id) {
    std::lock_guard<std::mutex> hold(m_heldLock);
    return m_held.count(id) != 0;
}

bool JobQueue::HoldForTurn(pappl_job_t* job, int id) {
    // Marked first: a job held "indefinite" looks like one held for its proof
    // (ProofStore), which asks HeldByQueue the moment it sees the hold.
    Held(id, true);
    if (papplJobHold(job, nullptr, "indefinite", 0)) return true;
    Held(id, false);
    return false;
}

void JobQueue::Held(int id, bool held) {
    std::lock_guard<std::mutex> hold(m_heldLock);
    if (held)
        m_held.insert(id);
    else
        m_held.erase(id);
}
