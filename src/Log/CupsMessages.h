// Messages to the CUPS scheduler on standard error, as CUPS reads them from its
// filters (man 7 filter): one line per message, "PREFIX: text" and LF.
//
//   ERROR:  why the job failed, once per job (the first reason; later ones only go
//           to the log). CUPS shows it as the job's and the printer's state message.
//   WARNING: something the job goes on without (a missing colour profile), once
//           per job.
//   INFO:   progress and status waits, shown as the printer's state message.
//   PAGE:   "page copies" for every page sent to the printer (page accounting).
//   STATE:  "+reason" / "-reason" while a printer error or warning lasts.
//   DEBUG:  every diagnostic log line, so that CUPS's error log holds it at
//           LogLevel debug when the filter's own log file cannot be written.
//
// Each line goes out in one write(2) under one mutex, so lines never interleave,
// and control characters in a text are replaced by spaces, so a message can never
// start a line of its own that CUPS would take for something else. Standard error
// carries nothing else.
//
// Every call is about the calling thread's current job (JobContext::Current()):
// its failure, its states and where its lines go belong to that job alone.
#pragma once

#include <cstddef>
#include <string>

class CupsMessages {
  public:
    // Longest line written, LF included (CUPS reads status lines in blocks of about
    // this size; longer texts are cut).
    static const size_t MAX_LINE = 1024;

    // Where the lines go instead of standard error: the Printer Application takes
    // them into its job's and printer's IPP state. `prefix` is "ERROR", "INFO",
    // "PAGE", "STATE" or "DEBUG"; `text` the line's text after "PREFIX: ", already
    // cut and cleaned of control characters. Called under the lines' mutex, one
    // line at a time.
    class Sink {
      public:
        virtual ~Sink() = default;
        virtual void Line(const char* prefix, const std::string& text) = 0;
    };
    // Where a job's lines go and its cancel flag are the job's own
    // (JobContext::SetSink, JobContext::SetCancelFlag).

    // Records that the job failed. The first reason is logged at error level and
    // written as "ERROR: <reason>"; later ones are only logged. Use JOB_FAILED.
    static void Fail(const char* file, int line, const char* fmt, ...)
        __attribute__((format(printf, 3, 4)));
    // Whether a failure was recorded (the job's exit status is then 1).
    static bool Failed();

    // "WARNING: <text>": the job goes on without something it would have used. The
    // caller says it once per job, not once per card.
    static void Warning(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    static void Info(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    // "PAGE: <page> <copies>".
    static void Page(int page, int copies);
    // Adds ("STATE: +reason") or removes ("STATE: -reason") a printer-state reason;
    // a reason is written only when it changes. Reasons: "other-error", "other-warning".
    static void SetState(const char* reason, bool on);
    // Removes every reason this job added (at the end of the job).
    static void ClearStates();

    // A diagnostic log line, already laid out ("LOG_DEBUG text file:line").
    static void Debug(const char* text, size_t len);

    // Forgets failures and states (for tests that run several jobs in one process).
    static void Reset();
};

// Records a failure of the job with its reason, in words a person understands.
#define JOB_FAILED(...) ::CupsMessages::Fail(__FILE__, __LINE__, __VA_ARGS__)
