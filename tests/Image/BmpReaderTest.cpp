// BMP reading: every depth, both row orders, RLE, bit fields, and malformed or
// truncated files, which must be refused without reading outside the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Image/BmpReader.h"
#include "Image/ximage.h"
#include "ImageTestUtil.h"
#include "support/TestSupport.h"

using namespace image_test;

namespace {

// A BMP file assembled field by field, so that tests can set any field to any value.
struct Bmp {
    // Build writes this value at offset 14 and also lets it choose the layout: 12 gives the core
    // layout, 40 or more the long one, and any other size leaves the remaining header fields zero.
    uint32_t headerSize = 40;
    int32_t width = 0, height = 0;  // height > 0: bottom-up
    uint16_t planes = 1, bpp = 8;
    uint32_t compression = 0;
    // Like compression and clrUsed, this reaches the file only when headerSize is at least 40.
    uint32_t sizeImage = 0;
    // 0 stands for a full palette of 2^bpp entries. It is independent of palette.size(), so a test
    // can claim more entries than the file holds.
    uint32_t clrUsed = 0;
    std::vector<RGBQUAD> palette;
    std::vector<uint32_t> masks;  // after a 40-byte header, or inside a larger one
    std::vector<uint8_t> pixels;
    int64_t offBits = -1;  // -1: right after the palette

