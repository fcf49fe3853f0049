// The printer emulator as a network printer (socket://127.0.0.1:PORT): a client in
// the test, and the real filter talking to it through one socket, as a socket
// backend gives it its output and back channel.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "../Command/PacketBytes.h"
#include "Command/Vexon.h"
#include "StreamDecoder.h"
#include "support/DriverRoot.h"
#include "support/NetworkPrinter.h"
#include "support/Process.h"
#include "support/TestSupport.h"

namespace tvcp_test {
namespace {

struct NetRun {
    int exitCode = -1;
    std::vector<std::string> listing;  // the commands listed after the "listening on" line
    std::string err;
};

// Waits for the emulator to end (killing it after ten seconds).
NetRun Finish(NetworkPrinter& printer) {
    NetRun r;
    r.exitCode = printer.Finish(10);
    r.listing = printer.Commands();
    r.err = printer.Messages();
    return r;
}

bool SendAll(int fd, const Bytes& b) {
    size_t done = 0;
    while (done < b.size()) {
        ssize_t n = send(fd, b.data() + done, b.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Exactly n bytes, or what came before end of file or a two-second silence.
Bytes Receive(int fd, size_t n) {
    Bytes got;
    while (got.size() < n) {
        struct pollfd pfd = {fd, POLLIN, 0};
        if (poll(&pfd, 1, 2000) <= 0) break;
        uint8_t buf[64];
        ssize_t r = recv(fd, buf, std::min(sizeof(buf), n - got.size()), 0);
        if (r <= 0) break;
        got.insert(got.end(), buf, buf + r);
    }
    return got;
}

Bytes ReadBytes(const std::string& path) {
    std::string s = ReadFile(path);
    return Bytes(s.begin(), s.end());
}

// The kind names of listing lines ("      40  feed" gives "feed").
std::vector<std::string> KindsOf(const std::vector<std::string>& listing) {
    std::vector<std::string> kinds;
    for (const std::string& line : listing) {
        std::istringstream in(line);
        std::string offset, kind;
        in >> offset >> kind;
        kinds.push_back(kind);
    }
    return kinds;
}

// The reply of an "error" item: main status "M", error "E" 00 01 01, warning "W",
// remaining buffer 8.
const Bytes kErrorReply =
    Join({Piece::Zeros(16), Piece::Hex("4D 00 00 00"), Piece::Zeros(4),
          Piece::Hex("45 00 01 01 57 00 00 00"), Piece::Zeros(7), Piece::Hex("08")});
const Bytes kAck8 = Hex("06 00 00 00 00 00 00 00");

// A status request, then a feed and an eject a bidirectional job waits on: the reply
// and both acknowledgements come back on the connection, in order.
TEST(PrinterEmulatorNetwork, AnswersAClientOnTheSameConnection) {
    TempDir dir;
    NetworkPrinter printer(dir, "printer",
                           {"--bidi", "--model", "510", "--json", "--status", "error:1", "--out",
                            dir.file("stream.prn")});
    Vexon v;
    const Bytes status = ToBytes(v.MakeGetStatus());
    const Bytes feed = ToBytes(v.MakeFeedCard(SEND_CARD_TYPE_DEFAULT));
    const Bytes eject = ToBytes(v.MakeOutCard());
    int fd = printer.Connect();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, status));
    EXPECT_EQ(kErrorReply, Receive(fd, 40));
    ASSERT_TRUE(SendAll(fd, feed));
    EXPECT_EQ(kAck8, Receive(fd, 8));
    ASSERT_TRUE(SendAll(fd, eject));
    EXPECT_EQ(kAck8, Receive(fd, 8));
    shutdown(fd, SHUT_WR);
    EXPECT_EQ(Bytes{}, Receive(fd, 1));  // nothing more, then end of file
    close(fd);

    NetRun r = Finish(printer);
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(Join({Piece{status}, Piece{feed}, Piece{eject}}), ReadBytes(dir.file("stream.prn")));
    const char* kinds[] = {"status", "feed", "eject"};
    ASSERT_EQ(3u, r.listing.size()) << r.err;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NE(std::string::npos,
                  r.listing[i].find(std::string("\"kind\":\"") + kinds[i] + "\""))
            << r.listing[i];
    }
}

// Two jobs, one file each; every job plays the status script from its start, and a
// malformed second job makes the exit status 1 with the job and the reason.
TEST(PrinterEmulatorNetwork, OneSavedStreamPerJobAndAMalformedJobFails) {
    TempDir dir;
    NetworkPrinter printer(dir, "printer",
                           {"--jobs", "2", "--status", "error:1", "--out", dir.file("stream.prn")});
    const Bytes status = ToBytes(Vexon().MakeGetStatus());
    const Bytes junk = Hex("00 01");
    for (int job = 1; job <= 2; ++job) {
        SCOPED_TRACE(job);
        int fd = printer.Connect();
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(SendAll(fd, status));
        EXPECT_EQ(kErrorReply, Receive(fd, 40));
        if (job == 2) {
            ASSERT_TRUE(SendAll(fd, junk));
        }
        close(fd);
    }
    NetRun r = Finish(printer);
    EXPECT_EQ(1, r.exitCode) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("job 2: offset 16: unknown command")) << r.err;
    EXPECT_EQ(status, ReadBytes(dir.file("stream.prn.1")));
    EXPECT_EQ(Join({Piece{status}, Piece{junk}}), ReadBytes(dir.file("stream.prn.2")));
    EXPECT_EQ(2u, r.listing.size());
}

TEST(PrinterEmulatorNetwork, SigtermEndsAWaitingPrinter) {
    TempDir dir;
    NetworkPrinter printer(dir, "printer", {"--jobs", "3"});
    int fd = printer.Connect();  // a job under way that never ends by itself
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, ToBytes(Vexon().MakeGetStatus())));
    EXPECT_EQ(40u, Receive(fd, 40).size());
    kill(printer.pid(), SIGTERM);
    NetRun r = Finish(printer);
    close(fd);
    EXPECT_EQ(128 + SIGTERM, r.exitCode) << r.err;
    EXPECT_EQ((std::vector<std::string>{"status"}), KindsOf(r.listing));
}

