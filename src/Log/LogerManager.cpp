// Diagnostic log facility: the manager of logger 0 ("Main").
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "JobContext.h"
#include "Log/CupsMessages.h"
#include "Log/Log.h"

namespace log4z {

namespace {

const char* const kDefaultFolder = "/tmp/tvcp_log/";

const char* LevelTag(int level) {
    static const char* const tags[] = {"LOG_TRACE", "LOG_DEBUG", "LOG_INFO", "LOG_WARN",
                                       "LOG_ERROR", "LOG_ALARM", "LOG_FATAL"};
    if (level < LOG_LEVEL_TRACE || level > LOG_LEVEL_FATAL) return "LOG_UNKNOWN";
    return tags[level];
}

// Text after the last '/' or '\\' of a source path.
const char* BaseName(const char* file) {
    if (!file) return "";
    const char* base = file;
    for (const char* p = file; *p; ++p) {
        if (*p == '/' || *p == '\\') base = p + 1;
    }
    return base;
}

bool SafeFolderStat(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// mkdir -p with mode 0777 (less the umask); errors are left to the checks that follow.
void MakeFolders(const std::string& path) {
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            std::string prefix = path.substr(0, pos);
            if (!prefix.empty()) (void)mkdir(prefix.c_str(), 0777);
        }
    }
}

class LogerManager : public ILog4zManager {
  public:
    static LogerManager& Instance() {
        static LogerManager* manager = new LogerManager();  // never destroyed: usable until exit
        return *manager;
    }

    bool setLoggerPath(int id, const char* path) override {
        if (id != LOG4Z_MAIN_LOGGER_ID || !path) return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_path = path;
        if (m_path.empty() || m_path.back() != '/') m_path += '/';
        return true;
    }

    bool setLoggerName(int id, const char* name) override {
        if (id != LOG4Z_MAIN_LOGGER_ID || !name || !*name) return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_name = name;
        return true;
    }

    bool setLoggerLevel(int id, int level) override {
        if (id != LOG4Z_MAIN_LOGGER_ID) return false;
        m_level = level;
        return true;
    }

