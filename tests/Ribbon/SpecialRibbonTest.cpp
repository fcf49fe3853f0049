// Colour ribbons with a special panel (fluorescent, heat seal, interval, silver,
// white): the panel order of every producer for colour and monochrome jobs and for
// the two halves of a split ribbon, and the special planes cut down by their masks.

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Ribbon/RbnYMCFK.h"
#include "Ribbon/RbnYMCKH.h"
#include "Ribbon/RbnYMCKI.h"
#include "Ribbon/RbnYMCKS.h"
#include "Ribbon/RbnYMCKSI.h"
#include "Ribbon/RbnYMCS.h"
#include "Ribbon/RbnYMCSK.h"
#include "Ribbon/RbnYMCWK.h"
#include "SpecialRibbonFixture.h"

namespace tvcp_test {
namespace {

const unsigned kW = 1324, kH = 2112;  // special planes, and the page on model 720

// "Y M C F K" -> the panel names.
std::vector<std::string> Panels(const std::string& letters) {
    std::vector<std::string> names;
    std::istringstream in(letters);
    std::string l;
    while (in >> l) {
        const char* n = l == "Y"   ? "Yellow"
                        : l == "M" ? "Magenta"
                        : l == "C" ? "Cyan"
                        : l == "K" ? "Black"
                        : l == "F" ? "Fluor"
                        : l == "H" ? "HeatSeal"
                        : l == "I" ? "Interval"
                        : l == "S" ? "Silver"
                        : l == "W" ? "White"
                                   : "?";
        names.push_back(n);
    }
    return names;
}

// A page with a colour square and a black square, as the renderer leaves it.
xImage* ColourAndBlackPage(unsigned w, unsigned h) {
    xImage* page = NewPage(w, h);
    FillRect(*page, w / 13, h / 7, w / 3, h / 5, {200, 100, 50});
    FillRect(*page, w / 2, h / 2, w / 4, h / 7, {0, 0, 0});
    return page;
}

// Black where x0 <= x < x1 and y0 <= y < y1 (file rows), white elsewhere.
xImage BoxMask(unsigned w, unsigned h, unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
    return MakeMask(w, h,
                    [=](unsigned x, unsigned y) { return x >= x0 && x < x1 && y >= y0 && y < y1; });
}

// Model 720 flips masks into page order: file row y is plane row kH - 1 - y.
bool InFlippedBox(unsigned x, unsigned y, unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
    const unsigned fy = kH - 1 - y;
    return x >= x0 && x < x1 && fy >= y0 && fy < y1;
}

// A side on the job's raster, by default with the colour-and-black page.
struct Side : PreparedSide {
    Side(Maker make, const JobSpec& settings, xImage* page = nullptr)
        : PreparedSide(make, settings, page ? page : DefaultPage(settings)) {}
    static xImage* DefaultPage(const JobSpec& settings) {
        return IsRetransfer(settings.model) ? ColourAndBlackPage(kW, kH)
                                            : ColourAndBlackPage(656, 1016);
    }
};

JobSpec Job720() {
    return JobSpec().Model(720);
}
// The order does not depend on the model; the smaller pages of model 510 are quicker.
JobSpec Job510() {
    return JobSpec().Model(510);
}
JobSpec SplitJob(int page) {
    return Job510().Opt("DualSidePrinting", "1").Opt("SplitRibbon", "1").Page(page);
}

struct Sequence {
    const char* name;
    Maker make;
    const char* colour;
    const char* mono;
    const char* first;
    const char* second;
    int splitPrintType;
};

const Sequence kSequences[] = {
    {"RbnYMCFK", Make<RbnYMCFK>, "Y M C F K", "F K", "Y M C F", "K", 1},
    {"RbnYMCWK", Make<RbnYMCWK>, "Y M C W K", "W K", "Y M C W", "K", 1},
    {"RbnYMCKH", Make<RbnYMCKH>, "Y M C K H", "K H", "Y M C", "K H", 1},
    {"RbnYMCKI", Make<RbnYMCKI>, "Y M C K I", "K I", "Y M C", "K I", 1},
    {"RbnYMCKSI", Make<RbnYMCKSI>, "Y M C K S I", "K S I", "Y M C", "K S I", 1},
    {"RbnYMCS", Make<RbnYMCS>, "Y M C S", "Y M C S", "Y M C S", "Y M C S", 0},
    {"RbnYMCKS", Make<RbnYMCKS>, "Y M C K S", "K", "Y M C", "K S", 1},
    {"RbnYMCSK", Make<RbnYMCSK>, "Y M C S K", "K", "Y M C S", "K", 1},
};

::testing::AssertionResult AllPrintTypes(const Sent& sent, int type) {
    for (const auto& c : sent.commands) {
        if (c.kind == tvcp_decode::Kind::Panel && c.printType != type) {
            return ::testing::AssertionFailure() << c.name << " has print type " << c.printType;
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(SpecialRibbon, PanelOrderOfEveryJobKindAndSplitHalf) {
    DriverRoot root;
    {
        // An interval stripe clear of the page's content, so that both interval
        // producers have their plane on either side.
        TestJob probe(Job510());
        const xImage stripe = BoxMask(656, 1016, 0, 950, 656, 1000);
        ASSERT_TRUE(root.WriteMask(probe.info, "iValid.bmp", stripe));
        ASSERT_TRUE(root.WriteMask(probe.info, "iValidR.bmp", stripe));
    }
    for (const Sequence& s : kSequences) {
        SCOPED_TRACE(s.name);
        {
            Side side(s.make, Job510());
            Sent sent = side.SendOne();
            EXPECT_TRUE(sent.ok);
            EXPECT_EQ(PanelNames(sent.commands), Panels(s.colour)) << "colour job";
            EXPECT_TRUE(AllPrintTypes(sent, 0));
        }
        {
            Side side(s.make, Job510().Opt("MonoPrint", "1"));
            Sent sent = side.SendOne();
            EXPECT_TRUE(sent.ok);
            EXPECT_EQ(PanelNames(sent.commands), Panels(s.mono)) << "monochrome job";
            EXPECT_TRUE(AllPrintTypes(sent, 0));
        }
        {
            Side front(s.make, SplitJob(1));
            Sent sent = Capture([&] { return front.producer->SendSplitFirstPart(); });
            EXPECT_TRUE(sent.ok);
            EXPECT_EQ(PanelNames(sent.commands), Panels(s.first)) << "first half (front)";
            EXPECT_TRUE(AllPrintTypes(sent, s.splitPrintType));
        }
        {
            Side back(s.make, SplitJob(2));
            Sent sent = Capture([&] { return back.producer->SendSplitSecondPart(); });
            EXPECT_TRUE(sent.ok);
            EXPECT_EQ(PanelNames(sent.commands), Panels(s.second)) << "second half (back)";
            EXPECT_TRUE(AllPrintTypes(sent, s.splitPrintType));
        }
    }
}

// YMCS has no black panel: black stays in the dyes and the page is not sharpened.
// YMCKS is prepared as YMCK: black separated first, then the sharpened dye planes.
TEST(SpecialRibbon, SilverFamilyPreparesItsOwnWay) {
    DriverRoot root;
    auto page = [] {
        xImage* p = NewPage(656, 1016);
        FillRect(*p, 100, 100, 100, 100, {0, 0, 0});
        FillRect(*p, 300, 300, 100, 100, {200, 100, 50});
        return p;
    };
    auto in = [](unsigned x, unsigned y, unsigned at) {
        return x >= at && x < at + 100 && y >= at && y < at + 100;
    };
    const JobSpec sharp = Job510().Opt("Sharpening", "10");
    {
        Side ymcs(Make<RbnYMCS>, sharp, page());
        EXPECT_TRUE(ymcs.producer->PlaneK().IsEmpty());
        EXPECT_TRUE(PlaneIs(ymcs.producer->PlaneY(), [&](unsigned x, unsigned y) {
            return in(x, y, 100) ? 255 : in(x, y, 300) ? 205 : 0;
        }));
    }
    {
        Side ymcks(Make<RbnYMCKS>, sharp, page());
        EXPECT_TRUE(PlaneIs(ymcks.producer->PlaneK(),
                            [&](unsigned x, unsigned y) { return in(x, y, 100) ? 255 : 0; }));
        const xImage& y = ymcks.producer->PlaneY();
        ASSERT_FALSE(y.IsEmpty());
        EXPECT_EQ(Byte(y, 150, 150), 0);    // black went to K
        EXPECT_EQ(Byte(y, 350, 350), 205);  // inside the square, away from its edges
        EXPECT_GT(Byte(y, 300, 350), 205);  // its edge, steepened by the unsharp mask
    }
}

struct MaskPanel {
    const char* name;
    Maker make;
    const char* mask;  // front file without ".bmp"; the back adds "R"
    const char* panel;
    int fill;
    const char* missingLine;
    const char* source;
};

const MaskPanel kMaskPanels[] = {
    {"RbnYMCFK", Make<RbnYMCFK>, "fValid", "Fluor", 180, "RbnYMCFK Load fValid bitmap failed",
     "RbnYMCFK.cpp"},
    {"RbnYMCKH", Make<RbnYMCKH>, "hValid", "HeatSeal", 255, "RbnYMCKH Load hValid bitmap failed",
     "RbnYMCKH.cpp"},
    {"RbnYMCWK", Make<RbnYMCWK>, "wValid", "White", 255, "RbnYMCWK Load wValid bitmap failed",
     "RbnYMCWK.cpp"},
    {"RbnYMCS", Make<RbnYMCS>, "sValid", "Silver", 255, "RbnYMCS Load sValid bitmap failed",
     "RbnYMCS.cpp"},
    {"RbnYMCKS", Make<RbnYMCKS>, "sValid", "Silver", 255, "RbnYMCS Load sValid bitmap failed",
     "RbnYMCS.cpp"},
    {"RbnYMCSK", Make<RbnYMCSK>, "sValid", "Silver", 255, "RbnYMCS Load sValid bitmap failed",
     "RbnYMCS.cpp"},
};

// Page: black on the left half, colour on the right. Interval stripe: file rows 1000
// to 1099, that is plane rows 1012 to 1111.
const unsigned kStripeFrom = 1000, kStripeTo = 1100;
bool InStripe(unsigned y) {
    return InFlippedBox(0, y, 0, kStripeFrom, 1, kStripeTo);
}

// Whole-card special panel: one command, no band, raw, the plane's full buffer, whose
// bytes are `expect(x, y)`.
::testing::AssertionResult WholeCardPanel(const tvcp_decode::Command* c,
                                          const std::function<int(unsigned, unsigned)>& expect) {
    if (c == nullptr) return ::testing::AssertionFailure() << "panel not sent";
    if (c->width != (int)kW || c->height != (int)kH || c->top != 0 || c->compressed) {
        return ::testing::AssertionFailure() << "panel head: " << Brief(*c);
    }
    return BytesAre(c->data, kW, kH, kW, expect);
}

std::function<int(unsigned, unsigned)> Uniform(int level) {
    return [level](unsigned, unsigned) { return level; };
}

std::function<int(unsigned, unsigned)> InStripeOnly(int level) {
    return [level](unsigned, unsigned y) { return InStripe(y) ? level : 0; };
}

// Front and back masks differ, so each side must pick its own: the panel holds the
// fill value under the black of that side's mask and 0 elsewhere.
TEST(SpecialRibbon, PlaneHoldsTheFillUnderTheSidesMask) {
    struct Box {
        unsigned x0, y0, x1, y1;
    };
    const Box front{100, 300, 200, 400}, back{600, 1000, 700, 1100};
    for (const MaskPanel& m : kMaskPanels) {
        for (int page : {1, 2}) {
            SCOPED_TRACE(std::string(m.name) + (page == 1 ? " front" : " back"));
            DriverRoot root;
            TestJob probe(Job720());
            ASSERT_TRUE(root.WriteMask(probe.info, std::string(m.mask) + ".bmp",
                                       BoxMask(kW, kH, front.x0, front.y0, front.x1, front.y1)));
            ASSERT_TRUE(root.WriteMask(probe.info, std::string(m.mask) + "R.bmp",
                                       BoxMask(kW, kH, back.x0, back.y0, back.x1, back.y1)));
            Side side(m.make, Job720().Opt("DualSidePrinting", "1").Page(page));
            EXPECT_TRUE(side.combined);
            Sent sent = side.SendOne();
            EXPECT_TRUE(sent.ok);
            const Box b = page == 1 ? front : back;
            const int fill = m.fill;
            EXPECT_TRUE(
                WholeCardPanel(FindPanel(sent.commands, m.panel), [&](unsigned x, unsigned y) {
                    return InFlippedBox(x, y, b.x0, b.y0, b.x1, b.y1) ? fill : 0;
                }));
        }
    }
}

TEST(SpecialRibbon, MissingMaskCoversTheWholeCard) {
    for (const MaskPanel& m : kMaskPanels) {
        SCOPED_TRACE(m.name);
        DriverRoot root;
        LogCapture log;
        Side side(m.make, Job720());
        EXPECT_TRUE(side.combined);
        Sent sent = side.SendOne();
        EXPECT_TRUE(sent.ok);
        EXPECT_TRUE(WholeCardPanel(FindPanel(sent.commands, m.panel), Uniform(m.fill)));
        const std::vector<std::string> lines = log.Lines(m.missingLine);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(m.source), std::string::npos) << lines[0];
    }
}

// Source index that box resampling takes for destination index d (the nearest
// pixel, halfway going to the lower index).
unsigned NearestSource(unsigned d, unsigned srcLen, unsigned dstLen) {
    const float scale = (float)srcLen / (float)dstLen;
    const float u = ((float)d + 0.5f) * scale - 0.5f;
    return (unsigned)std::ceil((double)u - 0.5);
}

// On a 300-dpi model the page is 656 x 1016 and the special planes 1324 x 2112: the
// side's mask is fitted to the plane, so each panel lies under the black of its
// mask, scaled, and nowhere else; the interval also keeps the page clear under it.
TEST(SpecialRibbon, OnA300DpiModelTheMaskIsFittedToThePlane) {
    const unsigned x0 = 100, y0 = 200, x1 = 300, y1 = 600;  // black box of the mask file
    const auto inBox = [&](unsigned x, unsigned y) {
        const unsigned sx = NearestSource(x, 656, kW), sy = NearestSource(y, 1016, kH);
        return sx >= x0 && sx < x1 && sy >= y0 && sy < y1;
    };
    std::vector<MaskPanel> panels(std::begin(kMaskPanels), std::end(kMaskPanels));
    panels.push_back({"RbnYMCKI", Make<RbnYMCKI>, "iValid", "Interval", 255, "", ""});
    for (const MaskPanel& m : panels) {
        SCOPED_TRACE(m.name);
        DriverRoot root;
        LogCapture log;
        TestJob probe(Job510());
        ASSERT_TRUE(root.WriteMask(probe.info, std::string(m.mask) + ".bmp",
                                   BoxMask(656, 1016, x0, y0, x1, y1)));
        Side side(m.make, Job510(), NewPage(656, 1016, {200, 100, 50}));
        EXPECT_TRUE(side.combined);
        Sent sent = side.SendOne();
        EXPECT_TRUE(sent.ok);
        const int fill = m.fill;
        EXPECT_TRUE(WholeCardPanel(FindPanel(sent.commands, m.panel),
                                   [&](unsigned x, unsigned y) { return inBox(x, y) ? fill : 0; }));
        EXPECT_FALSE(log.Has("does not fit")) << log.Text();
        if (std::string(m.panel) == "Interval") {
            // The page is whitened under the interval at its own size: no yellow there.
            const tvcp_decode::Command* yellow = FindPanel(sent.commands, "Yellow");
            ASSERT_NE(yellow, nullptr);
            const int level = yellow->data.empty() ? -1 : yellow->data[0];
            EXPECT_GT(level, 0);
            EXPECT_TRUE(BytesAre(yellow->data, 656, 1016, 656, [&](unsigned x, unsigned y) {
                return x >= x0 && x < x1 && y >= y0 && y < y1 ? 0 : level;
            }));
        }
    }
}

xImage* HalfBlackHalfColourPage() {
    xImage* page = NewPage(kW, kH, {200, 100, 50});
    FillRect(*page, 0, 0, kW / 2, kH, {0, 0, 0});
    return page;
}

// Every plane is 0 in the stripe; elsewhere it keeps what it had: `inkLeft` tells
// which half carries its ink, whose level is taken from an untouched pixel.
::testing::AssertionResult ClearedInStripe(const tvcp_decode::Command* c, bool inkLeft) {
    if (c == nullptr) return ::testing::AssertionFailure() << "panel not sent";
    const unsigned sample = inkLeft ? 10 : kW - 10;
    const int level = c->data.size() > sample ? c->data[sample] : -1;
    if (level <= 0) return ::testing::AssertionFailure() << c->name << " holds no ink";
    return BytesAre(c->data, kW, kH, kW, [=](unsigned x, unsigned y) {
        return InStripe(y) || (x < kW / 2) != inkLeft ? 0 : level;
    });
}

TEST(SpecialRibbon, IntervalWhitensThePageBeforeSeparation) {
    DriverRoot root;
    TestJob probe(Job720());
    ASSERT_TRUE(
        root.WriteMask(probe.info, "iValid.bmp", BoxMask(kW, kH, 0, kStripeFrom, kW, kStripeTo)));
    Side side(Make<RbnYMCKI>, Job720(), HalfBlackHalfColourPage());
    EXPECT_TRUE(side.combined);
    Sent sent = side.SendOne();
    EXPECT_TRUE(sent.ok);
    EXPECT_EQ(PanelNames(sent.commands), Panels("Y M C K I"));
    for (const char* dye : {"Yellow", "Magenta", "Cyan"}) {
        EXPECT_TRUE(ClearedInStripe(FindPanel(sent.commands, dye), false)) << dye;
    }
    EXPECT_TRUE(ClearedInStripe(FindPanel(sent.commands, "Black"), true));
    EXPECT_TRUE(WholeCardPanel(FindPanel(sent.commands, "Interval"), InStripeOnly(255)));
}

// Without its mask there is no interval plane: the panels before it go out (YMCKSI's
// silver full, having no mask either), the interval panel is refused and the side
// fails.
TEST(SpecialRibbon, IntervalWithoutMaskFailsAfterTheOtherPanels) {
    struct Case {
        const char* name;
        Maker make;
        const char* sent;
        const char* line;
    };
    const Case cases[] = {
        {"RbnYMCKI", Make<RbnYMCKI>, "Y M C K", "RbnYMCKI Load iValid bitmap failed"},
        {"RbnYMCKSI", Make<RbnYMCKSI>, "Y M C K S", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriverRoot root;
        LogCapture log;
        Side side(c.make, Job720());
        EXPECT_TRUE(side.combined);
        Sent sent = side.SendOne();
        EXPECT_FALSE(sent.ok);
        EXPECT_EQ(PanelNames(sent.commands), Panels(c.sent));
        EXPECT_TRUE(c.line == nullptr || log.Has(c.line));
        if (FindPanel(sent.commands, "Silver") != nullptr) {
            EXPECT_TRUE(WholeCardPanel(FindPanel(sent.commands, "Silver"), Uniform(255)));
        }
        EXPECT_FALSE(log.Has("bitmap succeeded!"));
    }
}

// Silver mask black on the left half, interval stripe across it: silver stays only
// where its mask is black and the interval mask white.
TEST(SpecialRibbon, SilverGivesWayToTheInterval) {
    DriverRoot root;
    LogCapture log;
    TestJob probe(Job720());
    ASSERT_TRUE(root.WriteMask(probe.info, "sValid.bmp", BoxMask(kW, kH, 0, 0, kW / 2, kH)));
    ASSERT_TRUE(
        root.WriteMask(probe.info, "iValid.bmp", BoxMask(kW, kH, 0, kStripeFrom, kW, kStripeTo)));
    Side side(Make<RbnYMCKSI>, Job720(), HalfBlackHalfColourPage());
    EXPECT_TRUE(side.combined);
    Sent sent = side.SendOne();
    EXPECT_TRUE(sent.ok);
    EXPECT_EQ(PanelNames(sent.commands), Panels("Y M C K S I"));
    EXPECT_TRUE(WholeCardPanel(FindPanel(sent.commands, "Silver"), [](unsigned x, unsigned y) {
        return x < kW / 2 && !InStripe(y) ? 255 : 0;
    }));
    EXPECT_TRUE(WholeCardPanel(FindPanel(sent.commands, "Interval"), InStripeOnly(255)));
    EXPECT_TRUE(ClearedInStripe(FindPanel(sent.commands, "Black"), true));
    EXPECT_TRUE(log.Has("RbnYMCKSI Load sValid bitmap succeeded!"));
    EXPECT_TRUE(log.Has("RbnYMCKSI Load iValid bitmap succeeded!"));
}

}  // namespace
}  // namespace tvcp_test
