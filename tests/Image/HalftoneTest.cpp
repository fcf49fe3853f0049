// Error diffusion, the 6x6 screen, thresholds and the four ordered-dither screens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Image/ImageHalftone.h"
#include "Image/ximage.h"
#include "Log/Log.h"
#include "support/TestSupport.h"

namespace {

// The fill covers the row padding as well as the pixels, so a method that reads past the width
// sees the same level.
xImage Gray(unsigned width, unsigned height, unsigned char level) {
    xImage image;
    image.Create(width, height, 8);
    memset(image.GetBits(), level, image.GetDataSize());
    return image;
}

// All three channels get the same level, so the page is neutral gray stored at 24 bits.
xImage Colour(unsigned width, unsigned height, unsigned char level) {
    xImage image;
    image.Create(width, height, 24);
    memset(image.GetBits(), level, image.GetDataSize());
    return image;
}

// Pixel of a 1-bit (palette index) or 8-bit (byte) image.
int Pixel(const xImage& image, unsigned x, unsigned y) {
    // At 1 bit the leftmost pixel is the highest bit: x = 9 reads byte 1 shifted right by 6. Other
    // depths read one byte per pixel, so a 24-bit image must not be passed in.
    const unsigned char* row = image.GetScanLine((int)y);
    if (image.GetBpp() == 1) return (row[x >> 3] >> (7 - (x & 7))) & 1;
    return row[x];
}

// Entry 0 must be black and entry 1 white. This is what lets the tests read a pixel index of 1 as
// white.
bool IsBlackWhitePalette(const xImage& image) {
    const RGBQUAD b = image.GetPaletteColor(0);
    const RGBQUAD w = image.GetPaletteColor(1);
    return image.GetNumColors() == 2 && b.rgbRed == 0 && b.rgbGreen == 0 && b.rgbBlue == 0 &&
           w.rgbRed == 255 && w.rgbGreen == 255 && w.rgbBlue == 255;
}

// Compares every pixel with want(x, y); at most ten mismatches are reported.
void ExpectPixels(const xImage& image, const std::function<int(unsigned, unsigned)>& want,
                  const std::string& what) {
    // The counter goes up only on a mismatch, because the comparison stands before the &&. The
    // scan goes on past the tenth mismatch without reporting more.
    int failures = 0;
    for (unsigned y = 0; y < image.GetHeight(); ++y)
        for (unsigned x = 0; x < image.GetWidth(); ++x) {
            const int got = Pixel(image, x, y);
            const int w = want(x, y);
            if (got != w && ++failures <= 10)
                ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << got << ", want "
                              << w;
        }
}

// The 18 multiples of 14 from 0 to 238 each occur twice. The lower three rows repeat the upper
// three with their left and right halves exchanged.
const int kScreen6[6][6] = {
    {126, 154, 140, 112, 84, 98}, {168, 238, 224, 70, 0, 14}, {182, 196, 210, 56, 42, 28},
    {112, 84, 98, 126, 154, 140}, {70, 0, 14, 168, 238, 224}, {56, 42, 28, 182, 196, 210},
};

// --- Dither ---------------------------------------------------------------------------

TEST(ImageHalftoneTest, ErrorDiffusionCarriesErrorsRightAndDown) {
    // The error of a pixel is its value when it turns black, or its value minus 255 when it turns
    // white. It is shared out as 7/16 to the right, 3/16 below left, 5/16 below and 1/16 below
    // right; 128 * 7 / 16 = 56.
    xImage start = Gray(8, 1, 128);
    ASSERT_TRUE(start.Dither(0));
    ASSERT_EQ(start.GetBpp(), 1u);
    EXPECT_TRUE(IsBlackWhitePalette(start));
    EXPECT_EQ(Pixel(start, 0, 0), 0);  // 128 < 129: black, 56 goes right
    EXPECT_EQ(Pixel(start, 1, 0), 1);  // 128 + 56 = 184: white

    // 3 x 2 of 128 worked through by hand (errors truncated toward zero):
    // row 0: 128 B (e 128), 184 W (e -71), 97 B; row 1: 155 W, 89 B, 192 W.
    xImage small = Gray(3, 2, 128);
    ASSERT_TRUE(small.Dither(0));
    // Row 1 starts at 128 + 40 - 13 = 155, white, error -100. The next pixel is 128 - 43 + 8 - 22
    // + 18 = 89, black: -43 comes from the left, the rest from the three pixels above. The last is
    // 128 + 38 - 4 + 30 = 192, white.
    const int want[2][3] = {{0, 1, 0}, {1, 0, 1}};
    ExpectPixels(
        small, [&](unsigned x, unsigned y) { return want[y][x]; }, "3x2 of 128");
}

TEST(ImageHalftoneTest, ErrorDiffusionTruncatesEachShareTowardZero) {
    // Each case lands a pixel exactly on 129 (white) when every share of the error
    // is truncated toward zero; rounding any share down instead leaves it at 128.
    const struct {
        // In the 2 x 2 case the second pixel becomes 255 - 24 = 231, so it passes on an error of
        // its own, -24, whose shares are the 4 and the 7 in the sums below. The lower left pixel
        // ends at 129 and passes on -126 * 7 / 16, cut to -55.
        unsigned width, height;
        std::vector<unsigned char> gray;
        std::vector<int> white;
    } cases[] = {
        {1, 1, {129}, {1}},
        {1, 1, {128}, {0}},
        // 200 is white (error -55): 153 - 24 = 129.
        {2, 1, {200, 153}, {1, 1}},
        // Below left 150 - 17 - 4 = 129, then below right 194 - 3 - 7 - 55 = 129.
        {2, 2, {200, 255, 150, 194}, {1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        xImage image = Gray(c.width, c.height, 0);
        // The list runs row by row without padding, but image rows are padded to 4 bytes. Index 3
        // at width 2 is therefore written as row 1, column 1 through the scan line.
        for (unsigned i = 0; i < c.gray.size(); ++i)
            image.GetScanLine((int)(i / c.width))[i % c.width] = c.gray[i];
        ASSERT_TRUE(image.Dither(0));
        ExpectPixels(
            image, [&](unsigned x, unsigned y) { return c.white[y * c.width + x]; },
            std::to_string(c.width) + "x" + std::to_string(c.height) + " from " +
                std::to_string(c.gray[0]));
    }
}

TEST(ImageHalftoneTest, SixBySixScreenRunsItsFirstIndexWithTheColumn) {
    // A pixel is white where the screen entry is below its level. Below 100 lie the eight values
    // 0, 14 and so on up to 98, each twice in the screen, which gives 16 white pixels in each full
    // block.
    xImage flat = Gray(12, 18, 100);
    ASSERT_TRUE(flat.Dither(1));
    ASSERT_EQ(flat.GetBpp(), 1u);
    for (unsigned by = 0; by < 18; by += 6)
        for (unsigned bx = 0; bx < 12; bx += 6) {
            int white = 0;
            for (unsigned y = by; y < by + 6; ++y)
                for (unsigned x = bx; x < bx + 6; ++x) white += Pixel(flat, x, y);
            EXPECT_EQ(white, 16) << "block at " << bx << "," << by;
        }
    // M[1][0] = 168 and M[0][1] = 154 tell the two indices apart at 160.
    xImage level = Gray(13, 7, 160);
    ASSERT_TRUE(level.Dither(1));
    ExpectPixels(
        level, [](unsigned x, unsigned y) { return kScreen6[x % 6][y % 6] < 160 ? 1 : 0; },
        "6x6 screen at 160");
    EXPECT_EQ(Pixel(level, 1, 0), 0);
    EXPECT_EQ(Pixel(level, 0, 1), 1);
}

TEST(ImageHalftoneTest, ThresholdDitherSplitsAt128) {
    // The split is the same as in the error diffusion, where 128 is black and 129 is white, but
    // here no error is passed on and a flat page stays flat.
    const struct {
        unsigned char level;
        int white;
    } cases[] = {{128, 0}, {129, 1}};
    for (const auto& c : cases) {
        xImage image = Gray(9, 3, c.level);
        ASSERT_TRUE(image.Dither(2));
        ASSERT_EQ(image.GetBpp(), 1u);
        ExpectPixels(
            image, [&](unsigned, unsigned) { return c.white; },
            "Dither(2) of " + std::to_string(c.level));
    }
}

// Sends the main logger to a directory of the test's own. GoogleTest builds a new fixture for each
// test, so the log file read back belongs to one test alone.
class DitherLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto* log = log4z::ILog4zManager::getInstance();
        // The logger is stopped before its path is changed and started again afterwards. The
        // result of start is kept so that a test can skip its log checks where logging does not
        // run.
        log->stop();
        log->setLoggerPath(log4z::LOG4Z_MAIN_LOGGER_ID, m_dir.path().c_str());
        m_logging = log->start();
    }
    // TearDown runs before the members are destroyed, so the logger is stopped while its directory
    // still exists.
    void TearDown() override { log4z::ILog4zManager::getInstance()->stop(); }
    // Returns the matching lines in file order, so a test can match them with its calls. The flush
    // has to come before the file is opened, or recent records could be absent.
    std::vector<std::string> SizeLines() const {
        log4z::ILog4zManager::getInstance()->flush();  // the log buffers its records
        std::ifstream f(m_dir.file("cp.log"), std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return tvcp_test::LogLinesWith(s.str(), "Size of image after dither: ");
    }
    tvcp_test::TempDir m_dir;
    bool m_logging = false;
};

TEST_F(DitherLogTest, UnknownTypeChangesNothingButLogsTheSize) {
    xImage image = Gray(10, 3, 77);
    // An unknown type is not an error: Dither returns true, leaves depth and pixels alone and
    // still logs. The size logged is pitch times height, 12 * 3 = 36 for ten pixels a row.
    ASSERT_TRUE(image.Dither(3));
    EXPECT_EQ(image.GetBpp(), 8u);
    ExpectPixels(
        image, [](unsigned, unsigned) { return 77; }, "Dither(3)");
    xImage empty;
    // An empty image also counts as success and writes a line of zeros, which makes the second of
    // the two lines expected below.
    EXPECT_TRUE(empty.Dither(0));
    // The skip stands after the pixel checks, so these still run where logging is not available.
    if (!m_logging) GTEST_SKIP() << "log facility not available";
    const std::vector<std::string> lines = SizeLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Size of image after dither: 36, width: 10, height: 3, pitch: 12"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("Size of image after dither: 0, width: 0, height: 0, pitch: 0"),
              std::string::npos)
        << lines[1];
}

TEST(ImageHalftoneTest, OneBitImagesPassUnchanged) {
    xImage image;
    image.Create(16, 2, 1);
    // 0xA5 mixes set and clear bits, so inverting, clearing or filling the byte would show.
    image.GetBits()[0] = 0xA5;
    for (int type : {0, 1, 2}) {
        ASSERT_TRUE(image.Dither(type));
        EXPECT_EQ(image.GetBpp(), 1u);
        EXPECT_EQ(image.GetBits()[0], 0xA5) << "Dither(" << type << ")";
    }
    EXPECT_TRUE(image.Thresdhold(10));
    EXPECT_EQ(image.GetBits()[0], 0xA5);
}

// --- every method on white and black pages ----------------------------------------------

struct Method {
    const char* name;
    // Each entry wraps its call in a function object, so methods with different names and
    // arguments run through the same loop.
    std::function<bool(xImage&)> run;
    unsigned bpp;    // depth of the result
    // Pixel returns a palette index at 1 bit and the byte itself at 8 bits, so white is 1 in one
    // case and 255 in the other.
    int whiteValue;  // pixel value of white in the result
};

TEST(ImageHalftoneTest, WhiteStaysWhiteAndBlackStaysBlackEverywhere) {
    // Each method is run on 8-bit gray and on 24-bit pages, so it has to reduce colour to gray on
    // its own. The level thresholds lie strictly between 0 and 255, so neither extreme may flip.
    const Method methods[] = {
        {"Dither(0)", [](xImage& i) { return i.Dither(0); }, 1, 1},
        {"Dither(1)", [](xImage& i) { return i.Dither(1); }, 1, 1},
        {"Dither(2)", [](xImage& i) { return i.Dither(2); }, 1, 1},
        {"Thresdhold(128)", [](xImage& i) { return i.Thresdhold(128); }, 1, 1},
        {"OrderDitherByte(0)", [](xImage& i) { return i.OrderDitherByte(0); }, 8, 255},
        {"OrderDitherByte(1)", [](xImage& i) { return i.OrderDitherByte(1); }, 8, 255},
        {"OrderDitherByte(2)", [](xImage& i) { return i.OrderDitherByte(2); }, 8, 255},
        {"OrderDitherByte(3)", [](xImage& i) { return i.OrderDitherByte(3); }, 8, 255},
        {"Thresdhold8Bits(55)", [](xImage& i) { return i.Thresdhold8Bits(55); }, 8, 255},
    };
    for (const Method& m : methods)
        for (bool colour : {false, true})
            for (unsigned char level : {0, 255}) {
                // Wider and taller than every screen, with row padding.
                xImage image = colour ? Colour(103, 101, level) : Gray(103, 101, level);
                const std::string what =
                    std::string(m.name) + (colour ? " colour " : " gray ") + std::to_string(level);
                ASSERT_TRUE(m.run(image)) << what;
                ASSERT_EQ(image.GetBpp(), m.bpp) << what;
                ASSERT_EQ(image.GetWidth(), 103u);
                ASSERT_EQ(image.GetHeight(), 101u);
                const int want = level ? m.whiteValue : 0;
                ExpectPixels(
                    image, [&](unsigned, unsigned) { return want; }, what);
            }
}

// --- ordered-dither screens ---------------------------------------------------------

struct ScreenRule {
    // A pixel v turns white when v * divisor > 255 * t, where t is the screen entry minus the
    // offset, but not below 0. Whole-number products avoid the rounding of a division.
    int rows, cols, offset, divisor;
};
// In the first three screens the divisor is one more than the largest t or larger, so the top
// threshold stays below 255. For the last one, 255 cancels on both sides and leaves v > t.
const ScreenRule kRules[4] = {
    {15, 15, 0, 16}, {22, 11, 1, 23}, {44, 11, 0, 45}, {100, 100, 0, 255}};

// Copies the screen row by row, so entry x, y is at y * cols + x. A type without a screen gives an
// empty vector, since rows and cols are not used when the pointer is null.
std::vector<int> ScreenValues(int type) {
    int rows = 0, cols = 0;
    const unsigned char* s = ImageHalftone::Screen(type, &rows, &cols);
    return s ? std::vector<int>(s, s + rows * cols) : std::vector<int>();
}

TEST(ImageHalftoneTest, ScreensHaveTheirSizesAndValueCounts) {
    for (int type = 0; type < 4; ++type) {
        int rows = 0, cols = 0;
        ASSERT_NE(ImageHalftone::Screen(type, &rows, &cols), nullptr);
        EXPECT_EQ(rows, kRules[type].rows);
        EXPECT_EQ(cols, kRules[type].cols);
    }
    // An unknown type gives null, and the size pointers may then be null as well.
    EXPECT_EQ(ImageHalftone::Screen(4, nullptr, nullptr), nullptr);
    EXPECT_EQ(ImageHalftone::Screen(-1, nullptr, nullptr), nullptr);

    std::map<int, int> counts[3];
    for (int type = 0; type < 3; ++type)
        for (int v : ScreenValues(type)) ++counts[type][v];
    for (int v = 1; v <= 15; ++v) EXPECT_EQ(counts[0][v], 15) << "screen 0 value " << v;
    EXPECT_EQ(counts[0].size(), 15u);
    for (int v = 1; v <= 22; ++v) EXPECT_EQ(counts[1][v], 11) << "screen 1 value " << v;
    EXPECT_EQ(counts[1].size(), 22u);
    for (int v = 1; v <= 44; ++v) {
        // In screen 2 the value 4 is absent and 16 appears twice as often. The counts still fill
        // the screen: 42 values * 11 + 22 = 484 = 44 * 11, so no value outside 1 to 44 has room.
        const int want = v == 4 ? 0 : (v == 16 ? 22 : 11);
        EXPECT_EQ(counts[2][v], want) << "screen 2 value " << v;
    }
}

TEST(ImageHalftoneTest, ScreenRowsAreRotationsOfTheirBaseRows) {
    // Row `row` equals row `baseRow` rotated right by `shift`.
    const struct {
        // The shift grows with the distance from the base row. Screen 0 moves by 4 for each row,
        // so row 14 is turned by 56. Screen 1 has two base rows and screen 2 has four, and both
        // move by 3 for each repeat: row 43 is ten repeats after row 3, so 30.
        int type, row, baseRow, shift;
    } cases[] = {{0, 1, 0, 4}, {0, 14, 0, 56}, {1, 2, 0, 3},  {1, 21, 1, 30},
                 {2, 4, 0, 3}, {2, 43, 3, 30}, {2, 22, 2, 15}};
    for (const auto& c : cases) {
        const std::vector<int> s = ScreenValues(c.type);
        const int n = kRules[c.type].cols;
        // The remainder of a negative number is negative or zero in C++, so n is added before the
        // second remainder. For column 0, shift 56 and n = 15, -56 % 15 is -11, which becomes
        // column 4.
        for (int col = 0; col < n; ++col)
            EXPECT_EQ(s[c.row * n + col], s[c.baseRow * n + ((col - c.shift) % n + n) % n])
                << "screen " << c.type << " row " << c.row << " col " << col;
    }
    const std::vector<int> s0 = ScreenValues(0);
    EXPECT_EQ(std::vector<int>(s0.begin(), s0.begin() + 15),
              (std::vector<int>{14, 7, 12, 1, 6, 5, 4, 10, 9, 11, 3, 15, 8, 13, 2}));
    // The slice from 11 to 22 is row 1, and the one from 33 to 44 below is row 3. The rotation
    // checks compare rows only with each other, so these base rows are pinned by value.
    const std::vector<int> s1 = ScreenValues(1);
    EXPECT_EQ(std::vector<int>(s1.begin() + 11, s1.begin() + 22),
              (std::vector<int>{12, 20, 7, 9, 1, 13, 17, 3, 16, 21, 5}));
    const std::vector<int> s2 = ScreenValues(2);
    EXPECT_EQ(std::vector<int>(s2.begin() + 33, s2.begin() + 44),
              (std::vector<int>{17, 24, 19, 6, 2, 16, 27, 20, 40, 44, 42}));
}

TEST(ImageHalftoneTest, ClusteredDotScreenKeepsOneDotShape) {
    // The screen is a 10 x 10 arrangement of this cell. The top left copy is exact and the others
    // may differ by up to 4, as in row 0, where the second copy starts with 2 and 7 instead of 1
    // and 6.
    const int cell[10][10] = {
        {1, 6, 65, 169, 237, 254, 252, 188, 82, 21},
        {15, 25, 46, 138, 219, 247, 232, 209, 112, 42},
        {76, 51, 87, 132, 146, 180, 207, 165, 123, 108},
        {180, 149, 136, 94, 60, 75, 105, 121, 160, 199},
        {249, 225, 158, 65, 34, 15, 39, 100, 196, 226},
        {255, 253, 190, 84, 24, 5, 9, 69, 174, 242},
        {246, 235, 213, 116, 44, 19, 29, 49, 141, 215},
        {177, 205, 169, 126, 111, 79, 55, 89, 128, 143},
        {73, 104, 119, 163, 201, 184, 153, 133, 91, 56},
        {13, 37, 99, 193, 230, 251, 220, 154, 62, 31},
    };
    const std::vector<int> s = ScreenValues(3);
    ASSERT_EQ(s.size(), 10000u);
    const std::vector<int> row0 = {1, 6, 65, 169, 237, 254, 252, 188, 82, 21,
                                   2, 7, 67, 170, 240, 254, 252, 186, 80, 21};
    EXPECT_EQ(std::vector<int>(s.begin(), s.begin() + 20), row0);
    std::vector<bool> present(256, false);
    int failures = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            const int v = s[y * 100 + x];
            const int base = cell[y % 10][x % 10];
            const bool inTopLeft = y < 10 && x < 10;
            const bool ok =
                v >= 1 && v <= 255 && std::abs(v - base) <= 4 && (!inTopLeft || v == base);
            if (!ok && ++failures <= 10)
                ADD_FAILURE() << "entry " << x << "," << y << " is " << v << ", cell has " << base;
            present[v] = true;
        }
    // One cell has just 100 entries, so it cannot hold 255 levels. The small differences between
    // the copies fill the gaps, and no entry is 0.
    for (int v = 1; v <= 255; ++v) EXPECT_TRUE(present[v]) << "level " << v << " missing";
}