    bool start() override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_running) return m_fileOn;
            CloseFolder();
            m_dirFd = OpenLogFolder(m_path, true);
            m_fileOn = m_dirFd >= 0;
            m_running = true;
        }
        // The background thread writes the two start lines; start returns once they
        // are written, so they always come first in the file.
        std::thread starter([this] { WriteStartLines(); });
        starter.join();
        std::lock_guard<std::mutex> lock(m_mutex);
        // Buffered records older than kFlushDelay are written by this thread when no
        // later record comes to write them (the filter sleeps a second per page).
        m_flusherStop = false;
        // Started with every signal blocked (a thread inherits its maker's mask):
        // signals are for the filter's own thread, where SIGTERM must interrupt the
        // sleep after a page or a write to a backend that does not read.
        sigset_t all, previous;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &previous);
        m_flusher = std::thread([this] { FlushLoop(); });
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return m_fileOn;
    }

    bool stop() override {
        std::thread flusher;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_running) return false;
            FlushLocked();
            m_running = false;
            CloseFile();
            CloseFolder();
            m_fileOn = false;
            m_flusherStop = true;
            flusher.swap(m_flusher);
        }
        m_wake.notify_all();
        if (flusher.joinable()) flusher.join();
        return true;
    }

    bool flush() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return FlushLocked();
    }

    bool isLoggerEnable(int id, int level) override {
        return id == LOG4Z_MAIN_LOGGER_ID && m_running && level >= m_level;
    }

    bool isFileOutputOn(int id) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return id == LOG4Z_MAIN_LOGGER_ID && m_running && m_fileOn;
    }

    bool pushLog(int id, int level, const char* text, const char* file, int line) override {
        return PushText(id, level, text ? text : "", text ? std::strlen(text) : 0, file, line);
    }

    // `text` holds `len` bytes of message text (no terminator among them).
    bool PushText(int id, int level, const char* text, size_t len, const char* file, int line) {
        if (!isLoggerEnable(id, level)) return false;

        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        struct tm tmv;
        localtime_r(&now.tv_sec, &tmv);
        char head[96];
        int headLen = std::snprintf(
            head, sizeof head, "%04d-%02d-%02d %02d:%02d:%02d.%03d [%04ld] %s ", tmv.tm_year + 1900,
            tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec,
            (int)(now.tv_nsec / 1000000), (long)syscall(SYS_gettid), LevelTag(level));
        if (headLen < 0) headLen = 0;
        if (headLen >= (int)sizeof head) headLen = (int)sizeof head - 1;

        std::string out;
        out.reserve(headLen + len + 64);
        out.append(head, headLen);
        out.append(text, len);
        out += ' ';
        out += BaseName(file);
        out += ':';
        out += std::to_string(line);
        if (out.size() > (size_t)LOG4Z_LINE_MAX) out.resize(LOG4Z_LINE_MAX);
        // The same line, without the time and thread that CUPS's own log adds, goes
        // to CUPS as a DEBUG message whether or not the file can be written.
        size_t tagAt = (size_t)headLen - std::strlen(LevelTag(level)) - 1;
        if (tagAt < out.size()) CupsMessages::Debug(out.data() + tagAt, out.size() - tagAt);
        out += "\r\n";

        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running || !m_fileOn) return false;
        // The file is opened at the first record and then kept open; it is checked
        // (regular file, owner, one link) when opened.
        if (m_fd < 0) {
            m_fd = OpenLogFileAt(m_dirFd, (m_name + ".log").c_str(), O_APPEND | O_CREAT);
            if (m_fd < 0) {
                // The record is dropped and file output stays off for the rest of the process.
                m_fileOn = false;
                return false;
            }
        }
        const bool wasEmpty = m_pending.empty();
        if (wasEmpty) m_pendingSince = std::chrono::steady_clock::now();
        m_pending += out;
        // Error lines and worse are on disk before the filter goes on: they explain a
        // job that stops right after. So are records older than kFlushDelay.
        if (level >= LOG_LEVEL_ERROR || m_pending.size() >= kFlushBytes ||
            std::chrono::steady_clock::now() - m_pendingSince >= kFlushDelay)
            return FlushLocked();
        if (wasEmpty) m_wake.notify_one();
        return true;
    }

  private:
    // Records wait in memory at most this long ...
    static constexpr std::chrono::milliseconds kFlushDelay{200};
    // ... and at most this many bytes of them.
    static constexpr size_t kFlushBytes = 64 * 1024;

    LogerManager() {
        // A process that ends without stop() (exit from anywhere) still has its
        // last records written.
        std::atexit([] { LogerManager::Instance().flush(); });
    }

    // Writes the buffered records, whole, in order. A short write closes the file
    // (the next record reopens it); what was not written is dropped.
    bool FlushLocked() {
        if (m_pending.empty()) return true;
        bool ok = false;
        if (m_fd >= 0) {
            size_t done = 0;
            while (done < m_pending.size()) {
                ssize_t n = write(m_fd, m_pending.data() + done, m_pending.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                done += (size_t)n;
            }
            ok = done == m_pending.size();
            if (!ok) CloseFile();
        }
        m_pending.clear();
        if (m_pending.capacity() > 4 * kFlushBytes) std::string().swap(m_pending);
        return ok;
    }

    void FlushLoop() {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_flusherStop) {
            if (m_pending.empty()) {
                m_wake.wait(lock);
                continue;
            }
            const auto due = m_pendingSince + kFlushDelay;
            if (std::chrono::steady_clock::now() >= due) {
                FlushLocked();
            } else {
                m_wake.wait_until(lock, due);
            }
        }
    }

    void CloseFile() {
        if (m_fd >= 0) close(m_fd);
        m_fd = -1;
    }

    void CloseFolder() {
        if (m_dirFd >= 0) close(m_dirFd);
        m_dirFd = -1;
    }

    void WriteStartLines() {
        std::string key, name, path;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            key = m_key;
            name = m_name;
            path = m_path;
        }
        LOGA("-----------------  log4z thread started!   ----------------------------");
        LOGA("logger id=%d key=%s name=%s path=%s level=%d display=%s", LOG4Z_MAIN_LOGGER_ID,
             key.c_str(), name.c_str(), path.c_str(), (int)m_level, m_display ? "true" : "false");
    }

    std::mutex m_mutex;
    std::string m_key = LOG4Z_MAIN_LOGGER_KEY;
    std::string m_name = "cp";
    std::string m_path = kDefaultFolder;
    std::atomic<int> m_level{LOG_LEVEL_DEBUG};
    // The logger's "display" setting as the start line reports it. There is no screen
    // output: standard output carries printer data, and standard error only CUPS
    // messages (each record goes there as a DEBUG message, see CupsMessages).
    bool m_display = true;
    std::atomic<bool> m_running{false};
    bool m_fileOn = false;
    int m_dirFd = -1;
    int m_fd = -1;          // the log file, open from the first record until stop
    std::string m_pending;  // records not yet written, whole lines in order
    std::chrono::steady_clock::time_point m_pendingSince;  // when the oldest was made
    std::condition_variable m_wake;
    std::thread m_flusher;
    bool m_flusherStop = false;
};

}  // namespace

