// Mask combination with diamonds, valid rectangles, packed rows, white growth,
// shifting and centring, and the bare-buffer helpers.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "Image/ximage.h"
#include "ImageTestUtil.h"

using namespace image_test;

namespace {

// Gray mask (colour type 1) of normalized values; with `whiteFirst` the same
// picture is stored as complemented bytes under a palette starting with white.
xImage MaskOf(unsigned w, unsigned h, bool whiteFirst,
              const std::function<unsigned(unsigned, unsigned)>& normalized) {
    // Normalized 0 means black in both forms. With `whiteFirst` it is stored as 255, and palette
    // entry 255 below is 255 - 255 = 0, black again.
    xImage mask = Make(w, h, 8, [&](unsigned x, unsigned y, unsigned) {
        return whiteFirst ? 255 - normalized(x, y) : normalized(x, y);
    });
    if (whiteFirst)
        for (unsigned i = 0; i < 256; ++i)
            mask.SetPaletteColor(i, (uint8_t)(255 - i), (uint8_t)(255 - i), (uint8_t)(255 - i));
    return mask;
}

// The image's pixel rows without padding, as the bare-buffer helpers take them.
std::vector<unsigned char> Bare(const xImage& image) {
    std::vector<unsigned char> out;
    // Bytes of real pixels per row, such as 6 * 24 / 8 = 18. The division rounds down, so a 1-bit
    // width that is not a multiple of 8 would lose its last pixels.
    const unsigned n = image.GetWidth() * image.GetBpp() / 8;
    for (unsigned y = 0; y < image.GetHeight(); ++y)
        out.insert(out.end(), image.GetScanLine((int)y), image.GetScanLine((int)y) + n);
    return out;
}

size_t CountOf(const std::vector<unsigned char>& v, unsigned char value) {
    return (size_t)std::count(v.begin(), v.end(), value);
}

tagXRECT Rect(int l, int t, int r, int b) {
    return tagXRECT{l, t, r, b};
}

::testing::AssertionResult SameRect(const tagXRECT& a, const tagXRECT& b) {
    if (a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "{" << a.left << ", " << a.top << ", " << a.right
                                         << ", " << a.bottom << "}, expected {" << b.left << ", "
                                         << b.top << ", " << b.right << ", " << b.bottom << "}";
}

}  // namespace

// One mask each is wrong in width, height or depth (24 and 1 bit). A refusal must also leave the
// image exactly as it was, palette included.
TEST(ImageMaskTest, CombiMaskRefusesUnfitMasks) {
    const xImage plane = Filled(6, 4, 8, 200);
    const struct { unsigned w, h, bpp; } masks[] = {{7, 4, 8}, {6, 3, 8}, {6, 4, 24}, {6, 4, 1}};
    for (const auto& m : masks) {
        xImage image(plane), mask = Filled(m.w, m.h, m.bpp, 0);
        EXPECT_FALSE(image.CombiMask(&mask, MASK_VALID_WHITE, 0, 0));
        EXPECT_TRUE(SameImage(image, plane));
    }
    // The remaining refusals come from the call itself: no mask, a 1-bit target, and an empty
    // target, the last two with a mask that would otherwise do.
    xImage image(plane), bits = Filled(6, 4, 1, 0), mask = Filled(6, 4, 8, 0), empty;
    EXPECT_FALSE(image.CombiMask(nullptr, MASK_VALID_BLACK, 0, 0));
    EXPECT_FALSE(bits.CombiMask(&mask, MASK_VALID_WHITE, 0, 0));
    EXPECT_FALSE(empty.CombiMask(&mask, MASK_VALID_WHITE, 0, 0));
}

// MASK_VALID_BLACK keeps pixels under black and fills the rest; MASK_VALID_WHITE does the reverse.
// Both must go by the colour that the palette gives, not the stored byte, so the two mask forms
// have to yield the same result.
TEST(ImageMaskTest, CombiMaskKeepsTheValidPartOfBothMaskKinds) {
    for (bool whiteFirst : {false, true}) {
        SCOPED_TRACE(whiteFirst ? "palette starts with white" : "gray palette");
        // Black in the top-left quarter, white elsewhere.
        const xImage mask = MaskOf(
            8, 6, whiteFirst, [](unsigned x, unsigned y) { return x < 4 && y < 3 ? 0u : 255u; });
        // CombiMask takes a pointer to a non-const image, so it gets a copy. Comparing that copy
        // with `mask` at the end shows that neither bytes nor palette were changed.
        xImage mk(mask);
        xImage plane = Filled(8, 6, 8, 255);
        ASSERT_TRUE(plane.CombiMask(&mk, MASK_VALID_BLACK, 0, 0));
        xImage page = Random(8, 6, 24, 5);
        const xImage original(page);
        ASSERT_TRUE(page.CombiMask(&mk, MASK_VALID_WHITE, 0, 255));
        for (unsigned y = 0; y < 6; ++y)
            for (unsigned x = 0; x < 8; ++x) {
                // Under the black quarter the plane keeps its 255 and is 0 elsewhere, while the
                // page is painted 255 there and keeps its random bytes elsewhere.
                const bool quarter = x < 4 && y < 3;
                EXPECT_EQ(At(plane, x, y), quarter ? 255u : 0u);
                for (unsigned c = 0; c < 3; ++c)
                    EXPECT_EQ(At(page, x, y, c), quarter ? 255u : At(original, x, y, c));
            }
        EXPECT_TRUE(SameImage(mk, mask));
    }
}

// A full diamond of radius r holds 2r² + 2r + 1 pixels: 13 for r = 2. Clipped at a corner it keeps
// 3 + 2 + 1 = 6, at the middle of an edge 9. A negative radius acts like 0 here, and radius 30
// covers all 11 * 11 = 121 pixels.
TEST(ImageMaskTest, DiamondsAroundSingleMaskPixels) {
    const struct {
        unsigned x, y;
        int radius;
        size_t filled;
    } cases[] = {{5, 5, 2, 13}, {0, 0, 2, 6},  {0, 5, 2, 9}, {10, 10, 2, 6},
                 {5, 5, 0, 1},  {5, 5, -3, 1}, {5, 5, 1, 5}, {5, 5, 30, 121}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ") radius " << c.radius);
        xImage mask = MaskOf(11, 11, false, [&](unsigned x, unsigned y) {
            return x == c.x && y == c.y ? 0u : 255u;
        });
        xImage plane = Filled(11, 11, 24, 9);
        ASSERT_TRUE(plane.CombiMask(&mask, MASK_VALID_WHITE, c.radius, 1));
        // The plane has three bytes per pixel and starts at 9, so bytes equal to 1 can only come
        // from the fill.
        EXPECT_EQ(CountOf(Bare(plane), 1), 3 * c.filled);
        EXPECT_EQ(At(plane, c.x, c.y, 2), 1u);
    }
}

