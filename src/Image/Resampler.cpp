// Separable evaluation of the resampling sums of xImage::Resample.
#include "Image/Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// The sums must come out the same on every processor and with every kernel, so a
// multiply followed by an add is never fused into one instruction: the build
// passes -ffp-contract=off to every file (GCC fuses them by default in C++
// wherever the target has FMA, as the AVX-512 kernels here have).

namespace {

const double kPi = 3.14159265358979323846;
const int kLanczosRadius = 6;
// Destination rows the vector kernels take together, and the floats of each that
// they sum before going on to the next slice (16 source rows of 256 floats: 16 KiB).
const unsigned kGroupRows = 16;
const size_t kSlice = 256;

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
// Kernels for processors with AVX2 or AVX-512 (chosen at run time). Every sum adds
// its taps in the same order as the portable blocks below, with a separate multiply
// and add, and clamps and truncates as they do, so every byte is
// the same whichever kernel runs.

// One source row of bytes as floats: what the rows pass gives where every
// destination column is its own source column with weight 1 (w * s + 0 = s).
__attribute__((target("avx2"))) void BytesToFloatsAvx2(const unsigned char* s, size_t n,
                                                       float* out) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i b = _mm_loadl_epi64((const __m128i*)(s + i));
        _mm256_storeu_ps(out + i, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(b)));
    }
    for (; i < n; ++i) out[i] = (float)s[i];
}

// Eight sums clamped to 0..255 (v > 0 ? v : 0, then v < 255 ? v : 255), truncated
// and stored as bytes.
__attribute__((target("avx2"))) inline void Store8(__m256 v, unsigned char* out) {
    v = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
    const __m256i k = _mm256_cvttps_epi32(v);
    const __m128i w = _mm_packus_epi32(_mm256_castsi256_si128(k), _mm256_extracti128_si256(k, 1));
    _mm_storel_epi64((__m128i*)out, _mm_packus_epi16(w, w));
}

// The same sixteen bytes at a time.
__attribute__((target("avx512f"))) void BytesToFloatsAvx512(const unsigned char* s, size_t n,
                                                            float* out) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i b = _mm_loadu_si128((const __m128i*)(s + i));
        const __mmask16 all = 0xFFFF;  // zero-masked forms, as in Store16
        _mm512_storeu_ps(out + i,
                         _mm512_maskz_cvtepi32_ps(all, _mm512_maskz_cvtepu8_epi32(all, b)));
    }
    for (; i < n; ++i) out[i] = (float)s[i];
}

// The columns pass of `rowLen` floats of one destination row from `offset` on (d
// points at the first of their bytes): 32 floats at a time in four registers,
// then 8 at a time, then one by one.
__attribute__((target("avx2"))) void ColumnsAvx2(const float* const* rows, const float* ws,
                                                 unsigned n, size_t offset, size_t rowLen,
                                                 unsigned char* d) {
    const __m256 zero = _mm256_setzero_ps();
    size_t i = 0;
    for (; i + 32 <= rowLen; i += 32) {
        __m256 a0 = zero, a1 = zero, a2 = zero, a3 = zero;
        for (unsigned t = 0; t < n; ++t) {
            const __m256 w = _mm256_set1_ps(ws[t]);
            const float* r = rows[t] + offset + i;
            a0 = _mm256_add_ps(a0, _mm256_mul_ps(w, _mm256_loadu_ps(r)));
            a1 = _mm256_add_ps(a1, _mm256_mul_ps(w, _mm256_loadu_ps(r + 8)));
            a2 = _mm256_add_ps(a2, _mm256_mul_ps(w, _mm256_loadu_ps(r + 16)));
            a3 = _mm256_add_ps(a3, _mm256_mul_ps(w, _mm256_loadu_ps(r + 24)));
        }
        Store8(a0, d + i);
        Store8(a1, d + i + 8);
        Store8(a2, d + i + 16);
        Store8(a3, d + i + 24);
    }
    for (; i + 8 <= rowLen; i += 8) {
        __m256 a = zero;
        for (unsigned t = 0; t < n; ++t)
            a = _mm256_add_ps(
                a, _mm256_mul_ps(_mm256_set1_ps(ws[t]), _mm256_loadu_ps(rows[t] + offset + i)));
        Store8(a, d + i);
    }
    for (; i < rowLen; ++i) {
        float acc = 0.0f;
        for (unsigned t = 0; t < n; ++t) acc += ws[t] * rows[t][offset + i];
        d[i] = (unsigned char)(int)std::min(std::max(acc, 0.0f), 255.0f);
    }
}

