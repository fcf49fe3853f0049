// Pages in the formats CUPS sends besides 24-bit chunky RGB, through the real
// filter with the models' PPDs and driver folders: gray pages of 4 and 8 bits
// (white- and black-based), pages in banded and planar colour order, and the
// colour profiles of the driver folder that a page's colours go through. The
// decoded panels must carry what the page shows: gray tones in the dye panels
// (halftoned in the black panel of a black-only job), pure black in the resin
// black panel.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "CardPipeline.h"
#include "StreamDecoder.h"
#include "support/CupsLines.h"
#include "support/DriverRoot.h"
#include "support/TestSupport.h"

using namespace tvcp_test;

namespace {

// The card page of models 510 and 512 at 300 dpi, portrait.
const unsigned kWidth = 656, kHeight = 1016;

// A rectangle of page pixels.
struct Box {
    unsigned x, y, w, h;
};
const Box kBlackBox = {100, 100, 200, 150};
const Box kGrayBox = {200, 500, 300, 300};
const Box kWhiteBox = {350, 100, 250, 300};  // nothing drawn there
// A gray level that 4 bits hold exactly (8 x 17), well inside the dye range.
const uint8_t kGrayLevel = 136;

std::string Ppd(const std::string& name) {
    return std::string(TVCP_BINARY_DIR) + "/ppd/" + name + ".ppd";
}

// One plane of the first card's front as sent: rows bottom first on these models.
struct Plane {
    int width = 0, height = 0;
    size_t pitch = 0;
    std::vector<uint8_t> data;

    // Mean ink (0 none, 1 full) over a box of the page.
    double Ink(const Box& b) const {
        double sum = 0;
        for (unsigned y = b.y; y < b.y + b.h; ++y)
            for (unsigned x = b.x; x < b.x + b.w; ++x)
                sum += data[(size_t)(height - 1 - (int)y) * pitch + x];
        return sum / 255.0 / (double(b.w) * b.h);
    }
};

// The panels of the first card's front, by name.
std::map<std::string, Plane> FrontPanels(const FilterRun& r) {
    std::map<std::string, Plane> panels;
    tvcp_decode::Decoded d = tvcp_decode::DecodeStream(r.out);
    EXPECT_TRUE(d.ok) << d.error << " at " << d.errorOffset;
    for (const tvcp_decode::Command& c : d.commands) {
        if (c.kind == tvcp_decode::Kind::Eject || c.kind == tvcp_decode::Kind::Reverse) break;
        if (c.kind != tvcp_decode::Kind::Panel || c.eraseMode != 0 || c.height <= 0) continue;
        Plane p;
        p.width = c.width;
        p.height = c.height;
        p.pitch = c.data.size() / size_t(c.height);
        p.data = c.data;
        EXPECT_EQ(p.width, (int)kWidth) << c.name;
        EXPECT_EQ(p.height, (int)kHeight) << c.name;
        panels[c.name] = p;
    }
    return panels;
}

size_t Cards(const FilterRun& r) {
    size_t n = 0;
    for (const tvcp_decode::Command& c : tvcp_decode::DecodeStream(r.out).commands)
        n += c.kind == tvcp_decode::Kind::Eject;
    return n;
}

// White page with a pure black box and a gray box, in 8-bit white-based gray.
RasterPage GrayPage(uint8_t gray) {
    RasterPage p = RasterPage::Gray(kWidth, kHeight, 255);
    for (unsigned y = 0; y < kHeight; ++y)
        for (unsigned x = 0; x < kWidth; ++x) {
            uint8_t& v = p.pixels[(size_t)y * kWidth + x];
            auto in = [&](const Box& b) {
                return x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h;
            };
            if (in(kBlackBox)) v = 0;
            if (in(kGrayBox)) v = gray;
        }
    return p;
}

// The same picture in another format.
RasterPage AsRgb(const RasterPage& gray) {
    RasterPage p = RasterPage::Solid(kWidth, kHeight, 0, 0, 0);
    for (size_t i = 0; i < gray.pixels.size(); ++i)
        for (size_t c = 0; c < 3; ++c) p.pixels[3 * i + c] = gray.pixels[i];
    return p;
}
RasterPage AsBlackBased(RasterPage p) {
    for (uint8_t& v : p.pixels) v = (uint8_t)(255 - v);
    p.header.cupsColorSpace = CUPS_CSPACE_K;
    return p;
}
// 4-bit gray; every level of `gray` must be a multiple of 17.
RasterPage AsFourBits(const RasterPage& gray, cups_cspace_t space) {
    RasterPage p = gray;
    p.header.cupsBitsPerColor = 4;
    p.header.cupsBitsPerPixel = 4;
    p.header.cupsColorSpace = space;
    p.header.cupsBytesPerLine = (kWidth + 1) / 2;
    p.pixels.assign((size_t)p.header.cupsBytesPerLine * kHeight, 0);
    for (unsigned y = 0; y < kHeight; ++y)
        for (unsigned x = 0; x < kWidth; ++x) {
            unsigned v = gray.pixels[(size_t)y * kWidth + x] / 17;
            if (space == CUPS_CSPACE_K) v = 15 - v;
            p.pixels[(size_t)y * p.header.cupsBytesPerLine + x / 2] |=
                (uint8_t)(x % 2 ? v : v << 4);
        }
    return p;
}

FilterRun Print(const std::string& ppd, const std::vector<RasterPage>& pages,
                const std::string& options = "", const std::string& driverRoot = "") {
    FilterArgs a;
    a.ppdPath = Ppd(ppd);
    a.driverRoot = driverRoot.empty() ? BuiltDriverRoot() : driverRoot;
    a.args[4] = options;
    a.stdinData = RasterBytes(pages);
    EXPECT_FALSE(a.stdinData.empty());
    return RunFilter(a);
}

const char* const kModels[] = {"t510c", "t510k"};

}  // namespace

