// Brightness/contrast tone table, saturation stretch and the ICC transform.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Image/ImageTone.h"
#include "Image/ximage.h"
#include "Log/CupsMessages.h"
#include "Log/Log.h"
#include "support/TestSupport.h"

namespace {

// A 24-bit image holding every byte value 0..255 in order as pixel bytes (86
// pixels, 258 bytes), the two bytes after them 0, and padding bytes `pad`.
xImage AllBytes24(unsigned char pad) {
    // The row takes 258 bytes and the pitch rounds up to 260, so `pad` lands in bytes 258 and 259.
    // Because byte i holds i, reading bits[v] after an adjustment gives the new value of v
    // directly.
    xImage image;
    image.Create(86, 1, 24);
    unsigned char* bits = image.GetBits();
    for (int i = 0; i < 256; ++i) bits[i] = (unsigned char)i;
    for (unsigned i = 86 * 3; i < image.GetPitch(); ++i) bits[i] = pad;
    return image;
}

// One row of pixels, each triple copied in memory order, which for 24-bit pages is blue, green,
// red. Three bytes are read from each inner vector, so none may be shorter.
xImage Pixels24(const std::vector<std::vector<unsigned char>>& pixels) {
    xImage image;
    image.Create((unsigned)pixels.size(), 1, 24);
    for (size_t x = 0; x < pixels.size(); ++x) memcpy(image.GetBits() + 3 * x, pixels[x].data(), 3);
    return image;
}

// Copies the whole pixel buffer, row padding included, so comparing two copies also shows a change
// in the padding.
std::vector<unsigned char> Bytes(const xImage& image) {
    return std::vector<unsigned char>(image.GetBits(), image.GetBits() + image.GetDataSize());
}

// --- tone table -------------------------------------------------------------------

struct ToneCase {
    // A case exercises one of the two settings: contrast 0 selects the brightness call, and any
    // other contrast selects the contrast call and leaves `brightness` unused.
    int brightness;
    int contrast;
    int in;
    int out;
};

// Brightness adds its value and clamps: 240 + 20 gives 255. Contrast scales the distance from 128
// by (100 + contrast) / 100: at 20, byte 100 becomes 128 - 28 * 1.2 = 94.4, stored as 94, and byte
// 6 falls below zero and clamps to 0. On a 24-bit page the bytes 0 to 5 and 250 to 255 keep their
// value, hence 5 -> 5 and 250 -> 250 beside 6 -> 26 and 249 -> 255.
TEST(ImageToneTest, BrightnessAndContrastMapTheListedBytes) {
    const ToneCase cases[] = {
        {20, 0, 100, 120},  {20, 0, 6, 26},    {20, 0, 240, 255}, {20, 0, 249, 255},
        {20, 0, 5, 5},      {20, 0, 250, 250}, {-20, 0, 20, 0},   {-20, 0, 30, 10},
        {-20, 0, 249, 229}, {0, 20, 6, 0},     {0, 20, 100, 94},  {0, 20, 128, 128},
        {0, 20, 200, 214},  {0, 20, 249, 255}, {0, 20, 0, 0},     {0, 20, 255, 255},
    };
    // Counts mismatches so that at most ten are printed when the whole table is off.
    int failures = 0;
    for (const ToneCase& c : cases) {
        // The adjustment works in place, so each case needs a fresh image; otherwise bits[c.in]
        // would no longer start out as c.in.
        xImage image = AllBytes24(0);
        const bool ok = c.contrast == 0 ? image.AdjustBrightness(c.brightness)
                                        : image.AdjustContrast(c.contrast);
        ASSERT_TRUE(ok);
        const int got = image.GetBits()[c.in];
        if (got != c.out && ++failures <= 10)
            ADD_FAILURE() << "B " << c.brightness << " C " << c.contrast << ": " << c.in << " -> "
                          << got << ", want " << c.out;
    }
}

// A contrast of -100 scales the distance from 128 by zero, so each mapped byte becomes 128. Only
// the exempt ends, 0 to 5 and 250 to 255, keep their value.
TEST(ImageToneTest, FullContrastCutFlattensAllButShadowsAndWhite) {
    xImage image = AllBytes24(200);
    ASSERT_TRUE(image.AdjustContrast(-100));
    const unsigned char* bits = image.GetBits();
    int failures = 0;
    for (int v = 0; v < 256; ++v) {
        const int want = (v <= 5 || v >= 250) ? v : 128;
        if (bits[v] != want && ++failures <= 10)
            ADD_FAILURE() << v << " -> " << (int)bits[v] << ", want " << want;
    }
    // Row padding goes through the table as well.
    for (unsigned i = 86 * 3; i < image.GetPitch(); ++i) EXPECT_EQ(bits[i], 128) << "byte " << i;
}

// The order of the two calls decides the result: 100 + 20 = 120, then 128 - 8 * 1.2 = 118.4,
// stored as 118. Contrast first would give 94 and then 114.
TEST(ImageToneTest, BrightnessThenContrastAsTheRendererAppliesThem) {
    xImage image = Pixels24({{100, 100, 100}});
    ASSERT_TRUE(image.AdjustBrightness(20));
    EXPECT_EQ(image.GetBits()[0], 120);
    ASSERT_TRUE(image.AdjustContrast(20));
    EXPECT_EQ(image.GetBits()[0], 118);
}

// A gray page exempts only 0 and 255 from the table, a narrower rule than the 24-bit one. The
// adjustment rewrites the pixel bytes and leaves the gray palette as it was.
TEST(ImageToneTest, GrayPageMapsEverythingButBlackAndWhite) {
    xImage image;
    image.Create(256, 1, 8);
    for (int v = 0; v < 256; ++v) image.GetBits()[v] = (unsigned char)v;
    unsigned char table[256];
    // The expected values come from the table builder itself, so this loop checks how the table is
    // applied. The fixed 5 -> 25 at the end ties one entry to a plain number and shows that the
    // builder does not exempt shadows.
    ImageTone::BuildToneTable(20, 0, table);
    ASSERT_TRUE(image.AdjustBrightness(20));
    EXPECT_EQ(image.GetBpp(), 8u);
    EXPECT_TRUE(image.IsGrayPalette());
    int failures = 0;
    for (int v = 0; v < 256; ++v) {
        const int want = (v == 0 || v == 255) ? v : table[v];
        if (image.GetBits()[v] != want && ++failures <= 10)
            ADD_FAILURE() << v << " -> " << (int)image.GetBits()[v] << ", want " << want;
    }
    EXPECT_EQ(image.GetBits()[5], 25);  // unlike a 24-bit page, shadows move here
}

// With a colour palette the pixel bytes are indices, so the tone change goes into the palette
// entries instead. Mapping the indices would make pixels point at other colours.
TEST(ImageToneTest, ColourPaletteEntriesMapButPixelsStay) {
    xImage image;
    image.Create(2, 1, 8);
    image.SetPaletteColor(0, 255, 255, 255);  // pure white stays
    image.SetPaletteColor(1, 10, 20, 30);     // red, green, blue
    image.GetBits()[0] = 1;
    ASSERT_TRUE(image.AdjustBrightness(20));
    // Index 1 has to survive; treated as a gray level it would have become 21.
    EXPECT_EQ(image.GetBits()[0], 1);
    const RGBQUAD white = image.GetPaletteColor(0);
    // No channel exceeds 255, so a sum of 765 proves that all three are still 255.
    EXPECT_EQ(white.rgbRed + white.rgbGreen + white.rgbBlue, 3 * 255);
    const RGBQUAD c = image.GetPaletteColor(1);
    EXPECT_EQ(c.rgbRed, 30);
    EXPECT_EQ(c.rgbGreen, 40);
    EXPECT_EQ(c.rgbBlue, 50);
}

// With no pixels to map, both adjustments report failure and leave the image empty.
TEST(ImageToneTest, EmptyImageIsNotAdjusted) {
    xImage image;
    EXPECT_FALSE(image.AdjustBrightness(20));
    EXPECT_FALSE(image.AdjustContrast(20));
    EXPECT_TRUE(image.IsEmpty());
}

// --- saturation -------------------------------------------------------------------

struct SaturationCase {
    // `in` and `out` are the three bytes of one pixel in memory order; `saturation` runs from -100
    // to 100.
    std::vector<unsigned char> in;
    int saturation;
    std::vector<unsigned char> out;
};

// The lightness is the mean of the largest and smallest channel, and saturation scales each
// channel's distance from it. For 100,100,200 it is 150: -50 halves the distance of 50 to give 125
// and 175, -100 removes it, and 50 doubles it to give 50 and 250. The stretch stops where a
// channel meets 0 or 255, so 10,20,30 gives 0,20,40 at both 50 and 100.
TEST(ImageToneTest, SaturationStretchesAroundTheLightness) {
    const SaturationCase cases[] = {
        {{100, 100, 200}, 100, {44, 44, 255}},   {{100, 100, 200}, 50, {50, 50, 250}},
        {{100, 100, 200}, -50, {125, 125, 175}}, {{100, 100, 200}, -100, {150, 150, 150}},
        {{10, 20, 30}, 100, {0, 20, 40}},        {{10, 20, 30}, 50, {0, 20, 40}},
        {{10, 20, 30}, -50, {15, 20, 25}},       {{10, 20, 30}, -100, {20, 20, 20}},
        {{200, 100, 100}, 100, {255, 44, 44}},   {{30, 20, 10}, -50, {25, 20, 15}},
    };
    for (const SaturationCase& c : cases) {
        // The pixel under test sits between two gray pixels, which never change.
        xImage image = Pixels24({{128, 128, 128}, c.in, {0, 0, 0}});
        ASSERT_TRUE(image.AdjustSaturate(c.saturation));
        ASSERT_EQ(image.GetWidth(), 3u);
        ASSERT_EQ(image.GetBpp(), 24u);
        const unsigned char* p = image.GetBits();
        EXPECT_EQ(std::vector<unsigned char>(p + 3, p + 6), c.out)
            << (int)c.in[0] << "," << (int)c.in[1] << "," << (int)c.in[2] << " at " << c.saturation;
        // The gray neighbours on both sides also catch a write that strays outside the middle
        // pixel.
        EXPECT_EQ(std::vector<unsigned char>(p, p + 3), std::vector<unsigned char>(3, 128));
        EXPECT_EQ(std::vector<unsigned char>(p + 6, p + 9), std::vector<unsigned char>(3, 0));
    }
}

TEST(ImageToneTest, SaturationKeepsGrayPixelsAndTheImageShape) {
    xImage image;
    image.Create(5, 3, 24);
    // Each row gets its own gray level (1, 41, 81), so rows that were swapped or copied over one
    // another would show.
    for (unsigned y = 0; y < 3; ++y)
        for (unsigned i = 0; i < 15; ++i)
            image.GetScanLine((int)y)[i] = (unsigned char)(40 * y + 1);
    const std::vector<unsigned char> before = Bytes(image);
    // The same image goes through all five settings in turn, so even a drift of one level in a
    // single pass would be seen.
    for (int s : {-100, -37, 1, 64, 100}) {
        ASSERT_TRUE(image.AdjustSaturate(s));
        ASSERT_EQ(image.GetWidth(), 5u);
        ASSERT_EQ(image.GetHeight(), 3u);
        ASSERT_EQ(image.GetPitch(), 16u);
        // Rows are 16 bytes apart in `before`, which the pitch check above guarantees. Only 15
        // bytes are compared, because the last one is padding and carries no picture.
        for (unsigned y = 0; y < 3; ++y)
            EXPECT_EQ(0, memcmp(image.GetScanLine((int)y), &before[y * 16], 15))
                << s << " row " << y;
    }
}

// --- ICC transform ------------------------------------------------------------------

// Profiles made with Little CMS itself: sRGB, a wide-gamut RGB (other primaries and
// gamma 2.2, so saturated colours move and the channel order matters), and a Lab
// profile that no BGR transform accepts.
class ColorTransformTest : public ::testing::Test {
  protected:
    // ColorTransform takes file paths, so the profiles are written to disk first. The logger is
    // then stopped, pointed at this test's own folder and restarted, which keeps lines from other
    // tests out of the counts made below.
    void SetUp() override {
        m_srgb = m_dir.file("sRGB.icc");
        m_wide = m_dir.file("cms.icc");
        m_lab = m_dir.file("lab.icc");
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        ASSERT_TRUE(cmsSaveProfileToFile(srgb, m_srgb.c_str()));
        cmsCloseProfile(srgb);
        cmsHPROFILE wide = MakeWideProfile();
        ASSERT_TRUE(cmsSaveProfileToFile(wide, m_wide.c_str()));
        cmsCloseProfile(wide);
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        ASSERT_TRUE(cmsSaveProfileToFile(lab, m_lab.c_str()));
        cmsCloseProfile(lab);

        auto* log = log4z::ILog4zManager::getInstance();
        log->stop();
        log->setLoggerPath(log4z::LOG4Z_MAIN_LOGGER_ID, m_logDir.path().c_str());
        log->setLoggerName(log4z::LOG4Z_MAIN_LOGGER_ID, "cp");
        // Remembers whether the logger started; the log checks are skipped when it did not.
        m_logging = log->start();
    }
    // Runs before the fixture's members are destroyed, so logging ends while the log folder object
    // still exists.
    void TearDown() override { log4z::ILog4zManager::getInstance()->stop(); }

