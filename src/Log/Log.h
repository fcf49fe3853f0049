// Diagnostic log facility of the filter.
//
// One text file per job ("<dir>/cp.log"), one record per line:
//   YYYY-MM-DD HH:MM:SS.mmm [TID] TAG message file:line CR LF
// Records are made under the manager's mutex and collected, whole and in order, in
// a buffer of the open log file, which is written out at every error (or worse)
// record, when 64 KiB are waiting, when the oldest waiting record is 200 ms old (by
// a background thread, so also while the filter sleeps), at flush(), at stop() and
// at exit. A background thread writes the two start lines. Each record is also
// written to standard error at once as a CUPS "DEBUG:" message (CupsMessages);
// nothing goes to standard output.
//
// The folder and the file are opened safely: the folder must be a real directory
// (not a link) owned by the effective user and not writable by group or others;
// the file is opened relative to it with O_NOFOLLOW, O_CLOEXEC and O_NOCTTY and
// must be a regular file owned by the effective user with a single link. When a
// check fails, file output is off (records are dropped) and the filter goes on.
#pragma once

#include <cstdarg>
#include <string>

namespace log4z {

enum LogLevel {
    LOG_LEVEL_TRACE = 0,
    LOG_LEVEL_DEBUG = 1,
    LOG_LEVEL_INFO = 2,
    LOG_LEVEL_WARN = 3,
    LOG_LEVEL_ERROR = 4,
    LOG_LEVEL_ALARM = 5,
    LOG_LEVEL_FATAL = 6,
};

const int LOG4Z_MAIN_LOGGER_ID = 0;
const char* const LOG4Z_MAIN_LOGGER_KEY = "Main";
const int LOG4Z_LOG_BUF_SIZE = 8192;
// A line's text before CR LF is cut to this many bytes.
const int LOG4Z_LINE_MAX = 8189;
const char* const LOG4Z_FILE_NAME = "cp.log";

// The manager interface the filter uses (logger 0 only).
class ILog4zManager {
  public:
    virtual ~ILog4zManager() = default;
    static ILog4zManager* getInstance();

    virtual bool setLoggerPath(int id, const char* path) = 0;
    virtual bool setLoggerName(int id, const char* name) = 0;
    // Filter level of the logger (default LOG_LEVEL_DEBUG): lower levels are dropped.
    virtual bool setLoggerLevel(int id, int level) = 0;
    // Checks and opens the folder (creating it when missing), then lets the
    // background thread write the two start lines; returns when they are written.
    virtual bool start() = 0;
    // Writes what is buffered and closes the file; later records are dropped (until
    // a new start()).
    virtual bool stop() = 0;
    // Writes the buffered records now (for readers of the file while the log runs).
    // False when some could not be written.
    virtual bool flush() = 0;
    // Whether a record of `level` would be written for logger `id`.
    virtual bool isLoggerEnable(int id, int level) = 0;
    // Whether file output is on (started and every safety check passed so far).
    virtual bool isFileOutputOn(int id) = 0;
    // Writes one record: the message text (already formatted), source path and line.
    virtual bool pushLog(int id, int level, const char* text, const char* file, int line) = 0;
};

// Formats a record with snprintf semantics into an 8192-byte buffer and pushes it.
void LogFormat(int level, const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

// Folder of the log file: $TVCP_LOG_DIR when set and not empty, else "/tmp/tvcp_log/".
// Always ends with '/'.
std::string LogFolder();
// Full path of the job's log file: LogFolder() + "cp.log".
std::string LogFilePath();

// Truncates the log file of the previous job (LogFolder() + "cp.log") with the same
// safe open as the writes; does nothing when the folder or the file is missing or a
// check fails. Returns true when a file was truncated.
bool TruncateLogFile();
// Starts the job's log: the previous job's file emptied, the main logger writing
// "cp.log" in LogFolder(), new files readable by all (umask 022 while opening).
void StartJobLog();

// Opens `folder` (a path ending in '/' or not) for the log when it is a real
// directory owned by the effective user and not writable by group or others.
// Returns a directory descriptor (O_CLOEXEC) or -1. Creates it (mode 0777 less the
// umask, missing parents too) first when `create` is set and it does not exist.
int OpenLogFolder(const std::string& folder, bool create);
// Opens `name` in the folder `dirFd` for writing with O_NOFOLLOW, O_CLOEXEC and
// O_NOCTTY (plus `extraFlags`, such as O_APPEND | O_CREAT) and checks that it is a
// regular file owned by the effective user with one link. Returns the descriptor or -1.
int OpenLogFileAt(int dirFd, const char* name, int extraFlags);

}  // namespace log4z

#define LOGT(...) ::log4z::LogFormat(::log4z::LOG_LEVEL_TRACE, __FILE__, __LINE__, __VA_ARGS__)
#define LOGD(...) ::log4z::LogFormat(::log4z::LOG_LEVEL_DEBUG, __FILE__, __LINE__, __VA_ARGS__)
#define LOGI(...) ::log4z::LogFormat(::log4z::LOG_LEVEL_INFO, __FILE__, __LINE__, __VA_ARGS__)
#define LOGW(...) ::log4z::LogFormat(::log4z::LOG_LEVEL_WARN, __FILE__, __LINE__, __VA_ARGS__)
#define LOGE(...) ::log4z::LogFormat(::log4z::LOG_LEVEL_ERROR, __FILE__, __LINE__, __VA_ARGS__)
#define LOGA(...) ::log4z::LogFormat(::log4z::LOG_LEVEL_ALARM, __FILE__, __LINE__, __VA_ARGS__)
#define LOGF(...) ::log4z::LogFormat(::log4z::LOG_LEVEL_FATAL, __FILE__, __LINE__, __VA_ARGS__)
