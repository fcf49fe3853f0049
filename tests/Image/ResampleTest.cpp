// Resample: Lanczos and box sampling, area averages and the mixed case, checked
// against a direct evaluation of the sums written out in full below.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Image/Resampler.h"
#include "Image/ximage.h"
#include "ImageTestUtil.h"

using namespace image_test;

namespace {

// The kernel sums its products in another order than the direct 12 x 12 sum, and
// in single precision; a sum within rounding of an integer may then truncate to
// the neighbouring value.
const int kSummationOrderTolerance = 1;

double Sinc(double t) {
    const double pi = 3.14159265358979323846;
    return t == 0.0 ? 1.0 : std::sin(pi * t) / (pi * t);
}

double Lanczos(double t) {
    return std::fabs(t) > 6.0 ? 0.0 : Sinc(t) * Sinc(t / 6.0);
}

// Source byte with coordinates clamped to the image (edge pixels repeat).
double Source(const xImage& image, long long x, long long y, unsigned c) {
    x = std::min<long long>(std::max<long long>(x, 0), image.GetWidth() - 1);
    y = std::min<long long>(std::max<long long>(y, 0), image.GetHeight() - 1);
    return At(image, (unsigned)x, (unsigned)y, c);
}

double Sample(const xImage& image, double u, double v, unsigned c, xImage::InterpolationMethod m) {
    if (m == xImage::IM_BOX)
        return Source(image, (long long)std::ceil(u - 0.5), (long long)std::ceil(v - 0.5), c);
    const long long fu = (long long)std::floor(u), fv = (long long)std::floor(v);
    double sum = 0.0;
    for (long long r = fv - 5; r <= fv + 6; ++r)
        for (long long k = fu - 5; k <= fu + 6; ++k)
            sum += Lanczos((double)k - u) * Lanczos((double)r - v) * Source(image, k, r, c);
    return sum;
}

// Pieces of [a, b] cut at the source pixel borders k + 0.5: (start, end, pixel).
struct Piece {
    double lo, hi;
    long long pixel;
};
std::vector<Piece> Cut(double a, double b) {
    std::vector<Piece> pieces;
    for (long long k = (long long)std::floor(a + 0.5); (double)k - 0.5 < b; ++k) {
        const double lo = std::max(a, (double)k - 0.5), hi = std::min(b, (double)k + 0.5);
        if (hi > lo) pieces.push_back({lo, hi, k});
    }
    return pieces;
}

// 8- and 24-bit images with the gray palette, straight from the formulas.
xImage Reference(const xImage& src, unsigned newWidth, unsigned newHeight,
                 xImage::InterpolationMethod method) {
    const float sx = (float)src.GetWidth() / (float)newWidth;
    const float sy = (float)src.GetHeight() / (float)newHeight;
    const unsigned channels = src.GetBpp() / 8;
    return Make(newWidth, newHeight, src.GetBpp(), [&](unsigned x, unsigned y, unsigned c) {
        const float u = ((float)x + 0.5f) * sx - 0.5f;
        const float v = ((float)y + 0.5f) * sy - 0.5f;
        (void)channels;
        double value = 0.0;
        if (sx <= 1.0f && sy <= 1.0f) {
            value = Sample(src, u, v, c, method);
        } else {
            const auto cols = Cut(u - sx / 2.0, u + sx / 2.0);
            const auto rows = Cut(v - sy / 2.0, v + sy / 2.0);
            const bool area = sx > 1.0f && sy > 1.0f;
            for (const Piece& r : rows)
                for (const Piece& k : cols) {
                    const double weight = (k.hi - k.lo) * (r.hi - r.lo);
                    value += weight *
                             (area ? Source(src, k.pixel, r.pixel, c)
                                   : Sample(src, (k.lo + k.hi) / 2, (r.lo + r.hi) / 2, c, method));
                }
            value /= (double)sx * (double)sy;
        }
        value = std::min(255.0, std::max(0.0, value));
        return (unsigned)value;
    });
}

// Smooth gradients with noise on top, so that both flat and busy areas occur.
xImage TestPicture(unsigned width, unsigned height, unsigned bpp, unsigned seed) {
    const xImage noise = Random(width, height, bpp, seed);
    return Make(width, height, bpp, [&](unsigned x, unsigned y, unsigned c) {
        const unsigned n = At(noise, x, y, c);
        return (x * 40 + y * 25 + c * 60 + (n % 64)) % 256;
    });
}

}  // namespace

struct ResampleCase {
    const char* name;
    unsigned width, height, bpp, newWidth, newHeight;
    xImage::InterpolationMethod method;
};