    // The caller owns the returned handle and has to close it.
    static cmsHPROFILE MakeWideProfile() {
        cmsCIExyY white;
        cmsWhitePointFromTemp(&white, 6504);
        const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
        cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
        // One curve serves all three channels and is therefore freed once. The profile keeps its
        // own copy, so freeing it before returning is fine.
        cmsToneCurve* curves[3] = {gamma, gamma, gamma};
        cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
        cmsFreeToneCurve(gamma);
        return p;
    }

    // What lcms makes of one red, green, blue pixel going from sRGB to the wide profile.
    std::vector<unsigned char> ReferenceRgb(unsigned char r, unsigned char g, unsigned char b) {
        // The expected colour is computed from the same files that ColorTransform reads, but in
        // red, green, blue order, so a channel mix-up in the code under test cannot cancel out
        // here.
        cmsHPROFILE in = cmsOpenProfileFromFile(m_srgb.c_str(), "r");
        cmsHPROFILE out = cmsOpenProfileFromFile(m_wide.c_str(), "r");
        // The caller compares bytes exactly, so ColorTransform has to agree with this intent and
        // these flags. A Little CMS transform no longer needs its profiles once created, which is
        // why both are closed before it is used.
        cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
        cmsCloseProfile(in);
        cmsCloseProfile(out);
        const unsigned char src[3] = {r, g, b};
        std::vector<unsigned char> dst(3);
        cmsDoTransform(t, src, dst.data(), 1);
        cmsDeleteTransform(t);
        return dst;
    }