// Checks CombiMask against the plain definition: around every mask pixel that is not white, one
// diamond is filled by SetNeighborEmpty. Overlapping and clipped diamonds come up at random.
TEST(ImageMaskTest, CombiMaskEqualsFillingEveryDiamond) {
    std::mt19937 rng(41);
    for (int round = 0; round < 12; ++round) {
        const unsigned w = 5 + rng() % 20, h = 5 + rng() % 20, bpp = round % 2 ? 24 : 8;
        const int radius = (int)(rng() % 5);
        // About one pixel in sixteen is black, which leaves room between diamonds; a denser mask
        // would fill nearly everything and hide errors.
        const xImage mask =
            MaskOf(w, h, false, [&](unsigned, unsigned) { return rng() % 16 == 0 ? 0u : 255u; });
        xImage image = Random(w, h, bpp, (unsigned)round);
        // SetNeighborEmpty gets only width, height and bytes per pixel, no pitch, so it has to
        // work on rows without padding.
        std::vector<unsigned char> expected = Bare(image);
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x)
                if (At(mask, x, y) != 255)
                    xImage::SetNeighborEmpty(expected.data(), (int)x, (int)y, (int)w, (int)h,
                                             radius, (int)bpp / 8, 0);
        xImage mk(mask);
        ASSERT_TRUE(image.CombiMask(&mk, MASK_VALID_WHITE, radius, 0));
        EXPECT_TRUE(BytesNear(Bare(image), expected)) << w << "x" << h << " radius " << radius;
    }
}

