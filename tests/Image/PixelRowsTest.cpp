// Row kernels of the 24-bit page operations against one-pixel-at-a-time references,
// at widths around the 16-pixel steps (so that the shuffled blocks and the tails
// both run) and with rows full of near-black pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "Image/PixelRows.h"

namespace {

// 0 checks the empty row, 15 a tail alone, 16 and 32 whole blocks, 17 and 33 a block edge plus one
// pixel, and 47 two blocks with the longest tail. 656 is 41 blocks with no tail.
const size_t kWidths[] = {0, 1, 15, 16, 17, 31, 32, 33, 47, 656};

// `top` is the largest byte value, inclusive: 1 gives a two-valued row for masks, 40 a row of dark
// pixels.
std::vector<unsigned char> RandomRow(size_t bytes, unsigned seed, int top) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, top);
    std::vector<unsigned char> row(bytes + 5);  // slack after the row must stay as it is
    for (unsigned char& v : row) v = (unsigned char)byte(rng);
    return row;
}

TEST(PixelRows, SwapOuterChannelsExchangesBytesZeroAndTwo) {
    for (size_t w : kWidths) {
        std::vector<unsigned char> row = RandomRow(3 * w, (unsigned)w, 255);
        // The copy includes the five slack bytes, so comparing whole vectors also catches a write
        // past the row.
        std::vector<unsigned char> want = row;
        for (size_t x = 0; x < w; ++x) std::swap(want[3 * x], want[3 * x + 2]);
        PixelRows::SwapOuterChannels(row.data(), w);
        EXPECT_EQ(row, want) << "width " << w;
    }
}

TEST(PixelRows, ComplementsOfEachChannel) {
    for (size_t w : kWidths) {
        const std::vector<unsigned char> row = RandomRow(3 * w, 100 + (unsigned)w, 255);
        // Each output has one extra byte set to 7, which must survive; a kernel that writes a
        // whole block too many would change it.
        std::vector<unsigned char> y(w + 1, 7), m(w + 1, 7), c(w + 1, 7);
        PixelRows::Complements(row.data(), y.data(), m.data(), c.data(), w);
        for (size_t x = 0; x < w; ++x) {
            ASSERT_EQ(y[x], 255 - row[3 * x]) << "width " << w << " x " << x;
            ASSERT_EQ(m[x], 255 - row[3 * x + 1]) << "width " << w << " x " << x;
            ASSERT_EQ(c[x], 255 - row[3 * x + 2]) << "width " << w << " x " << x;
        }
        EXPECT_EQ(y[w], 7);
        EXPECT_EQ(m[w], 7);
        EXPECT_EQ(c[w], 7);
    }
}

TEST(PixelRows, ExtractBlackTakesPixelsWithinEveryToleranceWhereTheMaskAllows) {
    struct Case {
        unsigned char r, g, b, allowed;
        bool masked;
    };
    // The tolerances are inclusive, so 0, 0, 0 takes pure black only. In the last case `allowed`
    // is 255 but no mask is passed, so it must have no effect.
    const Case cases[] = {
        {25, 25, 25, 0, false},  {0, 0, 0, 0, false},     {20, 10, 5, 0, true},
        {25, 25, 25, 255, true}, {10, 25, 0, 255, false},
    };
    for (const Case& cs : cases) {
        for (size_t w : kWidths) {
            // Values run from 0 to 40, on both sides of the tolerance 25, so rows mix pixels that
            // are taken with ones that are left.
            std::vector<unsigned char> row = RandomRow(3 * w, 7 + (unsigned)w, 40);
            const std::vector<unsigned char> mask = RandomRow(w, 9 + (unsigned)w, 1);
            std::vector<unsigned char> maskBytes(mask.size());
            for (size_t i = 0; i < mask.size(); ++i) maskBytes[i] = mask[i] ? 255 : 0;
            std::vector<unsigned char> k(w + 1, 0), wantK(w + 1, 0), want = row;
            for (size_t x = 0; x < w; ++x) {
                unsigned char* p = &want[3 * x];
                // Pixels are stored blue, green, red, so byte 0 is held against the blue tolerance
                // and byte 2 against the red one.
                if (p[0] <= cs.b && p[1] <= cs.g && p[2] <= cs.r &&
                    (!cs.masked || maskBytes[x] == cs.allowed)) {
                    wantK[x] = 255;
                    // A pixel that is taken moves to the black plane as 255 and turns white on the
                    // page.
                    p[0] = p[1] = p[2] = 255;
                }
            }
            PixelRows::ExtractBlack(row.data(), k.data(), cs.masked ? maskBytes.data() : nullptr,
                                    cs.allowed, cs.r, cs.g, cs.b, w);
            EXPECT_EQ(row, want) << "width " << w << " tolerances " << (int)cs.r;
            EXPECT_EQ(k, wantK) << "width " << w << " tolerances " << (int)cs.r;
        }
    }
}

TEST(PixelRows, FillOutsideFillsWhereTheMaskIsNotTheKeptValue) {
    // No byte equals -1, so that value keeps nothing and the whole row is filled. It works only
    // because the comparison is done in int.
    for (int keep : {0, 255, -1}) {
        for (size_t w : kWidths) {
            std::vector<unsigned char> mask = RandomRow(w, 3 + (unsigned)w, 1);
            for (unsigned char& v : mask) v = v ? 255 : 0;
            std::vector<unsigned char> row = RandomRow(w, 5 + (unsigned)w, 255), want = row;
            // The loop stops at w, so the slack bytes of `want` keep their values and an overlong
            // fill shows up as a difference.
            for (size_t x = 0; x < w; ++x)
                if (mask[x] != keep) want[x] = 9;
            PixelRows::FillOutside(row.data(), mask.data(), keep, 9, w);
            EXPECT_EQ(row, want) << "keep " << keep << " width " << w;
            // The mask may be the row itself: each byte is tested before it changes.
            std::vector<unsigned char> self = mask, selfWant = mask;
            for (size_t x = 0; x < w; ++x)
                if (mask[x] != keep) selfWant[x] = 9;
            // The fill value 9 is neither 0 nor 255, so a byte tested again after its change would
            // no longer look like a mask value.
            PixelRows::FillOutside(self.data(), self.data(), keep, 9, w);
            EXPECT_EQ(self, selfWant) << "keep " << keep << " width " << w << " in place";
        }
    }
}

}  // namespace
