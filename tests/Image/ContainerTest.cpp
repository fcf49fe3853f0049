// xImage storage, palettes, colour types and the container operations.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "Image/ximage.h"
#include "ImageTestUtil.h"

using namespace image_test;

namespace {

// Gives bytes 1, 2, 3 and so on, wrapping to 0 at the 256th. The tests ask for at most 60, so none
// of their data bytes is 0 and a 0 in a result can be told from copied data.
std::vector<unsigned char> Sequence(size_t n) {
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = (unsigned char)(i + 1);
    return v;
}

// An 8-bit image whose palette runs from white down to black.
xImage WhiteFirst8(unsigned width, unsigned height) {
    // The pixel bytes stay as Random made them; the palette alone is replaced. Byte 0 then shows
    // as white and byte 255 as black, so a test can tell an operation that works on bytes from one
    // that goes through the palette.
    xImage image = Random(width, height, 8, 7);
    for (unsigned i = 0; i < 256; ++i)
        image.SetPaletteColor(i, (uint8_t)(255 - i), (uint8_t)(255 - i), (uint8_t)(255 - i));
    return image;
}

}  // namespace

struct RasterCase {
    unsigned bpp, width, height, bytesPerLine, pitch;
};

// The pitch column is the row's bits rounded up to a multiple of 32 and given in bytes. Five
// pixels of 24 bits are 120 bits, so 128 bits or 16 bytes; 33 pixels of 1 bit need 64 bits or 8
// bytes.
TEST(ImageContainerTest, RasterRowsCopyMinOfPitchAndBytesPerLine) {
    const RasterCase cases[] = {
        {24, 5, 3, 15, 16},  // fewer bytes per line than the pitch: the rest stays 0
        {24, 5, 3, 20, 16},  // more: cut to the pitch
        {8, 3, 2, 3, 4},    {8, 4, 2, 4, 4}, {1, 10, 3, 2, 4}, {1, 33, 2, 8, 8}, {4, 3, 2, 2, 4},
    };
    for (const RasterCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.bpp << " bpp, width " << c.width << ", bpl " << c.bytesPerLine);
        std::vector<unsigned char> data = Sequence((size_t)c.bytesPerLine * c.height);
        xImage image(data.data(), c.bytesPerLine, c.width, c.height, c.bpp);
        ASSERT_FALSE(image.IsEmpty());
        EXPECT_EQ(image.GetBpp(), c.bpp);
        EXPECT_EQ(image.GetPitch(), c.pitch);
        EXPECT_EQ(image.GetDataSize(), (unsigned long)c.pitch * c.height);
        // Source rows step by bytesPerLine and stored rows by the pitch. With 20 bytes per line
        // and a pitch of 16, stored row 0 holds 1 to 16 and row 1 starts with 21, not 17. The copy
        // takes in the padding too: byte 15 of row 0 lies past the five pixels but still receives
        // 16.
        std::vector<unsigned char> expected((size_t)c.pitch * c.height, 0);
        for (unsigned y = 0; y < c.height; ++y)
            memcpy(&expected[(size_t)y * c.pitch], &data[(size_t)y * c.bytesPerLine],
                   std::min(c.pitch, c.bytesPerLine));
        EXPECT_TRUE(BytesNear(Bytes(image), expected));
        if (c.bpp < 24) {
            EXPECT_TRUE(image.IsGrayPalette());
        }
    }
}

// The buffer is larger than the 8 x 2 bytes each image asks for, so the depth alone causes the
// refusal. A depth of 16 is refused here, although Create raises the same depth to 24.
TEST(ImageContainerTest, RasterOfUnsupportedDepthOrNullDataIsEmpty) {
    std::vector<unsigned char> data(64, 9);
    for (unsigned bpp : {0u, 2u, 12u, 16u, 48u}) {
        xImage image(data.data(), 8, 4, 2, bpp);
        EXPECT_TRUE(image.IsEmpty()) << bpp;
        EXPECT_EQ(image.GetBits(), nullptr);
    }
    xImage none(nullptr, 8, 4, 2, 24);
    EXPECT_TRUE(none.IsEmpty());
}