// --- gray pages ----------------------------------------------------------------------

// A gray page with tones prints as the same page in RGB does, byte for byte, on
// both models with a resin black panel: the tones in the dye panels, the pure
// black in the black panel. White- and black-based gray and 4 bits alike.
TEST(GrayPageTest, TonesPrintInTheDyePanels) {
    const RasterPage gray = GrayPage(kGrayLevel);
    const struct {
        const char* name;
        RasterPage page;
    } variants[] = {
        {"8-bit SW",
         [&] {
             RasterPage p = gray;
             p.header.cupsColorSpace = CUPS_CSPACE_SW;
             return p;
         }()},
        {"8-bit K", AsBlackBased(gray)},
        {"4-bit W", AsFourBits(gray, CUPS_CSPACE_W)},
        {"4-bit K", AsFourBits(gray, CUPS_CSPACE_K)},
        {"24-bit RGB", AsRgb(gray)},
    };
    for (const char* model : kModels) {
        SCOPED_TRACE(model);
        const FilterRun r = Print(model, {gray});
        ExpectSucceeded(r);
        std::map<std::string, Plane> panels = FrontPanels(r);
        for (const char* dye : {"Yellow", "Magenta", "Cyan"}) {
            SCOPED_TRACE(dye);
            ASSERT_EQ(panels.count(dye), 1u) << "no dye panel";
            const Plane& p = panels[dye];
            EXPECT_GT(p.Ink(kGrayBox), 0.15);
            EXPECT_LT(p.Ink(kGrayBox), 0.85);
            EXPECT_LT(p.Ink(kWhiteBox), 0.01);
        }
        ASSERT_EQ(panels.count("Black"), 1u);
        EXPECT_GT(panels["Black"].Ink(kBlackBox), 0.99);
        EXPECT_LT(panels["Black"].Ink(kGrayBox), 0.01);
        EXPECT_LT(panels["Black"].Ink(kWhiteBox), 0.01);
        for (const auto& v : variants) {
            SCOPED_TRACE(v.name);
            const FilterRun same = Print(model, {v.page});
            ExpectSucceeded(same);
            EXPECT_TRUE(same.out == r.out) << "the card differs from the 8-bit gray page's";
        }
    }
}

// A page of black and white only keeps the 8-bit path it always had: its black in
// the resin black panel and no dye panels, black-based gray the same.
TEST(GrayPageTest, BlackAndWhitePagesPrintInTheBlackPanelOnly) {
    const RasterPage page = GrayPage(255);
    for (const char* model : kModels) {
        SCOPED_TRACE(model);
        const FilterRun r = Print(model, {page});
        ExpectSucceeded(r);
        std::map<std::string, Plane> panels = FrontPanels(r);
        for (const char* dye : {"Yellow", "Magenta", "Cyan"}) EXPECT_EQ(panels.count(dye), 0u);
        ASSERT_EQ(panels.count("Black"), 1u);
        EXPECT_GT(panels["Black"].Ink(kBlackBox), 0.99);
        EXPECT_LT(panels["Black"].Ink(kWhiteBox), 0.01);
        const FilterRun k = Print(model, {AsBlackBased(page)});
        ExpectSucceeded(k);
        EXPECT_TRUE(k.out == r.out) << "black-based gray prints otherwise";
    }
}

