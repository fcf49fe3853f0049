/*
 * Runs registered tasks on one detached thread, in rounds at most about a second apart, while a
 * second thread ends the process if a round hangs. Both threads and the callers share one state
 * behind one mutex and one condition variable. The mutex is let go while tasks run, so a task may
 * itself ask for another round. A shutdown is noticed either by the loop itself or through Stop,
 * which waits for the loop to end and then runs the stop tasks on its caller's thread.
 */
#include "Housekeeper.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Entry {
    Housekeeper::Task task;
    int interval;
    // In wall-clock seconds; 0 makes the task due in the first round.
    time_t next;
};

struct Shared {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Entry> tasks;
    std::vector<Housekeeper::Task> stopTasks;
    pappl_system_t* system = nullptr;
    bool started = false;
    // A request to end, set by Stop or by Run itself; `stopped` is set by Run alone, once it will
    // not use the system again.
    bool stopping = false;
    bool stopped = false;
    time_t roundStart = 0;  // when the round under way began (0: none)
    // A round asked for at this time (WakeAfter; the epoch: none).
    std::chrono::steady_clock::time_point wakeAt{};
};

Shared& S() {
    static Shared* shared = new Shared;  // outlives every thread that may use it
    return *shared;
}

void Run() {
    Shared& s = S();
    std::unique_lock<std::mutex> hold(s.lock);
    bool ran = false;  // the main loop has run
    while (!s.stopping) {
        const time_t now = time(nullptr);
        const auto steadyNow = std::chrono::steady_clock::now();
        const bool asked =
            s.wakeAt != std::chrono::steady_clock::time_point{} && s.wakeAt <= steadyNow;
        // Cleared before the mutex is let go, so that a WakeAfter called during this round stays
        // set for the next one.
        if (asked) s.wakeAt = {};
        std::vector<Housekeeper::Task> due;
        for (Entry& e : s.tasks) {
            if (!asked && e.next > now) continue;
            due.push_back(e.task);
            // A round asked for also moves the schedule: with an interval of 5, a task due at 105
            // but run at 102 is next due at 107.
            e.next = now + e.interval;
        }
        pappl_system_t* system = s.system;
        s.roundStart = now;
        hold.unlock();
        // The main loop may not run yet: PAPPL's printers are all there once it
        // does. Once it has run, a system that shuts down is left alone: PAPPL
        // deletes it right after its main loop, and calls back first only when
        // there is something to save or a printer to delete (Stop). Unlike
        // papplSystemIsRunning, papplSystemIsShutdown takes no lock.
        bool shutDown = false;
        if (!ran) ran = papplSystemIsRunning(system);
        if (ran && !(shutDown = papplSystemIsShutdown(system)))
            for (Housekeeper::Task task : due) task(system);
        hold.lock();
        if (shutDown) s.stopping = true;
        s.roundStart = 0;
        if (!s.stopping) {
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            // A WakeAfter made during the round notified nobody here, so its time is read again
            // before waiting; one already past ends the wait at once.
            if (s.wakeAt != std::chrono::steady_clock::time_point{} && s.wakeAt < until)
                until = s.wakeAt;
            s.changed.wait_until(hold, until);
        }
    }
    s.stopped = true;
    s.changed.notify_all();
}

// Ends the server when a round is stuck (STUCK_SECONDS).
void Watch() {
    Shared& s = S();
    std::unique_lock<std::mutex> hold(s.lock);
    while (!s.stopping) {
        // The round's age is looked at about every 5 seconds, so a stuck one is ended some 60 to
        // 65 seconds after it began.
        s.changed.wait_for(hold, std::chrono::seconds(5));
        if (s.stopping || s.roundStart == 0 ||
            time(nullptr) - s.roundStart < Housekeeper::STUCK_SECONDS)
            continue;
        papplLog(s.system, PAPPL_LOGLEVEL_FATAL,
                 "The server's printers have been locked for %d seconds (a deadlock inside "
                 "PAPPL): the server ends so that it can be started again.",
                 Housekeeper::STUCK_SECONDS);
        std::fprintf(stderr,
                     "tarvix-printer-app: the server's printers have been locked for %d "
                     "seconds (a deadlock inside PAPPL); ending.\n",
                     Housekeeper::STUCK_SECONDS);
        // Unlike exit, this runs no exit handlers or static destructors, which could wait for the
        // same locks.
        std::abort();
    }
}

}  // namespace

void Housekeeper::Add(Task task, int intervalSeconds) {
    Shared& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    s.tasks.push_back({task, intervalSeconds > 0 ? intervalSeconds : 1, 0});
}

void Housekeeper::AddStopTask(Task task) {
    Shared& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    s.stopTasks.push_back(task);
}

void Housekeeper::Start(pappl_system_t* system) {
    Shared& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    // A second call changes nothing: the first system stays and no more threads start.
    if (s.started) return;
    s.started = true;
    s.system = system;
    std::thread(Run).detach();
    std::thread(Watch).detach();
}

void Housekeeper::WakeAfter(int milliseconds) {
    Shared& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    const auto at = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The earliest request wins: with one pending in 500 ms, a new one for 200 ms replaces it and
    // one for 900 ms is dropped, as the earlier round runs every task anyway.
    if (s.wakeAt == std::chrono::steady_clock::time_point{} || at < s.wakeAt) s.wakeAt = at;
    // Run, Watch and Stop wait on the same condition variable, so waking just one could miss Run.
    s.changed.notify_all();
}

void Housekeeper::Stop() {
    Shared& s = S();
    std::unique_lock<std::mutex> hold(s.lock);
    // `stopping` alone is no reason to return: Run sets it too when it sees the shutdown, and the
    // stop tasks are still to be run then.
    if (!s.started || (s.stopTasks.empty() && s.stopping)) return;
    s.stopping = true;
    s.changed.notify_all();
    if (!s.changed.wait_for(hold, std::chrono::seconds(STOP_WAIT_SECONDS),
                            [&s] { return s.stopped; }))
        papplLog(s.system, PAPPL_LOGLEVEL_WARN,
                 "The application's printer work did not end within %d seconds of the "
                 "shutdown.",
                 STOP_WAIT_SECONDS);
    std::vector<Task> stopTasks;
    // Taken out under the mutex, so that a later call finds none and no stop task runs twice. They
    // run even when the wait above timed out.
    stopTasks.swap(s.stopTasks);
    pappl_system_t* system = s.system;
    hold.unlock();
    for (Task task : stopTasks) task(system);
}

void Housekeeper::ForEachPrinter(pappl_system_t* system, PrinterWork work, void* data) {
    std::vector<int> ids;
    papplSystemIteratePrinters(
        system,
        [](pappl_printer_t* printer, void* list) {
            static_cast<std::vector<int>*>(list)->push_back(papplPrinterGetID(printer));
        },
        &ids);
    // A printer deleted since its id was listed is not found and is skipped.
    for (int id : ids)
        if (pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, id, nullptr))
            work(printer, data);
}
