// YMCKO and YMCKO-half producers: the overlay panel and its mask, the erase and
// erase-write panels, the per-model overlay rule, split halves and the half band.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "Ribbon/RbnYMCKO.h"
#include "Ribbon/RbnYMCKOHalf.h"
#include "RibbonFixture.h"

using namespace tvcp_test;

namespace {

// These tests run an overlay-ribbon producer on a drawn page and read back the commands it sends.
// A test sets up the job and its folder, writes the mask files, prepares the producer and captures
// one send. The decoded commands are then compared twice: as short text lines, which fix their
// order and geometry, and as panel bytes. Masks must be in the folder before the producer makes
// its overlay, because that step reads them. Some tests skip sending and look at the overlay plane
// directly.
const char* const kYellow = "Yellow 656x1016 top0 pt0 lzo0 erase0/0";
const char* const kMagenta = "Magenta 656x1016 top0 pt0 lzo0 erase0/0";
const char* const kCyan = "Cyan 656x1016 top0 pt0 lzo0 erase0/0";
// The numbers are the left and top corner, then width x height. An area line comes before the
// group of panels it covers.
const char* const kAreaYMC = "area-ymc 0,0 656x1016 dpi1";
const char* const kAreaK = "area-k 0,0 656x1016 dpi1";
const char* const kAreaO = "area-o 0,0 656x1016 dpi1";
const char* const kOverlay = "OverCort 656x1016 top0 pt0 lzo0 erase0/0";

// Mode and value end up in the last field: BlackLine(2, 40) gives "Black 656x1016 top0 pt0 lzo0
// erase2/40". A plain K panel is erase0/0.
std::string BlackLine(int mode, int value, int pt = 0) {
    return "Black 656x1016 top0 pt" + std::to_string(pt) + " lzo0 erase" + std::to_string(mode) +
           "/" + std::to_string(value);
}

// Turns a braced list into a vector inside a macro argument. The preprocessor splits arguments at
// commas within bare braces, but not at commas within the parentheses of this call.
std::vector<std::string> Lines(std::initializer_list<std::string> l) {
    return l;
}

// A page with colour and black: black strokes at the top and at the bottom half.
xImage* ErasePage() {
    xImage* page = MakePage(PageKind::TextStrokes, 656, 1016);
    // The bar covers columns 100..399 and rows 800..819. It lies wholly below row 508, where the
    // erase test ends its overlay area, so there is always some black for the erase-write panel.
    FillRect(*page, 100, 800, 300, 20, {0, 0, 0});
    return page;
}

}  // namespace

// Model 510 sends an area line before each group, while 720 and 721 send their dyes and Black
// without one. 720 stops after Black. 721 adds an overlay, which stays 656x1016 although its other
// panels are 1324x2112.
TEST(RbnYMCKOOverlay, PanelsByModel) {
    struct Case {
        int model;
        std::vector<std::string> expected;
    };
    const auto big = [](const char* name) {
        return std::string(name) + " 1324x2112 top0 pt0 lzo0 erase0/0";
    };
    const Case cases[] = {
        {510,
         Lines({kAreaYMC, kYellow, kMagenta, kCyan, kAreaK, BlackLine(0, 0), kAreaO, kOverlay})},
        {720, Lines({big("Yellow"), big("Magenta"), big("Cyan"), big("Black")})},
        {721, Lines({big("Yellow"), big("Magenta"), big("Cyan"), big("Black"), kAreaO, kOverlay})},
    };
    for (const Case& c : cases) {
        TestJob job(JobSpec().Model(c.model));
        DriverRoot root;
        root.Folder(job.info);
        CmdHandler handler((printer_e)c.model);
        // The page must have the model's own panel size, since the expected lines carry these
        // numbers.
        const unsigned w = IsRetransfer(c.model) ? 1324 : 656;
        const unsigned h = IsRetransfer(c.model) ? 2112 : 1016;
        auto p = Prepare<RbnYMCKO>(job.info, MakePage(PageKind::TextStrokes, w, h), &handler);
        Sent s = Capture([&] { return p->SendOnePage(); });
        ASSERT_TRUE(s.ok) << c.model;
        EXPECT_EQ(Briefs(s.commands), c.expected) << c.model;
        // Model 720 sends no overlay, so the lookup gives null there and the byte check is
        // skipped. For the other two models the expected lines already demand the panel.
        if (const auto* o = FindPanel(s.commands, "OverCort")) {
            // No oValid mask in the folder: overlay over the whole card.
            EXPECT_TRUE(BytesAre(o->data, 656, 1016, 656, [](unsigned, unsigned) { return 200; }))
                << c.model;
        }
    }
}