// A black-only job halftones the gray tones into the black panel, with a share of
// dots near the gray level, by each halftone setting that makes a screen; the
// same as for the page in RGB.
TEST(GrayPageTest, BlackOnlyJobsHalftoneTheTones) {
    const RasterPage gray = GrayPage(kGrayLevel);
    const double share = 1.0 - kGrayLevel / 255.0;
    for (const char* options :
         {"MonoPrint=1", "MonoPrint=1 Halftone=1", "print-color-mode=monochrome"}) {
        SCOPED_TRACE(options);
        const FilterRun r = Print("t510c", {gray}, options);
        ExpectSucceeded(r);
        std::map<std::string, Plane> panels = FrontPanels(r);
        for (const char* dye : {"Yellow", "Magenta", "Cyan"}) EXPECT_EQ(panels.count(dye), 0u);
        ASSERT_EQ(panels.count("Black"), 1u);
        const Plane& k = panels["Black"];
        EXPECT_GT(k.Ink(kBlackBox), 0.99);
        EXPECT_NEAR(k.Ink(kGrayBox), share, 0.1);
        EXPECT_LT(k.Ink(kWhiteBox), 0.01);
        const FilterRun rgb = Print("t510c", {AsRgb(gray)}, options);
        EXPECT_TRUE(rgb.out == r.out) << "the RGB page prints otherwise";
    }
}

// --- colour orders -------------------------------------------------------------------

namespace {

// A colourful page: a gradient, a black bar and a gray patch; `shift` makes pages
// of a job differ.
RasterPage ColourPage(unsigned w, unsigned h, unsigned shift) {
    RasterPage p = RasterPage::Solid(w, h, 255, 255, 255);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            p.SetRGB(x, y, (uint8_t)(x * 255 / w), (uint8_t)((y + shift) * 255 / h % 256),
                     (uint8_t)((x + y + 7 * shift) % 256));
    p.FillRect(w / 8, h / 10, w / 3, h / 12, 0, 0, 0);
    p.FillRect(w / 2, h / 2, w / 4, h / 5, 128, 128, 128);
    return p;
}

// The chunky page in banded or planar order, rows of `bytesPerLine` bytes (one
// colour's row in planar order, all three bands in banded order).
RasterPage InOrder(const RasterPage& chunky, cups_order_t order, unsigned bytesPerLine) {
    const unsigned w = chunky.header.cupsWidth, h = chunky.header.cupsHeight;
    const unsigned colours = chunky.header.cupsBitsPerPixel / 8;
    RasterPage p = chunky;
    p.header.cupsColorOrder = order;
    p.header.cupsBitsPerPixel = 8;
    p.header.cupsBytesPerLine = bytesPerLine;
    const size_t rows = order == CUPS_ORDER_PLANAR ? (size_t)h * colours : h;
    p.pixels.assign(rows * bytesPerLine, 0);
    const size_t band = order == CUPS_ORDER_BANDED ? bytesPerLine / colours : 0;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned c = 0; c < colours; ++c) {
            uint8_t* out = order == CUPS_ORDER_PLANAR
                               ? &p.pixels[((size_t)c * h + y) * bytesPerLine]
                               : &p.pixels[(size_t)y * bytesPerLine + c * band];
            for (unsigned x = 0; x < w; ++x)
                out[x] =
                    chunky.pixels[(size_t)y * chunky.header.cupsBytesPerLine + x * colours + c];
        }
    return p;
}

std::vector<RasterPage> InOrder(std::vector<RasterPage> pages, cups_order_t order,
                                cups_cspace_t space) {
    for (RasterPage& p : pages) {
        const unsigned colours = p.header.cupsBitsPerPixel / 8;
        const unsigned w = p.header.cupsWidth;
        unsigned bytesPerLine = order == CUPS_ORDER_BANDED ? w * colours : w;
        p = InOrder(p, order, bytesPerLine);
        p.header.cupsColorSpace = space;
    }
    return pages;
}

}  // namespace

