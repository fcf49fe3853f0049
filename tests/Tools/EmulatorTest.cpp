// The printer emulator, driving this very test binary as the "filter": when
// TVCP_EMULATOR_CHILD names a scenario, the binary plays that scenario with the real
// channel and status reader before the tests start, and exits with 0 when every step
// succeeded or with 10 + the number of the failed step.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "../Command/PacketBytes.h"
#include "Command/CmdHandler.h"
#include "Status/StatusHandler.h"
#include "StreamDecoder.h"
#include "support/Process.h"
#include "support/TestSupport.h"

namespace tvcp_test {
namespace {

int Scenario(const std::string& name) {
    // Panel data that begins like a frame header must pass the printer untouched.
    const Bytes panel = Join({Piece::Hex("FE DC BA 98"), Piece::Zeros(12 * 3 - 4)});
    printer_e model = name == "card721" ? PRINTER_TC4900 : PRINTER_T510C;
    CmdHandler c(model);
    StatusHandler status;
    status.SetCmdHandler(&c);
    if (name == "card721") {
        const std::function<bool()> steps[] = {
            [&] { return status.Check(); },
            [&] { return c.wrFeedCard(true, SEND_CARD_TYPE_DEFAULT); },
            [&] { return c.wrCardType(CARD_TYPE_1, 0, true); },
            [&] { return c.wrSetYMC(0, 0, 12, 3, DPI_600x600, true); },
            [&] {
                return c.wrColor("Yellow", 12, 3, 0, RBN_YMCKO, panel.data(), panel.size(), true,
                                 PRINT_TYPE_NORMAL, PRINT_SIDE_DEFAULT, false, 0, 0);
            },
            [&] { return c.wrTransfer(true, 0); },
            [&] { return c.wrOutCard(true); },
            [&] { return status.Check(); },
        };
        for (size_t i = 0; i < std::size(steps); ++i) {
            if (!steps[i]()) return 10 + int(i);
        }
        return 0;
    }
    if (name == "rw510") {
        const std::function<bool()> steps[] = {
            [&] { return c.wrRWEnter(true); },
            [&] { return c.wRWCardType(RW_CARD_MBLACK) && c.wRWPrintTemperature(12); },
            [&] {
                Bytes image(81 * 1016, 0);
                return c.wRWImageData(image.data(), int(image.size()));
            },
            [&] { return c.wrRWLeave(true); },
            [&] { return c.wrOutCard(false); },
            [&] { return c.wrReverseCard(true, 0); },
        };
        for (size_t i = 0; i < std::size(steps); ++i) {
            if (!steps[i]()) return 10 + int(i);
        }
        return 0;
    }
    if (name == "polls") {
        // An eject first: without --bidi it must get no acknowledgement, which would
        // otherwise be read as (part of) the first status reply.
        if (!c.wOutCard()) return 9;
        // Each reply, as hex, on standard error (the emulator passes it through).
        for (int i = 0; i < 6; ++i) {
            unsigned char reply[40];
            unsigned long len = sizeof(reply);
            if (!c.GetStatus(reply, len)) return 10 + i;
            for (unsigned long b = 0; b < len; ++b) fprintf(stderr, "%02X", reply[b]);
            fprintf(stderr, "\n");
        }
        return 0;
    }
    if (name == "wait") return status.Check() ? 0 : 10;
    if (name == "garbage") {
        c.wOutCard();
        unsigned char junk[] = {0x00, 0x01};
        return c.sendData(junk, sizeof(junk)) ? 0 : 10;
    }
    return 99;
}

// Runs before main: the scenario replaces the test run in the child.
const int kScenario = [] {
    // An empty variable counts as unset and lets the tests run. In the child exit is called before
    // main, so it never starts tests, and with them further emulators, of its own.
    const char* name = getenv("TVCP_EMULATOR_CHILD");
    if (name != nullptr && *name != '\0') exit(Scenario(name));
    return 0;
}();

struct EmulatorRun {
    int exitCode = -1;
    std::string out, err;
    Bytes saved;
};

// tvcp-printer OPTIONS --out F -- <this binary>, playing `scenario`.
EmulatorRun RunEmulator(const std::string& scenario, std::vector<std::string> options,
                        int sigtermAfterMs = -1) {
    TempDir dir;
    char self[4096] = {0};
    EXPECT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
    Program emulator;
    emulator.argv = {TVCP_PRINTER_PATH};
    emulator.argv.insert(emulator.argv.end(), options.begin(), options.end());
    emulator.argv.insert(emulator.argv.end(), {"--out", dir.file("stream.prn"), "--", self});
    emulator.env = {"TVCP_EMULATOR_CHILD=" + scenario};
    emulator.sigtermAfterMs = sigtermAfterMs;
    const ProgramRun run = RunToEnd(emulator);
    EmulatorRun r;
    r.exitCode = run.status;
    r.out = run.out;
    r.err = run.err;
    std::string saved = ReadFile(dir.file("stream.prn"));
    r.saved.assign(saved.begin(), saved.end());
    return r;
}

std::vector<std::string> KindsOf(const Bytes& stream) {
    tvcp_decode::Decoded d = tvcp_decode::DecodeStream(stream);
    EXPECT_TRUE(d.ok) << d.error;
    std::vector<std::string> kinds;
    for (const auto& c : d.commands) kinds.push_back(tvcp_decode::KindName(c.kind));
    return kinds;
}

using Kinds = std::vector<std::string>;

TEST(PrinterEmulator, AcknowledgesAFramedCardAndPlaysTheStatusScript) {
    // The script gives one error and one busy reply and then ready, so the first check polls three
    // times. Together with the check after the eject that makes four status requests among ten
    // commands.
    EmulatorRun r = RunEmulator(
        "card721", {"--model", "721", "--bidi", "--json", "--status", "error:1,busy:1"});
    EXPECT_EQ(0, r.exitCode) << r.err;
    Kinds expected = {"status",   "status", "status",   "feed",  "card-type",
                      "area-ymc", "panel",  "transfer", "eject", "status"};
    EXPECT_EQ(expected, KindsOf(r.saved));
    std::vector<std::string> lines = SplitLines(r.out);
    ASSERT_EQ(expected.size(), lines.size()) << r.out;
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_NE(std::string::npos, lines[i].find("\"kind\":\"" + expected[i] + "\"")) << lines[i];
    }
    tvcp_decode::Decoded d = tvcp_decode::DecodeStream(r.saved);
    // Guards the index below: command 6 is the panel, after three polls, the feed, the card type
    // and the print area.
    ASSERT_EQ(expected.size(), d.commands.size());
    EXPECT_EQ(0xFE, d.commands[6].data[0]);  // panel data left as sent
}

// Without --model the acknowledgement length follows the dialect seen (8 here); an
// unconfirmed command in between gets no reply that could confuse the next read.
TEST(PrinterEmulator, AcknowledgesRewritableCommandsSlowly) {
    EmulatorRun r = RunEmulator("rw510", {"--bidi", "--slow", "200"});
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ((Kinds{"rw-enter", "rw-card-type", "rw-print-temperature", "rw-image", "rw-leave",
                     "eject", "reverse"}),
              KindsOf(r.saved));
    EXPECT_EQ(7u, SplitLines(r.out).size());
    EXPECT_NE(std::string::npos, r.out.find("rw-image dataLength=82296")) << r.out;
}

// Without --bidi only the status requests are answered.
TEST(PrinterEmulator, StatusScriptGivesOneReplyPerPoll) {
    // The script covers five polls, two of them errors. The scenario polls six times, so the last
    // reply shows what comes after the script has run out.
    EmulatorRun r = RunEmulator("polls", {"--status", "error:2,buffer1,short,warning:1"});
    EXPECT_EQ(0, r.exitCode) << r.err;
    const std::string rest = "0000000000000000000000000000000000000000";  // 20 zero bytes
    auto reply = [&](const char* main, const char* error, const char* warning, const char* buf) {
        // Builds the 40 bytes of a reply as 80 hex digits: 16 zero bytes, 4 of main status, 4
        // zero, 4 of error, 4 of warning, 7 zero and 1 for the buffer. The short reply is cut
        // after 56 digits, 28 bytes, and so ends with the error field.
        return rest.substr(0, 32) + main + "00000000" + error + warning + "00000000000000" + buf;
    };
    std::vector<std::string> expected = {
        reply("4D000000", "45000101", "57000000", "08"),
        reply("4D000000", "45000101", "57000000", "08"),
        reply("4D000000", "45000000", "57000000", "01"),
        reply("4D000000", "45000000", "57000000", "08").substr(0, 56),
        reply("4D000000", "45000000", "57000101", "08"),
        reply("4D000000", "45000000", "57000000", "08"),
    };
    EXPECT_EQ(expected, SplitLines(r.err));
}

TEST(PrinterEmulator, SilentPrinterAndSigtermReachTheChild) {
    // The 1500 milliseconds leave the filter time to send its first request, which must be in the
    // saved stream when the signal comes.
    EmulatorRun r = RunEmulator("wait", {"--silent", "--bidi"}, 1500);
    EXPECT_EQ(128 + SIGTERM, r.exitCode) << r.err;
    EXPECT_EQ((Kinds{"status"}), KindsOf(r.saved));
}

TEST(PrinterEmulator, MalformedStreamFailsWithTheReason) {
    EmulatorRun r = RunEmulator("garbage", {});
    EXPECT_EQ(1, r.exitCode);
    EXPECT_NE(std::string::npos, r.err.find("offset 16: unknown command")) << r.err;
    // The 16 bytes of the eject and both junk bytes: the stream is saved as it came, including the
    // part that does not decode.
    EXPECT_EQ(18u, r.saved.size());
}

TEST(PrinterEmulator, RejectsABadStatusScript) {
    std::string tooMany;
    // 1001 items, one more than allowed, joined by commas with none in front of the first.
    for (int i = 0; i < 1001; ++i) tooMany += i ? ",ready" : "ready";
    // The count of twenty nines does not fit 64 bits, so it checks that a number too large to hold
    // is refused like one just over the limit and does not wrap to a small one.
    const struct {
        std::string script;
        const char* reason;
    } cases[] = {
        {"error:x", "bad count in status script item \"error:x\""},
        {"busy:1000001", "\"busy:1000001\" is over the limit of 1000000 polls"},
        {"busy:99999999999999999999", "is over the limit of 1000000 polls"},
        {tooMany, "status script has more than 1000 items"},
        {"ready,sleepy", "unknown status script item \"sleepy\""},
    };
    for (const auto& c : cases) {
        // Cut to 40 characters because the script with too many items is 6005 long.
        SCOPED_TRACE(c.script.substr(0, 40));
        EmulatorRun r = RunEmulator("wait", {"--status", c.script});
        // A bad option ends with 2, which tells it from the 1 of a malformed stream.
        EXPECT_EQ(2, r.exitCode);
        EXPECT_NE(std::string::npos, r.err.find(c.reason)) << r.err;
    }
}

}  // namespace
}  // namespace tvcp_test
