// The command channel with standard output and the back channel (fd 3) redirected.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "Command/CmdHandler.h"
#include "Command/OrcaVexon.h"
#include "Log/CupsMessages.h"
#include "Log/Log.h"
#include "PacketBytes.h"
#include "StreamDecoder.h"
#include "support/ChannelCapture.h"

namespace tvcp_test {
namespace {

using tvcp_decode::Kind;

// Runs the log facility into a private folder for one test and returns its text.
class LogFile {
  public:
    // mkdtemp replaces the X's in place, so the template must be a writable array and not a string
    // literal.
    LogFile() {
        char dir[] = "/tmp/tvcp-chanlog-XXXXXX";
        m_dir = mkdtemp(dir) ? dir : "/tmp";
        // Keep the log's own descriptors off fd 3, the back channel the tests replace.
        if (fcntl(3, F_GETFD) == -1) {
            // open() returns the lowest free descriptor. If that is 3, it is kept as it is;
            // otherwise it is copied onto 3 and the extra one is closed. Descriptor 3 stays open
            // after the test, so a later LogFile finds it taken and skips this step.
            int null = open("/dev/null", O_RDONLY);
            if (null >= 0 && null != 3) {
                dup2(null, 3);
                close(null);
            }
        }
        auto* log = log4z::ILog4zManager::getInstance();
        // The folder is set before start(), so the log begins in the private folder and not in a
        // default place.
        log->setLoggerPath(log4z::LOG4Z_MAIN_LOGGER_ID, m_dir.c_str());
        log->start();
    }
    // The log is stopped before its folder is removed, so nothing is still being written there
    // while rm runs.
    ~LogFile() {
        log4z::ILog4zManager::getInstance()->stop();
        std::string cmd = "rm -rf '" + m_dir + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << m_dir;
    }
    // Can be called while the log is still running. Each call reads the whole file again, so the
    // text holds everything since the LogFile was made, not just what is new since the last call.
    std::string Text() const {
        // Records are buffered: everything logged so far goes to the file first.
        log4z::ILog4zManager::getInstance()->flush();
        std::ifstream in(m_dir + "/cp.log", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

  private:
    std::string m_dir;
};

// Six bytes for a panel of width 2 and height 3, one byte per dot. The calls below that send it
// pass exactly these three numbers.
const unsigned char kPanel[6] = {1, 2, 3, 4, 5, 6};
// 81 * 1016 = 82296 bytes. As 648 / 8 = 81, this is one bit per dot for an area of 1016 by 648,
// the size the wSetO row below uses.
const std::vector<uint8_t> kImage(81 * 1016, 0x55);

// One row of the table below: a call, the start of the message it must log and the command the
// decoder must find for it.
struct WriteOp {
    const char* log;  // message the operation logs
    std::function<bool(CmdHandler&)> run;
    Kind kind;  // what goes on the wire
};

// The order of the rows counts: row i is compared with the i-th decoded command, and its message
// must not come before that of the row above. The area rows use a different number for each
// argument (1, 2, 3, 4), so two swapped ones show in the log text. The feed row stops at "len:"
// because the length depends on the model.
const WriteOp kWriteOps[] = {
    {"Send feed card command, len:",
     [](CmdHandler& c) { return c.wFeedCard(SEND_CARD_TYPE_DEFAULT); }, Kind::Feed},
    {"Send set ymc command, x:1, y:2, width:3, height:4, mode:1",
     [](CmdHandler& c) { return c.wSetYMC(1, 2, 3, 4, DPI_300x300); }, Kind::AreaYMC},
    {"Send set k command, x:5, y:6, width:7, height:8, mode:2",
     [](CmdHandler& c) { return c.wSetK(5, 6, 7, 8, DPI_300x600); }, Kind::AreaK},
    {"Send set O command, x:0, y:0, width:1016, height:648, mode:4",
     [](CmdHandler& c) { return c.wSetO(0, 0, 1016, 648, DPI_300x1200); }, Kind::AreaO},
    {"Send Yellow color command, width:2, height:3, top:9, rbnType:4,             colorData:",
     [](CmdHandler& c) {
         return c.wColor("Yellow", 2, 3, 9, RBN_YMCKO, kPanel, 6, PRINT_TYPE_NORMAL,
                         PRINT_SIDE_DEFAULT, false, 0, 0);
     },
     Kind::Panel},
    {"Send reverse card command", [](CmdHandler& c) { return c.wReverseCard(1); }, Kind::Reverse},
    {"Send out card command", [](CmdHandler& c) { return c.wOutCard(); }, Kind::Eject},
    {"Send transfer card command", [](CmdHandler& c) { return c.wTransfer(0); }, Kind::Transfer},
    {"Send card type command, type:1, mode:1",
     [](CmdHandler& c) { return c.wCardType(CARD_TYPE_1, 1); }, Kind::CardType},
    {"Send RW card type command", [](CmdHandler& c) { return c.wRWCardType(RW_CARD_RBLACK); },
     Kind::RWCardType},
    {"Send RW card input command", [](CmdHandler& c) { return c.wRWCardInput(RW_INPUT_M); },
     Kind::RWCardInput},
    {"Send RW card output command", [](CmdHandler& c) { return c.wRWCardOutput(RW_OUTPUT_A); },
     Kind::RWCardOutput},
    {"Send RW print temperature command", [](CmdHandler& c) { return c.wRWPrintTemperature(12); },
     Kind::RWPrintTemp},
    {"Send RW Contrast command", [](CmdHandler& c) { return c.wRWContrast(3); }, Kind::RWContrast},
    {"Send RW print speed command", [](CmdHandler& c) { return c.wRWPrintSpeed(10); },
     Kind::RWPrintSpeed},
    {"Send RW erasing temperature command",
     [](CmdHandler& c) { return c.wRWErasingTemperature(20); }, Kind::RWEraseTemp},
    {"Send RW serial start command", [](CmdHandler& c) { return c.wRWSerialStart(); },
     Kind::RWSerialStart},
    {"Send RW set card surface command", [](CmdHandler& c) { return c.wRWSetCardSurface(); },
     Kind::RWSetCardSurface},
    {"Send RW image data command",
     [](CmdHandler& c) { return c.wRWImageData(kImage.data(), int(kImage.size())); },
     Kind::RWImage},
    {"Send RW erase image data command",
     [](CmdHandler& c) { return c.wRWEraseImageData(kImage.data(), int(kImage.size())); },
     Kind::RWErase},
    {"Send RW card out command", [](CmdHandler& c) { return c.wRWCardOut(); }, Kind::RWCardOut},
    {"Send RW enter command", [](CmdHandler& c) { return c.wRWEnter(); }, Kind::RWEnter},
    {"Send RW leave command", [](CmdHandler& c) { return c.wRWLeave(); }, Kind::RWLeave},
};

// The parameter is the printer model, so the whole table runs once for each model in the
// instantiation below.
class WriteOps : public ::testing::TestWithParam<printer_e> {};

// Every write operation logs its message and puts exactly its command on the wire.
TEST_P(WriteOps, EachLogsAndSendsItsCommand) {
    // Made before the channel and kept beyond the inner block, so that it covers every message and
    // can still be read after the capture has ended.
    LogFile log;
    std::vector<tvcp_decode::Command> cmds;
    std::vector<bool> results;
    {
        CmdHandler channel(GetParam());
        ChannelCapture capture;
        // The results are only collected here and checked after the capture, because gtest prints
        // its failures to standard output, the very stream being captured.
        for (const WriteOp& op : kWriteOps) results.push_back(op.run(channel));
        cmds = capture.StopAndDecode();
    }
    // The counts must agree before the loop, which uses one index for the commands, the results
    // and the table.
    ASSERT_EQ(std::size(kWriteOps), cmds.size());
    std::string text = log.Text();
    size_t at = 0;
    for (size_t i = 0; i < cmds.size(); ++i) {
        EXPECT_TRUE(results[i]) << kWriteOps[i].log;
        EXPECT_EQ(kWriteOps[i].kind, cmds[i].kind) << kWriteOps[i].log;
        size_t found = text.find(kWriteOps[i].log, at);
        EXPECT_NE(std::string::npos, found)
            << "log line missing or out of order: " << kWriteOps[i].log;
        // The next search starts at this message, which enforces the order. A missing message
        // leaves the position alone, so one gap does not make the rows after it fail too.
        if (found != std::string::npos) at = found;
    }
    EXPECT_NE(std::string::npos, text.find("Send feed card command, card type:0, "));
    // The TC4900 form is 12 bytes longer, 28 against 16. The panel command differs by the same
    // amount in the tests below, 44 against 32.
    const char* feedLen = GetParam() == PRINTER_TC4900 ? "Send feed card command, len:28"
                                                       : "Send feed card command, len:16";
    EXPECT_NE(std::string::npos, text.find(feedLen));
    EXPECT_NE(std::string::npos, text.find(", sizeofData:6, printType:0, sideType:0"));
    EXPECT_NE(std::string::npos, text.find("CmdHandler, "));
}

INSTANTIATE_TEST_SUITE_P(Models, WriteOps, ::testing::Values(PRINTER_T510C, PRINTER_TC4900));

// ReplyLen is the number of bytes a confirmed operation takes from the back channel; the bidi test
// below relies on these two values.
TEST(Channel, ReplyLengthAndDialectFollowTheModel) {
    for (printer_e model : {PRINTER_T510C, PRINTER_T510RW, PRINTER_TC3900, PRINTER_RORO8100}) {
        EXPECT_EQ(8, CmdHandler(model).ReplyLen()) << model;
    }
    EXPECT_EQ(22, CmdHandler(PRINTER_TC4900).ReplyLen());
}

TEST(Channel, SendsNothingForZeroBytesAndEveryByteOfLongData) {
    CmdHandler channel(PRINTER_T510C);
    Bytes data(10000);
    // Neighbouring bytes differ by 7 modulo 256 (3, 10, 17 and so on; index 36 gives 255 and index
    // 37 gives 6), so the pattern repeats only after 256 bytes and a small shift at a chunk edge
    // shows.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 3);
    ChannelCapture capture;
    // A length of zero with a valid pointer counts as success, unlike the null pointer in the next
    // test.
    EXPECT_TRUE(channel.sendData(data.data(), 0));
    EXPECT_EQ(0u, capture.BytesSoFar());
    // 4096 + 4096 + 1808 bytes: nothing lost at the chunk edges.
    EXPECT_TRUE(channel.sendData(data.data(), data.size()));
    EXPECT_TRUE(SameBytes(data, capture.Stop()));
}

TEST(Channel, RefusesMissingDataWithoutWriting) {
    CmdHandler channel(PRINTER_T510C);
    ChannelCapture capture;
    EXPECT_FALSE(channel.sendData(nullptr, 5));
    EXPECT_FALSE(channel.wColor("Yellow", 2, 3, 0, RBN_YMCKO, nullptr, 6, PRINT_TYPE_NORMAL,
                                PRINT_SIDE_DEFAULT, false, 0, 0));
    // A missing colour name is refused just like missing data, even though the panel bytes are
    // valid.
    EXPECT_FALSE(channel.wColor(nullptr, 2, 3, 0, RBN_YMCKO, kPanel, 6, PRINT_TYPE_NORMAL,
                                PRINT_SIDE_DEFAULT, false, 0, 0));
    EXPECT_FALSE(channel.wrColor("Yellow", 2, 3, 0, RBN_YMCKO, nullptr, 6, true, PRINT_TYPE_NORMAL,
                                 PRINT_SIDE_DEFAULT, false, 0, 0));
    EXPECT_FALSE(channel.wRWImageData(nullptr, 10));
    // Zero bytes in total means that the panel and image calls check their arguments before any
    // command header goes out, so the printer is never left waiting for data that will not come.
    EXPECT_EQ(0u, capture.Stop().size());
}

// Status requests as the printer sees them; enough of them to go round the counter.
TEST(Channel, FramesCarryConsecutiveSequenceNumbersAndWrapAfter256) {
    // 256 polls use each counter value once, and six more reach past the wrap. The frame numbered
    // 0 is at index 255 at the latest, so index zero + 5 is at most 260 and still exists.
    const int kPolls = 262;
    std::vector<Bytes> replies(kPolls, Bytes(40, 0));
    Bytes out;
    {
        CmdHandler channel(PRINTER_TC4900);
        ChannelCapture capture(replies);
        for (int i = 0; i < kPolls; ++i) {
            unsigned char reply[40];
            // The length goes in as the buffer size and comes back as the number of bytes read, so
            // it is set again for each poll.
            unsigned long len = sizeof(reply);
            ASSERT_TRUE(channel.GetStatus(reply, len)) << "poll " << i;
            ASSERT_EQ(40u, len);
        }
        out = capture.Stop();
    }
    ASSERT_EQ(size_t(kPolls) * 20, out.size());
    auto frame = [&](int i) { return Bytes(out.begin() + 20 * i, out.begin() + 20 * i + 20); };
    // The start of the counter is read from byte 8 of the first frame, not assumed, so the test
    // holds wherever the counter stands.
    int first = out[8];
    for (int i = 0; i < kPolls; ++i) {
        Bytes f = frame(i);
        ASSERT_EQ((first + i) % 256, f[8]) << "frame " << i;
        // Bytes 16 and 17 hold the sum of the first 16 bytes, low byte first. In the frame
        // numbered 0 below these add up to 844, or 0x034C, stored as 4C 03; number 5 adds five,
        // giving 51 03.
        unsigned sum = 0;
        for (int b = 0; b < 16; ++b) sum += f[b];
        ASSERT_EQ(sum & 0xFFFF, unsigned(f[16] | (f[17] << 8))) << "frame " << i;
    }
    EXPECT_TRUE(SameBytes(frame(0), frame(256)));
    // Index of the first frame numbered 0: a start of 250 gives 6. The outer remainder turns 256
    // into 0 when the counter starts at 0.
    int zero = (256 - first) % 256;
    EXPECT_TRUE(
        SameBytes(Hex("FE DC BA 98 1C 01 02 00 00 00 01 00 00 00 00 00 4C 03 00 00"), frame(zero)));
    EXPECT_TRUE(SameBytes(Hex("FE DC BA 98 1C 01 02 00 05 00 01 00 00 00 00 00 51 03 00 00"),
                          frame(zero + 5)));
    EXPECT_TRUE(tvcp_decode::DecodeStream(out).ok);
}

TEST(Channel, CardTypeFrameStampedWithZero) {
    Bytes out;
    {
        CmdHandler channel(PRINTER_TC4900);
        ChannelCapture capture;
        // 256 commands in a row take every counter value exactly once, so one of them carries 0
        // whatever the start.
        for (int i = 0; i < 256; ++i) ASSERT_TRUE(channel.wCardType(CARD_TYPE_1, 0));
        out = capture.Stop();
    }
    ASSERT_EQ(256u * 28, out.size());
    size_t zero = 0;
    while (zero < 256 && out[28 * zero + 8] != 0) ++zero;
    ASSERT_LT(zero, 256u);
    // A 20-byte header and 8 bytes of payload, the 08 at byte 12. The header sum is 858, or
    // 0x035A, stored as 5A 03. Bytes 18 and 19 hold the sum of the payload, 302 or 0x012E, stored
    // as 2E 01; in the status frames above, which have no payload, they are zero.
    EXPECT_TRUE(SameBytes(Hex("FE DC BA 98 1B 0A 00 00 00 00 01 00 08 00 00 00 5A 03 2E 01 54 48 "
                              "01 4D 44 00 00 00"),
                          Bytes(out.begin() + 28 * zero, out.begin() + 28 * zero + 28)));
}

// 24 bytes of panel data (3 rows of 8) that start like a frame header.
Bytes FrameLikeData() {
    OrcaVexon orca;
    Cmd status = orca.MakeGetStatus();
    Bytes data = ToBytes(status);
    data.resize(24, 0xEE);
    return data;
}

TEST(Channel, PacketStartingWithMagicIsSentUnchangedOnModel510) {
    Bytes data = FrameLikeData();
    // The copy is what gets sent, so comparing it with the original afterwards shows whether
    // sendData changed the caller's buffer in place.
    Bytes sent = data;
    CmdHandler channel(PRINTER_T510C);
    ChannelCapture capture;
    EXPECT_TRUE(channel.sendData(sent.data(), sent.size()));
    EXPECT_TRUE(SameBytes(data, sent));
    EXPECT_TRUE(channel.wColor("Black", 8, 3, 0, RBN_K, data.data(), data.size(), PRINT_TYPE_NORMAL,
                               PRINT_SIDE_DEFAULT, false, 0, 0));
    Bytes out = capture.Stop();
    // The raw packet, the 32-byte panel command and the panel data; the data therefore starts at
    // 24 + 32 = 56.
    ASSERT_EQ(24u + 32u + 24u, out.size());
    EXPECT_TRUE(SameBytes(data, Bytes(out.begin(), out.begin() + 24)));
    EXPECT_TRUE(SameBytes(data, Bytes(out.begin() + 56, out.end())));
}

// Panel data is never stamped: it goes out as given and uses no sequence number.
TEST(Channel, PanelDataStartingWithMagicIsSentUnchangedOnModel721) {
    const Bytes data = FrameLikeData();
    Bytes out;
    {
        CmdHandler channel(PRINTER_TC4900);
        ChannelCapture capture;
        EXPECT_TRUE(channel.wOutCard());
        EXPECT_TRUE(channel.wColor("Black", 8, 3, 0, RBN_K, data.data(), data.size(),
                                   PRINT_TYPE_NORMAL, PRINT_SIDE_DEFAULT, false, 0, 0));
        EXPECT_TRUE(channel.wOutCard());
        out = capture.Stop();
    }
    // Eject, panel command, panel data, eject. The data lies at 28 + 44 = 72 up to 96, where the
    // second eject begins.
    ASSERT_EQ(28u + 44u + 24u + 28u, out.size());
    EXPECT_TRUE(SameBytes(data, Bytes(out.begin() + 72, out.begin() + 96)));
    int n = out[8];
    EXPECT_EQ((n + 1) % 256, out[28 + 8]);
    // The three commands take n, n + 1 and n + 2. Had the data used a number as well, the second
    // eject would carry n + 3.
    EXPECT_EQ((n + 2) % 256, out[96 + 8]);
    tvcp_decode::Decoded d = tvcp_decode::DecodeStream(out);
    ASSERT_TRUE(d.ok) << d.error;
    // The decoder must also take the data by its length and not see a fourth command in its
    // leading magic bytes.
    ASSERT_EQ(3u, d.commands.size());
    EXPECT_EQ(Bytes(data.begin(), data.end()), d.commands[1].data);
}

// The bool is the bidi flag. The methods take it at different positions, which the lambdas hide
// from the loop.
struct ConfirmedOp {
    const char* name;
    std::function<bool(CmdHandler&, bool)> run;
};

const ConfirmedOp kConfirmedOps[] = {
    {"wrFeedCard", [](CmdHandler& c, bool b) { return c.wrFeedCard(b, SEND_CARD_TYPE_DEFAULT); }},
    {"wrSetYMC", [](CmdHandler& c, bool b) { return c.wrSetYMC(0, 0, 8, 3, DPI_300x300, b); }},
    {"wrSetK", [](CmdHandler& c, bool b) { return c.wrSetK(0, 0, 8, 3, DPI_300x300, b); }},
    {"wrSetO", [](CmdHandler& c, bool b) { return c.wrSetO(0, 0, 8, 3, DPI_300x300, b); }},
    {"wrColor",
     [](CmdHandler& c, bool b) {
         return c.wrColor("Cyan", 2, 3, 0, RBN_YMCKO, kPanel, 6, b, PRINT_TYPE_NORMAL,
                          PRINT_SIDE_DEFAULT, false, 0, 0);
     }},
    {"wrReverseCard", [](CmdHandler& c, bool b) { return c.wrReverseCard(b, 0); }},
    {"wrOutCard", [](CmdHandler& c, bool b) { return c.wrOutCard(b); }},
    {"wrTransfer", [](CmdHandler& c, bool b) { return c.wrTransfer(b, 1); }},
    {"wrCardType", [](CmdHandler& c, bool b) { return c.wrCardType(CARD_TYPE_0, 0, b); }},
    {"wrRWEnter", [](CmdHandler& c, bool b) { return c.wrRWEnter(b); }},
    {"wrRWLeave", [](CmdHandler& c, bool b) { return c.wrRWLeave(b); }},
};

// One 30-byte reply waits on the back channel: a job without bidi never touches it,
// a bidi job reads exactly the model's acknowledgement length.
TEST(Channel, ConfirmedOperationsReadTheAckOnlyWhenBidi) {
    for (printer_e model : {PRINTER_T510C, PRINTER_TC4900}) {
        CmdHandler channel(model);
        for (const ConfirmedOp& op : kConfirmedOps) {
            for (bool bidi : {false, true}) {
                // A fresh reply for each call. 30 bytes are more than either model needs, so
                // reading too much shows as well: a bidi call leaves 30 - 8 = 22 on the T510C and
                // 30 - 22 = 8 on the TC4900.
                ChannelCapture capture({Bytes(30, 0xA5)});
                EXPECT_TRUE(op.run(channel, bidi)) << op.name << " bidi " << bidi;
                size_t left = bidi ? 30 - size_t(channel.ReplyLen()) : 30;
                EXPECT_EQ(left, capture.PendingReplyBytes())
                    << op.name << " model " << model << " bidi " << bidi;
                EXPECT_EQ(1u, capture.StopAndDecode().size()) << op.name;
            }
        }
    }
}

TEST(Channel, ReplyFailuresAreReported) {
    LogFile log;
    unsigned char buf[40];
    unsigned long len = sizeof(buf);
    {
        CmdHandler channel(PRINTER_T510C);
        ChannelCapture capture({Hex("01 02 03 04 05")});
        // The refused call must not consume the reply: the next one still gets all five bytes.
        EXPECT_FALSE(channel.recvData(nullptr, len));
        EXPECT_TRUE(channel.recvData(buf, len));
        EXPECT_EQ(5u, len);  // the length becomes the number of bytes read
        // Fewer bytes than the buffer holds is a normal read and does not break the channel.
        EXPECT_FALSE(channel.IsBroken());
    }
    {
        CmdHandler channel(PRINTER_T510C);
        ChannelCapture capture({Bytes()});  // the printer hung up: end of file at once
        len = sizeof(buf);
        EXPECT_FALSE(channel.wrOutCard(true));
        // A channel that failed sends and reads nothing more.
        EXPECT_TRUE(channel.IsBroken());
        EXPECT_FALSE(channel.wrOutCard(true));
        // The first call sent its command before the reply failed; the second added nothing, which
        // leaves one.
        EXPECT_EQ(1u, capture.StopAndDecode().size());
    }
    {
        // No back channel at all.
        CmdHandler channel(PRINTER_T510C);
        // The descriptor is kept in a copy and put back at the end of the block, so the tests that
        // follow find fd 3 as it was.
        int saved = dup(3);
        close(3);
        ChannelCapture capture;
        EXPECT_FALSE(channel.wrOutCard(true));
        capture.Stop();
        if (saved >= 0) {
            dup2(saved, 3);
            close(saved);
        }
    }
    // One log covers all three blocks: the read failure comes from the end of file, the select
    // failure from the closed descriptor, and the refusal from the second wrOutCard.
    std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("data is available, code is 1!"));
    EXPECT_NE(std::string::npos, text.find("Receive data failed (cupsBackChannelRead failed)"));
    EXPECT_NE(std::string::npos, text.find("Fail to select!"));
    EXPECT_NE(std::string::npos, text.find("Send data refused: the job failed before"));
}

// Standard output leads into a pipe nobody reads (SIGPIPE ignored, as in the filter).
TEST(Channel, BrokenStdoutFailsSendsAndStatusRequests) {
    LogFile log;
    // By default, writing to a pipe without a reader would end the whole test program; ignored,
    // the signal leaves just a failed write. The old handler is put back at the end.
    void (*oldPipe)(int) = signal(SIGPIPE, SIG_IGN);
    CmdHandler channel(PRINTER_T510C);
    ChannelCapture capture({Bytes(40, 0)});
    int broken[2];
    ASSERT_EQ(0, pipe(broken));
    close(broken[0]);
    // Done after the capture has started, so that this pipe takes the place of the capture's own
    // standard output. With the read end closed, each write that reaches it fails.
    dup2(broken[1], STDOUT_FILENO);
    close(broken[1]);
    unsigned char reply[40];
    unsigned long len = sizeof(reply);
    // The request cannot reach the printer, so its reply is not waited for or read.
    EXPECT_FALSE(channel.GetStatus(reply, len));
    EXPECT_EQ(40u, capture.PendingReplyBytes());
    // More than the stream's buffer: some chunk is written short.
    CupsMessages::Reset();  // a job of its own: the failure above would stop every send
    CmdHandler second(PRINTER_T510C);
    // 12388 bytes, three full chunks and one of 100. The log line checked below names 4096, so the
    // failure must come at a full chunk.
    Bytes data(3 * 4096 + 100, 0x11);
    EXPECT_FALSE(second.sendData(data.data(), data.size()));
    // Drops what is still in the stdio buffer; otherwise it could come out later on the restored
    // standard output.
    __fpurge(stdout);
    capture.Stop();
    signal(SIGPIPE, oldPipe);
    EXPECT_NE(std::string::npos, log.Text().find("Send data failed, write: 4096, written: "));
}

// Slow: the channel's 15-second limit.
TEST(Channel, SilentPrinterFailsAfterFifteenSeconds) {
    LogFile log;
    CmdHandler channel(PRINTER_T510C);
    // No reply comes, but there is no end of file either, which would make the call fail at once
    // as in the test above.
    ChannelCapture capture({}, true);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(channel.wrOutCard(true));
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Half a second of slack below the limit; there is no upper bound, so a slow machine does not
    // fail the test.
    EXPECT_GE(seconds, 14.5);
    // The command itself went out before the wait began; only its acknowledgement is missing.
    EXPECT_EQ(1u, capture.StopAndDecode().size());
    EXPECT_NE(std::string::npos, log.Text().find("Select time out!"));
}

}  // namespace
}  // namespace tvcp_test