// Sixteen sums clamped, truncated and stored as bytes, the lanes in `lanes` only.
__attribute__((target("avx512f"))) inline void Store16(__m512 v, unsigned char* out,
                                                       __mmask16 lanes) {
    // The zero-masked forms with every lane on are the plain instructions; they
    // merge into a zero register rather than an undefined one.
    const __mmask16 all = 0xFFFF;
    v = _mm512_maskz_min_ps(all, _mm512_maskz_max_ps(all, v, _mm512_setzero_ps()),
                            _mm512_set1_ps(255.0f));
    _mm512_mask_cvtepi32_storeu_epi8(out, lanes, _mm512_maskz_cvttps_epi32(all, v));
}

// The same with 16 floats a register: 128 at a time, then 64, then 16, then the rest of the
// row under a lane mask (lanes past the row are neither read nor written).
__attribute__((target("avx512f"))) void ColumnsAvx512(const float* const* rows, const float* ws,
                                                      unsigned n, size_t offset, size_t rowLen,
                                                      unsigned char* d) {
    const __m512 zero = _mm512_setzero_ps();
    // Eight chains of sums: an add waits for the one before it in its chain, and
    // with eight chains the adds of one tap overlap the next tap's.
    size_t i = 0;
    for (; i + 128 <= rowLen; i += 128) {
        __m512 a0 = zero, a1 = zero, a2 = zero, a3 = zero, a4 = zero, a5 = zero, a6 = zero,
               a7 = zero;
        for (unsigned t = 0; t < n; ++t) {
            const __m512 w = _mm512_set1_ps(ws[t]);
            const float* r = rows[t] + offset + i;
            a0 = _mm512_add_ps(a0, _mm512_mul_ps(w, _mm512_loadu_ps(r)));
            a1 = _mm512_add_ps(a1, _mm512_mul_ps(w, _mm512_loadu_ps(r + 16)));
            a2 = _mm512_add_ps(a2, _mm512_mul_ps(w, _mm512_loadu_ps(r + 32)));
            a3 = _mm512_add_ps(a3, _mm512_mul_ps(w, _mm512_loadu_ps(r + 48)));
            a4 = _mm512_add_ps(a4, _mm512_mul_ps(w, _mm512_loadu_ps(r + 64)));
            a5 = _mm512_add_ps(a5, _mm512_mul_ps(w, _mm512_loadu_ps(r + 80)));
            a6 = _mm512_add_ps(a6, _mm512_mul_ps(w, _mm512_loadu_ps(r + 96)));
            a7 = _mm512_add_ps(a7, _mm512_mul_ps(w, _mm512_loadu_ps(r + 112)));
        }
        Store16(a0, d + i, 0xFFFF);
        Store16(a1, d + i + 16, 0xFFFF);
        Store16(a2, d + i + 32, 0xFFFF);
        Store16(a3, d + i + 48, 0xFFFF);
        Store16(a4, d + i + 64, 0xFFFF);
        Store16(a5, d + i + 80, 0xFFFF);
        Store16(a6, d + i + 96, 0xFFFF);
        Store16(a7, d + i + 112, 0xFFFF);
    }
    for (; i + 64 <= rowLen; i += 64) {
        __m512 a0 = zero, a1 = zero, a2 = zero, a3 = zero;
        for (unsigned t = 0; t < n; ++t) {
            const __m512 w = _mm512_set1_ps(ws[t]);
            const float* r = rows[t] + offset + i;
            a0 = _mm512_add_ps(a0, _mm512_mul_ps(w, _mm512_loadu_ps(r)));
            a1 = _mm512_add_ps(a1, _mm512_mul_ps(w, _mm512_loadu_ps(r + 16)));
            a2 = _mm512_add_ps(a2, _mm512_mul_ps(w, _mm512_loadu_ps(r + 32)));
            a3 = _mm512_add_ps(a3, _mm512_mul_ps(w, _mm512_loadu_ps(r + 48)));
        }
        Store16(a0, d + i, 0xFFFF);
        Store16(a1, d + i + 16, 0xFFFF);
        Store16(a2, d + i + 32, 0xFFFF);
        Store16(a3, d + i + 48, 0xFFFF);
    }
    for (; i < rowLen; i += 16) {
        const size_t left = rowLen - i;
        const __mmask16 lanes = left >= 16 ? (__mmask16)0xFFFF : (__mmask16)((1u << left) - 1);
        __m512 a = zero;
        for (unsigned t = 0; t < n; ++t)
            a = _mm512_add_ps(a, _mm512_mul_ps(_mm512_set1_ps(ws[t]),
                                               _mm512_maskz_loadu_ps(lanes, rows[t] + offset + i)));
        Store16(a, d + i, lanes);
    }
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

bool HasAvx512() {
    static const bool has = __builtin_cpu_supports("avx512f");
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
                 rowLen * (ty + kGroupRows) * sizeof(float) +           // ring of row sums
                 ((uint64_t)srcWidth * channels + 1) * sizeof(float) +  // one source row
                 (ty + kGroupRows) * sizeof(long long) +                // ring slots' rows
                 (kGroupRows + 1) * ty * (sizeof(float*) + sizeof(float));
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

namespace {

// The axes of the last few runs. A job resamples every card to the same sizes, and
// the Lanczos weights (two sines per tap) cost as much as a good part of the sums.
class AxisCache {
  public:
    const Resampler::Axis& Get(unsigned srcLen, unsigned dstLen, float scale,
                               Resampler::Method method, bool area, bool pieces) {
        uint32_t bits;
        memcpy(&bits, &scale, sizeof bits);
        const Key key = {srcLen, dstLen, bits, method, area, pieces};
        for (size_t i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].first == key) {
                std::rotate(m_entries.begin(), m_entries.begin() + (long)i,
                            m_entries.begin() + (long)i + 1);
                return m_entries.front().second;
            }
        }
        Resampler::Axis axis = Resampler::BuildAxis(srcLen, dstLen, scale, method, area, pieces);
        if (m_entries.size() == kMaxAxes) m_entries.pop_back();
        m_entries.emplace(m_entries.begin(), key, std::move(axis));
        return m_entries.front().second;
    }

  private:
    // Eight axes: the two of the colour page, of black and of each mask size, with
    // room to spare; a 600-dpi axis is about 0.1 MB.
    static constexpr size_t kMaxAxes = 8;
    struct Key {
        unsigned srcLen, dstLen;
        uint32_t scale;
        Resampler::Method method;
        bool area, pieces;
        bool operator==(const Key& o) const {
            return srcLen == o.srcLen && dstLen == o.dstLen && scale == o.scale &&
                   method == o.method && area == o.area && pieces == o.pieces;
        }
    };
    std::vector<std::pair<Key, Resampler::Axis>> m_entries;
};

// Every destination coordinate is its own source coordinate with weight 1.
bool IsIdentity(const Resampler::Axis& a, unsigned srcLen, unsigned dstLen) {
    if (srcLen != dstLen || a.taps != 1) return false;
    for (unsigned d = 0; d < dstLen; ++d)
        if (a.first[d] != (int)d || a.weights[d] != 1.0f) return false;
    return true;
}

}  // namespace