// The flag picks the background: true looks for bytes other than 0, false for bytes other than
// 255. Right and bottom are inclusive, so a single pixel gives equal corners.
TEST(ImageMaskTest, ValidRect) {
    EXPECT_TRUE(SameRect(xImage().GetValidRect(true), Rect(0, 0, 0, 0)));
    // An image with background only gives an inverted rectangle, left 655 beyond right 0, unlike
    // the all-zero rectangle of an empty image. Callers can tell the two apart.
    EXPECT_TRUE(SameRect(Filled(656, 1016, 24, 255).GetValidRect(false), Rect(655, 1015, 0, 0)));
    xImage plane = Filled(40, 30, 8, 0);
    plane.GetScanLine(20)[10] = 1;
    EXPECT_TRUE(SameRect(plane.GetValidRect(true), Rect(10, 20, 10, 20)));
    EXPECT_TRUE(SameRect(plane.GetValidRect(false), Rect(0, 0, 39, 29)));
    xImage page = Filled(6, 5, 24, 255);
    // One channel that is 1 below white is enough to count. The pixels (3, 1) and (1, 4) together
    // span columns 1 to 3 and rows 1 to 4.
    page.GetScanLine(1)[3 * 3 + 1] = 254;
    page.GetScanLine(4)[3 * 1 + 2] = 0;
    EXPECT_TRUE(SameRect(page.GetValidRect(false), Rect(1, 1, 3, 4)));
}

TEST(ImageMaskTest, ExtractValidBytes) {
    // 1016 pixels are 127 bytes, while the pitch is 128, so each row ends in one padding byte that
    // the output must leave out.
    const xImage bits = Random(1016, 3, 1, 8);
    ASSERT_EQ(bits.GetPitch(), 128u);
    // The vector starts with the wrong size and content to show that the call resizes and replaces
    // it.
    std::vector<unsigned char> out(5, 1);
    // A row length of 0 means the whole row without padding, and a line count of 0 means all
    // lines.
    ASSERT_TRUE(bits.ExtractValidBytes(out, false, 0, 0));
    ASSERT_EQ(out.size(), 3u * 127);
    for (unsigned y = 0; y < 3; ++y)
        EXPECT_TRUE(BytesNear(
            std::vector<unsigned char>(out.begin() + 127 * y, out.begin() + 127 * (y + 1)),
            std::vector<unsigned char>(bits.GetScanLine((int)y), bits.GetScanLine((int)y) + 127)));

    const xImage gray = Make(3, 4, 8, [](unsigned x, unsigned y, unsigned) { return 10 * y + x; });
    // The flag complements each byte: the first row 0, 1, 2 becomes 255, 254, 253. Only two of the
    // four lines are taken.
    ASSERT_TRUE(gray.ExtractValidBytes(out, true, 0, 2));
    EXPECT_EQ(out, (std::vector<unsigned char>{255, 254, 253, 245, 244, 243}));
    ASSERT_TRUE(gray.ExtractValidBytes(out, false, 2, 10));  // more lines than the height
    EXPECT_EQ(out, (std::vector<unsigned char>{0, 1, 10, 11, 20, 21, 30, 31}));
    ASSERT_TRUE(gray.ExtractValidBytes(out, false, 6, 1));  // longer than the pitch: 0 after it
    EXPECT_EQ(out, (std::vector<unsigned char>{0, 1, 2, 0, 0, 0}));
    // UINT_MAX bytes times 4 lines does not fit in 32 bits, so the request has to be refused
    // rather than wrap to a small size.
    EXPECT_FALSE(gray.ExtractValidBytes(out, false, UINT_MAX, 4));
}

