// Files of the model's driver folder (masks, profiles): read whole, without
// blocking, only when they are regular files of a sane size, and told apart by
// their identity so that kept results follow a replaced or changed file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

class DriverFile {
  public:
    enum ReadResult { READ_OK, READ_MISSING, READ_REFUSED };

    // Reads the whole file at `path` when it is a regular file of 1 to `limit`
    // bytes. The open does not block (a FIFO planted under the file's name is
    // refused, not waited on). READ_MISSING when it cannot be opened at all;
    // READ_REFUSED, with the reason in `why`, when it is there but not usable.
    static ReadResult Read(const char* path, uint64_t limit, std::vector<uint8_t>& bytes,
                           std::string& why);

    // Device, inode, size and the two change times of a regular file.
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        struct timespec modified = {0, 0};
        struct timespec changed = {0, 0};

        // False when `path` is not a regular file.
        bool Of(const char* path);
        bool operator==(const Identity& o) const;
        bool operator!=(const Identity& o) const { return !(*this == o); }
    };
};