void Resampler::Run(const unsigned char* src, unsigned srcWidth, unsigned srcHeight,
                    unsigned srcPitch, unsigned channels, unsigned char* dst, unsigned dstWidth,
                    unsigned dstHeight, unsigned dstPitch, Method method, Kernels kernels) {
    const float sx = (float)srcWidth / (float)dstWidth;
    const float sy = (float)srcHeight / (float)dstHeight;
    const bool area = sx > 1.0f && sy > 1.0f;
    const bool pieces = !area && (sx > 1.0f || sy > 1.0f);
    // Each thread keeps its own axes (one call at a time per cache, no lock); a copy
    // of the two in use lets the cache move while this run reads them.
    thread_local AxisCache cache;
    const Axis ax = cache.Get(srcWidth, dstWidth, sx, method, area, pieces);
    const Axis ay = cache.Get(srcHeight, dstHeight, sy, method, area, pieces);
    const bool fast = kernels == FASTEST;

    // Every destination row one source row unchanged (the box method making more rows
    // of the same width): each sum is 1 x a byte, so the row is that byte row.
    const auto single = [](const Axis& a) {
        if (a.taps != 1) return false;
        for (float w : a.weights)
            if (w != 1.0f) return false;
        return true;
    };
    const bool sameColumns = IsIdentity(ax, srcWidth, dstWidth);
    if (sameColumns && single(ay)) {
        const size_t bytes = (size_t)dstWidth * channels;
        for (unsigned y = 0; y < dstHeight; ++y)
            memcpy(dst + (size_t)y * dstPitch, src + (size_t)ay.first[y] * srcPitch, bytes);
        return;
    }
    // Every destination pixel one source pixel (the box method making a mask larger
    // or smaller): the pixels are picked, a row picked once and repeated as it is.
    // (The portable kernels take the sums, as the reference for this.)
    if (fast && single(ax) && single(ay)) {
        const size_t bytes = (size_t)dstWidth * channels;
        for (unsigned y = 0; y < dstHeight; ++y) {
            unsigned char* d = dst + (size_t)y * dstPitch;
            if (y > 0 && ay.first[y] == ay.first[y - 1]) {
                memcpy(d, d - dstPitch, bytes);
                continue;
            }
            const unsigned char* s = src + (size_t)ay.first[y] * srcPitch;
            if (channels == 1) {
                for (unsigned x = 0; x < dstWidth; ++x) d[x] = s[ax.first[x]];
            } else {
                for (unsigned x = 0; x < dstWidth; ++x)
                    memcpy(d + (size_t)x * channels, s + (size_t)ax.first[x] * channels, channels);
            }
        }
        return;
    }

    // Rows pass, on demand: a destination row reads `taps` consecutive source rows
    // and the windows only move down, so a ring of `taps` rows holds all that is
    // still needed (source row r lives in slot r % ring rows).
    // The vector kernels take groups of destination rows, whose windows together
    // span up to kGroupRows more source rows.
    const size_t rowLen = (size_t)dstWidth * channels;
#if defined(__x86_64__) || defined(__i386__)
    const bool avx2 = fast && HasAvx2();
    const bool avx512 = fast && HasAvx512();
    const size_t ringRows = ay.taps + (avx2 ? kGroupRows : 0);
#else
    const size_t ringRows = ay.taps;
#endif
    std::vector<float> ring(rowLen * ringRows);
    std::vector<long long> slotRow(ringRows, -1);
    std::vector<float> rowf((size_t)srcWidth * channels + 1, 0.0f);
    auto sourceRow = [&](unsigned r) -> const float* {
        const size_t slot = r % ringRows;
        float* out = &ring[slot * rowLen];
        if (slotRow[slot] != (long long)r) {
            const unsigned char* s = src + (size_t)r * srcPitch;
#if defined(__x86_64__) || defined(__i386__)
            if (sameColumns && avx2) {
                // Only the rows change: the row of sums is the row of bytes.
                if (avx512)
                    BytesToFloatsAvx512(s, rowLen, out);
                else
                    BytesToFloatsAvx2(s, rowLen, out);
                slotRow[slot] = r;
                return out;
            }
#endif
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
    const auto gather = [&](unsigned y, const float** r, float* w) {
        unsigned n = 0;
        for (unsigned t = 0; t < ay.taps; ++t) {
            const float wt = ay.weights[(size_t)y * ay.taps + t];
            if (wt == 0.0f) continue;
            w[n] = wt;
            r[n++] = sourceRow((unsigned)ay.first[y] + t);
        }
        return n;
    };
#if defined(__x86_64__) || defined(__i386__)
    if (avx2) {
        // Up to kGroupRows destination rows at a time, a slice of kSlice floats of all
        // of them before the next slice: their source rows are read from the level-1
        // cache rather than from memory again for every destination row.
        std::vector<const float*> groupRows((size_t)kGroupRows * ay.taps);
        std::vector<float> groupWs((size_t)kGroupRows * ay.taps);
        unsigned counts[kGroupRows];
        for (unsigned y = 0; y < dstHeight;) {
            unsigned end = y + 1;
            while (end < dstHeight && end - y < kGroupRows &&
                   (size_t)(ay.first[end] + (int)ay.taps - ay.first[y]) <= ringRows)
                ++end;
            for (unsigned g = 0; g < end - y; ++g)
                counts[g] =
                    gather(y + g, &groupRows[(size_t)g * ay.taps], &groupWs[(size_t)g * ay.taps]);
            for (size_t from = 0; from < rowLen; from += kSlice) {
                const size_t len = std::min(kSlice, rowLen - from);
                for (unsigned g = 0; g < end - y; ++g) {
                    const float* const* r = &groupRows[(size_t)g * ay.taps];
                    const float* w = &groupWs[(size_t)g * ay.taps];
                    unsigned char* d = dst + (size_t)(y + g) * dstPitch + from;
                    if (avx512)
                        ColumnsAvx512(r, w, counts[g], from, len, d);
                    else
                        ColumnsAvx2(r, w, counts[g], from, len, d);
                }
            }
            y = end;
        }
        return;
    }
#endif
    const size_t kBlock = 32;
    const Vec4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
    const Vec4 top = {255.0f, 255.0f, 255.0f, 255.0f};
    for (unsigned y = 0; y < dstHeight; ++y) {
        const unsigned n = gather(y, rows.data(), ws.data());
        unsigned char* d = dst + (size_t)y * dstPitch;
        size_t i = 0;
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