TEST(ImageContainerTest, Raster32BitsKeepsFirstThreeBytesOfEachPixel) {
    // Every fourth source byte is dropped, here 4, 8, 12 and so on. Three pixels leave 9 bytes in
    // a row, which are padded with zeros to the pitch of 12, and the second row starts again at
    // source byte 13.
    std::vector<unsigned char> data = Sequence(2 * 12);  // 3 x 2 pixels of 4 bytes
    xImage image(data.data(), 12, 3, 2, 32);
    ASSERT_EQ(image.GetBpp(), 24u);
    EXPECT_EQ(image.GetPitch(), 12u);
    const std::vector<unsigned char> expected = {1,  2,  3,  5,  6,  7,  9,  10, 11, 0, 0, 0,
                                                 13, 14, 15, 17, 18, 19, 21, 22, 23, 0, 0, 0};
    EXPECT_TRUE(BytesNear(Bytes(image), expected));
}

TEST(ImageContainerTest, OneBitRasterHasBlackWhitePalette) {
    // The leftmost pixel sits in the highest bit of a byte: 0x40 is 0100 0000, so pixel 0 reads 0
    // and pixel 1 reads 1.
    unsigned char data[4] = {0x40, 0, 0, 0};  // pixel 1 set, pixel 0 clear
    xImage image(data, 4, 8, 1, 1);
    ASSERT_EQ(image.GetNumColors(), 2u);
    const RGBQUAD black = image.GetPaletteColor(0), white = image.GetPaletteColor(1);
    // A sum of 0 needs all three channels to be 0, and an AND of 255 needs all three to be 255, so
    // one check covers each colour.
    EXPECT_EQ(black.rgbRed + black.rgbGreen + black.rgbBlue, 0);
    EXPECT_EQ(white.rgbRed & white.rgbGreen & white.rgbBlue, 255);
    EXPECT_EQ(image.GetColorType(), 1);
    EXPECT_EQ(Bit(image, 0, 0), 0u);
    EXPECT_EQ(Bit(image, 1, 0), 1u);
}

TEST(ImageContainerTest, GrayPaletteStepsAndColorTypes) {
    // The step is 255 / (entries - 1), so the last entry is white at each palette depth: 1 * 255,
    // 15 * 17 and 255 * 1. A gray palette of 4 bits has colour type 3, the same as an empty image,
    // while 1 and 8 bits give type 1.
    const struct {
        unsigned bpp, entries, step;
        int colorType;
    } cases[] = {{1, 2, 255, 1}, {4, 16, 17, 3}, {8, 256, 1, 1}, {24, 0, 0, 2}};
    for (const auto& c : cases) {
        xImage image;
        image.Create(3, 2, c.bpp);
        ASSERT_EQ(image.GetNumColors(), c.entries) << c.bpp;
        for (unsigned i = 0; i < c.entries; ++i) {
            const RGBQUAD e = image.GetPaletteColor(i);
            EXPECT_EQ(e.rgbBlue, i * c.step);
            EXPECT_EQ(e.rgbGreen, i * c.step);
            EXPECT_EQ(e.rgbRed, i * c.step);
        }
        EXPECT_EQ(image.GetColorType(), c.colorType) << c.bpp;
    }
    // An 8-bit palette that is not the rising gray ramp gives type 0, even though its entries are
    // all grays.
    EXPECT_EQ(WhiteFirst8(2, 2).GetColorType(), 0);
    EXPECT_EQ(xImage().GetColorType(), 3);
}