    std::vector<uint8_t> Build() const {
        // 14 bytes of file header, then the info header. The minimum of 4 leaves room for the size
        // field itself, which is written even when headerSize is 0.
        std::vector<uint8_t> f(14 + std::max<uint32_t>(headerSize, 4), 0);
        // Stores the low n bytes of v, least significant first: put(at, 0x0102, 2) writes 02 01.
        // It never grows f, so at + n must lie inside the headers allocated above.
        auto put = [&f](size_t at, uint32_t v, int n) {
            for (int i = 0; i < n; ++i) f[at + i] = (uint8_t)(v >> (8 * i));
        };
        f[0] = 'B';
        f[1] = 'M';
        put(14, headerSize, 4);
        // The core layout has 16-bit dimensions and no field for compression, image size or
        // palette count, so those members are dropped here.
        if (headerSize == 12) {
            put(18, (uint32_t)width, 2);
            put(20, (uint32_t)height, 2);
            put(22, planes, 2);
            put(24, bpp, 2);
        } else if (headerSize >= 40) {
            // Offsets count from the start of the file, so each is 14 more than the field's place
            // in the info header. Resolution and the important-colour count are not written and
            // stay zero.
            put(18, (uint32_t)width, 4);
            put(22, (uint32_t)height, 4);
            put(26, planes, 2);
            put(28, bpp, 2);
            put(30, compression, 4);
            put(34, sizeImage, 4);
            put(46, clrUsed, 4);
            // Three masks fill offsets 54 to 65, which exist only if the header has at least 52
            // bytes (14 + 52 = 66). Without that test a 40-byte header would be overrun.
            for (size_t i = 0; headerSize >= 52 && i < masks.size() && i < 3; ++i)
                put(54 + 4 * i, masks[i], 4);
        }
        // With a 40-byte header the masks are appended instead, and must come before the palette.
        // They still start at offset 54, the same place as in a larger header.
        if (headerSize == 40)
            for (uint32_t m : masks)
                for (int i = 0; i < 4; ++i) f.push_back((uint8_t)(m >> (8 * i)));
        // Entries are stored blue, green, red and a zero byte. A core header's entries have no
        // fourth byte.
        for (const RGBQUAD& c : palette) {
            f.push_back(c.rgbBlue);
            f.push_back(c.rgbGreen);
            f.push_back(c.rgbRed);
            if (headerSize != 12) f.push_back(0);
        }
        // This has to run before the pixels are appended, while f.size() is still the offset of
        // the first pixel. For a 40-byte header and 256 colours that is 14 + 40 + 1024 = 1078.
        put(10, offBits >= 0 ? (uint32_t)offBits : (uint32_t)f.size(), 4);
        f.insert(f.end(), pixels.begin(), pixels.end());
        // The total size is known only once the pixels are in.
        put(2, (uint32_t)f.size(), 4);
        return f;
    }
};

// Each channel follows a different formula, so swapped channels or shifted entries show up: entry
// 1 is blue 8, green 254, red 3. Green alone makes all entries differ for n up to 256. Blue wraps
// modulo 256.
std::vector<RGBQUAD> ColourPalette(unsigned n) {
    std::vector<RGBQUAD> p(n);
    for (unsigned i = 0; i < n; ++i)
        p[i] = RGBQUAD{(uint8_t)(i * 7 + 1), (uint8_t)(255 - i), (uint8_t)(i * 3), 0};
    return p;
}

// The file's stored rows for an image whose buffer row 0 is the picture's bottom.
std::vector<uint8_t> StoredRows(const xImage& image, bool topDown) {
    // Whole rows are copied, padding included, so this relies on the image's pitch being the
    // file's stride, a multiple of four bytes. For a top-down file of height 5, stored row 0 is
    // buffer row 4.
    std::vector<uint8_t> rows;
    for (unsigned s = 0; s < image.GetHeight(); ++s) {
        const unsigned char* row =
            image.GetScanLine((int)(topDown ? image.GetHeight() - 1 - s : s));
        rows.insert(rows.end(), row, row + image.GetPitch());
    }
    return rows;
}

Bmp FileOf(const xImage& image, bool topDown, unsigned paletteCount) {
    Bmp bmp;
    bmp.width = (int32_t)image.GetWidth();
    bmp.height = topDown ? -(int32_t)image.GetHeight() : (int32_t)image.GetHeight();
    bmp.bpp = (uint16_t)image.GetBpp();
    for (unsigned i = 0; i < paletteCount; ++i) bmp.palette.push_back(image.GetPaletteColor(i));
    // A complete palette is announced as 0, a partial one by its count: 16 colours at 4 bits give
    // 0, 200 colours at 8 bits give 200.
    bmp.clrUsed = paletteCount == (1u << bmp.bpp) ? 0 : paletteCount;
    bmp.pixels = StoredRows(image, topDown);
    return bmp;
}

// Decodes from a heap buffer of exactly the file's size, so that the sanitizers
// see any read past its end.
bool Decode(const std::vector<uint8_t>& file, xImage& image) {
    // An empty file still gets one byte of storage, while the size handed to the reader stays 0.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[file.size() ? file.size() : 1]);
    std::copy(file.begin(), file.end(), exact.get());
    return BmpReader::Decode(exact.get(), file.size(), image);
}

bool LoadFile(const std::vector<uint8_t>& file, xImage& image) {
    tvcp_test::TempDir dir;
    const std::string path = dir.file("mask.bmp");
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before Load opens it.
    std::ofstream(path, std::ios::binary)
        .write((const char*)file.data(), (std::streamsize)file.size());
    return image.Load(path.c_str(), CXIMAGE_FORMAT_BMP);
}

// A one-row palette file.
Bmp OneRow(int32_t width, uint16_t bpp, std::vector<RGBQUAD> palette, std::vector<uint8_t> pixels,
           uint32_t headerSize = 40) {
    // clrUsed stays 0 whatever the palette's length, and the pixels must already be padded to a
    // multiple of four bytes.
    Bmp bmp;
    bmp.headerSize = headerSize;
    bmp.width = width;
    bmp.height = 1;
    bmp.bpp = bpp;
    bmp.palette = std::move(palette);
    bmp.pixels = std::move(pixels);
    return bmp;
}

// A small 8-bit file with a full colour palette, the base of most bad files.
Bmp Valid8() {
    // Rows hold 0 to 4, 40 to 44 and 80 to 84. The malformed-file cases depend on these values: a
    // palette cut to 80 entries is too short for the last row only.
    xImage image = Make(5, 3, 8, [](unsigned x, unsigned y, unsigned) { return 40 * y + x; });
    for (unsigned i = 0; i < 256; ++i) {
        const RGBQUAD c = ColourPalette(256)[i];
        image.SetPaletteColor(i, c.rgbRed, c.rgbGreen, c.rgbBlue);
    }
    return FileOf(image, false, 256);
}

// 6 x 4 RLE8 stream: runs, an absolute block, a delta and both end codes.
Bmp ValidRle8() {
    // Indices 0 to 9 are used and the palette has 16 entries, so 16 is the first index outside it.
    // clrUsed has to say so, since 0 would claim 256 entries.
    Bmp bmp;
    bmp.width = 6;
    bmp.height = 4;
    bmp.bpp = 8;
    bmp.compression = 1;
    bmp.palette = ColourPalette(16);
    bmp.clrUsed = 16;
    // MalformedFilesAreRefused edits this stream by position, so moving a byte changes its cases.
    // Bytes 0 and 1 are the first run's length and value: length 4 plus the block of 3 makes 7
    // pixels in a row of 6. Byte 3 is the block's length. Bytes 14 and 15 are the delta: from (2,
    // 1), a step of 5 across reaches column 7, and a step of 3 up reaches row 4 of 4.
    bmp.pixels = {3, 5, 0, 3, 1, 2, 3, 0,  // row 0: 5 5 5 1 2 3 (block padded to 16 bits)
                  0, 0,                    // end of line
                  2, 9, 0, 2, 2, 1,        // row 1: 9 9, then delta to (4, 2)
                  2, 8, 0, 0,              // row 2: .. 8 8, end of line
                  0, 4, 6, 7, 6, 7,        // row 3: 6 7 6 7
                  0, 1};                   // end of bitmap
    return bmp;
}

// 5 x 3 RLE4 stream.
Bmp ValidRle4() {
    Bmp bmp;
    bmp.width = 5;
    bmp.height = 3;
    bmp.bpp = 4;
    bmp.compression = 2;
    bmp.palette = ColourPalette(16);
    // A run alternates the two nibbles of its value byte, high one first, so 5 and 0x12 give 1 2 1
    // 2 1. The block of three nibbles takes two bytes and needs no further padding. In the
    // one-pixel run 0x6F only the 6 is drawn; the F must not appear in the result.
    bmp.pixels = {5, 0x12, 0,    0,                    // row 0: 1 2 1 2 1
                  0, 3,    0x34, 0x50, 1, 0x6F, 0, 0,  // row 1: 3 4 5, then 6 (one pixel)
                  0, 2,    2,    0,    2, 0x77,        // row 2: delta by 2, then 7 7
                  0, 1};
    return bmp;
}

// High-colour file from pixel values (one per pixel), rows as given, bottom-up.
Bmp HighColour(uint16_t bpp, unsigned width, const std::vector<std::vector<uint32_t>>& rows,
               uint32_t compression, std::vector<uint32_t> masks, uint32_t headerSize = 40) {
    Bmp bmp;
    bmp.headerSize = headerSize;
    bmp.width = (int32_t)width;
    bmp.height = (int32_t)rows.size();
    bmp.bpp = bpp;
    bmp.compression = compression;
    bmp.masks = std::move(masks);
    // Each pixel is written low byte first, then the row is filled to a multiple of four bytes:
    // three 16-bit pixels take 6 bytes and get 2 of padding.
    for (const auto& row : rows) {
        size_t start = bmp.pixels.size();
        for (uint32_t p : row)
            for (int i = 0; i < bpp / 8; ++i) bmp.pixels.push_back((uint8_t)(p >> (8 * i)));
        while ((bmp.pixels.size() - start) % 4) bmp.pixels.push_back(0);
    }
    return bmp;
}

// 2 x 1 at 16 bits with 5-6-5 bit-field masks after a 40-byte header.
Bmp Valid565() {
    return HighColour(16, 2, {{1, 2}}, 3, {0xF800, 0x07E0, 0x001F});
}

// Blue, green, red bytes of every pixel in buffer order.
std::vector<unsigned char> Pixels24(const xImage& image) {
    // Takes three bytes per pixel and leaves out the padding at each row's end, so it suits 24-bit
    // images only.
    std::vector<unsigned char> v;
    for (unsigned y = 0; y < image.GetHeight(); ++y)
        v.insert(v.end(), image.GetScanLine((int)y),
                 image.GetScanLine((int)y) + 3 * image.GetWidth());
    return v;
}

}  // namespace

