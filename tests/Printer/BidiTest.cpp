// Bidirectional jobs through the printer emulator (acknowledgements and status
// replies on the back channel), and cancellation by SIGTERM.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PrinterTestUtil.h"
#include "support/CupsLines.h"

namespace {

using namespace printer_test;
using List = std::vector<std::string>;
using tvcp_decode::Kind;

size_t CountKind(const JobResult& r, Kind kind) {
    return OfKind(r.decoded.commands, kind).size();
}

List StatusPolls(size_t n) {
    return List(n, "status");
}

// Every confirmed command and every status request is answered, and the filter
// reads each answer: one back-channel read per command that waits for one.
void ExpectEveryReplyRead(const JobResult& r) {
    size_t waits = 0;
    for (const tvcp_decode::Command& c : r.decoded.commands)
        if (c.kind == Kind::Status || tvcp_decode::IsConfirmed(c.kind)) ++waits;
    EXPECT_GT(waits, 0u);
    EXPECT_EQ(waits, r.Log("data is available").size());
    EXPECT_FALSE(r.HasLog("Select time out!"));
}

// Before the first page the filter waits through an error, a busy printer and a
// short buffer; after the card it asks once more.
TEST(Bidi, StatusWaitBeforeTheFirstPageAndAfterTheCard) {
    for (int model : {510, 721}) {
        SCOPED_TRACE(model);
        Job job;
        job.model = model;
        job.options["Bidi"] = "1";
        job.pages = {CardPage(model, true, true)};
        job.printer = {"--bidi", "--status", "error:2,busy:1,buffer1:1,ready"};
        const JobResult r = RunJob(job);
        ExpectCleanExit(r);
        const List card = model == 510 ? Cat({{"feed"}, Side510(), {"eject"}})
                                       : Cat({{"feed", "card-type t0 m0"},
                                              Side720(),
                                              O510(),
                                              {"transfer m0", "eject", "card-type t0 m1"}});
        EXPECT_COMMANDS(Cat({StatusPolls(5), card, StatusPolls(1)}), r.sigs);
        ExpectEveryReplyRead(r);
        EXPECT_EQ(6u, r.Log("Main status:").size());
    }
}

// What the waits tell CUPS, as the replies change: an INFO line per wait, the
// printer-state reason "other-error" while an error lasts and "other-warning"
// while a warning does (a warning alone does not hold the card back).
TEST(Bidi, StatusWaitsAreToldToCups) {
    Job job;
    job.options["Bidi"] = "1";
    job.options["CMS"] = "0";  // the test's driver folder has no colour profiles to warn of
    job.pages = {CardPage(510, true, true)};
    job.printer = {"--bidi", "--status", "error:2,busy:1,buffer1:1,warning:1,ready"};
    const JobResult r = RunJob(job);
    ExpectCleanExit(r);
    EXPECT_EQ(
        List({"INFO: Printer reports error 0x45000101, waiting for it to clear",
              "STATE: +other-error", "STATE: -other-error", "INFO: Printer busy, waiting",
              "INFO: Printer buffer full, waiting", "INFO: Printer reports warning 0x57000101",
              "STATE: +other-warning", "INFO: Printer ready", "INFO: Printing card 1", "PAGE: 1 1",
              "STATE: -other-warning"}),
        tvcp_test::CupsNonDebug(r.run.err));
}

// Copies in a bidirectional job: the printer is asked before each further copy,
// as after every card.
TEST(Bidi, StatusWaitBetweenCopies) {
    Job job;
    job.options["Bidi"] = "1";
    job.pages = {CardPage(510, true, true)};
    job.pages[0].header.NumCopies = 2;
    job.printer = {"--bidi"};
    const JobResult r = RunJob(job);
    ExpectCleanExit(r);
    const List card = Cat({{"feed"}, Side510(), {"eject"}});
    EXPECT_COMMANDS(Cat({StatusPolls(1), card, StatusPolls(1), card, StatusPolls(1)}), r.sigs);
    ExpectEveryReplyRead(r);
}

// A duplex job of three pages: the status is asked before page 1, after the
// card of pages 1 and 2, and after the single-sided card of page 3.
TEST(Bidi, DuplexJobWithPendingFrontPage) {
    Job job;
    job.options = {{"Bidi", "1"}, {"DualSidePrinting", "1"}};
    job.pages.assign(3, CardPage(510, true, true));
    job.printer = {"--bidi"};
    const JobResult r = RunJob(job);
    ExpectCleanExit(r);
    EXPECT_COMMANDS(Cat({StatusPolls(1),
                         {"feed"},
                         Side510(),
                         {"reverse m0"},
                         Side510(),
                         {"eject"},
                         StatusPolls(1),
                         {"feed"},
                         Side510(),
                         {"eject"},
                         StatusPolls(1)}),
                    r.sigs);
    ExpectEveryReplyRead(r);
}

// A printer that never answers: the first status request times out and the job
// fails without a card.
TEST(Bidi, SilentPrinterFailsTheJobAfterTheTimeOut) {
    Job job;
    job.options["Bidi"] = "1";
    job.pages = {CardPage(510, true, true)};
    job.printer = {"--bidi", "--silent"};
    const JobResult r = RunJob(job);
    tvcp_test::ExpectFailed(r.run, "The printer did not answer for 15 seconds");
    EXPECT_COMMANDS(StatusPolls(1), r.sigs);
    EXPECT_TRUE(r.HasLog("Select time out!"));
    EXPECT_FALSE(r.HasLog("Create printer :"));
}

// The printer stops answering after the card: the card is counted, the status
// wait after it fails the job with the reason, and the job ends there.
TEST(Bidi, PrinterSilentAfterTheCardFailsTheJob) {
    Job job;
    job.options["Bidi"] = "1";
    job.pages.assign(2, CardPage(510, true, true));
    job.printer = {"--bidi", "--status", "ready,noreply:100"};
    const JobResult r = RunJob(job);
    tvcp_test::ExpectFailed(r.run, "The printer did not answer for 15 seconds");
    EXPECT_COMMANDS(Cat({StatusPolls(1), {"feed"}, Side510(), {"eject"}, StatusPolls(1)}), r.sigs);
    EXPECT_EQ(List({"1 1"}), tvcp_test::CupsTexts(r.run.err, "PAGE"));
    EXPECT_FALSE(r.HasLog("Start Page 2 "));
}

// SIGTERM while the printer reports an error: the wait ends, nothing is printed,
// the job is not reported as failed and the error state it set is taken back.
TEST(Bidi, SigtermDuringTheStatusWait) {
    Job job;
    job.options["Bidi"] = "1";
    job.pages = {CardPage(510, true, true)};
    job.printer = {"--bidi", "--status", "error:1000"};
    job.sigtermAfterMs = 2500;
    const JobResult r = RunJob(job);
    ExpectCleanExit(r);
    EXPECT_EQ(List({"INFO: Printer reports error 0x45000101, waiting for it to clear",
                    "STATE: +other-error", "STATE: -other-error"}),
              tvcp_test::CupsNonDebug(r.run.err));
    EXPECT_GE(CountKind(r, Kind::Status), 1u);
    EXPECT_EQ(CountKind(r, Kind::Status), r.decoded.commands.size());
    EXPECT_FALSE(r.HasLog("Create printer :"));
    EXPECT_TRUE(r.HasLog("EndDoc out and finish job"));
}

// SIGTERM while the filter waits for page 2 of a duplex card (page 2 arrives
// only after the signal): the front page already prepared is not printed, and
// its printer goes with the driver.
TEST(Bidi, SigtermWhilePage2OfADuplexCardArrives) {
    const tvcp_test::RasterPage page = CardPage(510, true, true);
    const std::vector<uint8_t> one = tvcp_test::RasterBytes({page});
    const std::vector<uint8_t> both = tvcp_test::RasterBytes({page, page});
    ASSERT_TRUE(both.size() > one.size() && std::equal(one.begin(), one.end(), both.begin()));
    Job job;
    job.options = {{"Bidi", "1"}, {"DualSidePrinting", "1"}};
    job.pages = {page};
    job.lateBytes.assign(both.begin() + one.size(), both.end());
    job.lateAfterMs = 4000;
    job.sigtermAfterMs = 2500;
    job.printer = {"--bidi"};
    const JobResult r = RunJob(job);
    ExpectCleanExit(r);
    EXPECT_COMMANDS(StatusPolls(1), r.sigs);
    EXPECT_EQ(1u, r.Log("Is odd page, do nothing.").size());
    EXPECT_FALSE(r.HasLog("Start Page 2 "));
    EXPECT_FALSE(r.HasLog("Only one page but selected duplex, print last page"));
    EXPECT_FALSE(r.HasLog("EndPage Delete printer instance."));
    EXPECT_EQ(1u, r.Log("Delete rbnType front").size());
}

}  // namespace