TEST(ImageContainerTest, CreateRefusesZeroAndOversizedImages) {
    // Several of these sizes would wrap in 32-bit arithmetic and then look small. For 65536 x
    // 65536 at 24 bits the pitch is 196608, and 196608 * 65536 is exactly 3 * 2^32, which wraps to
    // 0. The limit has to be checked before such a product can wrap.
    const struct {
        unsigned width, height, bpp;
    } refused[] = {{0, 5, 8},          {5, 0, 24},
                   {16385, 16384, 8},  // one row over 2^28 bytes
                   {65536, 65536, 24}, {UINT_MAX, UINT_MAX, 24},
                   {UINT_MAX, 1, 1}};
    for (const auto& c : refused) {
        // The image starts with content, so a refused Create must also drop what was there. The
        // return value is true even then; a caller learns of the refusal from IsEmpty.
        xImage image = Filled(2, 2, 8, 1);
        EXPECT_TRUE(image.Create(c.width, c.height, c.bpp));
        EXPECT_TRUE(image.IsEmpty()) << c.width << "x" << c.height;
        EXPECT_EQ(image.GetBits(), nullptr);
        EXPECT_EQ(image.GetWidth(), 0u);
    }
    // Requested depths are raised to the next stored one and start all zero.
    xImage image;
    image.Create(3, 2, 16);
    EXPECT_EQ(image.GetBpp(), 24u);
    EXPECT_EQ(Bytes(image), std::vector<unsigned char>(24, 0));
}

// An image made to be overwritten leaves its pixels as the memory held them, but
// its row padding is zero: the padding of a plane goes to the printer with it. The
// memory of a freed image of the same size, all 0xAA, is what the C library hands
// out next.
TEST(ImageContainerTest, CreateForOverwriteZeroesTheRowPadding) {
    // The used column counts the bytes that pixels fill completely. At 13 pixels of 1 bit that is
    // 13 / 8 = 1, so byte 1, which holds pixels 8 to 12 and three spare bits, must be zero as
    // well. The same goes for the half-filled byte of three 4-bit pixels.
    const struct {
        unsigned width, bpp, pitch, used;
    } cases[] = {{5, 8, 8, 5}, {5, 24, 16, 15}, {13, 1, 4, 1}, {3, 4, 4, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bpp);
        {
            // The inner block ends before the next image is created, so this memory is already
            // freed and can be handed out again with its 0xAA bytes. Without the block both images
            // would be alive at once and the check could pass by chance.
            xImage dirty = Filled(c.width, 7, c.bpp, 0);
            memset(dirty.GetBits(), 0xAA, dirty.GetDataSize());
        }
        xImage image;
        EXPECT_TRUE(image.CreateForOverwrite(c.width, 7, c.bpp));
        ASSERT_EQ(image.GetPitch(), c.pitch);
        EXPECT_EQ(image.GetBpp(), c.bpp);
        EXPECT_EQ(image.IsGrayPalette(), c.bpp < 24);
        for (unsigned y = 0; y < 7; ++y)
            for (unsigned i = c.used; i < c.pitch; ++i)
                EXPECT_EQ(image.GetScanLine((int)y)[i], 0) << "row " << y << " byte " << i;
    }
    xImage refused = Filled(2, 2, 8, 1);
    EXPECT_TRUE(refused.CreateForOverwrite(0, 5, 8));
    EXPECT_TRUE(refused.IsEmpty());
}

TEST(ImageContainerTest, ScanLinesAndEmptyImage) {
    // Row y starts at GetBits() + y * pitch, with row 0 first in memory; five 24-bit pixels give a
    // pitch of 16. Rows outside 0 to height - 1 give null instead of a pointer past the data.
    xImage image = Filled(5, 3, 24, 1);
    EXPECT_EQ(image.GetScanLine(0), image.GetBits());
    EXPECT_EQ(image.GetScanLine(2), image.GetBits() + 2 * 16);
    EXPECT_EQ(image.GetScanLine(3), nullptr);
    EXPECT_EQ(image.GetScanLine(-1), nullptr);
    EXPECT_TRUE(image.Destory());
    EXPECT_TRUE(image.IsEmpty());
    EXPECT_EQ(image.GetScanLine(0), nullptr);
    EXPECT_EQ(image.GetDataSize(), 0ul);
    // These operations report false on an empty image, but Resample reports true and leaves it
    // empty, so its result does not tell whether there are pixels.
    EXPECT_FALSE(image.ToGray());
    EXPECT_FALSE(image.Invert());
    EXPECT_FALSE(image.Rotate(180));
    EXPECT_FALSE(image.FlipVertical());
    EXPECT_FALSE(image.ConvertRgbAndBgr());
    EXPECT_TRUE(image.Resample(4, 4, xImage::IM_LANCZOS));
    EXPECT_TRUE(image.IsEmpty());
}