TEST(ImageMaskTest, EnlargeWhiteGrowsDiamonds) {
    // The second argument names the byte that stands for white, so the same growth must work on
    // complemented masks.
    for (unsigned char white : {255, 0}) {
        SCOPED_TRACE((int)white);
        const unsigned char black = (unsigned char)(255 - white);
        xImage mask = Filled(9, 9, 8, black);
        mask.GetScanLine(4)[4] = white;
        xImage once(mask);
        ASSERT_TRUE(once.EnlargeWhite(3, white));
        // Radius 3 gives 2 * 9 + 6 + 1 = 25 pixels. From the centre (4, 4), (4, 1) is 3 steps away
        // and is reached; (2, 2) is 4 steps away and stays black.
        EXPECT_EQ(CountOf(Bare(once), white), 25u);
        EXPECT_EQ(At(once, 4, 1), white);
        EXPECT_EQ(At(once, 2, 2), black);
        ASSERT_TRUE(mask.EnlargeWhite(0, white));
        EXPECT_EQ(CountOf(Bare(mask), white), 1u);
    }
    // Radius 0 whitens the non-black pixels on the border only.
    xImage gray = Make(6, 1, 8, [](unsigned x, unsigned, unsigned) { return x < 2 ? 0 : 100; });
    ASSERT_TRUE(gray.EnlargeWhite(0, 255));
    // Only x = 2 is non-black with a black pixel beside it, so it alone turns from 100 to 255; the
    // 100s further right are kept.
    EXPECT_EQ(Bare(gray), (std::vector<unsigned char>{0, 0, 255, 100, 100, 100}));

    xImage page = Filled(3, 3, 24, 0), bits = Filled(3, 3, 1, 0), empty;
    EXPECT_FALSE(page.EnlargeWhite(1, 255));
    EXPECT_FALSE(bits.EnlargeWhite(1, 255));
    EXPECT_FALSE(empty.EnlargeWhite(1, 255));
}

// Compares EnlargeWhite with its definition: find the border pixels with NearPixel, then fill a
// white diamond around each.
TEST(ImageMaskTest, EnlargeWhiteEqualsDiamondsAroundBorderPixels) {
    std::mt19937 rng(7);
    for (int round = 0; round < 10; ++round) {
        const unsigned w = 4 + rng() % 20, h = 4 + rng() % 20;
        const int radius = (int)(rng() % 4);
        // Five of eight values are black, two white and one 128, so grays that are neither black
        // nor white also serve as border pixels.
        xImage mask = Make(w, h, 8, [&](unsigned, unsigned, unsigned) {
            const unsigned r = rng() % 8;
            return r < 5 ? 0 : r < 7 ? 255 : 128;
        });
        const std::vector<unsigned char> original = Bare(mask);
        // Borders are looked up in `original` while diamonds go into `expected`. With a single
        // buffer, freshly whitened pixels would become borders themselves and the growth would run
        // on.
        std::vector<unsigned char> expected = original;
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x)
                if (xImage::NearPixel(original.data(), (int)x, (int)y, (int)w, (int)h, 255))
                    xImage::SetNeighborEmpty(expected.data(), (int)x, (int)y, (int)w, (int)h,
                                             radius, 1, 255);
        ASSERT_TRUE(mask.EnlargeWhite(radius, 255));
        EXPECT_TRUE(BytesNear(Bare(mask), expected)) << w << "x" << h << " radius " << radius;
    }
}

