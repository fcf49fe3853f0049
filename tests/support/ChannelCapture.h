// Captures what the command channel writes to standard output (file descriptor 1)
// inside a test process, and optionally feeds scripted printer replies on the
// back channel (file descriptor 3), so that the real CmdHandler can be driven and
// its output decoded with the project's stream decoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "StreamDecoder.h"

namespace tvcp_test {

class ChannelCapture {
  public:
    // Starts capturing: fd 1 goes to a private temporary file (stdout is flushed
    // first). When `replies` is not empty, fd 3 becomes the read end of a pipe that
    // already holds those bytes, each entry written as one chunk; the pipe's write end
    // is then closed unless keepBackChannelOpen is true (a silent printer: with no
    // replies and keepBackChannelOpen, fd 3 is an empty pipe that never delivers). When
    // `replies` is empty and keepBackChannelOpen is false fd 3 is left as it is.
    explicit ChannelCapture(const std::vector<std::vector<uint8_t>>& replies = {},
                            bool keepBackChannelOpen = false);
    // Restores fd 1 and fd 3 if still capturing.
    ~ChannelCapture();
    ChannelCapture(ChannelCapture const&) = delete;
    ChannelCapture& operator=(ChannelCapture const&) = delete;

    // Flushes stdout, restores fd 1 / fd 3 and returns every byte written meanwhile.
    std::vector<uint8_t> Stop();
    // Stop() and decode; fails the current test (ADD_FAILURE) if the stream is malformed.
    std::vector<tvcp_decode::Command> StopAndDecode();
    // Number of write() calls is not observable; this is the byte count so far.
    size_t BytesSoFar();
    // Reply bytes still waiting on fd 3 (not read by the code under test).
    size_t PendingReplyBytes() const;

  private:
    int m_savedStdout = -1;
    int m_savedFd3 = -1;
    int m_file = -1;
    int m_replyWriter = -1;  // write end of the reply pipe while a silent printer is played
    bool m_ownsFd3 = false;  // fd 3 was replaced by the reply pipe
    bool m_active = false;
    std::string m_path;
    std::vector<uint8_t> m_bytes;
};

}  // namespace tvcp_test