TEST(ImageContainerTest, CopyToGivesGrayPaletteAndSameBytes) {
    // CopyTo does not carry the palette over. The copy has the same bytes under a gray ramp, so
    // its colour type goes from 0 to 1 and it shows the grays reversed. The copy constructor,
    // tested below, does keep the palette.
    xImage source = WhiteFirst8(5, 3);
    xImage copy;
    EXPECT_TRUE(source.CopyTo(&copy, true));
    EXPECT_EQ(copy.GetWidth(), 5u);
    EXPECT_TRUE(copy.IsGrayPalette());
    EXPECT_EQ(copy.GetColorType(), 1);
    EXPECT_EQ(Bytes(copy), Bytes(source));

    // With false the target takes the size and depth of the source, but its pixels are zero. The
    // old 1 x 1 image of 24 bits is replaced by 5 x 3 at 8 bits.
    xImage blank = Filled(1, 1, 24, 3);
    EXPECT_TRUE(source.CopyTo(&blank, false));
    EXPECT_EQ(blank.GetBpp(), 8u);
    EXPECT_EQ(Bytes(blank), std::vector<unsigned char>(Bytes(source).size(), 0));
    EXPECT_FALSE(source.CopyTo(nullptr, true));
}

TEST(ImageContainerTest, CopiesAndSwapAreDeep) {
    xImage a = WhiteFirst8(3, 2), b = Filled(4, 4, 24, 9);
    const std::vector<unsigned char> aBytes = Bytes(a), bBytes = Bytes(b);
    xImage copy(a);
    // XOR with 0xFF changes a byte whatever its value, so a buffer shared by both images would
    // show up in the next check.
    copy.GetBits()[0] ^= 0xFF;
    EXPECT_EQ(Bytes(a), aBytes);
    EXPECT_EQ(copy.GetColorType(), 0);  // the palette is copied too
    a.Swap(b);
    EXPECT_EQ(Bytes(a), bBytes);
    EXPECT_EQ(Bytes(b), aBytes);
    EXPECT_EQ(b.GetColorType(), 0);
    EXPECT_EQ(a.GetColorType(), 2);
}

// The fields stand in the order in which a 24-bit pixel is stored: blue, green, red.
struct GrayCase {
    unsigned char blue, green, red, gray;
};

TEST(ImageContainerTest, ToGrayWeightsOf24BitPixels) {
    // The results agree with 0.114 blue + 0.587 green + 0.299 red, cut to a whole number after
    // adding: 10, 20, 30 gives 1.14 + 11.74 + 8.97 = 21.85, so 21. Cutting each share first would
    // turn white into 29 + 149 + 76 = 254 instead of 255.
    const GrayCase cases[] = {{0, 0, 255, 76},      {255, 255, 255, 255}, {0, 0, 0, 0},
                              {0, 255, 0, 149},     {255, 0, 0, 29},      {10, 20, 30, 21},
                              {128, 128, 128, 128}, {200, 100, 50, 96}};
    xImage image = Make(8, 1, 24, [&](unsigned x, unsigned, unsigned c) {
        return c == 0 ? cases[x].blue : c == 1 ? cases[x].green : cases[x].red;
    });
    ASSERT_TRUE(image.ToGray());
    ASSERT_EQ(image.GetBpp(), 8u);
    EXPECT_TRUE(image.IsGrayPalette());
    for (unsigned x = 0; x < 8; ++x) EXPECT_EQ(At(image, x, 0), cases[x].gray) << x;
}