// The shifts include one wider than the image, which leaves fill only, and the extreme int values,
// where computing a source position in int could overflow.
TEST(ImageMaskTest, OffsetMovesContentAndFills) {
    const struct {
        int dx, dy;
    } shifts[] = {{10, 0}, {0, -5}, {-3, 1}, {1, 2}, {0, 0}, {25, 0}, {INT_MIN, 0}, {0, INT_MAX}};
    for (unsigned bpp : {8u, 24u})
        for (bool whiteFirst : {false, true}) {
            xImage source = Random(20, 8, bpp, 3);
            if (whiteFirst && bpp == 8) source.SetPaletteColor(0, 255, 255, 255);
            // Uncovered pixels get 255 when the source has colour type 1 and 0 otherwise. The type
            // is read from the source, after its palette may have been changed.
            const unsigned fill = source.GetColorType() == 1 ? 255 : 0;
            for (const auto& s : shifts) {
                SCOPED_TRACE(testing::Message() << bpp << " bits, type " << source.GetColorType()
                                                << ", shift " << s.dx << ", " << s.dy);
                xImage image(source);
                ASSERT_TRUE(image.Offset(s.dx, s.dy));
                const xImage expected = Make(20, 8, bpp, [&](unsigned x, unsigned y, unsigned c) {
                    // Position x shows what was at x - dx. With dx = INT_MIN that difference
                    // exceeds the int range, hence 64 bits.
                    const int64_t sx = (int64_t)x - s.dx, sy = (int64_t)y - s.dy;
                    if (sx < 0 || sy < 0 || sx >= 20 || sy >= 8) return fill;
                    return At(source, (unsigned)sx, (unsigned)sy, c);
                });
                // Only pixels are compared, since `expected` has the palette from Make and not the
                // one set on the source.
                EXPECT_TRUE(BytesNear(Bare(image), Bare(expected)));
            }
        }
    xImage bits = Filled(8, 2, 1, 1), empty;
    EXPECT_FALSE(bits.Offset(1, 0));
    EXPECT_FALSE(empty.Offset(1, 0));
}

// The cases crop both ways, pad both ways, mix the two, and keep the size. Differences are both
// odd and even, because only odd ones show on which side the extra line goes.
TEST(ImageMaskTest, CenFormatCentresWithExtraOnTheFarSide) {
    const struct {
        unsigned w, h;
        int nw, nh;
    } cases[] = {{660, 1020, 656, 1016}, {655, 1016, 656, 1016}, {5, 3, 8, 6},
                 {7, 5, 4, 2},           {5, 5, 4, 8},           {3, 3, 3, 3}};
    for (unsigned bpp : {8u, 24u})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " -> " << c.nw << "x" << c.nh
                                            << " at " << bpp << " bits");
            xImage source = Random(c.w, c.h, bpp, c.w);
            if (bpp == 8) source.SetPaletteColor(0, 255, 255, 255);  // not the gray palette
            xImage image(source);
            ASSERT_TRUE(image.CenFormat(c.nw, c.nh));
            // r0 and c0 are the white rows and columns put before the content, s0 and k0 the
            // source ones skipped; in each direction at most one is above 0. From width 5 to 8, c0
            // = 3 / 2 = 1, which leaves two white columns at the right.
            const int r0 = std::max(0, c.nh - (int)c.h) / 2, s0 = std::max(0, (int)c.h - c.nh) / 2;
            const int c0 = std::max(0, c.nw - (int)c.w) / 2, k0 = std::max(0, (int)c.w - c.nw) / 2;
            const xImage expected = Make(c.nw, c.nh, bpp, [&](unsigned x, unsigned y, unsigned ch) {
                // From width 7 to 4, k0 = 1: targets 0 to 3 read source columns 1 to 4, dropping
                // one column at the left and two at the right.
                const int sx = (int)x - c0 + k0, sy = (int)y - r0 + s0;
                const bool inside = (int)x >= c0 && (int)y >= r0 && sx < (int)c.w && sy < (int)c.h;
                return inside ? At(source, (unsigned)sx, (unsigned)sy, ch) : 255u;
            });
            EXPECT_TRUE(BytesNear(Bare(image), Bare(expected)));
            EXPECT_EQ(image.GetBpp(), bpp);
            // An 8-bit result ends up with the gray palette although the source had another one,
            // while its bytes are carried over without being mapped.
            EXPECT_EQ(image.IsGrayPalette(), bpp == 8);
        }
    // One more white column at the right, none at the left.
    xImage narrow = Filled(655, 4, 8, 0);
    ASSERT_TRUE(narrow.CenFormat(656, 4));
    EXPECT_EQ(At(narrow, 0, 0), 0u);
    EXPECT_EQ(At(narrow, 655, 3), 255u);

    xImage bits = Filled(8, 2, 1, 1), page = Filled(4, 4, 24, 7);
    EXPECT_FALSE(bits.CenFormat(4, 4));
    EXPECT_FALSE(page.CenFormat(0, 4));
    EXPECT_FALSE(page.CenFormat(-4, 4));
    // The refused sizes 0 and -4 must not have touched the page.
    EXPECT_TRUE(SameImage(page, Filled(4, 4, 24, 7)));
}

