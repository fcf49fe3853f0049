// Diagnostic log facility: the manager of logger 0 ("Main").
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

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
        return m_fileOn;
    }

    bool stop() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running) return false;
        m_running = false;
        CloseFolder();
        m_fileOn = false;
        return true;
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
        std::string fileName = m_name + ".log";
        int fd = OpenLogFileAt(m_dirFd, fileName.c_str(), O_APPEND | O_CREAT);
        if (fd < 0) {
            // The record is dropped and file output stays off for the rest of the process.
            m_fileOn = false;
            return false;
        }
        size_t done = 0;
        while (done < out.size()) {
            ssize_t n = write(fd, out.data() + done, out.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // short write: the file is closed, the next record reopens it
            done += (size_t)n;
        }
        close(fd);
        return done == out.size();
    }

  private:
    LogerManager() = default;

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
};

}  // namespace

ILog4zManager* ILog4zManager::getInstance() {
    return &LogerManager::Instance();
}

void LogFormat(int level, const char* file, int line, const char* fmt, ...) {
    LogerManager& manager = LogerManager::Instance();
    if (!manager.isLoggerEnable(LOG4Z_MAIN_LOGGER_ID, level)) return;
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
    manager.PushText(LOG4Z_MAIN_LOGGER_ID, level, buf, textLen, file, line);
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