TEST(ImageContainerTest, ToGrayOfPaletteImagesUsesPaletteGrays) {
    xImage inverted = WhiteFirst8(6, 3);
    const std::vector<unsigned char> before = Bytes(inverted);
    ASSERT_TRUE(inverted.ToGray());
    EXPECT_EQ(inverted.GetColorType(), 1);
    // Palette entry i is 255 - i, so the gray is the complement of the old byte. The old bytes are
    // indexed with the pitch of 8, because a row of six pixels is padded to 8.
    for (unsigned y = 0; y < 3; ++y)
        for (unsigned x = 0; x < 6; ++x) EXPECT_EQ(At(inverted, x, y), 255u - before[y * 8 + x]);

    xImage gray = Random(5, 2, 8, 3);
    const std::vector<unsigned char> grayBytes = Bytes(gray);
    ASSERT_TRUE(gray.ToGray());
    EXPECT_EQ(Bytes(gray), grayBytes);

    // Nine pixels put the last one of each row into a second byte, so the unpacking has to cross a
    // byte border.
    xImage bits = Make(9, 2, 1, [](unsigned x, unsigned y, unsigned) { return (x + y) & 1; });
    ASSERT_TRUE(bits.ToGray());
    ASSERT_EQ(bits.GetBpp(), 8u);
    for (unsigned y = 0; y < 2; ++y)
        for (unsigned x = 0; x < 9; ++x) EXPECT_EQ(At(bits, x, y), (x + y) & 1 ? 255u : 0u);

    // The indices are 0, 5 and 10. Index 5 lies on the gray ramp at 5 * 17 = 85; index 10 is
    // recoloured below, and its gray follows from the new colour, not from 10 * 17 = 170.
    xImage nibbles = Make(3, 1, 4, [](unsigned x, unsigned, unsigned) { return 5 * x; });
    nibbles.SetPaletteColor(10, 255, 0, 0);  // pure red
    ASSERT_TRUE(nibbles.ToGray());
    EXPECT_EQ(At(nibbles, 0, 0), 0u);
    EXPECT_EQ(At(nibbles, 1, 0), 85u);
    EXPECT_EQ(At(nibbles, 2, 0), 76u);
}

// Invert has two ways to work. 24-bit and gray 8-bit images have their bytes complemented; an
// 8-bit image with another palette and a 1-bit image keep their bytes and have the palette
// complemented. Doing both would cancel out.
TEST(ImageContainerTest, InvertComplementsBytesOrPalette) {
    xImage page = Random(5, 2, 24, 11);  // padding bytes are 0 and must become 255
    std::vector<unsigned char> expected = Bytes(page);
    for (unsigned char& b : expected) b = (unsigned char)(255 - b);
    ASSERT_TRUE(page.Invert());
    EXPECT_TRUE(BytesNear(Bytes(page), expected));

    xImage gray = Random(3, 2, 8, 12);
    expected = Bytes(gray);
    for (unsigned char& b : expected) b = (unsigned char)(255 - b);
    ASSERT_TRUE(gray.Invert());
    EXPECT_TRUE(BytesNear(Bytes(gray), expected));
    EXPECT_TRUE(gray.IsGrayPalette());

    // The loop variable is a copy because the elements of an initializer list are const and Invert
    // changes the image.
    for (xImage image : {WhiteFirst8(3, 2), Random(9, 2, 1, 13)}) {
        const std::vector<unsigned char> bytes = Bytes(image);
        const std::vector<RGBQUAD> palette = Palette(image);
        ASSERT_TRUE(image.Invert());
        EXPECT_EQ(Bytes(image), bytes);
        for (unsigned i = 0; i < palette.size(); ++i) {
            EXPECT_EQ(image.GetPaletteColor(i).rgbRed, 255 - palette[i].rgbRed);
            EXPECT_EQ(image.GetPaletteColor(i).rgbBlue, 255 - palette[i].rgbBlue);
        }
    }
}

