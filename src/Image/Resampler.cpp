// Separable evaluation of the resampling sums of xImage::Resample.
#include "Image/Resampler.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

const double kPi = 3.14159265358979323846;
const int kLanczosRadius = 6;

double Sinc(double t) {
    if (t == 0.0) return 1.0;
    // sin(pi t) is 0 at every integer; evaluating it would leave rounding noise.
    if (t == std::floor(t)) return 0.0;
    return std::sin(kPi * t) / (kPi * t);
}

// Collects (source index, weight) pairs of one destination coordinate, indices
// clamped into the source so that positions outside repeat the edge pixel.
class TapList {
  public:
    explicit TapList(unsigned srcLen) : m_last((int)srcLen - 1) {}
    void Clear() { m_taps.clear(); }
    void Add(long long index, double weight) {
        if (weight == 0.0) return;
        const int k = (int)std::min<long long>(std::max<long long>(index, 0), m_last);
        m_taps.emplace_back(k, weight);
    }
    const std::vector<std::pair<int, double>>& Taps() const { return m_taps; }

  private:
    int m_last;
    std::vector<std::pair<int, double>> m_taps;
};

void Sample(TapList& taps, double p, double factor, Resampler::Method method) {
    if (method == Resampler::BOX) {
        // Nearest pixel: -0.5 <= k - p < 0.5, halfway going to the lower index.
        taps.Add((long long)std::ceil(p - 0.5), factor);
        return;
    }
    const long long base = (long long)std::floor(p);
    for (long long k = base - (kLanczosRadius - 1); k <= base + kLanczosRadius; ++k)
        taps.Add(k, factor * Resampler::LanczosWeight((double)k - p));
}

// One destination coordinate's taps merged into a dense window [lo, hi].
struct Window {
    int lo = 0;
    std::vector<double> weights;
};

Window Merge(const TapList& list) {
    Window win;
    if (list.Taps().empty()) return win;
    int lo = list.Taps()[0].first, hi = lo;
    for (const auto& t : list.Taps()) {
        lo = std::min(lo, t.first);
        hi = std::max(hi, t.first);
    }
    win.lo = lo;
    win.weights.assign((size_t)(hi - lo + 1), 0.0);
    for (const auto& t : list.Taps()) win.weights[(size_t)(t.first - lo)] += t.second;
    return win;
}

template <unsigned CH>
void HorizontalPass(const unsigned char* src, unsigned srcWidth, const Resampler::Axis& ax,
                    unsigned dstWidth, std::vector<float>& rowf, float* out) {
    for (unsigned i = 0; i < srcWidth * CH; ++i) rowf[i] = (float)src[i];
    const unsigned taps = ax.taps;
    for (unsigned x = 0; x < dstWidth; ++x) {
        const float* w = &ax.weights[(size_t)x * taps];
        const float* s = &rowf[(size_t)ax.first[x] * CH];
        float acc[CH] = {};
        for (unsigned t = 0; t < taps; ++t)
            for (unsigned c = 0; c < CH; ++c) acc[c] += w[t] * s[t * CH + c];
        for (unsigned c = 0; c < CH; ++c) out[x * CH + c] = acc[c];
    }
}

unsigned char ClampTruncate(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return (unsigned char)v;
}

}  // namespace

double Resampler::LanczosWeight(double t) {
    if (std::fabs(t) > kLanczosRadius) return 0.0;
    return Sinc(t) * Sinc(t / kLanczosRadius);
}