TEST(BmpReaderTest, PaletteDepthsInBothRowOrders) {
    for (unsigned bpp : {1u, 4u, 8u, 24u})
        for (bool topDown : {false, true}) {
            SCOPED_TRACE(testing::Message() << bpp << " bits, top-down " << topDown);
            // 200 colours at 8 bits exercise a partial palette with an explicit count, while 1 and
            // 4 bits use full palettes announced as 0.
            const unsigned count = bpp == 24 ? 0 : bpp == 8 ? 200 : 1u << bpp;
            // Values stay within the palette: at 8 bits the largest is 6 * 5 + 4 * 3 = 42. At 24
            // bits rows are 30 apart, more than the 21 bytes a row holds, so no value occurs
            // twice.
            xImage expected = Make(7, 5, bpp, [&](unsigned x, unsigned y, unsigned c) {
                return bpp == 24 ? 30 * y + 3 * x + c : (x * 5 + y * 3) % std::max(count, 1u);
            });
            for (unsigned i = 0; i < count; ++i) {
                const RGBQUAD c = ColourPalette(count)[i];
                expected.SetPaletteColor(i, c.rgbRed, c.rgbGreen, c.rgbBlue);
            }
            for (unsigned i = count; i < expected.GetNumColors(); ++i)
                expected.SetPaletteColor(i, 0, 0, 0);  // entries past the file's palette
            xImage image;
            // The same expected image serves both row orders, because a top-down file must come
            // out with the buffer's bottom-up rows.
            ASSERT_TRUE(LoadFile(FileOf(expected, topDown, count).Build(), image));
            EXPECT_TRUE(SameImage(image, expected));
        }
}

