// The printer emulator (tvcp-printer) as a network printer, socket://127.0.0.1:PORT,
// from its start to the end of a test: what it listed of the commands it received
// and its messages are kept in files of the test's folder.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/Process.h"
#include "support/TestSupport.h"

namespace tvcp_test {

class NetworkPrinter {
  public:
    // tvcp-printer --listen PORT (0: a free port) OPTIONS, with its listing
    // (standard output) in <dir>/<name>.listing and its messages (standard error)
    // in <dir>/<name>.err; waits (at most ten seconds) until it listens, and fails
    // the test when it does not.
    NetworkPrinter(const TempDir& dir, const std::string& name,
                   const std::vector<std::string>& options, int port = 0);
    // Kills it (SIGKILL) when it still runs.
    ~NetworkPrinter();
    NetworkPrinter(NetworkPrinter const&) = delete;
    NetworkPrinter& operator=(NetworkPrinter const&) = delete;

    // The port it listens on, 0 when it does not.
    int port() const { return m_port; }
    std::string uri() const { return "socket://127.0.0.1:" + std::to_string(m_port); }
    pid_t pid() const { return m_process.pid(); }
    // A connection to it (the test fails when there is none); -1 when none.
    int Connect() const;

    // What it listed so far, the "listening on" line first.
    std::string Listing() const { return ReadFile(m_listing); }
    // The lines it listed after the "listening on" line: one per command received.
    std::vector<std::string> Commands() const;
    std::string Messages() const { return ReadFile(m_err); }

    // Waits (at most `seconds`) for it to end after its jobs, then kills it; its exit
    // status (-1 when it had to be killed or a signal ended it).
    int Finish(int seconds) { return m_process.Finish(seconds); }
    // SIGTERM (the stream under way is saved), SIGKILL `seconds` later; its exit status.
    int Stop(int seconds = 10) { return m_process.Stop(seconds); }

  private:
    std::string m_listing, m_err;
    Process m_process;
    int m_port = 0;
};

}  // namespace tvcp_test
