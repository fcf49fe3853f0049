// Page sequences of whole jobs: several cards per job, duplex jobs that end on a
// front page, twice transfer, print areas, and the jobs that stop on a page that
// cannot be printed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PrinterTestUtil.h"
#include "support/CupsLines.h"

namespace {

using namespace printer_test;
using List = std::vector<std::string>;

List Card510() {
    return Cat({{"feed"}, Side510(), {"eject"}});
}

Job Job510(int pages, bool duplex) {
    Job job;
    job.pages.assign(pages, CardPage(510));
    if (duplex) job.options["DualSidePrinting"] = "1";
    return job;
}

TEST(PageSequence, SimplexJobOfThreePagesPrintsThreeCards) {
    const JobResult r = RunJob(Job510(3, false));
    ExpectCleanExit(r);
    EXPECT_COMMANDS(Cat({Card510(), Card510(), Card510()}), r.sigs);
    // One printer per card, each deleted with its producer at the card's end.
    EXPECT_EQ(3u, r.Log("Create printer :T510C").size());
    EXPECT_EQ(3u, r.Log("Delete rbnType front").size());
    EXPECT_EQ(0u, r.Log("Delete rbnType back").size());
    EXPECT_EQ(3u, r.Log("EndPage Delete printer instance.").size());
}

TEST(PageSequence, DuplexJobOfThreePagesPrintsTheLastPageSingleSided) {
    const JobResult r = RunJob(Job510(3, true));
    ExpectCleanExit(r);
    EXPECT_COMMANDS(Cat({{"feed"}, Side510(), {"reverse m0"}, Side510(), {"eject"}, Card510()}),
                    r.sigs);
    EXPECT_EQ(1u, r.Log("Only one page but selected duplex, print last page").size());
    EXPECT_EQ(2u, r.Log("Create printer :T510C").size());
    EXPECT_EQ(2u, r.Log("Is odd page, do nothing.").size());
    // The second card's printer outlives the page loop and goes with the driver.
    EXPECT_EQ(1u, r.Log("EndPage Delete printer instance.").size());
    EXPECT_EQ(2u, r.Log("Delete rbnType front").size());
    EXPECT_EQ(1u, r.Log("Delete rbnType back").size());
}

TEST(PageSequence, EmptyBackIsNotTurnedOver) {
    Job job = Job510(2, true);
    job.pages[1] = CardPage(510, false);
    const JobResult r = RunJob(job);
    ExpectCleanExit(r);
    EXPECT_COMMANDS(Card510(), r.sigs);
}

// Copies: each card, front and back together, is sent as many times as the page
// header's NumCopies asks, and CUPS is told of every page of every copy. The
// copies of a card are the one-copy card repeated, on every model family.
TEST(PageSequence, CopiesRepeatTheWholeCard) {
    struct CopyCase {
        int model;
        int pages;
        bool duplex;
        List pageLines;  // PAGE lines for two copies
    };
    const std::vector<CopyCase> cases = {
        {510, 1, false, {"1 1", "1 1"}},  {510, 2, true, {"1 1", "2 1", "1 1", "2 1"}},
        {510, 1, true, {"1 1", "1 1"}},  // a pending front printed single-sided
        {511, 1, false, {"1 1", "1 1"}},  {721, 2, true, {"1 1", "2 1", "1 1", "2 1"}},
        {8100, 1, false, {"1 1", "1 1"}},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + (c.duplex ? " duplex " : " simplex ") +
                     std::to_string(c.pages));
        Job job;
        job.model = c.model;
        job.pages.assign(c.pages, CardPage(c.model, true, true));
        if (c.duplex) job.options["DualSidePrinting"] = "1";
        const JobResult once = RunJob(job);
        ExpectCleanExit(once);
        for (tvcp_test::RasterPage& p : job.pages) p.header.NumCopies = 2;
        const JobResult twice = RunJob(job);
        ExpectCleanExit(twice);
        ASSERT_FALSE(once.sigs.empty());
        EXPECT_COMMANDS(Cat({once.sigs, once.sigs}), twice.sigs);
        EXPECT_EQ(c.pageLines, tvcp_test::CupsTexts(twice.run.err, "PAGE"));
        EXPECT_EQ(List({"Printing card 1 (copy 1 of 2)", "Printing card 2 (copy 2 of 2)"}),
                  tvcp_test::CupsTexts(twice.run.err, "INFO"));
        EXPECT_EQ((size_t)c.pages, twice.Log("NumCopies = 2").size());
    }
}

// Twice transfer on both sides of a 720 card: 0 single transfer, 1 blank transfer
// before the content, 2 after it.
TEST(PageSequence, TwiceTransferModesOnBothSides) {
    struct Mode {
        int mode;
        List before, after;
    };
    const std::vector<Mode> modes = {
        {0, {}, {}},
        {1, {"transfer m1", "reverse m1"}, {}},
        {2, {}, {"reverse m1", "transfer m1"}},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.mode);
        Job job;
        job.model = 720;
        job.pages.assign(2, CardPage(720, true, true));
        job.options = {{"DualSidePrinting", "1"},
                       {"TwiceTrans", std::to_string(m.mode)},
                       {"BackTwiceTrans", std::to_string(m.mode)}};
        const JobResult r = RunJob(job);
        ExpectCleanExit(r);
        EXPECT_COMMANDS(Cat({{"feed", "card-type t0 m0"},
                             m.before,
                             Side720(),
                             {"transfer m0"},
                             m.after,
                             {"reverse m0"},
                             m.before,
                             Side720(),
                             {"transfer m0"},
                             m.after,
                             {"eject", "card-type t0 m1"}}),
                        r.sigs);
        EXPECT_EQ(
            2u, r.Log("TwiceTransBlankContent :: TwiceTransfer:" + std::to_string(m.mode)).size());
    }
}

