// Whole jobs through the real filter: raster stream and PPD in, the decoded
// command stream out, for every model family, every ribbon producer and the
// page sequences of simplex and duplex jobs.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "PrinterTestUtil.h"

namespace {

using namespace printer_test;
using List = std::vector<std::string>;
using Options = std::map<std::string, std::string>;

// Panels of the card side made by CardPage.
List Special(const std::string& name) {
    return {Panel(name, 1324, 2112)};
}
// The black block of CardPage: card rows 101 to 201.
List MonoBand(const std::string& name) {
    return {Area("area-k", 101, 656, 101), Panel(name, 656, 101, 101)};
}
// The dye panels of the half-panel ribbons, limited to the rows of the coloured block.
List HalfYMC(int top) {
    return {Area("area-ymc", top, 656, 203), Panel("Yellow", 656, 203, top),
            Panel("Magenta", 656, 203, top), Panel("Cyan", 656, 203, top)};
}
const List kCard720Open = {"feed", "card-type t0 m0"};
const List kCard720Close = {"eject", "card-type t0 m1"};

std::vector<tvcp_test::RasterPage> Pages(int model, int n, bool small = false) {
    return std::vector<tvcp_test::RasterPage>(n, CardPage(model, true, small));
}

// An 8100 driver folder whose erase mask keeps colour off only a strip that
// CardPage leaves white.
struct Driver8100 : DriverRoot {
    Driver8100() : DriverRoot(8100) { AddMask("erasing_black.bmp", 656, 1016, 950, 1016); }
};

// --- every model family: one simplex card, one duplex card --------------------------

struct FamilyCase {
    const char* name;
    int model;
    bool duplex;
    List expected;
    const char* printerLog;
};

void PrintTo(const FamilyCase& c, std::ostream* os) {
    *os << c.name;
}

class Family : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(Family, PrintsItsCardSequence) {
    const FamilyCase& c = GetParam();
    Driver8100 driver8100;
    Job job;
    job.model = c.model;
    const bool retransfer = c.model == 720 || c.model == 721;
    job.pages = Pages(c.model, c.duplex ? 2 : 1, retransfer);
    if (c.duplex) job.options["DualSidePrinting"] = "1";
    if (c.model == 8100) job.driver = &driver8100;
    const JobResult r = RunJob(job);
    ExpectCleanExit(r);
    EXPECT_COMMANDS(c.expected, r.sigs);
    EXPECT_TRUE(r.HasLog(c.printerLog));
    EXPECT_EQ(1u, r.Log("EndPage Delete printer instance.").size());
}

INSTANTIATE_TEST_SUITE_P(
    Models, Family,
    ::testing::Values(
        FamilyCase{"T510C_simplex", 510, false, Cat({{"feed"}, Side510(), {"eject"}}),
                   "Create printer :T510C"},
        FamilyCase{"T510C_duplex", 510, true,
                   Cat({{"feed"}, Side510(), {"reverse m0"}, Side510(), {"eject"}}),
                   "Create printer :T510C"},
        FamilyCase{"T510K_simplex", 512, false, Cat({{"feed"}, Side510(), {"eject"}}),
                   "Create render :T510C"},
        FamilyCase{"T510K_duplex", 512, true,
                   Cat({{"feed"}, Side510(), {"reverse m0"}, Side510(), {"eject"}}),
                   "Create printer :T510C"},
        FamilyCase{"TC1580_simplex", 513, false, Cat({{"feed"}, Side510(), {"eject"}}),
                   "Create printer :T510C"},
        FamilyCase{"TC1580_duplex", 513, true,
                   Cat({{"feed"}, Side510(), {"reverse m0"}, Side510(), {"eject"}}),
                   "Create printer :T510C"},
        FamilyCase{"T510RW_simplex", 511, false, Card511(), "Create printer :T510RW"},
        // A rewritable card has one side: the pair prints nothing.
        FamilyCase{"T510RW_duplex", 511, true, {}, "Create render :T510RW"},
        // Model 720 takes no overlay panel.
        FamilyCase{"TC3900_simplex", 720, false,
                   Cat({kCard720Open, Side720(), {"transfer m0"}, kCard720Close}),
                   "Create printer :V720"},
        FamilyCase{"TC3900_duplex", 720, true,
                   Cat({kCard720Open,
                        Side720(),
                        {"transfer m0", "reverse m0"},
                        Side720(),
                        {"transfer m0"},
                        kCard720Close}),
                   "Create render :V720"},
        FamilyCase{"TC4900_simplex", 721, false,
                   Cat({kCard720Open, Side720(), O510(), {"transfer m0"}, kCard720Close}),
                   "Create printer :V720"},
        FamilyCase{"TC4900_duplex", 721, true,
                   Cat({kCard720Open,
                        Side720(),
                        O510(),
                        {"transfer m0", "reverse m0"},
                        Side720(),
                        O510(),
                        {"transfer m0"},
                        kCard720Close}),
                   "Create printer :V720"},
        FamilyCase{"RORO8100_simplex", 8100, false, Cat({{"feed"}, Side510(), RW8100(), {"eject"}}),
                   "Create printer :RW8100"},
        FamilyCase{
            "RORO8100_duplex", 8100, true,
            Cat({{"feed"}, Side510(), RW8100(), {"reverse m0"}, Side510(), RW8100(), {"eject"}}),
            "Create render :RW8100"}),
    [](const ::testing::TestParamInfo<FamilyCase>& i) { return std::string(i.param.name); });

// --- every ribbon producer on model 510 ---------------------------------------------

struct RibbonCase {
    int code;
    const char* log;
    List side;
    bool blackOnly;  // a page with only black, for the single-panel ribbons
};

void PrintTo(const RibbonCase& c, std::ostream* os) {
    *os << "Rbn " << c.code;
}

class Ribbon : public ::testing::TestWithParam<RibbonCase> {};

TEST_P(Ribbon, SendsItsPanelsInRibbonOrder) {
    const RibbonCase& c = GetParam();
    DriverRoot driver(510);
    // The interval panels need their mask; its black strip lies on a white part of
    // the page.
    driver.AddMask("iValid.bmp", 656, 1016, 0, 50);
    Job job;
    job.options["Rbn"] = std::to_string(c.code);
    tvcp_test::RasterPage page = CardPage(510, !c.blackOnly);
    if (c.blackOnly) page.FillRect(656 / 8, 101, 656 / 4, 101, 0, 0, 0);
    job.pages = {page};
    job.driver = &driver;
    const JobResult r = RunJob(job);
    ExpectCleanExit(r);
    EXPECT_COMMANDS(Cat({{"feed"}, c.side, {"eject"}}), r.sigs);
    EXPECT_TRUE(r.HasLog(c.log)) << c.log;
}

INSTANTIATE_TEST_SUITE_P(
    Codes, Ribbon,
    ::testing::Values(
        RibbonCase{0, "Create ribbon ymck", Cat({YMC510(), K510()}), false},
        RibbonCase{1, "Create ribbon ymckk", Cat({YMC510(), K510()}), false},
        // Dye only over the coloured block's rows (see the producers' band rules).
        RibbonCase{2, "Create ribbon ymck-half", Cat({HalfYMC(509), K510()}), false},
        RibbonCase{4, "Create ribbon ymcko", Side510(), false},
        RibbonCase{5, "Create ribbon ymckh", Cat({YMC510(), K510(), Special("HeatSeal")}), false},
        RibbonCase{6, "Create ribbon ymcfk", Cat({YMC510(), Special("Fluor"), K510()}), false},
        RibbonCase{7, "Create ribbon ymcki", Cat({YMC510(), K510(), Special("Interval")}), false},
        RibbonCase{10, "Create ribbon K-Only", MonoBand("Black"), true},
        RibbonCase{13, "Create ribbon ymcko-half",
                   Cat({{Area("area-ymc", 304, 656, 203), Panel("Yellow", 656, 203, 304),
                         Panel("Magenta", 656, 203, 304), Panel("Cyan", 656, 203, 304)},
                        K510(),
                        O510()}),
                   false},
        // No black panel: black is printed with the dyes.
        RibbonCase{24, "Create ribbon ymcs", Cat({YMC510(), Special("Silver")}), false},
        RibbonCase{25, "Create ribbon ymcsk", Cat({YMC510(), Special("Silver"), K510()}), false},
        RibbonCase{26, "Create ribbon ymcks", Cat({YMC510(), K510(), Special("Silver")}), false},
        RibbonCase{28, "Create ribbon ymcksi",
                   Cat({YMC510(), K510(), Special("Silver"), Special("Interval")}), false},
        RibbonCase{32, "Create ribbon ymcwk", Cat({YMC510(), Special("White"), K510()}), false},
        RibbonCase{35, "Create ribbon K2-Plastic", MonoBand("BlackPl"), true},
        RibbonCase{36, "Create ribbon K3-Paper", MonoBand("BlackPa"), true},
        RibbonCase{39, "Create ribbon S", MonoBand("Silver"), true},
        RibbonCase{40, "Create ribbon S", MonoBand("Silver"), true},
        RibbonCase{41, "Create ribbon W", MonoBand("White"), true},
        RibbonCase{42, "Create ribbon W", MonoBand("White"), true}),
    [](const ::testing::TestParamInfo<RibbonCase>& i) {
        return "Rbn" + std::to_string(i.param.code);
    });

}  // namespace
