// YMCK, YMCKK and YMCK-half producers: panel order, panel data, split halves,
// sharpening and the half-panel bands, read back from the decoded command stream.
#include <gtest/gtest.h>

#include "Ribbon/RbnYMCK.h"
#include "Ribbon/RbnYMCKHalf.h"
#include "Ribbon/RbnYMCKK.h"
#include "RibbonFixture.h"

using namespace tvcp_test;

namespace {

// The tests here send pages through the dye-and-black producers and compare what comes out with
// lines and pixels derived from the page itself. Small builders compose the expected text for a
// model, size and print type, so one table can serve several producers. Where pixel values matter,
// the page is copied before the producer gets it, and the panel bytes are worked out from that
// copy. The half-panel test instead compares the sent bytes with the producer's own plane.
bool IsBlack(const Rgb& c) {
    return c.r == 0 && c.g == 0 && c.b == 0;
}

// The erase field is fixed at 0/0, as these ribbons are expected to send no erase panels.
// PanelLine("Cyan", 656, 254, 508) gives "Cyan 656x254 top508 pt0 lzo0 erase0/0".
std::string PanelLine(const char* name, unsigned w, unsigned h, int top = 0, int pt = 0,
                      bool lzo = false) {
    return std::string(name) + " " + std::to_string(w) + "x" + std::to_string(h) + " top" +
           std::to_string(top) + " pt" + std::to_string(pt) + " lzo" + (lzo ? "1" : "0") +
           " erase0/0";
}

// The left edge is fixed at 0 because the areas expected here span the full width; only top and
// height vary.
std::string AreaLine(const char* kind, unsigned w, unsigned h, int top, int dpi) {
    return std::string(kind) + " 0," + std::to_string(top) + " " + std::to_string(w) + "x" +
           std::to_string(h) + " dpi" + std::to_string(dpi);
}

// What a YMCK side sends when its dye and black planes are (not) blank.
std::vector<std::string> YmckLines(int model, unsigned w, unsigned h, bool dye, bool black,
                                   int pt = 0) {
    std::vector<std::string> lines;
    // Retransfer models send their panels without area lines, so for them the list holds panel
    // lines only.
    const bool area = !IsRetransfer(model);
    const int dpi = IsRetransfer(model) ? 0 : 1;
    // With both flags false the list stays empty: a blank side is expected to send nothing at all.
    if (dye) {
        if (area) lines.push_back(AreaLine("area-ymc", w, h, 0, dpi));
        for (const char* n : {"Yellow", "Magenta", "Cyan"})
            lines.push_back(PanelLine(n, w, h, 0, pt));
    }
    if (black) {
        if (area) lines.push_back(AreaLine("area-k", w, h, 0, dpi));
        lines.push_back(PanelLine("Black", w, h, 0, pt));
    }
    return lines;
}

}  // namespace

