// Small image fixtures and byte comparisons shared by the container, resampling,
// BMP, separation and mask tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <vector>

#include "Image/ximage.h"

namespace image_test {

// An image whose pixel bytes come from `byteAt(x, y, channel)`; padding stays 0.
// For 1- and 4-bit images `byteAt(x, y, 0)` is the palette index.
inline xImage Make(unsigned width, unsigned height, unsigned bpp,
                   const std::function<unsigned(unsigned, unsigned, unsigned)>& byteAt) {
    // Pixels narrower than a byte are ORed in below, which works only on rows that Create has left
    // zeroed. Bits from an earlier picture would otherwise show through.
    xImage image;
    image.Create(width, height, bpp);
    for (unsigned y = 0; y < height; ++y) {
        unsigned char* row = image.GetScanLine((int)y);
        for (unsigned x = 0; x < width; ++x) {
            if (bpp == 1) {
                // The leftmost pixel is the highest bit: x = 10 lands in byte 1 under mask 0x80 >>
                // 2 = 0x20. Bit() reads with the same order.
                if (byteAt(x, y, 0) & 1) row[x / 8] |= (unsigned char)(0x80 >> (x % 8));
            } else if (bpp == 4) {
                // Even x takes the high nibble and odd x the low one, so x = 3 goes to the low
                // half of byte 1.
                row[x / 2] |= (unsigned char)((byteAt(x, y, 0) & 15) << (x % 2 ? 0 : 4));
            } else {
                // Calls run by row, then pixel, then channel. Generators that draw random numbers
                // depend on this order to give the same picture again.
                for (unsigned c = 0; c < bpp / 8; ++c)
                    row[x * (bpp / 8) + c] = (unsigned char)byteAt(x, y, c);
            }
        }
    }
    return image;
}

// Make cuts the value to the pixel size, so at 1 bit only its lowest bit counts and at 4 bits only
// its low nibble.
inline xImage Filled(unsigned width, unsigned height, unsigned bpp, unsigned char value) {
    return Make(width, height, bpp, [value](unsigned, unsigned, unsigned) { return value; });
}

// Equal seed, size and depth give equal bytes, because the generator starts afresh here and Make
// draws from it in a fixed order.
inline xImage Random(unsigned width, unsigned height, unsigned bpp, unsigned seed) {
    std::mt19937 rng(seed);
    return Make(width, height, bpp, [&rng](unsigned, unsigned, unsigned) { return rng() & 255; });
}

inline std::vector<unsigned char> Bytes(const xImage& image) {
    if (image.IsEmpty()) return {};
    return std::vector<unsigned char>(image.GetBits(), image.GetBits() + image.GetDataSize());
}

// Pixel (x, y) of an 8-bit image, or byte `c` of a 24-bit pixel.
inline unsigned At(const xImage& image, unsigned x, unsigned y, unsigned c = 0) {
    // For depths below 8 bits GetBpp() / 8 is 0, so x would be ignored. Read 1-bit pixels with
    // Bit() instead.
    return image.GetScanLine((int)y)[x * (image.GetBpp() / 8) + c];
}

// Palette index of a 1-bit pixel.
inline unsigned Bit(const xImage& image, unsigned x, unsigned y) {
    return (image.GetScanLine((int)y)[x / 8] >> (7 - x % 8)) & 1;
}

inline std::vector<RGBQUAD> Palette(const xImage& image) {
    std::vector<RGBQUAD> p;
    for (unsigned i = 0; i < image.GetNumColors(); ++i) p.push_back(image.GetPaletteColor(i));
    return p;
}

// Compares the three colour bytes only; a difference in rgbReserved does not count.
inline bool SamePalette(const std::vector<RGBQUAD>& a, const std::vector<RGBQUAD>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].rgbBlue != b[i].rgbBlue || a[i].rgbGreen != b[i].rgbGreen ||
            a[i].rgbRed != b[i].rgbRed)
            return false;
    return true;
}

// Byte vectors equal within `tolerance`; lists at most ten differing offsets.
inline ::testing::AssertionResult BytesNear(const std::vector<unsigned char>& actual,
                                            const std::vector<unsigned char>& expected,
                                            int tolerance = 0) {
    // The loop below indexes both vectors by the length of `actual`, so unequal sizes must be
    // turned away first.
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure()
               << "size " << actual.size() << ", expected " << expected.size();
    std::ostringstream out;
    size_t bad = 0;
    for (size_t i = 0; i < actual.size(); ++i) {
        const int d = (int)actual[i] - (int)expected[i];
        if (d > tolerance || d < -tolerance) {
            // Counting goes on after the tenth difference, so the message still gives the full
            // total.
            if (++bad <= 10)
                out << "\n  byte " << i << ": " << (int)actual[i] << ", expected "
                    << (int)expected[i];
        }
    }
    if (bad == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bad << " bytes differ" << out.str();
}

// Size and depth come first, then the palette, then the bytes with tolerance 0; the first mismatch
// decides the message.
inline ::testing::AssertionResult SameImage(const xImage& actual, const xImage& expected) {
    if (actual.GetWidth() != expected.GetWidth() || actual.GetHeight() != expected.GetHeight() ||
        actual.GetBpp() != expected.GetBpp())
        return ::testing::AssertionFailure()
               << actual.GetWidth() << "x" << actual.GetHeight() << "x" << actual.GetBpp()
               << ", expected " << expected.GetWidth() << "x" << expected.GetHeight() << "x"
               << expected.GetBpp();
    if (!SamePalette(Palette(actual), Palette(expected)))
        return ::testing::AssertionFailure() << "palettes differ";
    return BytesNear(Bytes(actual), Bytes(expected));
}

}  // namespace image_test