TEST(RbnYMCKOOverlay, MaskShapesTheOverlay) {
    // The box spans columns 200..455 and rows 300..715, leaving 200 columns and 300 rows free on
    // either side. Turning the rows over maps row 300 to 715, so the same test function holds
    // before and after a flip.
    auto centre = [](unsigned x, unsigned y) { return x >= 200 && x < 456 && y >= 300 && y < 716; };
    struct Case {
        const char* name;
        int model;
        bool writeMask;
        // True in the case without a mask file as well: a missing mask is logged but is no
        // failure, and the overlay then covers the whole card.
        bool combined;  // CombiMask result
        bool shaped;    // overlay 200 only inside the mask's black area
        bool failedLine;
    };
    const Case cases[] = {
        {"656x1016 page", 510, true, true, true, false},
        {"no oValid.bmp", 510, false, true, false, true},
        // The 1324 x 2112 page of model 721 does not decide the mask's size: it is
        // fitted to the overlay (and flipped, which leaves this centred box in place).
        {"1324x2112 page of model 721", 721, true, true, true, false},
    };
    for (const Case& c : cases) {
        TestJob job(JobSpec().Model(c.model));
        DriverRoot root;
        root.Folder(job.info);
        if (c.writeMask) {
            ASSERT_TRUE(root.WriteMask(job.info, "oValid.bmp", MakeMask(656, 1016, centre)));
        }
        // Capturing starts before CombiMask runs, because the line about the failed load is
        // checked after that call.
        LogCapture log;
        const unsigned w = IsRetransfer(c.model) ? 1324 : 656;
        const unsigned h = IsRetransfer(c.model) ? 2112 : 1016;
        RbnYMCKO p(job.info, NewPage(w, h));
        EXPECT_EQ(p.CombiMask(nullptr), c.combined) << c.name;
        EXPECT_TRUE(PlaneIs(p.PlaneO(), [&](unsigned x, unsigned y) {
            // The || binds tighter than the ?:, so an unshaped case expects 200 at every pixel and
            // a shaped one expects 200 inside the box and 0 outside.
            return !c.shaped || centre(x, y) ? 200 : 0;
        })) << c.name;
        EXPECT_EQ(log.Has("RbnYMCKO Load oValid bitmap failed"), c.failedLine) << c.name;
    }
}

