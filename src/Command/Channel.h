// The endpoint of the command channel: where the printer's bytes go and where its
// replies come from. The CUPS filter writes to standard output and reads the
// back channel (CupsChannel); the Printer Application writes to and reads from
// its PAPPL device. CmdHandler keeps the protocol (chunks, framing, what a failure
// means for the job) and leaves only the transport to the channel.
#pragma once

#include <cstddef>

class Channel {
  public:
    enum ReadResult {
        READ_OK,           // at least one byte was read
        READ_TIMEOUT,      // nothing came within the wait
        READ_INTERRUPTED,  // the job is being cancelled (a signal, a cancel request)
        READ_CLOSED,       // the printer's side closed or the read failed for good
        READ_ERROR         // the wait itself failed (`error` holds errno)
    };

    virtual ~Channel() = default;
    // Writes all `len` bytes or fails: false with `error` set to errno (0 when the
    // endpoint took fewer bytes without saying why).
    virtual bool Write(const unsigned char* data, size_t len, int* error) = 0;
    // Delivers whatever the endpoint still buffers; false with errno in `error`.
    virtual bool Flush(int* error) = 0;
    // Waits at most `timeoutSeconds` for the printer to answer and reads what has
    // come, at most `*len` bytes; `*len` receives the count read.
    virtual ReadResult Read(unsigned char* buf, size_t* len, int timeoutSeconds, int* error) = 0;
};
