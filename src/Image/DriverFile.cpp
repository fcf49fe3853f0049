/*
 * Opens a path once, checks the open descriptor, then reads exactly the reported size into the
 * caller's vector, which stays empty unless the read succeeds. Identity works separately, taking a
 * snapshot by path without opening the file, for comparison with another snapshot.
 */
#include "Image/DriverFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

DriverFile::ReadResult DriverFile::Read(const char* path, uint64_t limit,
                                        std::vector<uint8_t>& bytes, std::string& why) {
    bytes.clear();
    const int fd = path ? open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY) : -1;
    if (fd < 0) {
        why = path ? strerror(errno) : "no path";
        return READ_MISSING;
    }
    struct stat st;
    ReadResult result = READ_REFUSED;
    // Asking the descriptor, not the path, ties these checks to the file being read, even if the
    // name is replaced meanwhile.
    if (fstat(fd, &st) != 0) {
        why = strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";
    } else if (st.st_size <= 0 || (uint64_t)st.st_size > limit) {
        why = "size " + std::to_string((long long)st.st_size) + " bytes, not 1 to " +
              std::to_string((unsigned long long)limit);
    } else {
        bytes.resize((size_t)st.st_size);
        size_t got = 0;
        while (got < bytes.size()) {
            // A read may return less than requested: with 6000 bytes expected and 4096 received,
            // the next pass asks for 1904.
            const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += (size_t)n;
        }
        if (got == bytes.size()) {
            result = READ_OK;
        } else {
            why = "shorter than its size when read";
            bytes.clear();
        }
    }
    close(fd);
    return result;
}

bool DriverFile::Identity::Of(const char* path) {
    struct stat st;
    // On failure the fields keep their previous values.
    if (path == nullptr || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    device = st.st_dev;
    inode = st.st_ino;
    size = st.st_size;
    modified = st.st_mtim;
    changed = st.st_ctim;
    return true;
}

bool DriverFile::Identity::operator==(const Identity& o) const {
    // Change time exposes a rewrite whose size and modification time were restored.
    return device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
}