// A two-page job prints the same cards whatever its colour order: banded and
// planar pages in the RGB spaces and in gray give the bytes of the same pages
// sent chunky (one page at the card's size, one of another size centred on it).
TEST(ColourOrderTest, BandedAndPlanarPagesPrintAsChunky) {
    const std::vector<RasterPage> rgb = {ColourPage(kWidth, kHeight, 0), ColourPage(601, 997, 40)};
    std::vector<RasterPage> gray = {GrayPage(kGrayLevel), GrayPage(60)};
    const FilterRun rgbChunky = Print("t510c", rgb);
    ExpectSucceeded(rgbChunky);
    EXPECT_EQ(Cards(rgbChunky), 2u);
    const FilterRun grayChunky = Print("t510c", gray);
    ExpectSucceeded(grayChunky);
    EXPECT_EQ(Cards(grayChunky), 2u);
    const struct {
        const char* name;
        std::vector<RasterPage> pages;
        const FilterRun& chunky;
    } cases[] = {
        {"RGB banded", InOrder(rgb, CUPS_ORDER_BANDED, CUPS_CSPACE_RGB), rgbChunky},
        {"RGB planar", InOrder(rgb, CUPS_ORDER_PLANAR, CUPS_CSPACE_RGB), rgbChunky},
        {"sRGB banded", InOrder(rgb, CUPS_ORDER_BANDED, CUPS_CSPACE_SRGB), rgbChunky},
        {"AdobeRGB planar", InOrder(rgb, CUPS_ORDER_PLANAR, CUPS_CSPACE_ADOBERGB), rgbChunky},
        {"gray banded", InOrder(gray, CUPS_ORDER_BANDED, CUPS_CSPACE_SW), grayChunky},
        {"gray planar", InOrder(gray, CUPS_ORDER_PLANAR, CUPS_CSPACE_W), grayChunky},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FilterRun r = Print("t510c", c.pages);
        ExpectSucceeded(r);
        EXPECT_EQ(Cards(r), 2u);
        EXPECT_TRUE(r.out == c.chunky.out) << "the cards differ from the chunky pages'";
    }
}

// Other pages in banded or planar order are refused before anything is read or
// sent, with the reason.
TEST(ColourOrderTest, OtherBandedAndPlanarPagesAreRefused) {
    const RasterPage rgb = ColourPage(64, 32, 0);
    struct Refused {
        const char* name;
        RasterPage page;
        const char* reason;  // after "Page 1 cannot be printed: "
    };
    std::vector<Refused> cases;
    RasterPage p = InOrder(rgb, CUPS_ORDER_BANDED, 64 * 4);
    p.header.cupsColorSpace = CUPS_CSPACE_CMYK;
    p.header.cupsNumColors = 4;
    cases.push_back({"banded CMYK", p,
                     "banded pages are supported only with 8 bits per colour in RGB or gray (this "
                     "one has 8-bit colours in colour space 6)"});
    p = InOrder(rgb, CUPS_ORDER_PLANAR, 128);
    p.header.cupsBitsPerColor = 16;
    p.header.cupsBitsPerPixel = 16;
    cases.push_back({"planar 16-bit RGB", p,
                     "planar pages are supported only with 8 bits per colour in RGB or gray (this "
                     "one has 16-bit colours in colour space 1)"});
    p = InOrder(rgb, CUPS_ORDER_BANDED, 64 * 3);
    p.header.cupsBitsPerPixel = 24;
    cases.push_back({"banded with 24 bits per pixel", p,
                     "banded pages are supported only with 8 bits per colour in RGB or gray (this "
                     "one has 8-bit colours in colour space 1)"});
    p = RasterPage::Gray(64, 32, 0);
    p.header.cupsColorOrder = CUPS_ORDER_PLANAR;
    p.header.cupsBitsPerColor = 1;
    p.header.cupsBitsPerPixel = 1;
    p.header.cupsBytesPerLine = 8;
    p.pixels.assign(8 * 32, 0x5a);
    cases.push_back({"planar 1-bit gray", p,
                     "planar pages are supported only with 8 bits per colour in RGB or gray (this "
                     "one has 1-bit colours in colour space 0)"});
    p = InOrder(rgb, CUPS_ORDER_BANDED, 64 * 3 + 2);
    cases.push_back({"banded rows not in three bands", p,
                     "its rows (194 bytes) do not divide into 3 colour bands"});
    p = rgb;
    p.header.cupsColorOrder = (cups_order_t)3;
    cases.push_back({"unknown order", p, "its colour order 3 is not supported"});
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        FilterArgs a;
        a.ppdPath = Ppd("t510c");
        a.driverRoot = BuiltDriverRoot();
        a.stdinData = RawRasterBytes({c.page, ColourPage(64, 32, 1)});
        const FilterRun r = RunFilter(a);
        ExpectFailed(r, std::string("Page 1 cannot be printed: ") + c.reason);
        EXPECT_TRUE(r.out.empty()) << r.out.size() << " bytes sent";
        EXPECT_TRUE(LogLinesWith(r.log, "Start Page 2").empty()) << "the job went on";
    }
}

