#include "Log/CupsMessages.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "Log/Log.h"

namespace {

volatile sig_atomic_t* g_cancel = nullptr;
CupsMessages::Sink* g_sink = nullptr;
std::atomic<bool> g_failed{false};
// Printer-state reasons this job has added and not yet removed.
std::atomic<bool> g_errorState{false};
std::atomic<bool> g_warningState{false};
// Held only around the write of one line; nothing else is called under it.
std::mutex g_writeMutex;

std::atomic<bool>* StateFlag(const char* reason) {
    if (std::strcmp(reason, "other-error") == 0) return &g_errorState;
    if (std::strcmp(reason, "other-warning") == 0) return &g_warningState;
    return nullptr;
}

std::string Format(const char* fmt, va_list ap) {
    char buf[CupsMessages::MAX_LINE];
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    if (n < 0) return std::string();
    return std::string(buf, (size_t)n < sizeof buf ? (size_t)n : sizeof buf - 1);
}

}  // namespace

void CupsMessages::SetSink(Sink* sink) {
    std::lock_guard<std::mutex> lock(g_writeMutex);
    g_sink = sink;
}

void CupsMessages::SetCancelFlag(volatile sig_atomic_t* flag) {
    g_cancel = flag;
}

void CupsMessages::Write(const char* prefix, const char* text, size_t len) {
    std::string line(prefix);
    line += ": ";
    size_t room = MAX_LINE - 1 > line.size() ? MAX_LINE - 1 - line.size() : 0;
    if (len > room) len = room;
    for (size_t i = 0; i < len; ++i) {
        unsigned char c = (unsigned char)text[i];
        line += (c < 0x20 || c == 0x7F) ? ' ' : (char)c;
    }
    std::lock_guard<std::mutex> lock(g_writeMutex);
    if (g_sink) {
        g_sink->Line(prefix, line.substr(std::strlen(prefix) + 2));
        return;
    }
    line += '\n';
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nobody reads standard error: the job goes on
        done += (size_t)n;
    }
}

void CupsMessages::Fail(const char* file, int line, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string reason = Format(fmt, ap);
    va_end(ap);
    bool cancelled = g_cancel != nullptr && *g_cancel != 0;
    if (!g_failed.load() && cancelled) {
        log4z::LogFormat(log4z::LOG_LEVEL_DEBUG, file, line, "Job cancelled: %s", reason.c_str());
        return;
    }
    bool first = !g_failed.exchange(true);
    log4z::LogFormat(log4z::LOG_LEVEL_ERROR, file, line, "Job failed: %s", reason.c_str());
    if (first) Write("ERROR", reason.data(), reason.size());
}

bool CupsMessages::Failed() {
    return g_failed.load();
}

void CupsMessages::Warning(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = Format(fmt, ap);
    va_end(ap);
    Write("WARNING", text.data(), text.size());
}

void CupsMessages::Info(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = Format(fmt, ap);
    va_end(ap);
    Write("INFO", text.data(), text.size());
}

void CupsMessages::Page(int page, int copies) {
    char text[32];
    int n = std::snprintf(text, sizeof text, "%d %d", page, copies);
    Write("PAGE", text, n > 0 ? (size_t)n : 0);
}

void CupsMessages::SetState(const char* reason, bool on) {
    std::atomic<bool>* flag = reason ? StateFlag(reason) : nullptr;
    if (!flag || flag->exchange(on) == on) return;
    std::string text = std::string(on ? "+" : "-") + reason;
    Write("STATE", text.data(), text.size());
}

void CupsMessages::ClearStates() {
    SetState("other-error", false);
    SetState("other-warning", false);
}

void CupsMessages::Debug(const char* text, size_t len) {
    Write("DEBUG", text, len);
}

void CupsMessages::Reset() {
    g_failed = false;
    g_errorState = false;
    g_warningState = false;
}