TEST(ImageContainerTest, TwiceAppliedOperationsRestoreTheImage) {
    struct Case {
        const char* name;
        bool (*op)(xImage&);
        std::vector<unsigned> depths;
    };
    const Case cases[] = {
        {"Rotate(180)", [](xImage& i) { return i.Rotate(180); }, {1, 4, 8, 24}},
        {"FlipVertical", [](xImage& i) { return i.FlipVertical(); }, {1, 4, 8, 24}},
        {"ConvertRgbAndBgr", [](xImage& i) { return i.ConvertRgbAndBgr(); }, {24}},
    };
    for (const Case& c : cases)
        for (unsigned bpp : c.depths) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << bpp << " bits");
            // Both sizes are odd, so there is a middle row and column, and at 1 and 4 bits the
            // last byte of a row is only partly filled. The image must also differ after the first
            // call, or an operation that does nothing would pass.
            xImage image = Random(7, 5, bpp, bpp);
            // Padding bits stay clear in the rotated copy of sub-byte images.
            xImage original(image);
            ASSERT_TRUE(c.op(image));
            EXPECT_FALSE(SameImage(image, original));
            ASSERT_TRUE(c.op(image));
            EXPECT_TRUE(SameImage(image, original));
        }
}

TEST(ImageContainerTest, Rotate180AndFlipMovePixels) {
    // Each of the 18 stored channel values is different, from 0 to 52, so a pixel that lands in
    // the wrong place or has its channels reordered cannot match by accident.
    const xImage source =
        Make(3, 2, 24, [](unsigned x, unsigned y, unsigned c) { return 10 * (y * 3 + x) + c; });
    xImage turned(source), flipped(source);
    ASSERT_TRUE(turned.Rotate(180));
    ASSERT_TRUE(flipped.FlipVertical());
    for (unsigned y = 0; y < 2; ++y)
        for (unsigned x = 0; x < 3; ++x)
            for (unsigned c = 0; c < 3; ++c) {
                EXPECT_EQ(At(turned, 2 - x, 1 - y, c), At(source, x, y, c));
                EXPECT_EQ(At(flipped, x, 1 - y, c), At(source, x, y, c));
            }
}

TEST(ImageContainerTest, RotateMinus90OfFourByTwo) {
    for (unsigned bpp : {1u, 8u, 24u}) {
        SCOPED_TRACE(bpp);
        const xImage source = Make(4, 2, bpp, [bpp](unsigned x, unsigned y, unsigned c) {
            return bpp == 1 ? (x * 2 + y) % 3 == 0 : 1 + 10 * y + x + 100 * c;
        });
        xImage image(source);
        ASSERT_TRUE(image.Rotate(-90));
        ASSERT_EQ(image.GetWidth(), 2u);
        ASSERT_EQ(image.GetHeight(), 4u);
        auto px = [bpp](const xImage& i, unsigned x, unsigned y) {
            return bpp == 1 ? Bit(i, x, y) : At(i, x, y, bpp == 24 ? 2 : 0);
        };
        for (unsigned j = 0; j < 4; ++j) {
            EXPECT_EQ(px(image, 0, j), px(source, 0, 0)) << "row " << j;
            EXPECT_EQ(px(image, 1, j), px(source, j, 1)) << "row " << j;
        }
    }
    xImage odd = Filled(3, 3, 8, 1);
    // An angle of 45 is refused and the image keeps its width.
    EXPECT_FALSE(odd.Rotate(45));
    EXPECT_EQ(odd.GetWidth(), 3u);
}

TEST(ImageContainerTest, ConvertRgbAndBgrSwapsOuterBytesOnly) {
    xImage image =
        Make(5, 2, 24, [](unsigned x, unsigned y, unsigned c) { return 1 + c + 3 * x + 20 * y; });
    // Five pixels fill bytes 0 to 14, so byte 15 is the one padding byte of the row. The marker
    // there would move if the swap ran on to the end of the pitch.
    memset(image.GetScanLine(0) + 15, 0xAB, 1);  // padding stays as it is
    std::vector<unsigned char> expected = Bytes(image);
    for (unsigned y = 0; y < 2; ++y)
        for (unsigned x = 0; x < 5; ++x)
            std::swap(expected[y * 16 + 3 * x], expected[y * 16 + 3 * x + 2]);
    ASSERT_TRUE(image.ConvertRgbAndBgr());
    EXPECT_TRUE(BytesNear(Bytes(image), expected));
    xImage gray = Random(4, 2, 8, 1);
    EXPECT_FALSE(gray.ConvertRgbAndBgr());
}
