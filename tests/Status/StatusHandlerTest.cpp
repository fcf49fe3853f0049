// The printer status reply and the wait for a printer that can take the next card.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include "../Command/PacketBytes.h"
#include "Command/CmdHandler.h"
#include "Status/StatusHandler.h"
#include "support/ChannelCapture.h"

namespace tvcp_test {
namespace {

// Scripts 40-byte printer replies over a captured back channel and checks how the status handler
// polls, decides and keeps its copy. Reply() builds a reply, Run() feeds a list of them to Check()
// and returns the result with the number of requests written. The wait ends in success once the
// main status is ready, the error word is clear and more than one buffer is left; a warning
// doesn't hold it up. A missing reply or the shared cancel flag ends it in failure.
const unsigned kReady = 0x4D000000u;
const unsigned kNoError = 0x45000000u;
const unsigned kNoWarning = 0x57000000u;

// Writes v most significant byte first: 0x4D000101 at 16 gives 4D 00 01 01 in bytes 16 to 19.
// There is no bounds check, so b must already hold at + 4 bytes.
void PutBE(Bytes& b, size_t at, unsigned v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

// A 40-byte status reply; the bytes the filter does not interpret are set to 0xAA.
Bytes Reply(unsigned mainStatus, unsigned error, unsigned warning, uint8_t remain) {
    Bytes b(40, 0xAA);
    PutBE(b, 16, mainStatus);
    PutBE(b, 24, error);
    PutBE(b, 28, warning);
    b[39] = remain;
    return b;
}
Bytes Ready() {
    return Reply(kReady, kNoError, kNoWarning, 8);
}

// Written from a signal handler, hence volatile sig_atomic_t. The job context gets its address, so
// a change made after construction still reaches a running wait.
volatile sig_atomic_t g_cancel = 0;

class StatusCheck : public ::testing::Test {
  protected:
    void SetUp() override {
        // The flag is global and outlives each fixture, so a test that cancelled would otherwise
        // stop the next one before its first poll.
        g_cancel = 0;
        m_status.SetCmdHandler(&m_channel);
    }

    struct Outcome {
        bool result;
        // Includes a final request that got no reply, so one error reply followed by silence
        // counts as 2.
        size_t polls;  // status requests written
    };
    // Runs Check() against the scripted replies (the back channel reaches its end
    // after the last one, so a further poll gets no reply).
    Outcome Run(const std::vector<Bytes>& replies) {
        ChannelCapture capture(replies);
        bool result = m_status.Check();
        std::vector<tvcp_decode::Command> sent = capture.StopAndDecode();
        for (const auto& c : sent) EXPECT_EQ(tvcp_decode::Kind::Status, c.kind);
        return {result, sent.size()};
    }

    // Must stay declared before the channel and the handler: members are initialised in
    // declaration order and both take the job.
    JobContext m_job{&g_cancel};
    CmdHandler m_channel{PRINTER_T510C, nullptr, m_job};
    StatusHandler m_status{m_job};
};

struct CheckCase {
    const char* what;
    std::vector<Bytes> replies;
    bool result;
    size_t polls;
};

// Lets GoogleTest show the case's name on failure instead of a dump of its bytes.
void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.what;
}

class StatusCheckCases : public StatusCheck, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(StatusCheckCases, PollsUntilThePrinterCanTakeACard) {
    Outcome o = Run(GetParam().replies);
    EXPECT_EQ(GetParam().result, o.result);
    EXPECT_EQ(GetParam().polls, o.polls);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, StatusCheckCases,
    ::testing::Values(
        CheckCase{"ready at once", {Ready()}, true, 1},
        CheckCase{"buffer 1 then 2",
                  {Reply(kReady, kNoError, kNoWarning, 1), Reply(kReady, kNoError, kNoWarning, 2)},
                  true,
                  2},
        CheckCase{"buffer 0 waits", {Reply(kReady, kNoError, kNoWarning, 0), Ready()}, true, 2},
        CheckCase{
            "errors that clear, whatever else they say",
            {Reply(kReady, 0x45000001u, kNoWarning, 8), Reply(0, 0x12345678u, 0, 255), Ready()},
            true,
            3},
        CheckCase{"busy main status 0x4D000101",
                  {Reply(0x4D000101u, kNoError, kNoWarning, 8), Ready()},
                  true,
                  2},
        CheckCase{"busy main status 0x4D000A01",
                  {Reply(0x4D000A01u, kNoError, kNoWarning, 8), Ready()},
                  true,
                  2},
        CheckCase{"a warning alone", {Reply(kReady, kNoError, 0x57000123u, 8)}, true, 1},
        CheckCase{"a poll without reply", {Bytes()}, false, 1},
        CheckCase{"error until the printer stops answering",
                  {Reply(kReady, 0x45000001u, kNoWarning, 8)},
                  false,
                  2}));

TEST_F(StatusCheck, CancelledJobDoesNotPoll) {
    // Set after SetUp() has cleared the flag. A ready reply is waiting, so zero polls shows the
    // flag is looked at before the first request.
    g_cancel = 1;
    Outcome o = Run({Ready()});
    EXPECT_FALSE(o.result);
    EXPECT_EQ(0u, o.polls);
}

void CancelOnAlarm(int) {
    g_cancel = 1;
}

// The flag is set by a signal while the printer reports an error: the wait ends.
TEST_F(StatusCheck, CancelDuringTheWaitEndsIt) {
    // Six replies are more than the three polls allowed below, so the failure can't come from
    // running out of replies.
    std::vector<Bytes> errors(6, Reply(kReady, 0x45000001u, kNoWarning, 8));
    void (*old)(int) = signal(SIGALRM, CancelOnAlarm);
    alarm(2);
    Outcome o = Run(errors);
    // Drops a pending alarm before the old handler returns; SIGALRM's default action would end the
    // test process.
    alarm(0);
    signal(SIGALRM, old);
    EXPECT_FALSE(o.result);
    EXPECT_GE(o.polls, 1u);
    EXPECT_LE(o.polls, 3u);
}

// A short reply overwrites only its own bytes; the copy is taken whole.
TEST_F(StatusCheck, ShortReplyKeepsTheRestOfThePreviousReply) {
    Bytes first = Reply(0x4D000101u, 0x45000001u, 0x57000001u, 5);
    Bytes shortReply = Reply(kReady, kNoError, kNoWarning, 0);
    // Bytes 28 to 39 stay from the first reply, whose buffer count of 5 is enough to end the wait.
    shortReply.resize(28);  // main and error status, no warning, no buffer byte
    Outcome o = Run({first, shortReply});
    EXPECT_TRUE(o.result);
    EXPECT_EQ(2u, o.polls);
    EXPECT_EQ(kReady, m_status.MainStatus());
    EXPECT_EQ(kNoError, m_status.ErrorStatus());
    EXPECT_EQ(0x57000001u, m_status.WarningStatus());
    EXPECT_TRUE(m_status.HasWarning());
    EXPECT_EQ(5, m_status.RemainBuf());
}

TEST_F(StatusCheck, ShortFirstReplyLeavesZerosBehindIt) {
    Bytes shortReply = Reply(kReady, kNoError, kNoWarning, 8);
    // All three status words arrive and read as ready, but byte 39 doesn't.
    shortReply.resize(32);
    Outcome o = Run({shortReply});
    // Remaining buffer is still the 0 of the fresh receive buffer: keep waiting,
    // then the printer stops answering.
    EXPECT_FALSE(o.result);
    EXPECT_EQ(2u, o.polls);
    EXPECT_EQ(0, m_status.RemainBuf());
    EXPECT_EQ(0, *m_status[39]);
    EXPECT_EQ(0xAA, *m_status[0]);
}

TEST_F(StatusCheck, FailedPollKeepsThePreviousCopy) {
    {
        ChannelCapture capture({Reply(0x4D000A01u, 0x45000002u, 0x57000003u, 1)});
        // Called directly rather than through Check(), which would keep polling on this busy reply
        // with an error.
        ASSERT_TRUE(m_status.GetStatus());
        EXPECT_FALSE(m_status.GetStatus());  // end of the back channel
    }
    EXPECT_EQ(0x4D000A01u, m_status.MainStatus());
    EXPECT_EQ(0x45000002u, m_status.ErrorStatus());
    EXPECT_EQ(0x57000003u, m_status.WarningStatus());
    EXPECT_EQ(1, m_status.RemainBuf());
    EXPECT_TRUE(m_status.HasError());
    EXPECT_TRUE(m_status.HasWarning());
    EXPECT_FALSE(m_status.IsBufEnough());
}

TEST(StatusHandler, FreshHandlerIsZeroAndIndexIsClamped) {
    StatusHandler status;
    EXPECT_EQ(40, status.GetLen());
    for (int i = 0; i < 40; ++i) ASSERT_EQ(0, status.Data()[i]);
    *status[-5] = 1;
    *status[40] = 2;
    *status[1000] = 3;
    EXPECT_EQ(1, status.Data()[0]);
    // Indexes 40 and 1000 both land on byte 39, so the later 3 replaces the 2.
    EXPECT_EQ(3, status.Data()[39]);
    EXPECT_EQ(status.Data() + 17, status[17]);
    EXPECT_EQ(status.Data(), static_cast<unsigned char*>(status));
}

TEST(StatusHandler, PollWithoutChannelFails) {
    StatusHandler status;
    EXPECT_FALSE(status.GetStatus());
}

TEST(ByteToUint, ReadsUpToFourBytesBigEndian) {
    const unsigned char b[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
    EXPECT_EQ(0u, ByteToUint(b, 0));
    EXPECT_EQ(0x12u, ByteToUint(b, 1));
    EXPECT_EQ(0x1234u, ByteToUint(b, 2));
    EXPECT_EQ(0x12345678u, ByteToUint(b, 4));
    // Counts above four, and negative ones, read four bytes; the fifth byte, 0x9A, never enters
    // the value.
    EXPECT_EQ(0x12345678u, ByteToUint(b, 5));
    EXPECT_EQ(0x12345678u, ByteToUint(b, -1));
}

}  // namespace
}  // namespace tvcp_test
