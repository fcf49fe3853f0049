// Page renderers: channel order, tone passes, upright turn, centring on the
// standard card, the 180-degree turn and the 510 family's flip.
#include <gtest/gtest.h>

#include <memory>

#include "../Ribbon/RibbonFixture.h"
#include "Render/Render.h"
#include "Render/Render510.h"
#include "Render/Render510RW.h"
#include "Render/Render720.h"
#include "Render/Render8100.h"

using namespace tvcp_test;

namespace {

// A raster page as the page loop hands it over: red, green, blue bytes; pixel
// (x, y) gets a colour that identifies it.
Rgb Marker(unsigned x, unsigned y) {
    // Red and green hold the low bytes of x and y, and blue holds x / 256 in its upper half and y
    // / 256 in its lower half. Pixel (300, 1000) gives 44, 232 and 16 + 3 = 19. Colours stay
    // unique while both coordinates are below 4096.
    return {(uint8_t)(x % 256), (uint8_t)(y % 256), (uint8_t)((x / 256) * 16 + y / 256)};
}

// Builds a 24-bit page with a marker in every pixel. Rows are packed without padding, so a line is
// exactly 3 * w bytes.
std::unique_ptr<xImage> RasterImage(unsigned w, unsigned h) {
    const unsigned bpl = w * 3;
    std::vector<unsigned char> data((size_t)bpl * h);
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
            Rgb c = Marker(x, y);
            unsigned char* p = &data[(size_t)y * bpl + 3 * x];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    }
    return std::unique_ptr<xImage>(new xImage(data.data(), bpl, w, h, 24));
}

// Picks the renderer for a model. The 510 and 512 of these tests both reach the default branch.
std::unique_ptr<Render> MakeRender(int model, const JobInfo& info) {
    switch (model) {
        case 511:
            return std::unique_ptr<Render>(new Render510RW(info));
        case 720:
        case 721:
            return std::unique_ptr<Render>(new Render720(info));
        case 8100:
            return std::unique_ptr<Render>(new Render8100(info));
        default:
            return std::unique_ptr<Render>(new Render510(info));
    }
}

// Rendered pixel (x, y) must hold the raster pixel source(x, y) (or white when
// source gives x < 0); at most 10 mismatches are reported.
::testing::AssertionResult PageIs(
    const xImage& page, unsigned w, unsigned h,
    const std::function<std::pair<int, int>(unsigned, unsigned)>& source) {
    // The size is checked first because the loop below reads w x h pixels and would leave a
    // smaller page.
    if (page.GetWidth() != w || page.GetHeight() != h || page.GetBpp() != 24) {
        return ::testing::AssertionFailure()
               << "page is " << page.GetWidth() << "x" << page.GetHeight() << " at "
               << page.GetBpp() << " bits, expected " << w << "x" << h;
    }
    std::ostringstream out;
    size_t bad = 0;
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
            auto s = source(x, y);
            // A negative source column stands for the white border, which has no raster pixel
            // behind it.
            Rgb want = s.first < 0 ? Rgb{255, 255, 255} : Marker(s.first, s.second);
            Rgb got = PixelOf(page, x, y);
            // The counter is raised inside the condition, after the colour test, so every mismatch
            // is counted while only the first ten are written out.
            if ((got.r != want.r || got.g != want.g || got.b != want.b) && ++bad <= 10) {
                out << "\n  (" << x << ", " << y << ") holds " << (int)got.r << "," << (int)got.g
                    << "," << (int)got.b << ", expected source (" << s.first << ", " << s.second
                    << ")";
            }
        }
    }
    if (bad == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bad << " pixels differ:" << out.str();
}

}  // namespace