TEST(ImageResampleTest, MatchesDirectEvaluationOfTheFormula) {
    const ResampleCase cases[] = {
        {"lanczos larger", 5, 4, 24, 9, 7, xImage::IM_LANCZOS},
        {"lanczos twice as tall", 6, 5, 24, 6, 10, xImage::IM_LANCZOS},
        {"lanczos narrower, same height", 7, 3, 8, 5, 3, xImage::IM_LANCZOS},
        {"area half size", 8, 6, 24, 4, 3, xImage::IM_LANCZOS},
        {"area uneven", 11, 9, 24, 3, 4, xImage::IM_LANCZOS},
        {"lanczos mixed wide", 8, 4, 24, 3, 9, xImage::IM_LANCZOS},
        {"lanczos mixed tall", 3, 5, 8, 7, 2, xImage::IM_LANCZOS},
        {"lanczos gray larger", 7, 7, 8, 13, 11, xImage::IM_LANCZOS},
        {"box larger", 5, 3, 8, 12, 7, xImage::IM_BOX},
        {"box smaller", 12, 9, 8, 5, 4, xImage::IM_BOX},
        {"box mixed", 10, 3, 24, 4, 8, xImage::IM_BOX},
        {"box mask to card", 16, 10, 8, 10, 16, xImage::IM_BOX},
    };
    for (const ResampleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const xImage source = TestPicture(c.width, c.height, c.bpp, c.width * 31 + c.height);
        xImage image(source);
        ASSERT_TRUE(image.Resample(c.newWidth, c.newHeight, c.method));
        ASSERT_EQ(image.GetWidth(), c.newWidth);
        ASSERT_EQ(image.GetHeight(), c.newHeight);
        ASSERT_EQ(image.GetBpp(), c.bpp);
        const xImage expected = Reference(source, c.newWidth, c.newHeight, c.method);
        // Box sampling inside both sizes picks whole pixels: no sums to round.
        const bool picks =
            c.method == xImage::IM_BOX && c.newWidth >= c.width && c.newHeight >= c.height;
        const int tolerance = picks ? 0 : kSummationOrderTolerance;
        EXPECT_TRUE(BytesNear(Bytes(image), Bytes(expected), tolerance));
    }
}

TEST(ImageResampleTest, SameSizeChangesNothing) {
    for (unsigned bpp : {1u, 4u, 8u, 24u})
        for (auto method : {xImage::IM_LANCZOS, xImage::IM_BOX}) {
            xImage image = Random(5, 3, bpp, bpp);
            image.GetScanLine(1)[image.GetPitch() - 1] = 0x5A;  // padding too
            const xImage before(image);
            EXPECT_TRUE(image.Resample(5, 3, method));
            EXPECT_TRUE(SameImage(image, before)) << bpp;
        }
}

TEST(ImageResampleTest, RefusedSizesLeaveTheImageAndReturnTrue) {
    xImage image = Random(4, 4, 24, 2);
    const xImage before(image);
    EXPECT_TRUE(image.Resample(0, 3, xImage::IM_LANCZOS));
    EXPECT_TRUE(image.Resample(70000, 70000, xImage::IM_BOX));
    EXPECT_TRUE(SameImage(image, before));
}

TEST(ImageResampleTest, KnownValues) {
    // Box: u = 0.5 for the middle pixel lies halfway and goes to the lower index.
    xImage box = Make(2, 1, 8, [](unsigned x, unsigned, unsigned) { return 10 + 10 * x; });
    box.Resample(3, 1, xImage::IM_BOX);
    EXPECT_EQ(Bytes(box), (std::vector<unsigned char>{10, 10, 20, 0}));

    // Halving both sides averages 2 x 2 blocks and truncates.
    const unsigned char v[] = {10, 11, 200, 0, 13, 13, 255, 1};
    xImage half = Make(4, 2, 8, [&](unsigned x, unsigned y, unsigned) { return v[4 * y + x]; });
    half.Resample(2, 1, xImage::IM_LANCZOS);
    EXPECT_EQ(Bytes(half), (std::vector<unsigned char>{11, 114, 0, 0}));

    // The Lanczos weights sum to slightly more than 1: white and black stay.
    for (unsigned char level : {0, 255}) {
        xImage flat = Filled(6, 4, 24, level);
        flat.Resample(6, 8, xImage::IM_LANCZOS);
        flat.Resample(11, 15, xImage::IM_LANCZOS);
        EXPECT_TRUE(BytesNear(Bytes(flat), Bytes(Filled(11, 15, 24, level))));
    }
}

