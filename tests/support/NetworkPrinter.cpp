/*
 * Starts the printer emulator as a child process and learns its port from the first line of its
 * listing file. The constructor must see that complete line before Connect() and uri() are of use,
 * and Commands() later drops the same line.
 */
#include "support/NetworkPrinter.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace tvcp_test {

NetworkPrinter::NetworkPrinter(const TempDir& dir, const std::string& name,
                               const std::vector<std::string>& options, int port)
    : m_listing(dir.file(name + ".listing")), m_err(dir.file(name + ".err")) {
#ifdef TVCP_PRINTER_PATH
    std::vector<std::string> argv = {TVCP_PRINTER_PATH, "--listen", std::to_string(port)};
    argv.insert(argv.end(), options.begin(), options.end());
    if (!m_process.Start(argv, {}, m_listing, m_err)) {
        ADD_FAILURE() << "the printer emulator did not start";
        return;
    }
    const std::string prefix = "listening on 127.0.0.1:";
    // Up to 200 tries 50 ms apart make the ten seconds; an emulator that has ended stops the wait
    // early.
    for (int i = 0; i < 200 && m_port == 0; ++i) {
        const std::string first = Listing();
        // The newline is required because the file may be read while the line is half written,
        // which would cut digits off the port.
        if (first.rfind(prefix, 0) == 0 && first.find('\n') != std::string::npos)
            m_port = std::atoi(first.c_str() + prefix.size());
        else if (m_process.Ended())
            break;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (m_port <= 0) ADD_FAILURE() << "the printer emulator does not listen:\n" << Messages();
#else
    (void)options;
    (void)port;
    ADD_FAILURE() << "the printer emulator is not built";
#endif
}

NetworkPrinter::~NetworkPrinter() {
    m_process.Kill();
}

// The caller owns the returned descriptor and must close it.
int NetworkPrinter::Connect() const {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(m_port));
    if (fd >= 0 && connect(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr)) == 0)
        return fd;
    ADD_FAILURE() << "no connection to the printer emulator on port " << m_port;
    if (fd >= 0) close(fd);
    return -1;
}

std::vector<std::string> NetworkPrinter::Commands() const {
    std::vector<std::string> lines = SplitLines(Listing());
    // The first line is the "listening on" line, not a command.
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
}

}  // namespace tvcp_test
