// The command channel of the CUPS filter: standard output to the backend, and
// the back channel (file descriptor 3) for the printer's replies.
#pragma once

#include "Command/Channel.h"

class CupsChannel : public Channel {
  public:
    // The process's one channel (standard output and descriptor 3 are the process's).
    static CupsChannel* Instance();

    bool Write(const unsigned char* data, size_t len, int* error) override;
    bool Flush(int* error) override;
    ReadResult Read(unsigned char* buf, size_t* len, int timeoutSeconds, int* error) override;
};