// A panel that cannot be sent (the interval ribbon without its mask has no
// interval plane) still leaves film and card: the card is transferred and ejected,
// then the job stops before its second card.
TEST(PageSequence, FailedFrontPanelOn720IsTransferredEjectedAndStopsTheJob) {
    Job job;
    job.model = 720;
    job.options["Rbn"] = "7";
    job.pages.assign(2, CardPage(720, true, true));
    const JobResult r = RunJob(job);
    tvcp_test::ExpectFailed(r.run, "Card 1 could not be printed");
    EXPECT_COMMANDS(
        Cat({{"feed", "card-type t0 m0"}, Side720(), {"transfer m0", "eject", "card-type t0 m1"}}),
        r.sigs);
    EXPECT_TRUE(HasAt(r, "LOG_ERROR", "Send front panels failed"));
    EXPECT_EQ(1u, r.Log("Start Page 1 ").size());
    EXPECT_EQ(0u, r.Log("Start Page 2 ").size());
}

// What model 8100 prints by the print area of each side (0 both, 1 colour only,
// 2 rewritable only).
TEST(PageSequence, PrintAreasOf8100) {
    const List rw = RW8100();
    struct AreaCase {
        const char* what;
        const char* front;
        const char* back;  // null: a simplex job
        bool content;
        List expected;
    };
    const std::vector<AreaCase> cases = {
        {"simplex, colour only", "1", nullptr, true, Cat({{"feed"}, Side510(), {"eject"}})},
        {"simplex, rewritable only", "2", nullptr, true, Cat({{"feed"}, rw, {"eject"}})},
        {"duplex, front colour, back rewritable", "1", "2", true,
         Cat({{"feed"}, Side510(), {"reverse m0"}, rw, {"eject"}})},
        {"duplex, nothing on either side, colour areas",
         "1",
         "1",
         false,
         {"feed", "reverse m0", "eject"}},
    };
    DriverRoot driver(8100);
    driver.AddMask("erasing_black.bmp", 656, 1016, 950, 1016);
    for (const AreaCase& c : cases) {
        SCOPED_TRACE(c.what);
        Job job;
        job.model = 8100;
        job.driver = &driver;
        job.options["PrintArea"] = c.front;
        if (c.back) {
            job.options["DualSidePrinting"] = "1";
            job.options["PrintAreaB"] = c.back;
        }
        job.pages.assign(c.back ? 2 : 1, CardPage(8100, c.content));
        const JobResult r = RunJob(job);
        ExpectCleanExit(r);
        EXPECT_COMMANDS(c.expected, r.sigs);
    }
}

TEST(PageSequence, RewritableDuplexJobEndingOnAFrontPage) {
    Job job;
    job.model = 511;
    job.options["DualSidePrinting"] = "1";
    job.pages.assign(3, CardPage(511));
    const JobResult r = RunJob(job);
    ExpectCleanExit(r);
    // Nothing for the pair of pages 1 and 2; page 3 single-sided at the end.
    EXPECT_COMMANDS(Card511(), r.sigs);
    EXPECT_TRUE(r.HasLog("Only one page but selected duplex, print last page"));
}

// A ribbon code without a producer fails the first page: nothing is printed, the
// job stops and fails with the reason. Model 511 ignores the code.
TEST(PageSequence, RibbonCodeWithoutProducer) {
    Job job = Job510(2, false);
    job.options["Rbn"] = "3";
    const JobResult r = RunJob(job);
    tvcp_test::ExpectFailed(r.run, "Ribbon 3 is not supported by this printer");
    EXPECT_TRUE(r.run.out.empty()) << r.run.out.size() << " bytes printed";
    EXPECT_TRUE(HasAt(r, "LOG_ERROR", "Create ribbon failed"));
    EXPECT_EQ(0u, r.Log("Start Page 2 ").size());

    job.model = 511;
    job.pages.assign(1, CardPage(511));
    const JobResult rw = RunJob(job);
    ExpectCleanExit(rw);
    EXPECT_TRUE(rw.HasLog("Create ribbon rw"));
    EXPECT_COMMANDS(Card511(), rw.sigs);
}

// The job settings take a model number outside the family as model 510, so such
// a PPD prints 510 cards.
TEST(PageSequence, UnknownModelNumberPrintsAsModel510) {
    Job job = Job510(1, false);
    job.model = 999;
    const JobResult r = RunJob(job);
    ExpectCleanExit(r);
    EXPECT_COMMANDS(Card510(), r.sigs);
    EXPECT_TRUE(r.HasLog("Printer idx:999, printer:510"));
    EXPECT_FALSE(r.HasLog("Create printer failed"));
}

}  // namespace
