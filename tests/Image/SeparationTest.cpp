// Panel separation: dye planes, black extraction under masks, column copies.
#include <gtest/gtest.h>

#include <vector>

#include "Image/ximage.h"
#include "ImageTestUtil.h"

using namespace image_test;

namespace {

// 24-bit page from red, green, blue triples, one row.
xImage PageRgb(const std::vector<std::vector<unsigned>>& rgb) {
    return Make((unsigned)rgb.size(), 1, 24,
                [&](unsigned x, unsigned, unsigned c) { return rgb[x][2 - c]; });
}

// An 8-bit mask of w x h whose left half is black; `whiteFirst` gives it a palette
// that starts with white (colour type 0) and complements its bytes, so that both
// masks describe the same picture.
xImage LeftHalfBlack(unsigned w, unsigned h, bool whiteFirst) {
    xImage mask = Make(w, h, 8, [&](unsigned x, unsigned, unsigned) {
        const unsigned gray = x < w / 2 ? 0 : 255;
        return whiteFirst ? 255 - gray : gray;
    });
    if (whiteFirst)
        for (unsigned i = 0; i < 256; ++i)
            mask.SetPaletteColor(i, (uint8_t)(255 - i), (uint8_t)(255 - i), (uint8_t)(255 - i));
    return mask;
}

}  // namespace

TEST(ImageSeparationTest, ExtractYmcComplementsTheChannels) {
    xImage page = PageRgb({{255, 255, 255}, {255, 0, 0}, {10, 20, 30}});
    const std::vector<unsigned char> before = Bytes(page);
    xImage y = Filled(1, 1, 24, 7), m, c;
    ASSERT_TRUE(page.ExtractYMC(&y, &m, &c));
    for (xImage* plane : {&y, &m, &c}) {
        ASSERT_EQ(plane->GetBpp(), 8u);
        EXPECT_EQ(plane->GetWidth(), 3u);
        EXPECT_EQ(plane->GetColorType(), 1);
    }
    EXPECT_EQ(Bytes(y), (std::vector<unsigned char>{0, 255, 225, 0}));
    EXPECT_EQ(Bytes(m), (std::vector<unsigned char>{0, 255, 235, 0}));
    EXPECT_EQ(Bytes(c), (std::vector<unsigned char>{0, 0, 245, 0}));
    EXPECT_EQ(Bytes(page), before);
}

TEST(ImageSeparationTest, ExtractYmcRefusals) {
    xImage gray = Filled(3, 2, 8, 0);
    xImage y = Filled(2, 2, 8, 9), m = Filled(2, 2, 8, 9), c = Filled(2, 2, 8, 9);
    EXPECT_FALSE(gray.ExtractYMC(&y, &m, &c));
    for (xImage* plane : {&y, &m, &c}) EXPECT_TRUE(SameImage(*plane, Filled(2, 2, 8, 9)));
    xImage page = Filled(3, 2, 24, 0);
    EXPECT_FALSE(page.ExtractYMC(&y, nullptr, &c));
    EXPECT_FALSE(page.ExtractYMC(&page, &m, &c));
    EXPECT_TRUE(SameImage(page, Filled(3, 2, 24, 0)));
}

// Splitting a page gives ExtractYMC's planes byte for byte, padding included, and
// leaves the page empty: widths whose 8-bit rows are a third of the 24-bit ones (656,
// the card) and others (5, 3 and 1 pixels: 8 of 16, 4 of 12, 4 of 4 bytes, so that C
// row r overlaps the page's rows before r + 1). (Whether C keeps the page's block in
// place is the C library's choice: glibc does, the sanitizers' allocator moves it.)
TEST(ImageSeparationTest, SplitYmcGivesExtractYmcsPlanes) {
    for (unsigned width : {656u, 5u, 3u, 1u}) {
        SCOPED_TRACE(width);
        xImage page = Random(width, 9, 24, width);
        xImage y1, m1, c1;
        ASSERT_TRUE(page.ExtractYMC(&y1, &m1, &c1));
        xImage split(page);
        xImage y2, m2, c2 = Filled(2, 2, 24, 9);
        ASSERT_TRUE(split.SplitYMC(&y2, &m2, &c2));
        EXPECT_TRUE(split.IsEmpty());
        EXPECT_TRUE(SameImage(y2, y1));
        EXPECT_TRUE(SameImage(m2, m1));
        EXPECT_TRUE(SameImage(c2, c1));
        EXPECT_TRUE(c2.IsGrayPalette());
    }
    xImage gray = Filled(3, 2, 8, 0), y, m, c;
    EXPECT_FALSE(gray.SplitYMC(&y, &m, &c));
    xImage page = Filled(3, 2, 24, 4);
    EXPECT_FALSE(page.SplitYMC(&y, &y, &c));
    EXPECT_FALSE(page.SplitYMC(&y, &m, &page));
    EXPECT_TRUE(SameImage(page, Filled(3, 2, 24, 4)));
}

struct ToleranceCase {
    int r, g, b;                  // tolerances
    std::vector<unsigned> pixel;  // red, green, blue
    bool black;
};