TEST(BmpReaderTest, SaveBmpWritesBottomUpFileThatLoadsBack) {
    xImage two = Make(2, 1, 24, [](unsigned x, unsigned, unsigned c) { return 1 + 3 * x + c; });
    tvcp_test::TempDir dir;
    const std::string path = dir.file("two.bmp");
    ASSERT_TRUE(two.SaveBmp(path.c_str()));
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // 62 bytes are 14 + 40 of headers and one row of 8: two pixels take 6 bytes, then 2 of
    // padding. The pixel offset is 54, as there is no palette.
    const std::vector<uint8_t> expected = {
        'B', 'M', 62, 0, 0, 0, 0, 0, 0,    0,    54, 0, 0,    0,  // file header
        40,  0,   0,  0, 2, 0, 0, 0, 1,    0,    0,  0, 1,    0,
        24,  0,  // size, width, height, planes, bpp
        0,   0,   0,  0, 8, 0, 0, 0, 0x13, 0x0B, 0,  0, 0x13, 0x0B,
        0,   0,                        // BI_RGB, image size, dpi
        0,   0,   0,  0, 0, 0, 0, 0,   // palette counts
        1,   2,   3,  4, 5, 6, 0, 0};  // row 0
    EXPECT_TRUE(BytesNear(bytes, expected));

    for (unsigned bpp : {1u, 4u, 8u, 24u}) {
        xImage image = Random(9, 4, bpp, bpp);
        // Three different channel values, so that writing or reading them in the wrong order is
        // noticed.
        if (bpp < 24) image.SetPaletteColor(1, 250, 10, 20);
        // Nine pixels at 1 bit fill one byte and the top bit of the next, hence 0x80 and 2 bytes
        // in use. At 4 bits they fill four bytes and the high nibble of the fifth, hence 0xF0 and
        // 5 bytes.
        for (unsigned y = 0; y < 4 && bpp < 8; ++y) {  // clear padding bits past the width
            unsigned char* row = image.GetScanLine((int)y);
            if (bpp == 1) row[1] &= 0x80;
            if (bpp == 4) row[4] &= 0xF0;
            memset(row + (bpp == 1 ? 2 : 5), 0, image.GetPitch() - (bpp == 1 ? 2 : 5));
        }
        ASSERT_TRUE(image.SaveBmp(path.c_str()));
        xImage loaded;
        ASSERT_TRUE(loaded.Load(path.c_str()));
        EXPECT_TRUE(SameImage(loaded, image)) << bpp;
    }
    // An image without pixels has nothing to write, so saving must fail.
    EXPECT_FALSE(xImage().SaveBmp(path.c_str()));
}