TEST(ImageMaskTest, BareBufferHelpers) {
    std::vector<unsigned char> buf(5 * 4 * 3, 9);
    EXPECT_TRUE(xImage::SetNeighborEmpty(buf.data(), 0, 0, 5, 4, 2, 3, 0));
    // A diamond of radius 2 at the corner keeps 3 + 2 + 1 = 6 pixels, each with 3 bytes.
    EXPECT_EQ(CountOf(buf, 0), 6u * 3);
    // A negative radius succeeds but writes nothing, whereas CombiMask with radius -3 still fills
    // the mask pixel itself.
    EXPECT_TRUE(xImage::SetNeighborEmpty(buf.data(), 2, 2, 5, 4, -1, 3, 1));
    EXPECT_EQ(CountOf(buf, 1), 0u);
    // The largest radius must cover all 5 * 4 pixels, so sums such as x + radius must not
    // overflow.
    EXPECT_TRUE(xImage::SetNeighborEmpty(buf.data(), 2, 2, 5, 4, INT_MAX, 3, 1));
    EXPECT_EQ(CountOf(buf, 1), buf.size());
    EXPECT_FALSE(xImage::SetNeighborEmpty(nullptr, 0, 0, 5, 4, 1, 3, 0));

    std::vector<unsigned char> row(6 * 2, 9);
    // Fills a horizontal run only: x from 1 - 3 to 1 + 3, clipped to 0 to 4, in row 1. That is
    // bytes 6 to 10 of the buffer.
    EXPECT_TRUE(xImage::SetHDirectEmpty(row.data(), 1, 1, 6, 2, 3, 1, 0));
    EXPECT_EQ(row, (std::vector<unsigned char>{9, 9, 9, 9, 9, 9, 0, 0, 0, 0, 0, 9}));
    EXPECT_TRUE(xImage::SetHDirectEmpty(row.data(), 1, 2, 6, 2, 3, 1, 5));  // row past the buffer
    EXPECT_EQ(CountOf(row, 5), 0u);
    EXPECT_FALSE(xImage::SetHDirectEmpty(nullptr, 0, 0, 6, 2, 1, 1, 0));

    // 3 x 3, white (255) except a black pixel at (0, 0).
    const std::vector<unsigned char> m = {0, 255, 255, 255, 255, 255, 255, 255, 128};
    // A border pixel is non-black and has a black one directly above, below, left or right. So (1,
    // 1), which touches black only diagonally, is none, nor is the black pixel itself or a
    // position outside the picture.
    const struct {
        int x, y;
        bool border;
    } px[] = {{0, 0, false}, {1, 0, true},  {0, 1, true},  {1, 1, false},
              {2, 2, false}, {3, 0, false}, {-1, 0, false}};
    for (const auto& p : px)
        EXPECT_EQ(xImage::NearPixel(m.data(), p.x, p.y, 3, 3, 255), p.border) << p.x << "," << p.y;
    EXPECT_FALSE(xImage::NearPixel(nullptr, 0, 0, 3, 3, 255));
    const unsigned char one = 200;
    // The only pixel has no neighbours, and the outside of the picture does not count as black.
    EXPECT_FALSE(xImage::NearPixel(&one, 0, 0, 1, 1, 255));
}