ILog4zManager* ILog4zManager::getInstance() {
    return &LogerManager::Instance();
}

void LogFormat(int level, const char* file, int line, const char* fmt, ...) {
    JobContext& job = JobContext::Current();
    LogerManager& manager = LogerManager::Instance();
    if (job.LogsToFile() ? !manager.isLoggerEnable(LOG4Z_MAIN_LOGGER_ID, level)
                         : level < job.LogLevel())
        return;
    // The record's text buffer: snprintf at the current length with the room left;
    // the length rises by the returned count (0 if negative), at most by the room.
    char buf[LOG4Z_LOG_BUF_SIZE];
    buf[0] = '\0';
    int len = 0;
    int room = LOG4Z_LOG_BUF_SIZE - len;
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf + len, (size_t)room, fmt, ap);
    va_end(ap);
    len += n < 0 ? 0 : (n > room ? room : n);
    if (n < 0) buf[0] = '\0';
    // A full buffer ends with snprintf's terminator, which is not text.
    size_t textLen = std::strlen(buf);
    if ((size_t)len < textLen) textLen = (size_t)len;
    if (job.LogsToFile()) {
        manager.PushText(LOG4Z_MAIN_LOGGER_ID, level, buf, textLen, file, line);
        return;
    }
    // A job of its own log (the Printer Application's): the record, without time and
    // thread, goes to the job's messages only.
    std::string record = LevelTag(level);
    record += ' ';
    record.append(buf, textLen);
    record += ' ';
    record += BaseName(file);
    record += ':';
    record += std::to_string(line);
    if (record.size() > (size_t)LOG4Z_LINE_MAX) record.resize(LOG4Z_LINE_MAX);
    CupsMessages::Debug(record.data(), record.size());
}

void StartJobLog() {
    mode_t previous = umask(022);
    TruncateLogFile();
    ILog4zManager* log = ILog4zManager::getInstance();
    log->setLoggerPath(LOG4Z_MAIN_LOGGER_ID, LogFolder().c_str());
    log->setLoggerName(LOG4Z_MAIN_LOGGER_ID, "cp");
    log->start();
    umask(previous);
}

std::string LogFolder() {
    const char* env = std::getenv("TVCP_LOG_DIR");
    std::string folder = (env && *env) ? env : kDefaultFolder;
    if (folder.back() != '/') folder += '/';
    return folder;
}

std::string LogFilePath() {
    return LogFolder() + LOG4Z_FILE_NAME;
}

int OpenLogFolder(const std::string& folder, bool create) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty()) return -1;
    if (create) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 && errno == ENOENT) MakeFolders(path);
    }
    struct stat before;
    if (lstat(path.c_str(), &before) != 0 || !SafeFolderStat(before)) return -1;
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat after;
    if (fstat(fd, &after) != 0 || after.st_dev != before.st_dev || after.st_ino != before.st_ino ||
        !SafeFolderStat(after)) {
        close(fd);
        return -1;
    }
    return fd;
}

int OpenLogFileAt(int dirFd, const char* name, int extraFlags) {
    if (dirFd < 0 || !name) return -1;
    // O_NONBLOCK keeps a FIFO from blocking the open; it does nothing to regular files.
    int fd = openat(dirFd, name,
                    O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | extraFlags, 0666);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
        close(fd);
        return -1;
    }
    return fd;
}

bool TruncateLogFile() {
    int dirFd = OpenLogFolder(LogFolder(), false);
    if (dirFd < 0) return false;
    int fd = OpenLogFileAt(dirFd, LOG4Z_FILE_NAME, 0);
    bool done = fd >= 0 && ftruncate(fd, 0) == 0;
    if (fd >= 0) close(fd);
    close(dirFd);
    return done;
}

}  // namespace log4z