    std::string Log() const {
        log4z::ILog4zManager::getInstance()->flush();  // the log buffers its records
        // The file name follows from the logger name "cp" set in SetUp; a file that cannot be
        // opened yields an empty string.
        std::ifstream f(m_logDir.file("cp.log"), std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    // Checks that exactly one error line with `text` was logged (when logging runs).
    void ExpectErrorLine(const std::string& text) {
        if (!m_logging) return;
        const std::vector<std::string> lines = tvcp_test::LogLinesWith(Log(), text);
        // This has to be an ASSERT, since the next line indexes lines[0].
        ASSERT_EQ(lines.size(), 1u) << Log();
        EXPECT_NE(lines[0].find("LOG_ERROR"), std::string::npos) << lines[0];
    }

    tvcp_test::TempDir m_dir;
    tvcp_test::TempDir m_logDir;
    std::string m_srgb, m_wide, m_lab;
    bool m_logging = false;
};

TEST_F(ColorTransformTest, ConvertsBlueGreenRedPixelsRowByRow) {
    // Three pixels per row (9 bytes, pitch 12): the padding is cleared.
    const unsigned char bgr[3][3] = {{200, 100, 50}, {30, 220, 90}, {128, 128, 128}};
    xImage image;
    image.Create(3, 2, 24);
    for (unsigned y = 0; y < 2; ++y) {
        // Fills the padding with a nonzero value first, so that the zeros expected there later can
        // only come from the transform.
        memset(image.GetScanLine((int)y), 0xAA, image.GetPitch());
        // The colours shift by one pixel per row: row 0 holds 0, 1, 2 and row 1 holds 1, 2, 0. A
        // transform that used the wrong row would give wrong colours.
        for (unsigned x = 0; x < 3; ++x)
            memcpy(image.GetScanLine((int)y) + 3 * x, bgr[(x + y) % 3], 3);
    }
    ASSERT_TRUE(image.ColorTransform(m_srgb.c_str(), m_wide.c_str()));
    bool changed = false;
    for (unsigned y = 0; y < 2; ++y) {
        const unsigned char* row = image.GetScanLine((int)y);
        for (unsigned x = 0; x < 3; ++x) {
            const unsigned char* in = bgr[(x + y) % 3];
            // The page stores blue first and the reference takes red first: 200,100,50 goes in as
            // red 50, green 100, blue 200, and the answer is turned round again for the
            // comparison.
            const std::vector<unsigned char> rgb = ReferenceRgb(in[2], in[1], in[0]);
            const std::vector<unsigned char> want = {rgb[2], rgb[1], rgb[0]};
            EXPECT_EQ(std::vector<unsigned char>(row + 3 * x, row + 3 * x + 3), want)
                << "pixel " << x << "," << y;
            // At least one pixel has to differ from its input, or a transform that did nothing
            // could go unnoticed.
            changed = changed || memcmp(row + 3 * x, in, 3) != 0;
        }
        for (unsigned i = 9; i < 12; ++i) EXPECT_EQ(row[i], 0) << "padding byte " << i;
    }
    EXPECT_TRUE(changed) << "the wide profile should move these colours";
}

TEST_F(ColorTransformTest, SameProfileBothSidesKeepsColoursClose) {
    xImage image;
    image.Create(4, 1, 24);
    // Gives 10, 30 and so on up to 230, all within a byte.
    for (unsigned i = 0; i < 12; ++i) image.GetBits()[i] = (unsigned char)(20 * i + 10);
    const std::vector<unsigned char> before = Bytes(image);
    ASSERT_TRUE(image.ColorTransform(m_srgb.c_str(), m_srgb.c_str()));
    // Even between equal profiles the colours pass through conversion and rounding back to 8 bits,
    // so exact equality is not required.
    const int kRoundTripTolerance = 2;
    for (unsigned i = 0; i < 12; ++i)
        EXPECT_NEAR(image.GetBits()[i], before[i], kRoundTripTolerance) << "byte " << i;
}

TEST_F(ColorTransformTest, MissingProfileLogsItsPathAndLeavesThePage) {
    const std::string missing = m_dir.file("absent/cms.icc");
    // Side 0 lacks the input profile and side 1 the output profile, while the other one exists.
    for (int side = 0; side < 2; ++side) {
        xImage image;
        image.Create(3, 2, 24);
        for (unsigned i = 0; i < image.GetDataSize(); ++i)
            image.GetBits()[i] = (unsigned char)(7 * i);
        const std::vector<unsigned char> before = Bytes(image);
        const std::string in = side == 0 ? missing : m_srgb;
        const std::string out = side == 0 ? m_wide : missing;
        EXPECT_FALSE(image.ColorTransform(in.c_str(), out.c_str()));
        // The padding is compared too: a failed call must not even clear it, as a successful one
        // does.
        EXPECT_EQ(Bytes(image), before);
    }
    // Once for the missing input, once for the missing output.
    if (m_logging) {
        const auto lines =
            tvcp_test::LogLinesWith(Log(), "OpenProfileFromFile " + missing + " failed");
        ASSERT_EQ(lines.size(), 2u) << Log();
        for (const std::string& l : lines) EXPECT_NE(l.find("LOG_ERROR"), std::string::npos) << l;
    }
}

// Both files open here, so the failure comes from the later step: a Lab profile on the output side
// does not fit a page of three-channel BGR pixels.
TEST_F(ColorTransformTest, ProfileOfTheWrongColourSpaceFailsTheTransform) {
    xImage image;
    image.Create(2, 2, 24);
    memset(image.GetBits(), 90, image.GetDataSize());
    const std::vector<unsigned char> before = Bytes(image);
    EXPECT_FALSE(image.ColorTransform(m_srgb.c_str(), m_lab.c_str()));
    EXPECT_EQ(Bytes(image), before);
    ExpectErrorLine("cmsCreateTransform failed");
}

// A profile that Little CMS opens but makes no transform of (one cut short) fails
// the job naming it, whichever side it is on, and no transform is kept for it: the
// next page fails the same way, and a good pair still converts.
TEST_F(ColorTransformTest, ProfileWithoutATransformFailsTheJobOnEveryPage) {
    const std::string cut = m_dir.file("cut.icc");
    // 300 bytes keep the 128-byte ICC header and a little more, enough to open the file but not to
    // build a transform.
    ASSERT_TRUE(tvcp_test::WriteFile(cut, tvcp_test::ReadFile(m_wide).substr(0, 300)));
    // The failed state is shared by the whole process, so it is cleared here to make the later
    // Failed() check speak for these pages alone.
    CupsMessages::Reset();
    for (int page = 0; page < 4; ++page) {
        xImage image;
        image.Create(2, 2, 24);
        memset(image.GetBits(), 90, image.GetDataSize());
        const std::vector<unsigned char> before = Bytes(image);
        // Pages 0 and 2 have the cut profile as output, 1 and 3 as input. Each pair is thus tried
        // twice, and the second try would expose a transform wrongly kept from the first.
        const bool cutIn = page % 2 == 1;
        EXPECT_FALSE(image.ColorTransform(cutIn ? cut.c_str() : m_srgb.c_str(),
                                          cutIn ? m_wide.c_str() : cut.c_str()))
            << "page " << page;
        EXPECT_EQ(Bytes(image), before);
    }
    EXPECT_TRUE(CupsMessages::Failed());
    if (m_logging) {
        const auto lines = tvcp_test::LogLinesWith(
            Log(), "Job failed: The colour profile " + cut +
                       " cannot be used: Little CMS cannot make a colour transform from it");
        // One line per page: the repeated failure is reported each time, not just the first.
        EXPECT_EQ(lines.size(), 4u) << Log();
    }
    xImage good;
    good.Create(2, 2, 24);
    EXPECT_TRUE(good.ColorTransform(m_srgb.c_str(), m_wide.c_str()));
}

TEST_F(ColorTransformTest, OnlyTwentyFourBitPagesWithBothPathsAreTransformed) {
    const std::string missing = m_dir.file("nothing.icc");
    xImage gray;
    gray.Create(4, 4, 8);
    memset(gray.GetBits(), 100, gray.GetDataSize());
    // The paths name a file that does not exist, so opening a profile before checking the depth
    // would leave an error line for the log check below to find.
    EXPECT_FALSE(gray.ColorTransform(missing.c_str(), missing.c_str()));
    EXPECT_EQ(gray.GetBits()[0], 100);
    xImage page;
    page.Create(2, 2, 24);
    EXPECT_FALSE(page.ColorTransform(nullptr, m_wide.c_str()));
    EXPECT_FALSE(page.ColorTransform(m_srgb.c_str(), nullptr));
    xImage empty;
    EXPECT_FALSE(empty.ColorTransform(m_srgb.c_str(), m_wide.c_str()));
    // None of these opened a profile, so nothing was reported.
    if (m_logging) {
        EXPECT_TRUE(tvcp_test::LogLinesWith(Log(), "OpenProfileFromFile").empty()) << Log();
    }
}

}  // namespace
