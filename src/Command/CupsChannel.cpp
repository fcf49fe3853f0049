/*
 * Commands leave through the buffered standard output stream and replies come in on the descriptor
 * below. Write may only fill the buffer, so Flush has to come before a wait in Read, or the
 * printer may not yet have the command it should answer. Failures hand errno back through the
 * error pointer, and Read tells a timeout, an interruption, an error and a closed channel apart.
 */
#include "Command/CupsChannel.h"

#include <cups/sidechannel.h>
#include <sys/select.h>

#include <cerrno>
#include <cstdio>

#include "Log/Log.h"

namespace {
const int kBackChannelFd = 3;
}  // namespace

CupsChannel* CupsChannel::Instance() {
    static CupsChannel channel;
    return &channel;
}

bool CupsChannel::Write(const unsigned char* data, size_t len, int* error) {
    // Cleared first so that a short write cannot report a stale code from an earlier call.
    errno = 0;
    size_t written = fwrite(data, 1, len, stdout);
    if (written == len) return true;
    *error = errno;
    LOGD("Send data failed, write: %lu, written: %lu)", (unsigned long)len, (unsigned long)written);
    return false;
}

bool CupsChannel::Flush(int* error) {
    if (fflush(stdout) == 0) return true;
    *error = errno;
    return false;
}

Channel::ReadResult CupsChannel::Read(unsigned char* buf, size_t* len, int timeoutSeconds,
                                      int* error) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(kBackChannelFd, &readable);
    struct timeval timeout;
    timeout.tv_sec = timeoutSeconds;
    timeout.tv_usec = 0;
    int code = select(kBackChannelFd + 1, &readable, nullptr, nullptr, &timeout);
    if (code == 0) {
        LOGD("Select time out!");
        return READ_TIMEOUT;
    }
    if (code < 0) {
        *error = errno;
        LOGD("Fail to select!");
        // Interrupted by SIGTERM: the job is ending, which is no fault of the printer.
        return *error == EINTR ? READ_INTERRUPTED : READ_ERROR;
    }
    LOGD("data is available, code is %d!", code);
    // This call has its own wait on top of the one in select. The length goes in as the buffer's
    // capacity and is changed only on success.
    ssize_t got = cupsBackChannelRead(reinterpret_cast<char*>(buf), *len, timeoutSeconds);
    if (got <= 0) {
        *error = errno;
        LOGD("Receive data failed (cupsBackChannelRead failed)");
        if (got < 0 && *error == EINTR) return READ_INTERRUPTED;
        return READ_CLOSED;
    }
    *len = static_cast<size_t>(got);
    return READ_OK;
}
