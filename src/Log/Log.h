// Diagnostic log facility of the filter.
//
// One text file per job ("<dir>/cp.log"), one record per line:
//   YYYY-MM-DD HH:MM:SS.mmm [TID] TAG message file:line CR LF
// Records are written synchronously under the manager's mutex; a background
// thread writes the two start lines. Nothing ever goes to stdout/stderr.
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
const int LOG4Z_LOG_BUF_SIZE = 8192;
// A line's text before CR LF is cut to this many bytes.
const int LOG4Z_LINE_MAX = 8189;

// The manager interface the filter uses (logger 0 only).
class ILog4zManager {
public:
    virtual ~ILog4zManager() = default;
    static ILog4zManager* getInstance();

    virtual bool setLoggerPath(int id, const char* path) = 0;
    virtual bool setLoggerName(int id, const char* name) = 0;
    virtual bool start() = 0;
    virtual bool stop() = 0;
    // Whether a record of `level` would be written for logger `id`.
    virtual bool isLoggerEnable(int id, int level) = 0;
    // Writes one finished record (text already formatted).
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

}  // namespace log4z

#define LOGT(...) ::log4z::LogFormat(::log4z::LOG_LEVEL_TRACE, __FILE__, __LINE__, __VA_ARGS__)
#define LOGD(...) ::log4z::LogFormat(::log4z::LOG_LEVEL_DEBUG, __FILE__, __LINE__, __VA_ARGS__)
#define LOGI(...) ::log4z::LogFormat(::log4z::LOG_LEVEL_INFO, __FILE__, __LINE__, __VA_ARGS__)
#define LOGW(...) ::log4z::LogFormat(::log4z::LOG_LEVEL_WARN, __FILE__, __LINE__, __VA_ARGS__)
#define LOGE(...) ::log4z::LogFormat(::log4z::LOG_LEVEL_ERROR, __FILE__, __LINE__, __VA_ARGS__)
#define LOGA(...) ::log4z::LogFormat(::log4z::LOG_LEVEL_ALARM, __FILE__, __LINE__, __VA_ARGS__)
#define LOGF(...) ::log4z::LogFormat(::log4z::LOG_LEVEL_FATAL, __FILE__, __LINE__, __VA_ARGS__)
