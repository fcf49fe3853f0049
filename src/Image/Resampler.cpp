// Separable evaluation of the resampling sums of xImage::Resample.
#include "Image/Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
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

// Four floats added and multiplied lane by lane (the compiler's vector extension,
// so that the column sums run four at a time on any target).
typedef float Vec4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));

Vec4 Load4(const float* p) {
    Vec4 v;
    memcpy(&v, p, sizeof v);
    return v;
}

// Rows pass of one source row of gray levels.
void HorizontalGray(const unsigned char* src, unsigned srcWidth, const Resampler::Axis& ax,
                    unsigned dstWidth, std::vector<float>& rowf, float* out) {
    for (unsigned i = 0; i < srcWidth; ++i) rowf[i] = (float)src[i];
    for (unsigned x = 0; x < dstWidth; ++x) {
        const float* w = &ax.weights[(size_t)x * ax.taps];
        const float* s = &rowf[(size_t)ax.first[x]];
        float acc = 0.0f;
        for (unsigned t = 0; t < ax.taps; ++t) acc += w[t] * s[t];
        out[x] = acc;
    }
}

// Rows pass of one source row of blue, green, red pixels: the three channels of a
// pixel are summed in one vector (the fourth lane reads the next pixel's blue, or
// the one float of slack after the row, and is dropped).
void HorizontalColor(const unsigned char* src, unsigned srcWidth, const Resampler::Axis& ax,
                     unsigned dstWidth, std::vector<float>& rowf, float* out) {
    for (unsigned i = 0; i < srcWidth * 3; ++i) rowf[i] = (float)src[i];
    for (unsigned x = 0; x < dstWidth; ++x) {
        const float* w = &ax.weights[(size_t)x * ax.taps];
        const float* s = &rowf[(size_t)ax.first[x] * 3];
        Vec4 acc = {0.0f, 0.0f, 0.0f, 0.0f};
        for (unsigned t = 0; t < ax.taps; ++t) {
            const Vec4 wt = {w[t], w[t], w[t], w[t]};
            acc += wt * Load4(s + 3 * t);
        }
        memcpy(out + 3 * (size_t)x, &acc, 3 * sizeof(float));
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The columns pass of one destination row eight floats at a time, on processors
// with AVX2 (chosen at run time). Every sum adds its taps in the same order, with a
// separate multiply and add as in the four-float blocks (no fused multiply-add is
// enabled here), so each byte is the same. Returns how many floats of the row it did.
typedef float Vec8 __attribute__((vector_size(32)));
typedef int32_t Int8 __attribute__((vector_size(32)));

__attribute__((target("avx2"))) size_t ColumnsAvx2(const float* const* rows, const float* ws,
                                                   unsigned n, size_t rowLen, unsigned char* d) {
    const size_t kBlock = 64;
    const Vec8 zero = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    const Vec8 top = {255.0f, 255.0f, 255.0f, 255.0f, 255.0f, 255.0f, 255.0f, 255.0f};
    size_t i = 0;
    for (; i + kBlock <= rowLen; i += kBlock) {
        Vec8 acc[kBlock / 8] = {};
        for (unsigned t = 0; t < n; ++t) {
            const float wt = ws[t];
            const Vec8 w = {wt, wt, wt, wt, wt, wt, wt, wt};
            const float* r = rows[t] + i;
            for (size_t j = 0; j < kBlock / 8; ++j) {
                Vec8 v;
                memcpy(&v, r + 8 * j, sizeof v);
                const Vec8 product = w * v;
                acc[j] = acc[j] + product;
            }
        }
        int32_t bytes[kBlock];
        for (size_t j = 0; j < kBlock / 8; ++j) {
            Vec8 v = acc[j];
            v = v > zero ? v : zero;
            v = v < top ? v : top;
            const Int8 k = __builtin_convertvector(v, Int8);  // truncation
            memcpy(bytes + 8 * j, &k, sizeof k);
        }
        for (size_t j = 0; j < kBlock; ++j) d[i + j] = (unsigned char)bytes[j];
    }
    return i;
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

unsigned char ClampTruncate(float v) {
    return (unsigned char)(int)std::min(std::max(v, 0.0f), 255.0f);
}

}  // namespace

double Resampler::LanczosWeight(double t) {
    if (std::fabs(t) > kLanczosRadius) return 0.0;
    return Sinc(t) * Sinc(t / kLanczosRadius);
}

namespace {

// Longest window of one destination coordinate along an axis: the source pixels an
// averaging interval of `scale` touches (ceil(scale) + 1), widened by the method's
// own reach where pieces are sampled, never more than the source holds.
uint64_t TapBound(unsigned srcLen, float scale, Resampler::Method method) {
    const uint64_t span = scale > 1.0f ? (uint64_t)std::ceil((double)scale) + 1 : 2;
    const uint64_t reach = method == Resampler::LANCZOS ? 2 * kLanczosRadius : 1;
    return std::min<uint64_t>(span + reach, srcLen);
}

}  // namespace

Resampler::Cost Resampler::Estimate(unsigned srcWidth, unsigned srcHeight, unsigned dstWidth,
                                    unsigned dstHeight, unsigned channels, Method method) {
    Cost cost;
    if (srcWidth == 0 || srcHeight == 0 || dstWidth == 0 || dstHeight == 0) return cost;
    const uint64_t tx = TapBound(srcWidth, (float)srcWidth / (float)dstWidth, method);
    const uint64_t ty = TapBound(srcHeight, (float)srcHeight / (float)dstHeight, method);
    // BuildAxis: per destination coordinate a window (its header, heap block and
    // doubles) while merging, then the padded float weights and the first index.
    const auto axisBytes = [](uint64_t len, uint64_t taps) {
        return len * (sizeof(Window) + 16 + taps * sizeof(double)) +
               len * (taps * sizeof(float) + sizeof(int));
    };
    const uint64_t rowLen = (uint64_t)dstWidth * channels;
    cost.bytes = axisBytes(dstWidth, tx) + axisBytes(dstHeight, ty) +
                 rowLen * ty * sizeof(float) +                          // ring of row sums
                 ((uint64_t)srcWidth * channels + 1) * sizeof(float) +  // one source row
                 ty * (sizeof(long long) + sizeof(float*) + sizeof(float));
    // Rows pass at most once per source row, columns pass once per destination row.
    cost.taps = (uint64_t)srcHeight * ((uint64_t)srcWidth * channels + rowLen * tx) +
                (uint64_t)dstHeight * ty * rowLen;
    return cost;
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

    // Every destination row one source row unchanged (the box method making more rows
    // of the same width): each sum is 1 x a byte, so the row is that byte row.
    const auto single = [](const Axis& a) {
        if (a.taps != 1) return false;
        for (float w : a.weights)
            if (w != 1.0f) return false;
        return true;
    };
    bool sameColumns = srcWidth == dstWidth && single(ax);
    for (unsigned x = 0; sameColumns && x < dstWidth; ++x) sameColumns = ax.first[x] == (int)x;
    if (sameColumns && single(ay)) {
        const size_t bytes = (size_t)dstWidth * channels;
        for (unsigned y = 0; y < dstHeight; ++y)
            memcpy(dst + (size_t)y * dstPitch, src + (size_t)ay.first[y] * srcPitch, bytes);
        return;
    }

    // Rows pass, on demand: a destination row reads `taps` consecutive source rows
    // and the windows only move down, so a ring of `taps` rows holds all that is
    // still needed (source row r lives in slot r % taps).
    const size_t rowLen = (size_t)dstWidth * channels;
    std::vector<float> ring(rowLen * ay.taps);
    std::vector<long long> slotRow(ay.taps, -1);
    std::vector<float> rowf((size_t)srcWidth * channels + 1, 0.0f);
    auto sourceRow = [&](unsigned r) -> const float* {
        const size_t slot = r % ay.taps;
        float* out = &ring[slot * rowLen];
        if (slotRow[slot] != (long long)r) {
            const unsigned char* s = src + (size_t)r * srcPitch;
            if (channels == 3)
                HorizontalColor(s, srcWidth, ax, dstWidth, rowf, out);
            else
                HorizontalGray(s, srcWidth, ax, dstWidth, rowf, out);
            slotRow[slot] = r;
        }
        return out;
    };

    // Columns pass, in blocks of the row so that the sums stay in registers; every
    // sum still adds its taps in order.
    std::vector<const float*> rows(ay.taps);
    std::vector<float> ws(ay.taps);
    const size_t kBlock = 32;
    const Vec4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
    const Vec4 top = {255.0f, 255.0f, 255.0f, 255.0f};
    for (unsigned y = 0; y < dstHeight; ++y) {
        unsigned n = 0;
        for (unsigned t = 0; t < ay.taps; ++t) {
            const float w = ay.weights[(size_t)y * ay.taps + t];
            if (w == 0.0f) continue;
            ws[n] = w;
            rows[n++] = sourceRow((unsigned)ay.first[y] + t);
        }
        unsigned char* d = dst + (size_t)y * dstPitch;
        size_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
        if (HasAvx2()) i = ColumnsAvx2(rows.data(), ws.data(), n, rowLen, d);
#endif
        for (; i + kBlock <= rowLen; i += kBlock) {
            Vec4 acc[kBlock / 4] = {};
            for (unsigned t = 0; t < n; ++t) {
                const Vec4 w = {ws[t], ws[t], ws[t], ws[t]};
                const float* r = rows[t] + i;
                for (size_t j = 0; j < kBlock / 4; ++j) acc[j] += w * Load4(r + 4 * j);
            }
            int32_t bytes[kBlock];
            for (size_t j = 0; j < kBlock / 4; ++j) {
                Vec4 v = acc[j];
                v = v > zero ? v : zero;
                v = v < top ? v : top;
                const Int4 k = __builtin_convertvector(v, Int4);  // truncation
                memcpy(bytes + 4 * j, &k, sizeof k);
            }
            for (size_t j = 0; j < kBlock; ++j) d[i + j] = (unsigned char)bytes[j];
        }
        for (; i < rowLen; ++i) {
            float acc = 0.0f;
            for (unsigned t = 0; t < n; ++t) acc += ws[t] * rows[t][i];
            d[i] = ClampTruncate(acc);
        }
    }
}