TEST(ImageResampleTest, PaletteImagesTakeTheNearestEntry) {
    // 1 bit: the box result replicates the indices, the gray palette stays.
    const xImage checker =
        Make(4, 4, 1, [](unsigned x, unsigned y, unsigned) { return (x + y) & 1; });
    xImage bits(checker);
    bits.Resample(8, 8, xImage::IM_BOX);
    ASSERT_EQ(bits.GetBpp(), 1u);
    EXPECT_TRUE(bits.IsGrayPalette());
    for (unsigned y = 0; y < 8; ++y)
        for (unsigned x = 0; x < 8; ++x) EXPECT_EQ(Bit(bits, x, y), Bit(checker, x / 2, y / 2));

    // 8 bits with the gray levels in reverse order: the same gray results, stored
    // as the indices of those grays.
    xImage ramp = TestPicture(6, 5, 8, 1), reversed = ramp;
    for (unsigned i = 0; i < 256; ++i)
        reversed.SetPaletteColor(i, (uint8_t)(255 - i), (uint8_t)(255 - i), (uint8_t)(255 - i));
    for (unsigned y = 0; y < 5; ++y)
        for (unsigned x = 0; x < 6; ++x)
            reversed.GetScanLine((int)y)[x] = (unsigned char)(255 - At(ramp, x, y));
    ramp.Resample(11, 9, xImage::IM_LANCZOS);
    reversed.Resample(11, 9, xImage::IM_LANCZOS);
    for (unsigned y = 0; y < 9; ++y)
        for (unsigned x = 0; x < 11; ++x) EXPECT_EQ(At(reversed, x, y), 255u - At(ramp, x, y));

    // 8 bits with colours: red, blue, and green for every other entry.
    xImage colours =
        Make(4, 2, 8, [](unsigned x, unsigned, unsigned) { return x < 2 ? 0 : x - 1; });
    colours.SetPaletteColor(0, 255, 0, 0);
    colours.SetPaletteColor(1, 0, 0, 255);
    for (unsigned i = 2; i < 256; ++i) colours.SetPaletteColor(i, 0, 255, 0);
    xImage up(colours);
    up.Resample(8, 2, xImage::IM_BOX);
    EXPECT_EQ(Bytes(up), (std::vector<unsigned char>{0, 0, 0, 0, 1, 1, 2, 2,  //
                                                     0, 0, 0, 0, 1, 1, 2, 2}));
    EXPECT_EQ(up.GetPaletteColor(1).rgbBlue, 255);
    // Red next to blue averages to (127, 0, 127): as near to red as to blue, so
    // the lower index wins; blue next to blue stays blue.
    const unsigned char pairs[] = {0, 1, 1, 1};
    for (unsigned x = 0; x < 4; ++x)
        colours.GetScanLine(0)[x] = colours.GetScanLine(1)[x] = pairs[x];
    colours.Resample(2, 1, xImage::IM_LANCZOS);
    EXPECT_EQ(At(colours, 0, 0), 0u);
    EXPECT_EQ(At(colours, 1, 0), 1u);
}

// The AVX2 and AVX-512 kernels against the portable ones, byte for byte: rows long
// enough for every block size and a remainder (3 x 677 floats: 64-, 32-, 16- and
// 8-float blocks and 5 or 13 left), one axis 1:1 (rows converted straight to
// floats), both changed, shrinking, growing and the box method (picking pixels). A multiply and add
// fused into one instruction changes about one sum in half a million by a level:
// the first case is a whole 300-dpi card page made twice as tall, large enough to
// show that.
TEST(ImageResampleTest, FastKernelsGiveThePortableBytes) {
    struct Case {
        const char* name;
        unsigned width, height, channels, newWidth, newHeight;
        Resampler::Method method;
    };
    const Case cases[] = {
        {"card page twice as tall", 656, 1016, 3, 656, 2032, Resampler::LANCZOS},
        {"colour twice as tall", 677, 9, 3, 677, 18, Resampler::LANCZOS},
        {"gray four times as tall", 677, 7, 1, 677, 28, Resampler::LANCZOS},
        {"colour larger", 301, 8, 3, 677, 13, Resampler::LANCZOS},
        {"gray smaller", 900, 20, 1, 677, 11, Resampler::LANCZOS},
        {"colour mixed", 700, 6, 3, 677, 15, Resampler::LANCZOS},
        {"box larger", 300, 5, 1, 677, 9, Resampler::BOX},
        {"colour box larger", 300, 5, 3, 677, 12, Resampler::BOX},
        {"box wider, as tall", 300, 6, 1, 677, 6, Resampler::BOX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned bpp = 8 * c.channels;
        const xImage source = TestPicture(c.width, c.height, bpp, c.width + c.height);
        xImage fast, portable;
        fast.Create(c.newWidth, c.newHeight, bpp);
        portable.Create(c.newWidth, c.newHeight, bpp);
        for (auto* out : {&fast, &portable})
            Resampler::Run(source.GetBits(), c.width, c.height, source.GetPitch(), c.channels,
                           out->GetBits(), c.newWidth, c.newHeight, out->GetPitch(), c.method,
                           out == &fast ? Resampler::FASTEST : Resampler::PORTABLE);
        const std::vector<unsigned char> a = Bytes(fast), b = Bytes(portable);
        ASSERT_EQ(a.size(), b.size());
        size_t differ = 0, first = 0;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i] && differ++ == 0) first = i;
        EXPECT_EQ(differ, 0u) << "first at byte " << first << ": " << (int)a[first] << " against "
                              << (int)b[first];
    }
}