TEST(RbnYMCKPages, PanelsAndData) {
    struct Case {
        PageKind kind;
        bool dye, black;
    };
    // The four pages cover each combination of dye and black, so leaving out one group is tested
    // apart from leaving out the other.
    const Case cases[] = {
        {PageKind::White, false, false},
        {PageKind::BlackAreas, false, true},
        {PageKind::Gradient, true, false},
        {PageKind::TextStrokes, true, true},
    };
    for (int model : {510, 720}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(PageName(c.kind)) + " on " + std::to_string(model));
            TestJob job(JobSpec().Model(model));
            DriverRoot root;
            root.Folder(job.info);
            CmdHandler handler((printer_e)model);
            const unsigned w = IsRetransfer(model) ? 1324 : 656;
            const unsigned h = IsRetransfer(model) ? 2112 : 1016;
            xImage* page = MakePage(c.kind, w, h);
            // Must precede Prepare: extracting black takes it out of the page, and the checks need
            // the pixels as drawn.
            const xImage original(*page);
            auto p = Prepare<RbnYMCK>(job.info, page, &handler);
            // A side counts as valid when at least one group has something to print, so only the
            // white page gives false.
            EXPECT_EQ(p->SideVaild(), c.dye || c.black);
            Sent s = Capture([&] { return p->SendOnePage(); });
            ASSERT_TRUE(s.ok);
            EXPECT_EQ(Briefs(s.commands), YmckLines(model, w, h, c.dye, c.black));

            auto black = [&](unsigned x, unsigned y) { return IsBlack(PixelOf(original, x, y)); };
            // A missing panel is not an error at this point, since the line comparison above has
            // already settled which panels belong to the page.
            if (const auto* k = FindPanel(s.commands, "Black")) {
                EXPECT_TRUE(BytesAre(k->data, w, h, w, [&](unsigned x, unsigned y) {
                    return black(x, y) ? 255 : 0;
                }));
            }
            // Dye planes: the complement of the page, 0 where black went to K.
            const struct {
                const char* name;
                int channel;  // 0 blue, 1 green, 2 red
            } dyes[] = {{"Yellow", 0}, {"Magenta", 1}, {"Cyan", 2}};
            for (const auto& d : dyes) {
                const auto* panel = FindPanel(s.commands, d.name);
                if (!panel) continue;
                // A pixel with red 200 gives cyan 255 - 200 = 55. A black pixel would give 255 by
                // the same sum, but must be 0 because K prints it.
                EXPECT_TRUE(BytesAre(panel->data, w, h, w, [&](unsigned x, unsigned y) {
                    return black(x, y) ? 0 : 255 - Byte(original, x, y, d.channel);
                })) << d.name;
            }
        }
    }
}

TEST(RbnYMCKPages, KValidMaskLimitsBlack) {
    // Mask black on the left half only: black on the right stays with the dyes and
    // comes out as full yellow, magenta and cyan.
    TestJob job(JobSpec{});
    DriverRoot root;
    // The mask has to be written before Prepare, which is where the page's black is divided
    // between K and the dyes.
    ASSERT_TRUE(root.WriteMask(job.info, "kValid.bmp",
                               MakeMask(656, 1016, [](unsigned x, unsigned) { return x < 328; })));
    CmdHandler handler(PRINTER_T510C);
    xImage* page = MakePage(PageKind::TextStrokes, 656, 1016);
    const xImage original(*page);
    auto p = Prepare<RbnYMCK>(job.info, page, &handler);
    Sent s = Capture([&] { return p->SendOnePage(); });
    ASSERT_TRUE(s.ok);
    const auto* k = FindPanel(s.commands, "Black");
    const auto* cyan = FindPanel(s.commands, "Cyan");
    ASSERT_TRUE(k && cyan);
    auto black = [&](unsigned x, unsigned y) { return IsBlack(PixelOf(original, x, y)); };
    EXPECT_TRUE(BytesAre(k->data, 656, 1016, 656,
                         [&](unsigned x, unsigned y) { return black(x, y) && x < 328 ? 255 : 0; }));
    EXPECT_TRUE(BytesAre(cyan->data, 656, 1016, 656, [&](unsigned x, unsigned y) {
        // Black at column 327 is 255 in K and 0 in cyan; at column 328 it is 0 in K and 255 in
        // cyan. Each black pixel is thus printed by exactly one of the two groups.
        if (black(x, y)) return x < 328 ? 0 : 255;
        return 255 - PixelOf(original, x, y).r;
    }));
}

