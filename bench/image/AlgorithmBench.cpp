// Tone, colour, halftoning and sharpening on card-sized pages: 656 x 1016 (300 dpi)
// and 1324 x 2112 (600 dpi).
#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "Image/ximage.h"

namespace {

// A deterministic page: smooth gradients with some texture, so that every tone
// and every dither decision occurs.
xImage Page(unsigned width, unsigned height, unsigned bpp) {
    // Width and height must be above zero, since the gradients divide by both.
    xImage image;
    image.Create(width, height, bpp);
    const unsigned bytes = bpp / 8;
    unsigned seed = 12345;
    for (unsigned y = 0; y < height; ++y) {
        unsigned char* row = image.GetScanLine((int)y);
        for (unsigned x = 0; x < width; ++x)
            for (unsigned c = 0; c < bytes; ++c) {
                // The seed starts from the same constant on each call, so two runs time identical
                // pixels. The unsigned product wraps modulo 2^32, which is well defined, and the
                // noise is taken from bit 16 up because the low bits of such a generator repeat
                // after short periods.
                seed = seed * 1103515245u + 12345u;
                // Each channel weights the vertical ramp differently, yet v stays at or below 254:
                // in the last pixel both ramps give 254, and 254 * (c + 2) / (c + 2) is 254 again.
                // Adding noise of up to 31 can pass 255, and the mask then wraps it, so 254 + 31 =
                // 285 is stored as 29, a dark speck in a bright area.
                const unsigned v = (x * 255 / width + y * 255 / height * (c + 1)) / (c + 2);
                row[x * bytes + c] = (unsigned char)((v + ((seed >> 16) & 31)) & 0xFF);
            }
    }
    return image;
}

// ICC profiles made with Little CMS: sRGB and a wide-gamut RGB with gamma 2.2.
class Profiles {
  public:
    Profiles() {
        // mkdtemp writes the final name into this buffer, so it has to be a writable array. If it
        // fails, m_dir stays empty, which the destructor takes as nothing to remove.
        char dir[] = "/tmp/tvcp_bench_icc_XXXXXX";
        if (mkdtemp(dir) == nullptr) return;
        m_dir = dir;
        m_input = m_dir + "/sRGB.icc";
        m_output = m_dir + "/cms.icc";
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsSaveProfileToFile(srgb, m_input.c_str());
        cmsCloseProfile(srgb);
        cmsCIExyY white;
        cmsWhitePointFromTemp(&white, 6504);
        const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
        cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
        cmsToneCurve* curves[3] = {gamma, gamma, gamma};
        cmsHPROFILE wide = cmsCreateRGBProfile(&white, &primaries, curves);
        // One curve serves all three channels and is freed once; the profile keeps its own copies,
        // so this may come before the save.
        cmsFreeToneCurve(gamma);
        cmsSaveProfileToFile(wide, m_output.c_str());
        cmsCloseProfile(wide);
    }
    ~Profiles() {
        if (m_dir.empty()) return;
        // The files go first because rmdir only removes an empty directory.
        std::remove(m_input.c_str());
        std::remove(m_output.c_str());
        rmdir(m_dir.c_str());
    }
    const char* input() const { return m_input.c_str(); }
    const char* output() const { return m_output.c_str(); }

  private:
    std::string m_dir, m_input, m_output;
};

void PageArgs(benchmark::internal::Benchmark* b) {
    b->Args({656, 1016})->Args({1324, 2112})->Unit(benchmark::kMillisecond);
}

// Runs `op` on a fresh copy of the page each iteration (the copy is not timed).
template <typename Op>
void RunOnCopies(benchmark::State& state, unsigned bpp, Op op) {
    const xImage page = Page((unsigned)state.range(0), (unsigned)state.range(1), bpp);
    for (auto _ : state) {
        state.PauseTiming();
        // The operations work on the image in place, so without a new copy the second iteration
        // would start from an already altered page. The copy is destroyed at the end of the loop
        // body, with the clock running, so its release is part of the measured time.
        xImage image = page;
        state.ResumeTiming();
        benchmark::DoNotOptimize(op(image));
    }
    // An item is one pixel: 656 x 1016 counts 666496 per iteration, which makes the rates of the
    // two page sizes comparable.
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

void BM_Brightness(benchmark::State& state) {
    RunOnCopies(state, 24, [](xImage& i) { return i.AdjustBrightness(20); });
}
void BM_Contrast(benchmark::State& state) {
    RunOnCopies(state, 24, [](xImage& i) { return i.AdjustContrast(20); });
}
void BM_Saturation(benchmark::State& state) {
    RunOnCopies(state, 24, [](xImage& i) { return i.AdjustSaturate(50); });
}
void BM_IccTransform(benchmark::State& state) {
    // Static, because the library calls this function once per size and again while it settles the
    // iteration count; the profiles are written once, before the timed loop, and removed at
    // program exit.
    static const Profiles profiles;
    RunOnCopies(state, 24,
                [](xImage& i) { return i.ColorTransform(profiles.input(), profiles.output()); });
}
void BM_Dither(benchmark::State& state) {
    const int type = (int)state.range(2);
    RunOnCopies(state, 8, [type](xImage& i) { return i.Dither(type); });
}
void BM_OrderDitherByte(benchmark::State& state) {
    const int type = (int)state.range(2);
    RunOnCopies(state, 8, [type](xImage& i) { return i.OrderDitherByte(type); });
}
void BM_UnsharpMask(benchmark::State& state) {
    RunOnCopies(state, 24, [](xImage& i) { return i.UnsharpMask(5.0f, 1.0f, 0); });
}

// Page sizes times the method types 0..n-1.
void TypedArgs(benchmark::internal::Benchmark* b, int types) {
    // The order fixes what state.range returns: 0 is the width, 1 the height, 2 the type. With
    // types = 3 this registers six runs, both sizes for each of 0, 1 and 2.
    for (int t = 0; t < types; ++t) b->Args({656, 1016, t})->Args({1324, 2112, t});
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_Brightness)->Apply(PageArgs);
BENCHMARK(BM_Contrast)->Apply(PageArgs);
BENCHMARK(BM_Saturation)->Apply(PageArgs);
BENCHMARK(BM_IccTransform)->Apply(PageArgs);
// Apply takes a function of the benchmark alone, so the lambda supplies the number of types.
BENCHMARK(BM_Dither)->Apply([](benchmark::internal::Benchmark* b) { TypedArgs(b, 3); });
BENCHMARK(BM_OrderDitherByte)->Apply([](benchmark::internal::Benchmark* b) { TypedArgs(b, 4); });
BENCHMARK(BM_UnsharpMask)->Apply(PageArgs);