// The raster bytes the pipeline takes for a page: the whole page in its order.
TEST(ColourOrderTest, PageBytesCoverThePageInItsOrder) {
    const struct {
        cups_order_t order;
        cups_cspace_t space;
        unsigned bpp, bytesPerLine;
        uint64_t bytes;
    } rows[] = {
        {CUPS_ORDER_CHUNKED, CUPS_CSPACE_RGB, 24, 1968, 1968ull * 1016},
        {CUPS_ORDER_BANDED, CUPS_CSPACE_RGB, 8, 1968, 1968ull * 1016},
        {CUPS_ORDER_PLANAR, CUPS_CSPACE_SRGB, 8, 656, 656ull * 1016 * 3},
        {CUPS_ORDER_PLANAR, CUPS_CSPACE_W, 8, 656, 656ull * 1016},
        {CUPS_ORDER_BANDED, CUPS_CSPACE_K, 8, 656, 656ull * 1016},
    };
    for (const auto& r : rows) {
        cups_page_header2_t h = RasterPage::Solid(kWidth, kHeight, 0, 0, 0).header;
        h.cupsColorOrder = r.order;
        h.cupsColorSpace = r.space;
        h.cupsBitsPerPixel = r.bpp;
        h.cupsBytesPerLine = r.bytesPerLine;
        uint64_t bytes = 0;
        std::string reason;
        EXPECT_TRUE(CardPipeline::CheckPageHeader(h, &bytes, &reason)) << reason;
        EXPECT_EQ(bytes, r.bytes) << "order " << r.order << ", space " << r.space;
    }
    // A planar page's three planes count against the page limit.
    cups_page_header2_t h = RasterPage::Solid(1, 1, 0, 0, 0).header;
    h.cupsWidth = 4096;
    h.cupsHeight = 4096;
    h.cupsColorOrder = CUPS_ORDER_PLANAR;
    h.cupsBitsPerPixel = 8;
    h.cupsBytesPerLine = 4096;
    std::string reason;
    EXPECT_TRUE(CardPipeline::CheckPageHeader(h, nullptr, &reason)) << reason;
    h.cupsBytesPerLine = 4096 + 1366;  // three planes of rows over 64 MiB
    EXPECT_FALSE(CardPipeline::CheckPageHeader(h, nullptr, &reason));
    EXPECT_EQ(reason, "the page is too large (4096 x 4096 pixels)");
}

// --- colour profiles -----------------------------------------------------------------
// In a driver root whose T510C folder is a copy of the built one.

// A profile that Little CMS opens but makes no transform of (one cut short) fails
// the job naming it, before anything of the card is sent.
TEST(ColourProfileTest, ProfileWithoutATransformFailsTheJob) {
    for (const char* name : {"cms.icc", "sRGB.icc"}) {
        SCOPED_TRACE(name);
        DriverRoot folder;
        ASSERT_TRUE(folder.CopyBuilt(510));
        const std::string path = folder.Folder(510) + name;
        ASSERT_EQ(truncate(path.c_str(), 300), 0);
        const FilterRun r =
            Print("t510c", {ColourPage(kWidth, kHeight, 0), ColourPage(kWidth, kHeight, 1)}, "",
                  folder.root());
        ExpectFailed(r, "The colour profile " + path +
                            " cannot be used: Little CMS cannot make a colour transform from it");
        EXPECT_TRUE(r.out.empty()) << r.out.size() << " bytes sent";
        EXPECT_TRUE(LogLinesWith(r.log, "Start Page 2").empty()) << "the job went on";
    }
}

// A missing profile leaves the colour step out: the cards print as without colour
// management, and the job is told once.
TEST(ColourProfileTest, MissingProfilePrintsWithAWarning) {
    DriverRoot folder;
    ASSERT_TRUE(folder.CopyBuilt(510));
    const std::string path = folder.Folder(510) + "cms.icc";
    ASSERT_EQ(unlink(path.c_str()), 0);
    const std::vector<RasterPage> pages = {ColourPage(kWidth, kHeight, 0),
                                           ColourPage(kWidth, kHeight, 1)};
    const FilterRun r = Print("t510c", pages, "", folder.root());
    ExpectSucceeded(r);
    EXPECT_EQ(Cards(r), 2u);
    EXPECT_EQ(CupsTexts(r.err, "WARNING"),
              std::vector<std::string>{"The colour profile " + path +
                                       " is missing: the cards are printed without colour "
                                       "management"});
    const FilterRun plain = Print("t510c", pages, "CMS=0", folder.root());
    ExpectSucceeded(plain);
    EXPECT_TRUE(r.out == plain.out) << "the cards differ from those without colour management";
    EXPECT_TRUE(CupsTexts(plain.err, "WARNING").empty());
}