// A client that sends status requests and never reads its replies fills both
// socket buffers, and the emulator stops in the write of a reply: SIGTERM still
// ends it there.
TEST(PrinterEmulatorNetwork, SigtermEndsAPrinterWhosePeerDoesNotRead) {
    TempDir dir;
    NetworkPrinter printer(dir, "printer", {});
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(printer.port()));
    ASSERT_EQ(0, connect(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr)));
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    Bytes requests;
    const Bytes status = ToBytes(Vexon().MakeGetStatus());
    for (int i = 0; i < 256; ++i) requests.insert(requests.end(), status.begin(), status.end());
    // Send until the emulator has not taken anything for half a second (at most
    // 64 MB, in whole requests).
    size_t sent = 0;
    for (int round = 0; round < 16384; ++round) {
        struct pollfd pfd = {fd, POLLOUT, 0};
        if (poll(&pfd, 1, 500) <= 0) break;
        const size_t at = sent % requests.size();
        ssize_t n = send(fd, requests.data() + at, requests.size() - at, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
    }
    EXPECT_GT(sent, 0u);
    kill(printer.pid(), SIGTERM);
    NetRun r = Finish(printer);
    close(fd);
    EXPECT_EQ(128 + SIGTERM, r.exitCode) << r.err;
}

TEST(PrinterEmulatorNetwork, RejectsBadNetworkOptions) {
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{"--listen", "65536"}, "bad port 65536"},
        {{"--listen", "12x"}, "bad port 12x"},
        {{"--listen", "0", "--jobs", "0"}, "bad job count 0 (1 to 10000)"},
        {{"--listen", "0", "--", "/bin/true"}, "--listen takes no filter command"},
        {{"--jobs", "2", "--", "/bin/true"}, "--jobs needs --listen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        Program emulator;
        emulator.argv = {TVCP_PRINTER_PATH};
        emulator.argv.insert(emulator.argv.end(), c.args.begin(), c.args.end());
        const ProgramRun r = RunToEnd(emulator);
        EXPECT_EQ(2, r.status);
        EXPECT_NE(std::string::npos, r.err.find(c.reason)) << r.err;
    }
}

// The real filter, its output and back channel one socket to the emulator, prints
// the same bidirectional card as under the emulator in child mode.
TEST(PrinterEmulatorNetwork, RealFilterThroughTheNetworkMatchesChildMode) {
    TempDir dir;
    DriverRoot driver(510);
    PpdSpec spec;
    spec.model = 510;
    spec.defaults["Bidi"] = "1";
    RasterPage page = RasterPage::Solid(164, 254, 255, 255, 255);
    page.FillRect(20, 25, 80, 50, 40, 120, 200);
    FilterArgs args;
    args.ppdPath = dir.file("job.ppd");
    args.inputFile = dir.file("job.ras");
    args.driverRoot = driver.root();
    args.timeoutSeconds = 20;
    ASSERT_TRUE(WritePpd(args.ppdPath, spec));
    ASSERT_TRUE(WriteRaster(args.inputFile, {page}));
    const std::vector<std::string> printerOptions = {"--bidi", "--status", "busy:1"};

    // The same job in child mode, side by side (the filter takes a second a page).
    FilterRun child;
    std::thread childJob([&] {
        FilterArgs a = args;
        a.wrapper = {TVCP_PRINTER_PATH};
        a.wrapper.insert(a.wrapper.end(), printerOptions.begin(), printerOptions.end());
        a.wrapper.push_back("--");
        child = RunFilter(a);
    });
    NetRun net;
    {
        NetworkPrinter printer(dir, "printer", printerOptions);
        FilterArgs a = args;
        a.wrapper = {"/bin/bash", "-c",
                     "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(printer.port()) +
                         "; exec \"$0\" \"$@\" >&3"};
        FilterRun run = RunFilter(a);
        EXPECT_EQ(0, run.exitStatus) << run.err;
        net = Finish(printer);
    }
    childJob.join();
    EXPECT_EQ(0, net.exitCode) << net.err;
    EXPECT_EQ(0, child.exitStatus) << child.err;
    const std::vector<std::string> childListing =
        SplitLines(std::string(child.out.begin(), child.out.end()));

    EXPECT_GT(childListing.size(), 3u);
    EXPECT_EQ(childListing, net.listing);
    // A busy printer first, then ready: the card follows the second poll.
    const std::vector<std::string> kinds = KindsOf(net.listing);
    ASSERT_GT(kinds.size(), 3u);
    EXPECT_EQ((std::vector<std::string>{"status", "status", "feed"}),
              std::vector<std::string>(kinds.begin(), kinds.begin() + 3));
    EXPECT_EQ("eject", kinds[kinds.size() - 2]);
}

}  // namespace
}  // namespace tvcp_test
