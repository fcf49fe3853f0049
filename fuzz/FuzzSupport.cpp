#include "FuzzSupport.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "FuzzEntries.h"

namespace {
thread_local int t_noPause = 0;
}  // namespace

// The filter pauses one second after every page and between status polls; a
// fuzzer runs thousands of jobs a minute, so while an entry runs (NoPause) the
// pause is none. This definition takes the place of the C library's for the whole
// binary, so every other caller (libFuzzer's memory watch thread) still sleeps.
extern "C" unsigned int sleep(unsigned int seconds) {
    if (t_noPause > 0) return 0;
    struct timespec left = {time_t(seconds), 0};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return 0;
}

namespace tvcp_fuzz {

namespace {
std::string& BuildDirValue() {
    static std::string dir;
    return dir;
}
}  // namespace

void SetBuildDir(const std::string& dir) {
    BuildDirValue() = dir;
}

const std::string& BuildDir() {
    return BuildDirValue();
}

MemFile::MemFile(const void* data, size_t size) {
    // Far from the descriptors the filter uses (0 to 3): a free fd 3 would otherwise
    // be taken by the file, and the back channel put over it.
    int fd = memfd_create("tvcp-fuzz", MFD_CLOEXEC);
    if (fd < 0) abort();
    m_fd = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    if (m_fd < 0) abort();
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(m_fd, p, size);
        if (n <= 0) abort();
        p += n;
        size -= size_t(n);
    }
    lseek(m_fd, 0, SEEK_SET);
    m_path = "/proc/self/fd/" + std::to_string(m_fd);
}

MemFile::~MemFile() {
    close(m_fd);
}

NoPause::NoPause() {
    ++t_noPause;
}

NoPause::~NoPause() {
    --t_noPause;
}

Redirect::Redirect(int target, int source) : m_target(target) {
    fflush(stdout);
    m_saved = fcntl(target, F_DUPFD_CLOEXEC, 10);  // -1 when target was not open
    int from = source;
    if (source < 0) {
        int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        from = null < 0 ? -1 : fcntl(null, F_DUPFD_CLOEXEC, 10);  // not `target` itself
        if (null >= 0) close(null);
    }
    if (from < 0 || dup2(from, target) < 0) abort();
    if (source < 0) close(from);
}

Redirect::~Redirect() {
    fflush(stdout);
    if (m_saved >= 0) {
        dup2(m_saved, m_target);
        close(m_saved);
    } else {
        close(m_target);
    }
}

namespace {
std::string g_logDir;
void RemoveLogDir() {
    std::error_code ec;
    if (!g_logDir.empty()) std::filesystem::remove_all(g_logDir, ec);
}
}  // namespace

void UsePrivateLogDir() {
    if (!g_logDir.empty()) return;
    // Memory-backed when there is one: the filter writes a log line per step.
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string templ = base + "/tvcp-fuzz-log-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) abort();
    g_logDir = templ;
    setenv("TVCP_LOG_DIR", g_logDir.c_str(), 1);
    atexit(RemoveLogDir);
}

}  // namespace tvcp_fuzz