// The overlay of a side is made once and kept for the job's next cards: the second
// card and the front held while the back is made keep their overlay, the back
// gets its own from oValidR.bmp, and a mask file replaced between the cards is read
// again.
TEST(RbnYMCKOOverlay, KeptOverlayFollowsSideAndFile) {
    // The three masks differ in shape, so a plane shows which file it was made from: top for the
    // first front file, right for the back, left for the replacement.
    const auto top = [](unsigned, unsigned y) { return y < 100; };
    const auto left = [](unsigned x, unsigned) { return x < 50; };
    const auto right = [](unsigned x, unsigned) { return x >= 600; };
    const auto overlay = [](const std::function<bool(unsigned, unsigned)>& black) {
        // The predicate is captured by value. The parameter is a reference to a temporary
        // std::function made from the lambda passed in, and that temporary is gone before the
        // returned function is called.
        return [black](unsigned x, unsigned y) { return black(x, y) ? 200 : 0; };
    };
    const JobSpec front = JobSpec().Opt("DualSidePrinting", "1").Page(1);
    const JobSpec back = JobSpec(front).Page(2);
    // Both jobs use the same folder. The files written through the front job's info below also
    // serve the back, which reads the name ending in R.
    TestJob frontJob(front), backJob(back);
    DriverRoot root;
    ASSERT_TRUE(root.WriteMask(frontJob.info, "oValid.bmp", MakeMask(656, 1016, top)));
    ASSERT_TRUE(root.WriteMask(frontJob.info, "oValidR.bmp", MakeMask(656, 1016, right)));
    // Round 0 makes both overlays and round 1 must get the same result from the kept ones. The
    // front's plane is checked only after the back's is made, so a back overlay written over the
    // front's would show up here.
    for (int card = 0; card < 2; ++card) {
        RbnYMCKO f(frontJob.info, NewPage(656, 1016));
        ASSERT_TRUE(f.CombiMask(nullptr));
        RbnYMCKO b(backJob.info, NewPage(656, 1016));
        ASSERT_TRUE(b.CombiMask(nullptr));
        EXPECT_TRUE(PlaneIs(f.PlaneO(), overlay(top))) << "card " << card;
        EXPECT_TRUE(PlaneIs(b.PlaneO(), overlay(right))) << "card " << card;
    }
    // This producer gets its overlay before the file is replaced and is checked after the next one
    // has read the new file.
    RbnYMCKO held(frontJob.info, NewPage(656, 1016));
    ASSERT_TRUE(held.CombiMask(nullptr));
    // Replaced as installers do: a new file renamed over the old name.
    const std::string folder = root.Folder(frontJob.info);
    ASSERT_TRUE(root.WriteMask(frontJob.info, "oValid.new.bmp", MakeMask(656, 1016, left)));
    // The rename puts a different file under the old name rather than rewriting the old one in
    // place. The new mask has the same dimensions, so those alone cannot reveal the change.
    ASSERT_EQ(rename((folder + "oValid.new.bmp").c_str(), (folder + "oValid.bmp").c_str()), 0);
    RbnYMCKO next(frontJob.info, NewPage(656, 1016));
    ASSERT_TRUE(next.CombiMask(nullptr));
    EXPECT_TRUE(PlaneIs(next.PlaneO(), overlay(left)));
    // Reading the new mask must not alter the plane of a producer that is still alive.
    EXPECT_TRUE(PlaneIs(held.PlaneO(), overlay(top)));
}

TEST(RbnYMCKOOverlay, OverlayNeverMadeFailsTheSide) {
    // Without CombiMask the overlay plane holds no pixels; the channel refuses the panel.
    TestJob job(JobSpec{});
    DriverRoot root;
    root.Folder(job.info);
    CmdHandler handler(PRINTER_T510C);
    // Built by hand instead of through Prepare, so that the CombiMask step can be left out while
    // the page is still created.
    RbnYMCKO p(job.info, MakePage(PageKind::Gradient, 656, 1016));
    p.SetCmdHandler(&handler);
    p.CreatePage();
    Sent s = Capture([&] { return p.SendOnePage(); });
    EXPECT_FALSE(s.ok);
    // The dyes and the overlay's area line have gone out by the time the panel is refused. The
    // gradient page has no black, so no area-k or Black line is expected.
    EXPECT_EQ(Briefs(s.commands), Lines({kAreaYMC, kYellow, kMagenta, kCyan, kAreaO}));
}

