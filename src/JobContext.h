// What one run of the card pipeline knows about its job besides the settings:
// whether it is to stop (cancelled by its front end, or stopped by a failure, kept
// apart so that a failure is never taken for a cancel), its report (the first
// failure and its reason, the printer-state reasons it has set, where its messages
// go) and where its diagnostics go.
//
// Every job runs on one thread at a time, and the front end makes that thread's
// current job its own with a Scope; the log and failure calls deep in the pipeline
// (LOGD, JOB_FAILED, CupsMessages) reach the job through Current(). Outside any
// Scope, Current() is the process's own context: the CUPS filter runs its one job
// there (messages on standard error, diagnostics in its log file), and so do the
// tests that drive the pipeline's parts directly.
#pragma once

#include <atomic>
#include <csignal>
#include <mutex>
#include <string>

#include "Log/CupsMessages.h"

class JobContext {
  public:
    // `cancel` is the front end's cancel flag (SIGTERM in the filter, a cancel request
    // in the Printer Application), not owned; null when nothing cancels the job.
    explicit JobContext(volatile sig_atomic_t* cancel = nullptr);
    JobContext(JobContext const&) = delete;
    JobContext& operator=(JobContext const&) = delete;

    // The job's context on this thread; the process's own outside any Scope.
    static JobContext& Current();
    // The process's own context.
    static JobContext& Process();

    // Makes `job` the current job of the calling thread until the Scope ends.
    class Scope {
      public:
        explicit Scope(JobContext& job);
        ~Scope();
        Scope(Scope const&) = delete;
        Scope& operator=(Scope const&) = delete;

      private:
        JobContext* m_previous;
    };

    // --- stopping ---
    void SetCancelFlag(volatile sig_atomic_t* cancel) { m_cancel = cancel; }
    // The front end cancelled the job.
    bool Cancelled() const { return m_cancel != nullptr && *m_cancel != 0; }
    // A stage failed and the job is to stop at the next point that looks.
    void Stop() { m_stopped = true; }
    // Cancelled, or stopped by a failure.
    bool Stopped() const { return m_stopped.load() || Cancelled(); }

    // --- the report ---
    // Records a failure: the first reason is kept and reported ("ERROR: ..."); later
    // ones, and a failure that follows a cancel, are only logged. Returns whether
    // the reason was reported.
    bool Fail(const char* file, int line, const std::string& reason);
    bool Failed() const { return m_failed.load(); }
    // The first failure reason; empty while there is none.
    std::string Reason() const;
    // Adds or removes a printer-state reason ("other-error", "other-warning"); a
    // change is reported as "STATE: +reason" / "STATE: -reason".
    void SetState(const char* reason, bool on);
    // Takes back every reason the job added.
    void ClearStates();
    // Forgets failures and states, for a new job in the same context.
    void Reset();

    // Where the job's messages go: `sink` (not owned), or standard error when null.
    void SetSink(CupsMessages::Sink* sink);
    // Writes one message line ("PREFIX: text"), cut to CupsMessages::MAX_LINE and
    // cleaned of control characters.
    void Write(const char* prefix, const char* text, size_t len);

    // --- diagnostics ---
    // Whether the job's log lines go to the process's log file (the filter) as well
    // as to its messages as DEBUG lines; otherwise only the latter (the Printer
    // Application, where each job's lines go to that job's log).
    bool LogsToFile() const { return m_logsToFile; }
    void SetLogsToFile(bool on) { m_logsToFile = on; }
    // Lowest level (log4z::LogLevel) of the job's log lines; lower ones are not made.
    int LogLevel() const { return m_logLevel; }
    void SetLogLevel(int level) { m_logLevel = level; }

  private:
    std::atomic<bool>* StateFlag(const char* reason);

    volatile sig_atomic_t* m_cancel;
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_errorState{false};
    std::atomic<bool> m_warningState{false};
    // Guards m_reason and m_sink; recursive, as a sink may report in turn.
    mutable std::recursive_mutex m_mutex;
    std::string m_reason;
    CupsMessages::Sink* m_sink = nullptr;
    bool m_logsToFile = true;
    int m_logLevel = 0;
};