TEST(RbnYMCKSides, MonoAndSplitRibbon) {
    using Factory = std::function<std::unique_ptr<RbnType>(const JobInfo&, xImage*, CmdHandler*)>;
    // The producer is handed over as a pointer to the common base, so that three classes fit one
    // table. Release gives up the first owner's hold, leaving the new pointer to delete the object
    // through RbnType.
    const Factory ymck = [](const JobInfo& i, xImage* p, CmdHandler* h) {
        return std::unique_ptr<RbnType>(Prepare<RbnYMCK>(i, p, h).release());
    };
    const Factory ymckk = [](const JobInfo& i, xImage* p, CmdHandler* h) {
        return std::unique_ptr<RbnType>(Prepare<RbnYMCKK>(i, p, h).release());
    };
    const Factory half = [](const JobInfo& i, xImage* p, CmdHandler* h) {
        return std::unique_ptr<RbnType>(Prepare<RbnYMCKHalf>(i, p, h).release());
    };
    const SendOp One = SendOp::OnePage, First = SendOp::FirstPart, Second = SendOp::SecondPart;
    const JobSpec split = JobSpec().Opt("SplitRibbon", "1");
    const JobSpec duplexSplit = JobSpec(split).Opt("DualSidePrinting", "1");
    struct Case {
        const char* name;
        Factory make;
        JobSpec spec;
        SendOp op;
        std::vector<std::string> expected;
    };
    // With a split ribbon the front normally leaves Black to the back, while YMCKK has a second
    // Black and prints one on each side. Split without duplex sends everything in one go, still
    // marked pt1. Split and mono leaves the front nothing to send, which must still count as
    // success.
    const Case cases[] = {
        {"mono job: Black only", ymck, JobSpec().Opt("MonoPrint", "1"), One,
         YmckLines(510, 656, 1016, false, true)},
        {"split, front: dye panels, no Black", ymck, duplexSplit, First,
         YmckLines(510, 656, 1016, true, false, 1)},
        {"split, back: Black only", ymck, JobSpec(duplexSplit).Page(2), Second,
         YmckLines(510, 656, 1016, false, true, 1)},
        {"split, single-sided: everything with print type 1", ymck, split, One,
         YmckLines(510, 656, 1016, true, true, 1)},
        {"split and mono, front: nothing",
         ymck,
         JobSpec(duplexSplit).Opt("MonoPrint", "1"),
         First,
         {}},
        {"split and mono, back: Black", ymck, JobSpec(duplexSplit).Opt("MonoPrint", "1").Page(2),
         Second, YmckLines(510, 656, 1016, false, true, 1)},
        {"YMCKK split, front: dyes and the first Black", ymckk, duplexSplit, First,
         YmckLines(510, 656, 1016, true, true, 1)},
        {"YMCKK split, back: the second Black", ymckk, JobSpec(duplexSplit).Page(2), Second,
         YmckLines(510, 656, 1016, false, true, 1)},
        {"YMCKK without split: one Black", ymckk, JobSpec(), One,
         YmckLines(510, 656, 1016, true, true)},
        // The strokes went to K, so the dyes cover only the pale band (rows 508..761).
        {"YMCK-half: half band of dyes, whole Black",
         half,
         JobSpec().Opt("Rbn", "2"),
         One,
         {AreaLine("area-ymc", 656, 254, 508, 1), PanelLine("Yellow", 656, 254, 508),
          PanelLine("Magenta", 656, 254, 508), PanelLine("Cyan", 656, 254, 508),
          AreaLine("area-k", 656, 1016, 0, 1), PanelLine("Black", 656, 1016)}},
    };
    for (const Case& c : cases) {
        TestJob job(c.spec);
        DriverRoot root;
        root.Folder(job.info);
        CmdHandler handler(PRINTER_T510C);
        xImage* page = MakePage(PageKind::TextStrokes, 656, 1016);
        const xImage original(*page);
        auto p = c.make(job.info, page, &handler);
        // Only the part named by the case is sent, so its list must not contain panels that belong
        // to the other half.
        Sent s = Capture([&] { return Send(*p, c.op); });
        EXPECT_TRUE(s.ok) << c.name;
        EXPECT_EQ(Briefs(s.commands), c.expected) << c.name;
        // The case is picked by its text, so this string must match the table entry exactly; if
        // one is reworded alone, the check below no longer runs.
        if (std::string(c.name) == "split, front: dye panels, no Black") {
            // The front's black is printed with the dyes.
            const auto* y = FindPanel(s.commands, "Yellow");
            ASSERT_NE(y, nullptr);
            // Black is not moved to K on this side: a black pixel must be 255 - 0 = 255 in yellow,
            // where the unsplit test expects 0.
            EXPECT_TRUE(BytesAre(y->data, 656, 1016, 656, [&](unsigned x, unsigned yy) {
                return 255 - PixelOf(original, x, yy).b;
            }));
        }
    }
}

