/*
 * Tracks the current job per thread and turns its failures and state changes into message lines.
 * Fail and SetState use atomic flags to report only a first failure or a real change, then pass
 * the text to Write, which cleans it and hands it to the sink or to standard error. Fail only
 * records; stopping the job takes a separate Stop call.
 */
#include "JobContext.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Log/Log.h"

namespace {

thread_local JobContext* t_current = nullptr;

// Standard error is the process's: one line is written at a time.
std::mutex g_stderrMutex;

void WriteStandardError(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_stderrMutex);
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = write(STDERR_FILENO, line.data() + done, line.size() - done);
        // A signal such as the filter's SIGTERM can interrupt the write; the rest of the line is
        // then tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nobody reads standard error: the job goes on
        done += (size_t)n;
    }
}

}  // namespace

JobContext::JobContext(volatile sig_atomic_t* cancel) : m_cancel(cancel) {}

JobContext& JobContext::Process() {
    static JobContext* process = new JobContext();  // never destroyed: usable until exit
    return *process;
}

JobContext& JobContext::Current() {
    return t_current ? *t_current : Process();
}

// Scopes nest: each remembers the job it replaced, so they must end in reverse order, on the
// thread that made them.
JobContext::Scope::Scope(JobContext& job) : m_previous(t_current) {
    t_current = &job;
}

JobContext::Scope::~Scope() {
    t_current = m_previous;
}

bool JobContext::Fail(const char* file, int line, const std::string& reason) {
    // A failure recorded before the cancel skips this branch, so later ones are still logged as
    // errors.
    if (!m_failed.load() && Cancelled()) {
        // A consequence of the cancel (a write cut short, a wait given up), not a
        // reason of its own.
        log4z::LogFormat(log4z::LOG_LEVEL_DEBUG, file, line, "Job cancelled: %s", reason.c_str());
        return false;
    }
    bool first = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // The exchange lets one caller alone be first, and the lock keeps Reason() from seeing the
        // flag's reason half written.
        first = !m_failed.exchange(true);
        if (first) m_reason = reason;
    }
    log4z::LogFormat(log4z::LOG_LEVEL_ERROR, file, line, "Job failed: %s", reason.c_str());
    if (first) Write("ERROR", reason.data(), reason.size());
    return first;
}

std::string JobContext::Reason() const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_reason;
}

std::atomic<bool>* JobContext::StateFlag(const char* reason) {
    if (std::strcmp(reason, "other-error") == 0) return &m_errorState;
    if (std::strcmp(reason, "other-warning") == 0) return &m_warningState;
    return nullptr;
}

void JobContext::SetState(const char* reason, bool on) {
    std::atomic<bool>* flag = reason ? StateFlag(reason) : nullptr;
    // The exchange returns the old value, so setting a state twice writes one line; unknown or
    // null reasons are ignored.
    if (!flag || flag->exchange(on) == on) return;
    std::string text = std::string(on ? "+" : "-") + reason;
    Write("STATE", text.data(), text.size());
}

void JobContext::ClearStates() {
    SetState("other-error", false);
    SetState("other-warning", false);
}

// Writes no "STATE: -reason" lines, so call ClearStates first if they are needed. The cancel flag,
// sink and log settings stay.
void JobContext::Reset() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_failed = false;
    m_stopped = false;
    m_reason.clear();
    m_errorState = false;
    m_warningState = false;
}

void JobContext::SetSink(CupsMessages::Sink* sink) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_sink = sink;
}

void JobContext::Write(const char* prefix, const char* text, size_t len) {
    std::string line(prefix);
    line += ": ";
    const size_t max = CupsMessages::MAX_LINE;
    // One byte is held back for the newline: after "ERROR: " (7 characters) MAX_LINE - 8 remain
    // for text.
    size_t room = max - 1 > line.size() ? max - 1 - line.size() : 0;
    if (len > room) len = room;
    for (size_t i = 0; i < len; ++i) {
        unsigned char c = (unsigned char)text[i];
        line += (c < 0x20 || c == 0x7F) ? ' ' : (char)c;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_sink) {
            // The sink gets the text without "PREFIX: " and newline, and runs under the lock, so
            // SetSink on another thread waits for it.
            m_sink->Line(prefix, line.substr(std::strlen(prefix) + 2));
            return;
        }
    }
    line += '\n';
    WriteStandardError(line);
}
