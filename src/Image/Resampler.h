// Resampling kernel behind xImage::Resample.
//
// Every destination pixel is a weighted sum of source pixels, and the weight of a
// source pixel is the product of a column weight and a row weight. Both the Lanczos
// window and the area averages factor this way, so the kernel precomputes, per
// destination column and per destination row, a short window of source indices
// with their weights, and evaluates the sum in two passes (rows, then columns).
// This gives the same sums as the 2-D formula up to the order of float additions.
#pragma once

#include <cstdint>
#include <vector>

class Resampler {
  public:
    enum Method { LANCZOS, BOX };

    // Source weights of one destination coordinate: `count` consecutive source
    // indices from `first`, weights in `weights[d * taps ...]`.
    struct Axis {
        unsigned taps = 0;           // window length, the same for every coordinate
        std::vector<int> first;      // first source index per destination coordinate
        std::vector<float> weights;  // taps weights per destination coordinate
    };

    // Working memory and multiply-adds of one Run, bounded from above before it
    // starts. A strongly shrinking axis gathers about `scale` taps per destination
    // pixel, and the rows pass runs once per source row over the whole destination
    // width, so that a long thin image brought to a card size would take hours and
    // gigabytes. xImage::Resample refuses a run over either limit:
    //   MAX_WORK_BYTES  2^24 bytes (16 MiB) of weights, windows and row buffers,
    //   MAX_WORK_TAPS   2^30 multiply-adds (a fraction of a second); turning a
    //                   600-dpi card side to another card size takes about 2^27.
    static constexpr uint64_t MAX_WORK_BYTES = 1ull << 24;
    static constexpr uint64_t MAX_WORK_TAPS = 1ull << 30;
    struct Cost {
        uint64_t bytes = 0;
        uint64_t taps = 0;
    };
    static Cost Estimate(unsigned srcWidth, unsigned srcHeight, unsigned dstWidth,
                         unsigned dstHeight, unsigned channels, Method method);

    // The Lanczos weight sinc(t) * sinc(t / 6) for |t| <= 6, 0 beyond. Integer t
    // other than 0 gives exactly 0 (the zeros of sin(pi t)).
    static double LanczosWeight(double t);

    // Weights along one axis from `srcLen` source to `dstLen` destination pixels.
    // `scale` = srcLen / dstLen in single precision; `area` selects the area
    // average (both scales above 1), `pieces` the mixed case (the averaging
    // interval is cut at pixel borders and every piece sampled by the method).
    static Axis BuildAxis(unsigned srcLen, unsigned dstLen, float scale, Method method, bool area,
                          bool pieces);

    // Which sum kernels Run may use: the fastest the processor has (AVX-512, AVX2),
    // or only the portable four-float blocks. Both give the same bytes; the portable
    // ones are the reference the others are checked against.
    enum Kernels { FASTEST, PORTABLE };

    // Resamples an image of `channels` interleaved 8-bit channels. Each result is
    // clamped to 0..255 and truncated. The axes of the last few sizes are kept per
    // thread and reused.
    static void Run(const unsigned char* src, unsigned srcWidth, unsigned srcHeight,
                    unsigned srcPitch, unsigned channels, unsigned char* dst, unsigned dstWidth,
                    unsigned dstHeight, unsigned dstPitch, Method method,
                    Kernels kernels = FASTEST);
};