TEST(ImageHalftoneTest, OrderedDitherFollowsTheScreenRule) {
    for (int type = 0; type < 4; ++type) {
        const ScreenRule& r = kRules[type];
        const std::vector<int> s = ScreenValues(type);
        for (int v : {1, 17, 100, 128, 200, 254, 255}) {
            // The image holds two full screens each way plus three columns and one row, so the
            // screen has to wrap in both directions and start again in the middle.
            xImage image = Gray(2 * r.cols + 3, 2 * r.rows + 1, (unsigned char)v);
            ASSERT_TRUE(image.OrderDitherByte(type));
            ASSERT_EQ(image.GetBpp(), 8u);
            EXPECT_TRUE(image.IsGrayPalette());
            ExpectPixels(
                image,
                [&](unsigned x, unsigned y) {
                    const int t = std::max(s[(y % r.rows) * r.cols + x % r.cols] - r.offset, 0);
                    // The test for 255 is needed for screen 3: at an entry of 255 the products are
                    // equal, 255 * 255 on both sides, and white paper would get a black dot.
                    return (v == 255 || v * r.divisor > 255 * t) ? 255 : 0;
                },
                "OrderDitherByte(" + std::to_string(type) + ") of " + std::to_string(v));
        }
    }
    // Screen 3: white exactly where v > T. Screen 1: an entry of 1 whitens any v > 0.
    const std::vector<int> s3 = ScreenValues(3);
    xImage mid = Gray(100, 100, 128);
    ASSERT_TRUE(mid.OrderDitherByte(3));
    ExpectPixels(
        mid, [&](unsigned x, unsigned y) { return 128 > s3[y * 100 + x] ? 255 : 0; },
        "screen 3 at 128");
    const std::vector<int> s1 = ScreenValues(1);
    // Screen 1 subtracts 1, so an entry of 1 gives t = 0 and 1 * 23 > 0 is white. An entry of 2
    // gives t = 1, and 23 is not above 255, so the pixel stays black.
    xImage dark = Gray(11, 22, 1);
    ASSERT_TRUE(dark.OrderDitherByte(1));
    ExpectPixels(
        dark, [&](unsigned x, unsigned y) { return s1[y * 11 + x] == 1 ? 255 : 0; },
        "screen 1 at 1");
}