TEST(RbnYMCKOErase, ErasePanelsBySideAndType) {
    // Overlay laid on the top half (mask black there); erase mask black on the left half.
    auto overlayArea = [](unsigned, unsigned y) { return y < 508; };
    auto eraseArea = [](unsigned x, unsigned) { return x < 328; };
    struct Case {
        const char* name;
        JobSpec spec;
        bool masks;
        std::vector<std::string> expected;
    };
    // The four values all differ, so a panel that takes the wrong side's or the wrong mode's value
    // shows it in its erase field.
    const JobSpec erase = JobSpec()
                              .Opt("EraseValueF", "30")
                              .Opt("EraseWriteValueF", "40")
                              .Opt("EraseValueB", "240")
                              .Opt("EraseWriteValueB", "50");
    const JobSpec back = JobSpec(erase).Opt("DualSidePrinting", "1").Page(2);
    // Front sides add the erase panels between K and the overlay, each with its own area-k line.
    // Back sides send the erase panels alone, without dyes, plain K or overlay.
    const Case cases[] = {
        {"type 0: no erase panels", JobSpec(erase).Opt("PrintType", "0"), true,
         Lines({kAreaYMC, kYellow, kMagenta, kCyan, kAreaK, BlackLine(0, 0), kAreaO, kOverlay})},
        {"type 1 front: erase-write panel", JobSpec(erase).Opt("PrintType", "1"), true,
         Lines({kAreaYMC, kYellow, kMagenta, kCyan, kAreaK, BlackLine(0, 0), kAreaK,
                BlackLine(2, 40), kAreaO, kOverlay})},
        {"type 2 front: erase and erase-write panels", JobSpec(erase).Opt("PrintType", "2"), true,
         Lines({kAreaYMC, kYellow, kMagenta, kCyan, kAreaK, BlackLine(0, 0), kAreaK,
                BlackLine(1, 30), kAreaK, BlackLine(2, 40), kAreaO, kOverlay})},
        {"type 2 back: only the erase panels", JobSpec(back).Opt("PrintType", "2"), true,
         Lines({kAreaK, BlackLine(1, 240), kAreaK, BlackLine(2, 50)})},
        {"type 1 back: only the erase-write panel", JobSpec(back).Opt("PrintType", "1"), true,
         Lines({kAreaK, BlackLine(2, 50)})},
        {"type 2 without masks: no erase planes", JobSpec(erase).Opt("PrintType", "2"), false,
         Lines({kAreaYMC, kYellow, kMagenta, kCyan, kAreaK, BlackLine(0, 0), kAreaO, kOverlay})},
    };
    for (const Case& c : cases) {
        TestJob job(c.spec);
        DriverRoot root;
        root.Folder(job.info);
        const bool backSide = job.info.Side() == 1;
        if (c.masks) {
            ASSERT_TRUE(root.WriteMask(job.info, backSide ? "oValidR.bmp" : "oValid.bmp",
                                       MakeMask(656, 1016, overlayArea)));
            ASSERT_TRUE(root.WriteMask(job.info, backSide ? "eValidR.bmp" : "eValid.bmp",
                                       MakeMask(656, 1016, eraseArea)));
        }
        LogCapture log;
        CmdHandler handler(PRINTER_T510C);
        xImage* page = ErasePage();
        // The copy is taken before the page goes to the producer, because the expected panels are
        // worked out from the untouched pixels.
        const xImage original(*page);
        auto p = Prepare<RbnYMCKO>(job.info, page, &handler);
        Sent s = Capture([&] { return p->SendOnePage(); });
        ASSERT_TRUE(s.ok) << c.name;
        EXPECT_EQ(Briefs(s.commands), c.expected) << c.name;

        auto black = [&](unsigned x, unsigned y) {
            const Rgb px = PixelOf(original, x, y);
            return px.r == 0 && px.g == 0 && px.b == 0;
        };
        const int type = job.info.EraseWritePrintType();
        // Black is divided between K and the erase-write panel only when the masks exist and the
        // type is above 0. The bar pixel (150, 810) is then 0 in K and 255 in the erase-write
        // panel; with type 0 it stays 255 in K.
        const bool split = c.masks && type > 0;
        for (const auto& cmd : s.commands) {
            if (cmd.name != "Black") continue;
            std::function<int(unsigned, unsigned)> want;
            if (cmd.eraseMode == 0) {  // K keeps the black inside the overlay area
                want = [&](unsigned x, unsigned y) {
                    return black(x, y) && (!split || overlayArea(x, y)) ? 255 : 0;
                };
            } else if (cmd.eraseMode == 1) {  // 255 where the erase mask is black
                want = [&](unsigned x, unsigned y) { return eraseArea(x, y) ? 255 : 0; };
            } else {  // the black outside the overlay area
                want = [&](unsigned x, unsigned y) {
                    return black(x, y) && !overlayArea(x, y) ? 255 : 0;
                };
            }
            EXPECT_TRUE(BytesAre(cmd.data, 656, 1016, 656, want))
                << c.name << ", erase mode " << cmd.eraseMode;
        }
        // The send still succeeds without masks. The log has to name both missing masks and both
        // empty planes, which explains why type 2 sent no erase panel.
        if (!c.masks) {
            EXPECT_TRUE(log.Has("No valid o mask bmp")) << c.name;
            EXPECT_TRUE(log.Has("No valid erase mask bmp")) << c.name;
            EXPECT_TRUE(log.Has("m_xImageEraseK is empty or is white")) << c.name;
            EXPECT_TRUE(log.Has("m_xImageEraseWriteK is empty or is white")) << c.name;
        }
    }
}