// Renders a marked page per case and checks where each result pixel came from, as well as which
// log lines did and did not appear.
TEST(RenderGeometry, OrientationSizeAndTurn) {
    using Src = std::function<std::pair<int, int>(unsigned, unsigned)>;
    // The source function maps a result pixel back to its raster pixel. Strings in lines must be
    // logged, and those in absent must not be.
    struct Case {
        const char* name;
        int model;
        JobSpec spec;
        unsigned w, h;  // raster size
        Src source;     // on a 656 x 1016 result
        std::vector<std::string> lines;
        std::vector<std::string> absent;
    };
    // Centring halves the size difference. A 660 x 1020 page is 4 too large each way and loses 2
    // on each edge, so the result starts at raster pixel (2, 2). A 655-wide page is 1 short, which
    // halves to 0, so it starts at column 0 and the white column falls on the right.
    const Case cases[] = {
        {"standard portrait page: unchanged",
         8100,
         JobSpec(),
         656,
         1016,
         [](unsigned x, unsigned y) { return std::make_pair((int)x, (int)y); },
         {},
         {"need to rotate", "Not standard image", "Rotate 180 degree"}},
        {"landscape page turned clockwise",
         8100,
         JobSpec(),
         1016,
         656,
         // Raster column x becomes row x, raster row r (r >= 1) column 656 - r;
         // column 0 repeats raster pixel (0, 0).
         [](unsigned x, unsigned y) {
             // Result column 1 shows raster row 655, the last one, and column 655 shows row 1.
             // Raster row 0 would need column 656, which does not exist, so only its first pixel
             // is seen, down the whole of column 0.
             return x == 0 ? std::make_pair(0, 0) : std::make_pair((int)y, 656 - (int)x);
         },
         {"Image width(1016) > height(656), need to rotate"},
         {"Not standard image"}},
        {"one column narrower: white column on the right",
         8100,
         JobSpec(),
         655,
         1016,
         [](unsigned x, unsigned y) { return std::make_pair(x < 655 ? (int)x : -1, (int)y); },
         {"Not standard image width:655, height:1016."},
         {}},
        {"larger page cropped equally",
         8100,
         JobSpec(),
         660,
         1020,
         [](unsigned x, unsigned y) { return std::make_pair((int)x + 2, (int)y + 2); },
         {"Not standard image width:660, height:1020."},
         {}},
        {"180-degree turn of the front",
         8100,
         JobSpec().Opt("Rotation", "1"),
         656,
         1016,
         [](unsigned x, unsigned y) { return std::make_pair(655 - (int)x, 1015 - (int)y); },
         {"Side: 0, page: 1, Rotate 180 degree"},
         {}},
        {"Rotation 2 leaves a simplex front alone",
         8100,
         JobSpec().Opt("Rotation", "2"),
         656,
         1016,
         [](unsigned x, unsigned y) { return std::make_pair((int)x, (int)y); },
         {},
         {"Rotate 180 degree"}},
        {"510 flips: row 0 is the card's bottom",
         510,
         JobSpec(),
         656,
         1016,
         [](unsigned x, unsigned y) { return std::make_pair((int)x, 1015 - (int)y); },
         {"Render510 render page", "Printer is T510C, need to filp vertical"},
         {}},
        {"510 turn plus flip mirror the page",
         512,
         JobSpec().Opt("Rotation", "3"),
         656,
         1016,
         [](unsigned x, unsigned y) { return std::make_pair(655 - (int)x, (int)y); },
         {"Rotate 180 degree", "Printer is T510C, need to filp vertical"},
         {}},
        {"511 leaves row 0 at the top",
         511,
         JobSpec(),
         648,
         1016,
         [](unsigned x, unsigned y) { return std::make_pair((int)x, (int)y); },
         {"Render510RW render page", "std Width:648, std Height:1016."},
         {"filp vertical"}},
    };
    for (const Case& c : cases) {
        // Copied because the table is const and the calls that add model and raster size change
        // the spec.
        JobSpec spec = c.spec;
        spec.Model(c.model).Raster(c.w, c.h, 300);
        TestJob job(spec);
        // Started before the renderer is made, so lines from its constructor count as well as
        // those from RenderPage.
        LogCapture log;
        auto image = RasterImage(c.w, c.h);
        auto render = MakeRender(c.model, job.info);
        render->RenderPage(image.get());
        // The page is rendered in place: the renderer hands back the same image object, so the
        // checks below read the result through the original pointer.
        EXPECT_EQ(render->ImageData(), image.get());
        // The 511 has a narrower standard card than the other models of the table.
        const unsigned w = c.model == 511 ? 648 : 656;
        EXPECT_TRUE(PageIs(*image, w, 1016, c.source)) << c.name;
        for (const auto& line : c.lines) EXPECT_TRUE(log.Has(line)) << c.name << ": " << line;
        for (const auto& line : c.absent) EXPECT_FALSE(log.Has(line)) << c.name << ": " << line;
    }
}

