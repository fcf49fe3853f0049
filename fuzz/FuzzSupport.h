// Helpers shared by the fuzz entries: inputs as files without touching the disk,
// file descriptors pointed elsewhere for the length of one run, a private log folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tvcp_fuzz {

// Bytes in an anonymous memory file, reachable by path ("/proc/self/fd/N") for the
// code that opens files by name.
class MemFile {
  public:
    MemFile(const void* data, size_t size);
    ~MemFile();
    MemFile(MemFile const&) = delete;
    MemFile& operator=(MemFile const&) = delete;
    int fd() const { return m_fd; }
    const std::string& path() const { return m_path; }

  private:
    int m_fd = -1;
    std::string m_path;
};

// Points file descriptor `target` at `source` (or at /dev/null when source < 0)
// until destruction, then puts the original back. Standard output is flushed on
// both sides so that nothing the run wrote reaches the real one.
class Redirect {
  public:
    Redirect(int target, int source = -1);
    ~Redirect();
    Redirect(Redirect const&) = delete;
    Redirect& operator=(Redirect const&) = delete;

  private:
    int m_target;
    int m_saved;
};

// While one exists on a thread, sleep() returns at once on that thread: the
// filter's one-second pauses cost nothing in a fuzz run.
class NoPause {
  public:
    NoPause();
    ~NoPause();
    NoPause(NoPause const&) = delete;
    NoPause& operator=(NoPause const&) = delete;
};

// Once per process: the filter's log goes to a private folder (TVCP_LOG_DIR) that
// is removed at exit.
void UsePrivateLogDir();

}  // namespace tvcp_fuzz