TEST(RbnYMCKPages, Sharpening) {
    // The plane is returned as a copy because the producer, job and folder end with the lambda. No
    // command handler is needed, since nothing is sent.
    auto dyesFor = [](int sharpening) {
        TestJob job(JobSpec().Opt("Sharpening", std::to_string(sharpening)));
        DriverRoot root;
        root.Folder(job.info);
        auto p = Prepare<RbnYMCK>(job.info, MakePage(PageKind::TextStrokes, 656, 1016), nullptr);
        return xImage(p->PlaneM());
    };
    for (int value : {0, 5, 10}) {
        // Black leaves the page before it is sharpened.
        xImage ref(*std::unique_ptr<xImage>(MakePage(PageKind::TextStrokes, 656, 1016)));
        xImage k;
        ref.ExtractBlack(nullptr, &k, 0, 0, 0);
        // The setting is divided by ten: 5 sharpens with 0.5 and 10 with 1.0. At 0 the step is
        // skipped, so the reference is the plain page.
        if (value != 0) ref.UnsharpMask(5.0f, value / 10.0f, 0);
        xImage y, m, c;
        ref.ExtractYMC(&y, &m, &c);
        const xImage got = dyesFor(value);
        EXPECT_TRUE(PlaneIs(got, [&](unsigned x, unsigned yy) { return Byte(m, x, yy); }))
            << "sharpening " << value;
    }
    // The loop compares the producer only with a reference made the same way, and would also pass
    // if sharpening changed no pixel. This check demands a visible difference between 0 and 5.
    const xImage plain = dyesFor(0);
    EXPECT_FALSE(PlaneIs(dyesFor(5), [&](unsigned x, unsigned y) { return Byte(plain, x, y); }))
        << "sharpening 5 must change the dye planes";
}

TEST(RbnYMCKHalfBand, BandOfTheColouredRows) {
    struct Case {
        int model;
        unsigned w, h;
        unsigned firstRow, lastRow;  // coloured rows of the page
        int top, height;             // band expected
        int startRow;                // first plane row sent
    };
    // Rows 100..299 give a band of 200 rows. Rows 0..899 would need 900, but the band stops at
    // half the panel, 1016 / 2 = 508. On model 510 the first plane row is counted from the other
    // end, 1016 - 100 - 200 = 716 and 1016 - 0 - 508 = 508; on 720 it equals the band's top.
    const Case cases[] = {
        {510, 656, 1016, 100, 299, 100, 200, 716},
        {510, 656, 1016, 0, 899, 0, 508, 508},
        {720, 1324, 2112, 100, 299, 100, 200, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + " rows " + std::to_string(c.firstRow) + ".." +
                     std::to_string(c.lastRow));
        TestJob job(JobSpec().Model(c.model).Opt("Rbn", "2"));
        DriverRoot root;
        root.Folder(job.info);
        CmdHandler handler((printer_e)c.model);
        xImage* page = NewPage(c.w, c.h);
        // Both rows are inclusive, hence the + 1: 299 - 100 + 1 = 200 rows.
        FillRect(*page, 0, c.firstRow, c.w, c.lastRow - c.firstRow + 1, {200, 40, 90});
        auto p = Prepare<RbnYMCKHalf>(job.info, page, &handler);
        Sent s = Capture([&] { return p->PrintYMC(); });
        ASSERT_TRUE(s.ok);
        std::vector<std::string> expected;
        if (!IsRetransfer(c.model))
            expected.push_back(AreaLine("area-ymc", c.w, c.height, c.top, 1));
        for (const char* n : {"Yellow", "Magenta", "Cyan"}) {
            expected.push_back(PanelLine(n, c.w, c.height, c.top));
        }
        EXPECT_EQ(Briefs(s.commands), expected);
        const auto* magenta = FindPanel(s.commands, "Magenta");
        ASSERT_NE(magenta, nullptr);
        // The pointer leads into the producer's own plane, so p must stay alive until the bytes
        // are compared. The range runs over as many whole rows as the band is high.
        const unsigned char* from = p->PlaneM().GetScanLine(c.startRow);
        EXPECT_EQ(magenta->data,
                  std::vector<uint8_t>(from, from + (size_t)p->PlaneM().GetPitch() * c.height));
    }
}