// Compares the renderer with the same passes applied by hand to a second copy of the page.
TEST(RenderTone, PassesOnlyForSettingsNotZero) {
    struct Case {
        const char* name;
        JobSpec spec;
        // Each value is the option minus 100: "120" gives 20, "50" gives -50, and "100" gives 0
        // and so no pass.
        int brightness, contrast, saturate;  // values the passes must use (0 = no pass)
    };
    // The last case is page 2 of a duplex job, so ContrastB 90 gives -10. If the front setting
    // were used by mistake, 150 would give 50.
    const Case cases[] = {
        {"all zero: nothing", JobSpec(), 0, 0, 0},
        {"contrast only", JobSpec().Opt("BrightnessF", "100").Opt("ContrastF", "120"), 0, 20, 0},
        {"brightness and saturation, in order",
         JobSpec().Opt("BrightnessF", "130").Opt("SaturateF", "50"), 30, 0, -50},
        {"back settings on the back side",
         JobSpec()
             .Opt("DualSidePrinting", "1")
             .Page(2)
             .Opt("ContrastB", "90")
             .Opt("ContrastF", "150"),
         0, -10, 0},
    };
    for (const Case& c : cases) {
        JobSpec spec = c.spec;
        // An upright page of standard size, so turning and centring leave it alone and only
        // channels and tone can differ.
        spec.Model(8100).Raster(656, 1016, 300);
        TestJob job(spec);
        LogCapture log;
        auto image = RasterImage(656, 1016);
        auto expected = RasterImage(656, 1016);
        // The channel exchange comes first, then brightness, contrast and saturation. The
        // comparison is byte by byte, so this order has to match the renderer's.
        expected->ConvertRgbAndBgr();
        if (c.brightness) expected->AdjustBrightness(c.brightness);
        if (c.contrast) expected->AdjustContrast(c.contrast);
        if (c.saturate) expected->AdjustSaturate(c.saturate);
        Render8100(job.info).RenderPage(image.get());
        const int side = job.info.Side();
        const int page = job.info.CurrentPage();
        const struct {
            const char* what;
            int value;
        } passes[] = {
            {"Brightness", c.brightness}, {"Contrast", c.contrast}, {"Saturate", c.saturate}};
        for (const auto& p : passes) {
            // The text stops before the value, so for a pass that should not run the search finds
            // a line with any value.
            const std::string line = "Side: " + std::to_string(side) +
                                     ", page: " + std::to_string(page) + ", " + p.what + ": ";
            const auto found = log.Lines(line);
            if (p.value) {
                // Stops the test unless there is exactly one line, which also makes the access to
                // found[0] valid.
                ASSERT_EQ(found.size(), 1u) << c.name << ": " << line;
                EXPECT_NE(found[0].find(line + std::to_string(p.value)), std::string::npos)
                    << c.name;
            } else {
                EXPECT_TRUE(found.empty()) << c.name << ": " << line;
            }
        }
        const std::vector<uint8_t> got(image->GetBits(), image->GetBits() + image->GetDataSize());
        // Here x counts bytes in a row, not pixels: byte 7 is channel 1 of pixel 2. The pitch is
        // passed because rows in the image may be longer than 656 * 3 bytes.
        EXPECT_TRUE(BytesAre(got, 656 * 3, 1016, image->GetPitch(), [&](unsigned x, unsigned y) {
            return Byte(*expected, x / 3, y, x % 3);
        })) << c.name;
    }
}

