/*
 * Turns printf-style calls into finished text and passes it, with a message prefix, to the calling
 * thread's JobContext; no state is kept here, so failures and printer states live in that context
 * alone.
 */
#include "Log/CupsMessages.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "JobContext.h"

namespace {

std::string Format(const char* fmt, va_list ap) {
    char buf[CupsMessages::MAX_LINE];
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    if (n < 0) return std::string();
    // vsnprintf returns the length the whole text would have had, not what it stored: a text of
    // 3000 bytes gives n = 3000 and is cut to the 1023 bytes before the terminator.
    return std::string(buf, (size_t)n < sizeof buf ? (size_t)n : sizeof buf - 1);
}

}  // namespace

void CupsMessages::Fail(const char* file, int line, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string reason = Format(fmt, ap);
    va_end(ap);
    JobContext::Current().Fail(file, line, reason);
}

bool CupsMessages::Failed() {
    return JobContext::Current().Failed();
}

void CupsMessages::Warning(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = Format(fmt, ap);
    va_end(ap);
    JobContext::Current().Write("WARNING", text.data(), text.size());
}

void CupsMessages::Info(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = Format(fmt, ap);
    va_end(ap);
    JobContext::Current().Write("INFO", text.data(), text.size());
}

void CupsMessages::Page(int page, int copies) {
    char text[32];
    int n = std::snprintf(text, sizeof text, "%d %d", page, copies);
    // Two ints and a space take at most 23 characters, so n stays below the size of text and can
    // serve as its length.
    JobContext::Current().Write("PAGE", text, n > 0 ? (size_t)n : 0);
}

void CupsMessages::SetState(const char* reason, bool on) {
    JobContext::Current().SetState(reason, on);
}

void CupsMessages::ClearStates() {
    JobContext::Current().ClearStates();
}

void CupsMessages::Debug(const char* text, size_t len) {
    JobContext::Current().Write("DEBUG", text, len);
}

void CupsMessages::Reset() {
    JobContext::Current().Reset();
}