TEST(ImageHalftoneTest, OrderedDitherUsesTheBytesOfAnyEightBitImage) {
    // Palette entry 100 is white, but the screen compares the byte itself.
    xImage image = Gray(15, 15, 100);
    // If the gray were taken through the palette, all 225 pixels would count as 255 and turn
    // white. The palette is replaced by the gray ramp in the result.
    image.SetPaletteColor(100, 255, 255, 255);
    ASSERT_TRUE(image.OrderDitherByte(0));
    EXPECT_TRUE(image.IsGrayPalette());
    int white = 0;
    for (unsigned y = 0; y < 15; ++y)
        for (unsigned x = 0; x < 15; ++x) white += Pixel(image, x, y) == 255;
    // 100 * 16 > 255 t holds for t = 1..6, six of fifteen values.
    EXPECT_EQ(white, 6 * 15);
    xImage empty;
    // Unlike Dither, OrderDitherByte reports false both for an empty image and for an unknown
    // type.
    EXPECT_FALSE(empty.OrderDitherByte(0));
    EXPECT_FALSE(image.OrderDitherByte(4));
}

// --- thresholds ---------------------------------------------------------------------

TEST(ImageHalftoneTest, EightBitThresholdKeepsDepthAndPalette) {
    xImage image;
    image.Create(4, 1, 8);
    const unsigned char in[4] = {0, 55, 56, 255};
    memcpy(image.GetBits(), in, 4);
    // The arguments are red, green, blue, so the blue checked below is 3. Thresdhold8Bits rewrites
    // the bytes and leaves the palette alone, whereas OrderDitherByte sets a gray one.
    image.SetPaletteColor(1, 1, 2, 3);  // not the gray ramp: must survive
    ASSERT_TRUE(image.Thresdhold8Bits(55));
    // The level itself turns black: 55 gives 0 and 56 gives 255.
    const int want[4] = {0, 0, 255, 255};
    ExpectPixels(
        image, [&](unsigned x, unsigned) { return want[x]; }, "Thresdhold8Bits(55)");
    EXPECT_EQ(image.GetPaletteColor(1).rgbBlue, 3);
    EXPECT_EQ(image.GetBpp(), 8u);
}

TEST(ImageHalftoneTest, OneBitThresholdIsStrictlyAboveTheLevel) {
    xImage image;
    image.Create(3, 1, 8);
    const unsigned char in[3] = {99, 100, 101};
    memcpy(image.GetBits(), in, 3);
    ASSERT_TRUE(image.Thresdhold(100));
    ASSERT_EQ(image.GetBpp(), 1u);
    EXPECT_TRUE(IsBlackWhitePalette(image));
    // As in the 8-bit form, a byte equal to the level is black and 101 is the first white one. The
    // results are palette indices, 0 or 1, because the image is now 1 bit deep.
    const int want[3] = {0, 0, 1};
    ExpectPixels(
        image, [&](unsigned x, unsigned) { return want[x]; }, "Thresdhold(100)");
    xImage empty;
    // An empty image makes Thresdhold report false, while Dither reports true for one.
    EXPECT_FALSE(empty.Thresdhold(100));
}

}  // namespace