TEST(BmpReaderTest, HighColourFilesGive24Bits) {
    // Narrow channels are widened to the full 0 to 255 range, not just shifted. Five bits: 16
    // becomes 132 (16 * 8 + 16 / 4), 1 becomes 8 and 31 becomes 255. Six bits: 0x0400 under mask
    // 0x07E0 is 32, which becomes 130 (32 * 4 + 32 / 16). Ten bits: 0x3FF becomes 255.
    const struct {
        const char* name;
        // At 32 bits without masks the top byte is ignored, so 0xFF000000 is black. The V4 case
        // has red in the lowest byte, so 0x00112233 comes out as blue 0x11, green 0x22, red 0x33,
        // the reverse of the plain 32-bit case.
        Bmp file;
        std::vector<unsigned char> bgr;  // buffer order
    } cases[] = {
        {"16-bit 5-5-5",
         HighColour(16, 3, {{0x7FFF, 0x7C00, 0x0010}, {0x03E0, 0x0000, 0x0421}}, 0, {}),
         {255, 255, 255, 0, 0, 255, 132, 0, 0, 0, 255, 0, 0, 0, 0, 8, 8, 8}},
        {"16-bit 5-6-5 bit fields",
         HighColour(16, 2, {{0xF800, 0x0400}}, 3, {0xF800, 0x07E0, 0x001F}),
         {0, 0, 255, 0, 130, 0}},
        {"32-bit",
         HighColour(32, 2, {{0x00112233, 0xFF000000}}, 0, {}),
         {0x33, 0x22, 0x11, 0, 0, 0}},
        {"32-bit bit fields in a V4 header",
         HighColour(32, 2, {{0x00112233, 0x000000FF}}, 3, {0xFF, 0xFF00, 0xFF0000}, 108),
         {0x11, 0x22, 0x33, 0, 0, 255}},
        {"32-bit 10-bit fields in a V5 header",
         HighColour(32, 1, {{0x3FF00000}}, 3, {0x3FF00000, 0x000FFC00, 0x000003FF}, 124),
         {0, 0, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        xImage image;
        ASSERT_TRUE(LoadFile(c.file.Build(), image));
        EXPECT_EQ(image.GetBpp(), 24u);
        EXPECT_EQ(image.GetColorType(), 2);
        EXPECT_TRUE(BytesNear(Pixels24(image), c.bgr));
    }
    // Top-down rows come out in the bottom-up order.
    Bmp topDown = HighColour(16, 1, {{0x7C00}, {0x001F}}, 0, {});
    // HighColour sets a positive height; the sign alone turns the first stored row, the red one,
    // into the picture's top. Blue therefore comes first in the buffer.
    topDown.height = -2;
    xImage image;
    ASSERT_TRUE(LoadFile(topDown.Build(), image));
    EXPECT_TRUE(BytesNear(Pixels24(image), {255, 0, 0, 0, 0, 255}));
}

TEST(BmpReaderTest, RunLengthEncodedFiles) {
    xImage rle8;
    ASSERT_TRUE(LoadFile(ValidRle8().Build(), rle8));
    ASSERT_EQ(rle8.GetBpp(), 8u);
    // Four rows of 8 bytes, 6 pixels and 2 of padding each. Pixels that the stream skips, by a
    // delta or an early end of line, must be 0.
    const std::vector<unsigned char> rows8 = {5, 5, 5, 1, 2, 3, 0, 0, 9, 9, 0, 0, 0, 0, 0, 0,
                                              0, 0, 0, 0, 8, 8, 0, 0, 6, 7, 6, 7, 0, 0, 0, 0};
    EXPECT_TRUE(BytesNear(Bytes(rle8), rows8));
    std::vector<RGBQUAD> palette = Palette(rle8);
    palette.resize(16);  // the file's own 16 entries; the rest are black
    EXPECT_TRUE(SamePalette(palette, ColourPalette(16)));
    EXPECT_EQ(rle8.GetPaletteColor(16).rgbGreen, 0);

    xImage rle4;
    ASSERT_TRUE(LoadFile(ValidRle4().Build(), rle4));
    ASSERT_EQ(rle4.GetBpp(), 4u);
    // Five nibbles need three bytes, padded to four. In the second row the run's 6 lands in the
    // low half of the byte begun by the block's 5, so a run may start in the middle of a byte.
    const std::vector<unsigned char> rows4 = {0x12, 0x12, 0x10, 0,    0x34, 0x56,
                                              0x00, 0,    0x00, 0x77, 0x00, 0};
    EXPECT_TRUE(BytesNear(Bytes(rle4), rows4));
}

TEST(BmpReaderTest, ColourTypesOfFilePalettes) {
    // A grey palette running from white down to black is reported as type 0. Afterwards ToGray has
    // to turn indices into grey values: index 0 means white here, so that pixel becomes 255 and
    // the type 1.
    Bmp whiteFirst = Valid8();
    for (unsigned i = 0; i < 256; ++i)
        whiteFirst.palette[i] =
            RGBQUAD{(uint8_t)(255 - i), (uint8_t)(255 - i), (uint8_t)(255 - i), 0};
    xImage image;
    ASSERT_TRUE(LoadFile(whiteFirst.Build(), image));
    EXPECT_EQ(image.GetColorType(), 0);
    ASSERT_TRUE(image.ToGray());
    EXPECT_EQ(image.GetColorType(), 1);
    EXPECT_EQ(At(image, 0, 0), 255u);

    // 0x40 is 0100 0000. The leftmost bit is pixel 0, so of the three pixels only the middle one
    // is set.
    const Bmp bits =
        OneRow(3, 1, {RGBQUAD{255, 255, 255, 0}, RGBQUAD{0, 0, 0, 0}}, {0x40, 0, 0, 0});
    ASSERT_TRUE(LoadFile(bits.Build(), image));
    EXPECT_EQ(image.GetColorType(), 0);
    EXPECT_EQ(Bit(image, 1, 0), 1u);

    // A core (12-byte) header with three-byte palette entries.
    const Bmp core = OneRow(2, 8, {RGBQUAD{0, 0, 0, 0}, RGBQUAD{10, 20, 30, 0}}, {1, 0, 0, 0}, 12);
    // A core header has no palette count. Only the pixel offset, 14 + 12 + 2 * 3 = 32, shows that
    // the file has two entries.
    ASSERT_TRUE(LoadFile(core.Build(), image));
    EXPECT_EQ(image.GetColorType(), 1);
    EXPECT_EQ(image.GetPaletteColor(1).rgbRed, 30);
    EXPECT_EQ(image.GetPaletteColor(2).rgbRed, 0);
    EXPECT_EQ(At(image, 0, 0), 1u);
}

TEST(BmpReaderTest, MalformedFilesAreRefused) {
    using Edit = std::function<void(Bmp&)>;
    // Each case calls base for a fresh file and edits it before Build, so offsets and sizes left
    // on automatic follow the edit. A case then breaks just the field it names.
    const struct {
        const char* name;
        Bmp (*base)();
        Edit edit;
    } cases[] = {
        {"header size 0", Valid8, [](Bmp& b) { b.headerSize = 0; }},
        {"header size 20", Valid8, [](Bmp& b) { b.headerSize = 20; }},
        {"header size 64", Valid8, [](Bmp& b) { b.headerSize = 64; }},
        {"no pixel data after the header", Valid8,
         [](Bmp& b) {
             // Headers of 14 + 124 bytes make up the whole file, so the pixel offset equals the
             // file's size and no row is there.
             b.headerSize = 124;
             b.pixels.clear();
             b.palette.clear();
         }},
        {"width 0", Valid8, [](Bmp& b) { b.width = 0; }},
        {"negative width", Valid8, [](Bmp& b) { b.width = -5; }},
        {"height 0", Valid8, [](Bmp& b) { b.height = 0; }},
        {"height INT32_MIN", Valid8, [](Bmp& b) { b.height = INT32_MIN; }},
        {"huge dimensions", Valid8,
         [](Bmp& b) {
             // The product is close to 2^62, so a size computed in 32 bits would wrap and could
             // look small.
             b.width = INT32_MAX;
             b.height = INT32_MAX;
         }},
        {"over 2^28 bytes", Valid8,
         [](Bmp& b) {
             // A row of 16385 bytes is padded to 16388, and 16388 * 16384 is 2^28 + 65536. The
             // negative height also makes the check depend on the height's magnitude.
             b.width = 16385;
             b.height = -16384;
         }},
        {"stride past the file", Valid8,
         [](Bmp& b) {
             // 2^20 * 200 is about 210 million bytes, below 2^28, so the refusal has to come from
             // comparing the rows with the 24 bytes of pixels present.
             b.width = 1 << 20;
             b.height = 200;
         }},
        {"planes 0", Valid8, [](Bmp& b) { b.planes = 0; }},
        {"planes 2", Valid8, [](Bmp& b) { b.planes = 2; }},
        {"bit depth 0", Valid8, [](Bmp& b) { b.bpp = 0; }},
        {"bit depth 2", Valid8, [](Bmp& b) { b.bpp = 2; }},
        {"bit depth 64", Valid8, [](Bmp& b) { b.bpp = 64; }},
        {"RLE8 at 4 bits", Valid8,
         [](Bmp& b) {
             b.bpp = 4;
             b.compression = 1;
         }},
        {"RLE4 at 8 bits", Valid8, [](Bmp& b) { b.compression = 2; }},
        {"top-down RLE", ValidRle8, [](Bmp& b) { b.height = -b.height; }},
        {"bit fields at 8 bits", Valid8, [](Bmp& b) { b.compression = 3; }},
        {"JPEG compression", Valid8, [](Bmp& b) { b.compression = 4; }},
        {"alpha bit fields", Valid8, [](Bmp& b) { b.compression = 6; }},
        {"palette count above the depth", Valid8, [](Bmp& b) { b.clrUsed = 257; }},
        {"palette past the file", Valid8,
         [](Bmp& b) {
             // 200 entries need 800 bytes and only 40 follow the header. offBits is 0 here, an
             // explicit offset, not the automatic one that -1 selects.
             b.clrUsed = 200;
             b.palette.resize(10);
             b.pixels.clear();
             b.offBits = 0;
         }},
        {"pixel index past the palette", Valid8,
         [](Bmp& b) {
             // Valid indices are now 0 to 79, and the row holding 80 to 84 breaks that.
             b.clrUsed = 80;
             b.palette.resize(80);
         }},
        {"1-bit index past a one-entry palette", Valid8,
         [](Bmp& b) {
             b.bpp = 1;
             b.clrUsed = 1;
             b.palette.resize(1);
             // Three rows of four bytes. 0x08 sets only the bit for x = 4, the last of the five
             // pixels, so the index check has to reach the end of the row.
             b.pixels = std::vector<uint8_t>(12, 0x08);
         }},
        {"pixel offset past the file", Valid8, [](Bmp& b) { b.offBits = 100000; }},
        {"pixel offset inside the header", Valid8, [](Bmp& b) { b.offBits = 20; }},
        {"pixel offset inside the palette", Valid8, [](Bmp& b) { b.offBits = 54 + 100; }},
        {"pixel data truncated", Valid8, [](Bmp& b) { b.pixels.resize(b.pixels.size() - 1); }},
        {"zero bit-field mask", Valid565,
         [](Bmp& b) {
             b.masks = {0, 0x07E0, 0x001F};
         }},
        {"overlapping masks", Valid565,
         [](Bmp& b) {
             // Red and green now share bit 0x0400.
             b.masks = {0xFC00, 0x07E0, 0x001F};
         }},
        {"split mask", Valid565,
         [](Bmp& b) {
             // Red has a gap between its top five bits and bit 0. Blue gives up bit 0 so that the
             // masks do not overlap as well.
             b.masks = {0xF801, 0x07E0, 0x001E};
         }},
        {"mask beyond 16 bits", Valid565,
         [](Bmp& b) {
             // This mask is contiguous and overlaps nothing, but it lies wholly above the 16 bits
             // of a pixel.
             b.masks = {0x1F0000, 0x07E0, 0x001F};
         }},
        {"masks missing", [] { return HighColour(16, 2, {}, 3, {}); },
         [](Bmp& b) { b.pixels.clear(); }},
        {"core header at 32 bits", Valid8,
         [](Bmp& b) {
             b.headerSize = 12;
             b.bpp = 32;
             b.palette.clear();
         }},
        {"RLE run past the row", ValidRle8, [](Bmp& b) { b.pixels[0] = 4; }},
        {"RLE block past the row", ValidRle8, [](Bmp& b) { b.pixels[3] = 4; }},
        {"RLE delta past the width", ValidRle8, [](Bmp& b) { b.pixels[14] = 5; }},
        {"RLE delta past the height", ValidRle8, [](Bmp& b) { b.pixels[15] = 3; }},
        {"RLE lines past the height", ValidRle8,
         [](Bmp& b) {
             // Inserted before the end-of-bitmap code: the first extra end of line moves from row
             // 3 to row 4, the second to row 5, in an image of height 4.
             b.pixels.insert(b.pixels.end() - 2, {0, 0, 0, 0});
         }},
        {"RLE run after the last row", ValidRle8,
         [](Bmp& b) {
             // One end of line moves past the last row, and the run of one pixel then has no row
             // to go to.
             b.pixels.insert(b.pixels.end() - 2, {0, 0, 1, 1});
         }},
        {"RLE without end of bitmap", ValidRle8,
         [](Bmp& b) { b.pixels.resize(b.pixels.size() - 2); }},
        {"RLE block truncated", ValidRle8, [](Bmp& b) { b.pixels.resize(23); }},
        {"RLE data size past the file", ValidRle8, [](Bmp& b) { b.sizeImage = 1000; }},
        {"RLE index past the palette", ValidRle8, [](Bmp& b) { b.pixels[1] = 16; }},
        {"RLE4 nibble past the palette", ValidRle4,
         [](Bmp& b) {
             // Indices 0 to 6 remain valid, so the final run of 7s is the one out of range.
             b.clrUsed = 7;
             b.palette.resize(7);
         }},
        {"RLE4 run past the row", ValidRle4, [](Bmp& b) { b.pixels[0] = 6; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bmp bmp = c.base();
        c.edit(bmp);
        std::vector<uint8_t> file = bmp.Build();
        // The image starts with pixels in it, so the check below proves that a failed decode also
        // discards the earlier contents.
        xImage image = Filled(2, 2, 8, 1);
        EXPECT_FALSE(Decode(file, image));
        EXPECT_TRUE(image.IsEmpty());
    }
    std::vector<uint8_t> file = Valid8().Build();
    // Only the second signature letter is changed; everything after it is still a valid file.
    file[1] = 'A';
    xImage image;
    EXPECT_FALSE(Decode(file, image));
}

TEST(BmpReaderTest, EveryTruncationIsRefused) {
    const std::vector<std::vector<uint8_t>> files = {
        Valid8().Build(),
        ValidRle8().Build(),
        ValidRle4().Build(),
        HighColour(16, 3, {{1, 2, 3}, {4, 5, 6}}, 3, {0xF800, 0x07E0, 0x001F}).Build(),
        HighColour(32, 2, {{1, 2}}, 3, {0xFF, 0xFF00, 0xFF0000}, 108).Build(),
    };
    for (const auto& file : files) {
        xImage image;
        // The complete file must decode first, otherwise refusing its prefixes would prove
        // nothing.
        ASSERT_TRUE(Decode(file, image));
        size_t accepted = 0;
        // Every length from 0 to one byte short is tried. In the 16-bit file the last two bytes
        // are only row padding, yet losing them must also lead to refusal.
        for (size_t n = 0; n < file.size(); ++n)
            accepted += Decode(std::vector<uint8_t>(file.begin(), file.begin() + n), image);
        EXPECT_EQ(accepted, 0u) << "file of " << file.size() << " bytes";
    }
}

TEST(BmpReaderTest, RandomlyDamagedFilesNeverReadOutside) {
    const std::vector<std::vector<uint8_t>> files = {Valid8().Build(), ValidRle8().Build(),
                                                     ValidRle4().Build()};
    // The fixed seed gives the same damage on every run, so a failure can be reproduced.
    std::mt19937 rng(20261218);
    for (int round = 0; round < 1500; ++round) {
        std::vector<uint8_t> file = files[(size_t)round % files.size()];
        const int edits = 1 + (int)(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            // Headers and run codes matter most: aim half the edits at the first 64 bytes.
            const size_t at = rng() % 2 ? rng() % 64 : rng() % file.size();
            // The position may come from the first 64 bytes without regard to the file's length;
            // the modulo keeps it inside a shorter file.
            file[at % file.size()] = (uint8_t)rng();
        }
        xImage image;
        // Damage can leave a file valid, so both outcomes pass. What must hold is that success
        // gives a non-empty image within the size limit and failure an empty one, with Decode's
        // exact-size buffer exposing stray reads.
        if (Decode(file, image)) {
            EXPECT_FALSE(image.IsEmpty());
            EXPECT_LE((uint64_t)image.GetDataSize(), xImage::MAX_BYTES);
        } else {
            EXPECT_TRUE(image.IsEmpty());
        }
    }
}

TEST(BmpReaderTest, LoadRefusesWhatIsNoReadableFile) {
    tvcp_test::TempDir dir;
    // Starts non-empty, so the last line shows that the failed loads left no old pixels behind.
    xImage image = Filled(2, 2, 8, 1);
    EXPECT_FALSE(image.Load(nullptr));
    EXPECT_FALSE(image.Load(dir.file("missing.bmp").c_str()));
    EXPECT_FALSE(image.Load(dir.path().c_str()));
    const std::string fifo = dir.file("fifo.bmp");
    // Nothing ever writes to this pipe, so an ordinary blocking open for reading would hang the
    // test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(image.Load(fifo.c_str()));  // refused at once, not waited on
    std::ofstream(dir.file("empty.bmp")).close();
    EXPECT_FALSE(image.Load(dir.file("empty.bmp").c_str()));
    EXPECT_TRUE(image.IsEmpty());
}