TEST(ImageSeparationTest, BlackToleranceRules) {
    const ToleranceCase cases[] = {
        {25, 25, 25, {25, 25, 25}, true},   {25, 25, 25, {26, 0, 0}, false},
        {25, 26, 25, {1, 1, 1}, false},     {25, 26, 25, {0, 0, 0}, true},
        {-1, 5, 5, {1, 1, 1}, false},       {-1, 5, 5, {0, 0, 0}, true},
        {10, 0, 0, {10, 0, 0}, true},       {10, 0, 0, {10, 1, 0}, false},
        {0, 0, 7, {0, 0, 7}, true},         {0, 0, 7, {1, 0, 7}, false},
        {INT32_MIN, 0, 0, {0, 0, 0}, true}, {0, 0, 0, {0, 0, 1}, false},
    };
    for (const ToleranceCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "tolerances " << c.r << "," << c.g << "," << c.b << " pixel " << c.pixel[0]
                     << "," << c.pixel[1] << "," << c.pixel[2]);
        xImage page = PageRgb({c.pixel, {255, 255, 255}});
        xImage k;
        ASSERT_TRUE(page.ExtractBlack(nullptr, &k, c.r, c.g, c.b));
        EXPECT_EQ(At(k, 0, 0), c.black ? 255u : 0u);
        EXPECT_EQ(At(k, 1, 0), 0u);
        EXPECT_EQ(At(page, 0, 0, 2), c.black ? 255u : c.pixel[0]);
        EXPECT_EQ(At(page, 0, 0, 0), c.black ? 255u : c.pixel[2]);
    }
}

TEST(ImageSeparationTest, MasksOfBothColourTypesLimitExtraction) {
    for (bool whiteFirst : {false, true}) {
        SCOPED_TRACE(whiteFirst ? "palette starts with white" : "gray palette");
        xImage page = Filled(6, 2, 24, 0);  // black everywhere
        xImage mask = LeftHalfBlack(6, 2, whiteFirst);
        xImage k;
        ASSERT_TRUE(page.ExtractBlack(&mask, &k, 25, 25, 25));
        for (unsigned x = 0; x < 6; ++x) {
            EXPECT_EQ(At(k, x, 1), x < 3 ? 255u : 0u) << x;
            EXPECT_EQ(At(page, x, 1, 1), x < 3 ? 255u : 0u) << x;
        }
        // What stays black on the page comes out of all three dye planes.
        xImage y, m, c;
        ASSERT_TRUE(page.ExtractYMC(&y, &m, &c));
        for (unsigned x = 0; x < 6; ++x)
            for (xImage* plane : {&y, &m, &c}) EXPECT_EQ(At(*plane, x, 0), x < 3 ? 0u : 255u);
    }
}

TEST(ImageSeparationTest, MaskOfAnotherSizeOrDepthIsRefused) {
    const struct { unsigned w, h, bpp; } masks[] = {{5, 2, 8}, {6, 3, 8}, {6, 2, 24}, {6, 2, 1}};
    for (const auto& mk : masks) {
        xImage page = Filled(6, 2, 24, 0);
        xImage mask = Filled(mk.w, mk.h, mk.bpp, 0);
        xImage k = Filled(1, 1, 8, 5);
        EXPECT_FALSE(page.ExtractBlack(&mask, &k, 25, 25, 25));
        EXPECT_FALSE(page.ExtractBlack(&mask, &k));
        EXPECT_TRUE(SameImage(k, Filled(1, 1, 8, 5)));
        EXPECT_TRUE(SameImage(page, Filled(6, 2, 24, 0)));
    }
    xImage page = Filled(6, 2, 24, 0);
    EXPECT_FALSE(page.ExtractBlack(nullptr, nullptr, 0, 0, 0));
    EXPECT_FALSE(page.ExtractBlack(nullptr, &page));
}

TEST(ImageSeparationTest, HalftonedPagesGiveUpTheirBlackDots) {
    // 8-bit page: only bytes of 0 move; tolerances play no part.
    xImage page = Make(6, 1, 8, [](unsigned x, unsigned, unsigned) { return x % 2 ? 255 : x; });
    xImage mask = LeftHalfBlack(6, 1, false);
    xImage k;
    ASSERT_TRUE(page.ExtractBlack(&mask, &k, 25, 25, 25));
    EXPECT_EQ(Bytes(k), (std::vector<unsigned char>{255, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(page), (std::vector<unsigned char>{255, 255, 2, 255, 4, 255, 0, 0}));

    xImage bits = Filled(8, 1, 1, 0);
    EXPECT_FALSE(bits.ExtractBlack(nullptr, &k));
    xImage twoArg = Filled(3, 1, 24, 0);
    twoArg.GetBits()[4] = 1;  // pixel 1 is not all zero
    ASSERT_TRUE(twoArg.ExtractBlack(nullptr, &k));
    EXPECT_EQ(Bytes(k), (std::vector<unsigned char>{255, 0, 255, 0}));
}

TEST(ImageSeparationTest, ColumnCopies) {
    xImage image = Random(5, 4, 24, 3);
    std::vector<unsigned char> col(12);
    ASSERT_TRUE(image.GetCol(col.data(), 4));
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned c = 0; c < 3; ++c) EXPECT_EQ(col[3 * y + c], At(image, 4, y, c));
    const std::vector<unsigned char> before = Bytes(image);
    ASSERT_TRUE(image.SetCol(col.data(), 0));
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned c = 0; c < 3; ++c) EXPECT_EQ(At(image, 0, y, c), At(image, 4, y, c));
    EXPECT_EQ(Bytes(image).size(), before.size());

    xImage gray = Random(3, 2, 8, 4);
    std::vector<unsigned char> g(2);
    ASSERT_TRUE(gray.GetCol(g.data(), 2));
    EXPECT_EQ(g, (std::vector<unsigned char>{(unsigned char)At(gray, 2, 0),
                                             (unsigned char)At(gray, 2, 1)}));

    xImage bits = Filled(8, 2, 1, 1), empty;
    EXPECT_FALSE(image.GetCol(nullptr, 0));
    EXPECT_FALSE(image.GetCol(col.data(), 5));
    EXPECT_FALSE(image.SetCol(col.data(), 5));
    EXPECT_FALSE(bits.GetCol(col.data(), 0));
    EXPECT_FALSE(empty.SetCol(col.data(), 0));
}
