/*
 * Points descriptor 1 at a temporary file and, on request, descriptor 3 at a pipe already filled
 * with scripted replies. The constructor makes the switch and keeps duplicates of the old
 * descriptors; Stop() puts them back and reads the file into m_bytes, which later calls return
 * again. Both descriptors belong to the whole process, so captures that overlap must end in
 * reverse order.
 */
#include "ChannelCapture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Log/CupsMessages.h"

namespace tvcp_test {

namespace {

const int kBackChannelFd = 3;

// Moves fd out of the low numbers so that it can never collide with 1 or 3.
int MoveHigh(int fd) {
    // A negative fd passes through, so callers can wrap mkstemp or dup directly and test only the
    // final result.
    if (fd < 0) return fd;
    int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    return high;
}

bool WriteAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

}  // namespace

ChannelCapture::ChannelCapture(const std::vector<std::vector<uint8_t>>& replies,
                               bool keepBackChannelOpen) {
    // A capture is a job of its own: a failure recorded by an earlier one (which
    // stops every later send) is forgotten.
    CupsMessages::Reset();
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tvcp-capture-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    m_file = MoveHigh(mkstemp(name.data()));
    if (m_file < 0) {
        ADD_FAILURE() << "cannot create a capture file: " << strerror(errno);
        return;
    }
    m_path = name.data();
    // The open descriptor keeps the data alive without a name, so even a crashing test leaves no
    // file behind.
    unlink(m_path.c_str());

    // Text still buffered by stdio would otherwise land in the capture.
    fflush(stdout);
    m_savedStdout = MoveHigh(dup(STDOUT_FILENO));
    dup2(m_file, STDOUT_FILENO);

    if (!replies.empty() || keepBackChannelOpen) {
        size_t total = 0;
        for (const auto& r : replies) total += r.size();
        // The pipe is filled before the code under test runs; it must not block.
        if (total > 60000) ADD_FAILURE() << "scripted replies too long for one pipe";
        int fds[2];
        if (pipe(fds) != 0) {
            ADD_FAILURE() << "pipe: " << strerror(errno);
        } else {
            // If descriptor 3 was closed, pipe() may have handed it out; moving both ends first
            // lets the check below see the caller's own descriptor 3.
            int reader = MoveHigh(fds[0]);
            int writer = MoveHigh(fds[1]);
            for (const auto& r : replies) WriteAll(writer, r.data(), r.size());
            if (fcntl(kBackChannelFd, F_GETFD) != -1) m_savedFd3 = MoveHigh(dup(kBackChannelFd));
            dup2(reader, kBackChannelFd);
            close(reader);
            m_ownsFd3 = true;
            if (keepBackChannelOpen) {
                m_replyWriter = writer;
            } else {
                // With no writer left, the reader gets end of file after the last reply.
                close(writer);
            }
        }
    }
    m_active = true;
}

ChannelCapture::~ChannelCapture() {
    if (m_active) Stop();
    if (m_file >= 0) close(m_file);
}

size_t ChannelCapture::BytesSoFar() {
    if (!m_active) return m_bytes.size();
    fflush(stdout);
    struct stat st;
    return fstat(m_file, &st) == 0 ? size_t(st.st_size) : 0;
}

size_t ChannelCapture::PendingReplyBytes() const {
    int n = 0;
    if (!m_ownsFd3 || ioctl(kBackChannelFd, FIONREAD, &n) != 0) return 0;
    return size_t(n);
}

std::vector<uint8_t> ChannelCapture::Stop() {
    if (!m_active) return m_bytes;
    // Cleared first, so that a second Stop() or the destructor does not restore the descriptors
    // again.
    m_active = false;
    fflush(stdout);
    // A test may have broken stdout on purpose; do not let its error state leak.
    clearerr(stdout);
    dup2(m_savedStdout, STDOUT_FILENO);
    close(m_savedStdout);
    m_savedStdout = -1;

    if (m_ownsFd3) {
        if (m_savedFd3 >= 0) {
            dup2(m_savedFd3, kBackChannelFd);
            close(m_savedFd3);
            m_savedFd3 = -1;
        } else {
            close(kBackChannelFd);
        }
        m_ownsFd3 = false;
    }
    if (m_replyWriter >= 0) {
        close(m_replyWriter);
        m_replyWriter = -1;
    }

    m_bytes.clear();
    uint8_t buf[65536];
    ssize_t n;
    off_t at = 0;
    // Reads by explicit position, because the writes through descriptor 1 left the shared file
    // offset at the end.
    while ((n = pread(m_file, buf, sizeof(buf), at)) > 0) {
        m_bytes.insert(m_bytes.end(), buf, buf + n);
        at += n;
    }
    return m_bytes;
}

std::vector<tvcp_decode::Command> ChannelCapture::StopAndDecode() {
    std::vector<uint8_t> bytes = Stop();
    tvcp_decode::Decoded d = tvcp_decode::DecodeStream(bytes);
    // A malformed stream fails the test, yet the commands the decoder delivered are still
    // returned.
    if (!d.ok) {
        ADD_FAILURE() << "malformed command stream: offset " << d.errorOffset << ": " << d.error;
    }
    return d.commands;
}

}  // namespace tvcp_test