Resampler::Axis Resampler::BuildAxis(unsigned srcLen, unsigned dstLen, float scale, Method method,
                                     bool area, bool pieces) {
    std::vector<Window> windows(dstLen);
    TapList list(srcLen);
    for (unsigned d = 0; d < dstLen; ++d) {
        list.Clear();
        const float u = ((float)d + 0.5f) * scale - 0.5f;
        if (!area && !pieces) {
            Sample(list, u, 1.0, method);
        } else {
            // Averaging interval around u, cut at the borders k +- 0.5 of the
            // source pixels; every piece counts with its length.
            const double a = (double)u - (double)scale / 2.0;
            const double b = (double)u + (double)scale / 2.0;
            for (long long k = (long long)std::floor(a + 0.5); (double)k - 0.5 < b; ++k) {
                const double lo = std::max(a, (double)k - 0.5);
                const double hi = std::min(b, (double)k + 0.5);
                if (hi <= lo) continue;
                const double share = (hi - lo) / (double)scale;
                if (area)
                    list.Add(k, share);
                else
                    Sample(list, (lo + hi) / 2.0, share, method);
            }
        }
        windows[d] = Merge(list);
    }

    Axis axis;
    for (const Window& w : windows) axis.taps = std::max(axis.taps, (unsigned)w.weights.size());
    axis.taps = std::max(axis.taps, 1u);
    axis.first.resize(dstLen);
    axis.weights.assign((size_t)dstLen * axis.taps, 0.0f);
    for (unsigned d = 0; d < dstLen; ++d) {
        // Windows are padded with zero weights to one length; keep them inside.
        const int first = std::min(windows[d].lo, (int)(srcLen - axis.taps));
        axis.first[d] = first;
        for (size_t i = 0; i < windows[d].weights.size(); ++i)
            axis.weights[(size_t)d * axis.taps + (size_t)(windows[d].lo - first) + i] =
                (float)windows[d].weights[i];
    }
    return axis;
}

void Resampler::Run(const unsigned char* src, unsigned srcWidth, unsigned srcHeight,
                    unsigned srcPitch, unsigned channels, unsigned char* dst, unsigned dstWidth,
                    unsigned dstHeight, unsigned dstPitch, Method method) {
    const float sx = (float)srcWidth / (float)dstWidth;
    const float sy = (float)srcHeight / (float)dstHeight;
    const bool area = sx > 1.0f && sy > 1.0f;
    const bool pieces = !area && (sx > 1.0f || sy > 1.0f);
    const Axis ax = BuildAxis(srcWidth, dstWidth, sx, method, area, pieces);
    const Axis ay = BuildAxis(srcHeight, dstHeight, sy, method, area, pieces);

    // Rows pass: every source row that any destination row reads.
    std::vector<char> needed(srcHeight, 0);
    for (unsigned y = 0; y < dstHeight; ++y)
        for (unsigned t = 0; t < ay.taps; ++t)
            if (ay.weights[(size_t)y * ay.taps + t] != 0.0f) needed[(size_t)ay.first[y] + t] = 1;
    const size_t rowLen = (size_t)dstWidth * channels;
    std::vector<float> h(rowLen * srcHeight);
    std::vector<float> rowf((size_t)srcWidth * channels);
    for (unsigned r = 0; r < srcHeight; ++r) {
        if (!needed[r]) continue;
        const unsigned char* s = src + (size_t)r * srcPitch;
        if (channels == 3)
            HorizontalPass<3>(s, srcWidth, ax, dstWidth, rowf, &h[r * rowLen]);
        else
            HorizontalPass<1>(s, srcWidth, ax, dstWidth, rowf, &h[r * rowLen]);
    }

    // Columns pass.
    std::vector<float> acc(rowLen);
    for (unsigned y = 0; y < dstHeight; ++y) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (unsigned t = 0; t < ay.taps; ++t) {
            const float w = ay.weights[(size_t)y * ay.taps + t];
            if (w == 0.0f) continue;
            const float* row = &h[((size_t)ay.first[y] + t) * rowLen];
            for (size_t i = 0; i < rowLen; ++i) acc[i] += w * row[i];
        }
        unsigned char* d = dst + (size_t)y * dstPitch;
        for (size_t i = 0; i < rowLen; ++i) d[i] = ClampTruncate(acc[i]);
    }
}
