// Resampling, separation, mask and centring kernels on card-sized pages
// (656 x 1016 at 300 dpi; 1312 x 2032 and 1324 x 2112 for the 600 dpi sizes).
#include <benchmark/benchmark.h>

#include "Image/ximage.h"

namespace {

// Deterministic content: gradients with texture, some black, a mask with holes.
xImage TestImage(unsigned width, unsigned height, unsigned bpp, unsigned seed) {
    xImage image;
    image.Create(width, height, bpp);
    const unsigned bytes = bpp / 8;
    for (unsigned y = 0; y < height; ++y) {
        unsigned char* row = image.GetScanLine((int)y);
        for (unsigned x = 0; x < width; ++x)
            for (unsigned c = 0; c < bytes; ++c) {
                // The seed also advances for pixels that end up black, so the texture does not
                // depend on where the black blocks lie.
                seed = seed * 1103515245u + 12345u;
                // Each channel is 40 levels above the one before it (80 * c / 2). The third can
                // reach (254 + 254 + 160) / 2 = 334 before noise, so its bright end wraps around
                // through the 0xFF mask.
                const unsigned v = (x * 255 / width + y * 255 / height + 80 * c) / 2;
                // Blocks of 64 x 64 pixels go black along diagonals, one block in five: x = 320, y
                // = 0 gives 5 % 5 = 0 and is black, x = 64 gives 1 and is textured. The test
                // leaves out c, so all channels of a pixel are black together.
                row[x * bytes + c] = (x / 64 + y / 64) % 5 == 0
                                         ? 0
                                         : (unsigned char)((v + ((seed >> 16) & 31)) & 0xFF);
            }
    }
    return image;
}

// Gray mask: black except white disks on a grid.
xImage TestMask(unsigned width, unsigned height) {
    xImage mask;
    mask.Create(width, height, 8);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            // Each 100 x 100 cell has a disk around its point (50, 50). A pixel 29 away is white
            // (841 < 900), one 30 away is black. The casts come before the subtraction because
            // unsigned values left of or above the centre would wrap.
            const int dx = (int)(x % 100) - 50, dy = (int)(y % 100) - 50;
            mask.GetScanLine((int)y)[x] = dx * dx + dy * dy < 900 ? 255 : 0;
        }
    return mask;
}

// Runs `op` on a fresh copy of `source` per iteration; the copy is not timed.
template <typename Op>
void OnCopies(benchmark::State& state, const xImage& source, Op op) {
    for (auto _ : state) {
        state.PauseTiming();
        // Needed even where only the size changes: a second Resample of the same image would start
        // from the target size.
        xImage image(source);
        state.ResumeTiming();
        op(image);
        // Handing over the pixel pointer keeps the compiler from dropping the work, as the results
        // of the operations are ignored here.
        benchmark::DoNotOptimize(image.GetBits());
    }
}

void Resample(benchmark::State& state, unsigned w, unsigned h, unsigned bpp, unsigned nw,
              unsigned nh, xImage::InterpolationMethod method) {
    // The temporary source lives until OnCopies returns, so the reference it holds stays valid for
    // the whole loop.
    OnCopies(state, TestImage(w, h, bpp, 1),
             [&](xImage& image) { image.Resample(nw, nh, method); });
}

void BM_LanczosUp656x1016To656x2032(benchmark::State& state) {
    // Only the height changes, doubling from 1016 to 2032.
    Resample(state, 656, 1016, 24, 656, 2032, xImage::IM_LANCZOS);
}
void BM_LanczosDown1312x2032To656x1016(benchmark::State& state) {
    Resample(state, 1312, 2032, 24, 656, 1016, xImage::IM_LANCZOS);
}
void BM_LanczosUp656x1016To1324x2112(benchmark::State& state) {
    Resample(state, 656, 1016, 24, 1324, 2112, xImage::IM_LANCZOS);
}
void BM_BoxMask1012x638To656x1016(benchmark::State& state) {
    // The mask is not turned first, so the width shrinks from 1012 to 656 while the height grows
    // from 638 to 1016. The next case enlarges both sides slightly.
    Resample(state, 1012, 638, 8, 656, 1016, xImage::IM_BOX);
}
void BM_BoxMask638x1012To656x1016(benchmark::State& state) {
    Resample(state, 638, 1012, 8, 656, 1016, xImage::IM_BOX);
}

void BM_ExtractBlack(benchmark::State& state) {
    // The mask and the output k are shared by all iterations; only the page is copied anew.
    xImage mask = TestMask(656, 1016), k;
    OnCopies(state, TestImage(656, 1016, 24, 2),
             [&](xImage& page) { page.ExtractBlack(&mask, &k, 25, 25, 25); });
}

void BM_ExtractYMC(benchmark::State& state) {
    // There is no copy here: each iteration reads the same page and passes the same three outputs,
    // so the whole loop body is timed.
    xImage page = TestImage(656, 1016, 24, 3), y, m, c;
    for (auto _ : state) {
        page.ExtractYMC(&y, &m, &c);
        benchmark::DoNotOptimize(c.GetBits());
    }
}

void BM_CombiMask(benchmark::State& state) {
    xImage mask = TestMask(656, 1016);
    // The radius comes from the Arg values at the registration, 0 and 10.
    const int radius = (int)state.range(0);
    OnCopies(state, TestImage(656, 1016, 24, 4),
             [&](xImage& page) { page.CombiMask(&mask, MASK_VALID_WHITE, radius, 255); });
}

void BM_EnlargeWhite(benchmark::State& state) {
    // The mask is itself the image being changed, so it is the one copied per iteration.
    OnCopies(state, TestMask(656, 1016), [](xImage& mask) { mask.EnlargeWhite(10, 255); });
}

void BM_CenFormat660x1020To656x1016(benchmark::State& state) {
    OnCopies(state, TestImage(660, 1020, 24, 5), [](xImage& page) { page.CenFormat(656, 1016); });
}

}  // namespace

BENCHMARK(BM_LanczosUp656x1016To656x2032)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LanczosDown1312x2032To656x1016)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LanczosUp656x1016To1324x2112)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxMask1012x638To656x1016)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxMask638x1012To656x1016)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractBlack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractYMC)->Unit(benchmark::kMillisecond);
// Registers two runs, one per radius.
BENCHMARK(BM_CombiMask)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnlargeWhite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CenFormat660x1020To656x1016)->Unit(benchmark::kMillisecond);