// A 1016 x 650 gray page becomes 650 x 1016 when upright, 6 columns short of 656, so centring
// leaves 3 white columns on each side.
TEST(RenderGeometry, EightBitPage) {
    // No channel exchange, but still turned, centred and rotated.
    TestJob job(JobSpec().Model(8100).Raster(1016, 650, 300).Opt("Rotation", "3"));
    LogCapture log;
    std::vector<unsigned char> data(1016 * 650);
    for (unsigned y = 0; y < 650; ++y) {
        // Values end at 249, so a raster pixel cannot be mistaken for the white border at 255.
        for (unsigned x = 0; x < 1016; ++x) data[y * 1016 + x] = (uint8_t)((x + 3 * y) % 250);
    }
    xImage image(data.data(), 1016, 1016, 650, 8);
    Render8100(job.info).RenderPage(&image);
    // Depth and size must hold before single bytes are read at fixed positions below.
    ASSERT_EQ(image.GetBpp(), 8u);
    ASSERT_EQ(image.GetWidth(), 656u);
    ASSERT_EQ(image.GetHeight(), 1016u);
    EXPECT_FALSE(log.Has("ConvertRgbAndBgr"));
    EXPECT_TRUE(log.Has("Image width(1016) > height(650), need to rotate"));
    EXPECT_TRUE(log.Has("Not standard image width:650, height:1016."));
    // Upright: raster (sx, sy) at (650 - sy, sx); centred: +3 columns; then turned.
    auto at = [&](unsigned x, unsigned y) { return Byte(image, 655 - x, 1015 - y); };
    // Raster pixel (40, 100) lands in upright column 550 and centred column 553. Its value is 340
    // % 250 = 90.
    EXPECT_EQ(at(3 + 650 - 100, 40), (40 + 3 * 100) % 250);
    // Raster row 649 is the last one and lands in centred column 4, near the left border. Its
    // value is 2947 % 250 = 197.
    EXPECT_EQ(at(3 + 650 - 649, 1000), (1000 + 3 * 649) % 250);
    EXPECT_EQ(at(0, 500), 255);    // white border
    EXPECT_EQ(at(655, 500), 255);  // white border, far side
}

// A null page must be refused with false and leave no image, yet the model's log lines still
// appear.
TEST(RenderLog, ModelLinesAndNullPage) {
    struct Case {
        int model;
        unsigned dpi;
        std::vector<std::string> lines;  // in this order
    };
    // The 8100 logs its own line and then that of Render510RW, so both are expected in this order.
    const Case cases[] = {
        {510, 300, {"std Width:656, std Height:1016.", "Render510 render page"}},
        {720, 600, {"std Width:1324, std Height:2112.", "Render720 render page"}},
        {8100, 300, {"Render8100 render page", "Render510RW render page"}},
    };
    for (const Case& c : cases) {
        TestJob job(JobSpec().Model(c.model).Raster(0, 0, c.dpi));
        LogCapture log;
        auto render = MakeRender(c.model, job.info);
        EXPECT_FALSE(render->RenderPage(nullptr));
        EXPECT_EQ(render->ImageData(), nullptr);
        const std::string text = log.Text();
        size_t at = 0;
        for (const auto& line : c.lines) {
            // Each search starts where the previous line was found, which enforces the order. A
            // missing line leaves the position unchanged, so the later ones are still looked for.
            size_t found = text.find(line, at);
            EXPECT_NE(found, std::string::npos) << c.model << ": " << line;
            if (found != std::string::npos) at = found;
        }
        // Holds for the 510 too, which flips real pages: with no page the flip is not reached.
        EXPECT_FALSE(log.Has("filp vertical")) << c.model;
    }
}