TEST(RbnYMCKOSides, MonoAndSplitRibbon) {
    const SendOp One = SendOp::OnePage, First = SendOp::FirstPart, Second = SendOp::SecondPart;
    const JobSpec duplexSplit = JobSpec().Opt("SplitRibbon", "1").Opt("DualSidePrinting", "1");
    struct Case {
        const char* name;
        JobSpec spec;
        SendOp op;
        std::vector<std::string> expected;
    };
    // Swaps five characters for five, so the rest of the line keeps its place. The line must
    // contain " pt0 ": otherwise find returns npos and replace throws.
    const auto pt1 = [](const char* line) {
        std::string s = line;
        return s.replace(s.find(" pt0 "), 5, " pt1 ");
    };
    // The mono job asks for print type 2, but its folder gets no masks, so no erase panels are
    // expected. In the split cases the front carries no Black and the back no overlay, and their
    // panels are marked pt1.
    const Case cases[] = {
        {"mono job: Black then OverCort", JobSpec().Opt("MonoPrint", "1").Opt("PrintType", "2"),
         One, Lines({kAreaK, BlackLine(0, 0), kAreaO, kOverlay})},
        {"split, front: dyes and overlay", duplexSplit, First,
         Lines({kAreaYMC, pt1(kYellow), pt1(kMagenta), pt1(kCyan), kAreaO, pt1(kOverlay)})},
        {"split, back: one Black", JobSpec(duplexSplit).Page(2), Second,
         Lines({kAreaK, BlackLine(0, 0, 1)})},
    };
    for (const Case& c : cases) {
        TestJob job(c.spec);
        DriverRoot root;
        root.Folder(job.info);
        CmdHandler handler(PRINTER_T510C);
        auto p = Prepare<RbnYMCKO>(job.info, ErasePage(), &handler);
        Sent s = Capture([&] { return Send(*p, c.op); });
        EXPECT_TRUE(s.ok) << c.name;
        EXPECT_EQ(Briefs(s.commands), c.expected) << c.name;
    }
}

TEST(RbnYMCKOHalfBand, TopCountedFromTheOtherEnd) {
    // Colour in rows 100..299 of a 1016-row page on model 510 (row 0 = the card's
    // bottom): band {0, 716, 656, 200}, sent from plane row 100.
    TestJob job(JobSpec().Opt("Rbn", "13"));
    DriverRoot root;
    root.Folder(job.info);
    CmdHandler handler(PRINTER_T510C);
    xImage* page = NewPage(656, 1016);
    // The last coloured row is 100 + 200 - 1 = 299, so the band's top counted from the other end
    // is 1016 - 1 - 299 = 716.
    FillRect(*page, 0, 100, 656, 200, {10, 120, 250});
    auto p = Prepare<RbnYMCKOHalf>(job.info, page, &handler);
    Sent s = Capture([&] { return p->PrintYMC(); });
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(Briefs(s.commands),
              Lines({"area-ymc 0,716 656x200 dpi1", "Yellow 656x200 top716 pt0 lzo0 erase0/0",
                     "Magenta 656x200 top716 pt0 lzo0 erase0/0",
                     "Cyan 656x200 top716 pt0 lzo0 erase0/0"}));
    const auto* cyan = FindPanel(s.commands, "Cyan");
    ASSERT_NE(cyan, nullptr);
    // Cyan is the complement of red, 255 - 10 = 245, in every byte. Data taken from plane row 716
    // on would miss the coloured rows and fail.
    EXPECT_TRUE(BytesAre(cyan->data, 656, 200, 656, [](unsigned, unsigned) { return 255 - 10; }));
}
