/*
 * Each public function at the end picks a kernel and leaves the work to it. A vector kernel takes
 * 16 pixels (48 bytes, three registers) per step and passes the remaining 0 to 15 pixels to its
 * scalar twin, so a change to one must be made in the other too. The byte shuffles follow mask
 * tables that the Make functions compute; each kernel builds its tables on its first call and only
 * reads them afterwards. FillOutside works on one byte per pixel, so it needs no shuffles, and its
 * SSE2 helper reports how far it got so that the caller can finish the row.
 */
#include "Image/PixelRows.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TVCP_PIXEL_ROWS_SSSE3 1
#endif

namespace PixelRows {

namespace {

void SwapOuterChannelsScalar(unsigned char* row, size_t width) {
    for (size_t x = 0; x < width; ++x) {
        const unsigned char first = row[3 * x];
        row[3 * x] = row[3 * x + 2];
        row[3 * x + 2] = first;
    }
}

// The __restrict qualifiers promise that the three planes overlap neither the row nor each other.
// Inverting the bits of a byte equals 255 minus it: 16 (0x10) gives 239 (0xEF).
void ComplementsScalar(const unsigned char* __restrict row, unsigned char* __restrict y,
                       unsigned char* __restrict m, unsigned char* __restrict c, size_t width) {
    for (size_t x = 0; x < width; ++x) {
        y[x] = (unsigned char)~row[3 * x];
        m[x] = (unsigned char)~row[3 * x + 1];
        c[x] = (unsigned char)~row[3 * x + 2];
    }
}

// The limits are inclusive and arrive in the order r, g, b, while the pixel bytes are compared as
// b, g, r. With a null mask, `allowed` has no effect.
void ExtractBlackScalar(unsigned char* row, unsigned char* k, const unsigned char* mask,
                        unsigned char allowed, unsigned char r, unsigned char g, unsigned char b,
                        size_t width) {
    for (size_t x = 0; x < width; ++x) {
        unsigned char* p = row + 3 * x;
        if (p[0] <= b && p[1] <= g && p[2] <= r && (mask == nullptr || mask[x] == allowed)) {
            k[x] = 255;
            p[0] = p[1] = p[2] = 255;
        }
    }
}

#ifdef TVCP_PIXEL_ROWS_SSSE3

// Shuffle masks that gather, from the three 16-byte vectors of 16 pixels, byte
// `channel` of each pixel into one vector (0x80 selects nothing).
struct Gather {
    __m128i from[3];
};

Gather MakeGather(int channel) {
    alignas(16) signed char bytes[3][16];
    for (int v = 0; v < 3; ++v)
        for (int j = 0; j < 16; ++j) {
            // Position of the wanted byte relative to vector v. For channel 0 and pixel 6 the byte
            // is 18 of 48: v = 1 gives index 2, while v = 0 gives 18 and v = 2 gives -14, both out
            // of range and so 0x80. Each lane is thus filled by exactly one of the three vectors.
            const int source = 3 * j + channel - 16 * v;
            bytes[v][j] = (signed char)(source >= 0 && source < 16 ? source : 0x80);
        }
    Gather g;
    for (int v = 0; v < 3; ++v) g.from[v] = _mm_load_si128((const __m128i*)bytes[v]);
    return g;
}

// Masks that spread 16 per-pixel bytes over the 48 bytes of the pixels (each byte
// three times), one per output vector.
struct Spread {
    __m128i to[3];
};

Spread MakeSpread() {
    alignas(16) signed char bytes[3][16];
    for (int v = 0; v < 3; ++v)
        for (int j = 0; j < 16; ++j) bytes[v][j] = (signed char)((16 * v + j) / 3);
    Spread s;
    for (int v = 0; v < 3; ++v) s.to[v] = _mm_load_si128((const __m128i*)bytes[v]);
    return s;
}

// Masks of the exchange of bytes 0 and 2: output vector v takes from input vector w.
struct Exchange {
    // First index is the output vector, second the input vector. A pixel can straddle two
    // registers, so an output may need bytes from its neighbours.
    __m128i from[3][3];
};

Exchange MakeExchange() {
    Exchange e;
    for (int v = 0; v < 3; ++v)
        for (int w = 0; w < 3; ++w) {
            alignas(16) signed char bytes[16];
            for (int j = 0; j < 16; ++j) {
                const int out = 16 * v + j;
                // Mirrors the byte within its pixel: output byte 15 (byte 0 of pixel 5) comes from
                // byte 17, which is index 1 of input vector 1. A middle byte maps to itself.
                const int source = 3 * (out / 3) + (2 - out % 3) - 16 * w;
                bytes[j] = (signed char)(source >= 0 && source < 16 ? source : 0x80);
            }
            e.from[v][w] = _mm_load_si128((const __m128i*)bytes);
        }
    return e;
}

// A shuffle index with its top bit set yields 0, so OR joins the three partial results without
// disturbing one another. The target attribute enables SSSE3 for this function alone; callers must
// have checked the processor first.
__attribute__((target("ssse3"))) inline __m128i GatherChannel(const Gather& g, __m128i a, __m128i b,
                                                              __m128i c) {
    return _mm_or_si128(
        _mm_or_si128(_mm_shuffle_epi8(a, g.from[0]), _mm_shuffle_epi8(b, g.from[1])),
        _mm_shuffle_epi8(c, g.from[2]));
}

__attribute__((target("ssse3"))) void SwapOuterChannelsSsse3(unsigned char* row, size_t width) {
    static const Exchange e = MakeExchange();
    size_t x = 0;
    for (; x + 16 <= width; x += 16) {
        unsigned char* p = row + 3 * x;
        // All 48 bytes are loaded before the first store, because output vector 1 still needs
        // bytes 15 and 32 from its neighbours' old contents.
        const __m128i in[3] = {_mm_loadu_si128((const __m128i*)p),
                               _mm_loadu_si128((const __m128i*)(p + 16)),
                               _mm_loadu_si128((const __m128i*)(p + 32))};
        for (int v = 0; v < 3; ++v) {
            __m128i out = _mm_shuffle_epi8(in[0], e.from[v][0]);
            out = _mm_or_si128(out, _mm_shuffle_epi8(in[1], e.from[v][1]));
            out = _mm_or_si128(out, _mm_shuffle_epi8(in[2], e.from[v][2]));
            _mm_storeu_si128((__m128i*)(p + 16 * v), out);
        }
    }
    // The vector loop stops before it would pass the row's end. For a width of 35 it handles 32
    // pixels and leaves 3 here.
    SwapOuterChannelsScalar(row + 3 * x, width - x);
}

__attribute__((target("ssse3"))) void ComplementsSsse3(const unsigned char* row, unsigned char* y,
                                                       unsigned char* m, unsigned char* c,
                                                       size_t width) {
    static const Gather g0 = MakeGather(0), g1 = MakeGather(1), g2 = MakeGather(2);
    const __m128i ones = _mm_set1_epi8((char)0xFF);
    size_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const unsigned char* p = row + 3 * x;
        const __m128i a = _mm_loadu_si128((const __m128i*)p);
        const __m128i b = _mm_loadu_si128((const __m128i*)(p + 16));
        const __m128i cc = _mm_loadu_si128((const __m128i*)(p + 32));
        // XOR with all ones is the same inversion as in the scalar version. The planes advance 16
        // bytes per step while the row advances 48.
        _mm_storeu_si128((__m128i*)(y + x), _mm_xor_si128(GatherChannel(g0, a, b, cc), ones));
        _mm_storeu_si128((__m128i*)(m + x), _mm_xor_si128(GatherChannel(g1, a, b, cc), ones));
        _mm_storeu_si128((__m128i*)(c + x), _mm_xor_si128(GatherChannel(g2, a, b, cc), ones));
    }
    ComplementsScalar(row + 3 * x, y + x, m + x, c + x, width - x);
}

__attribute__((target("ssse3"))) void ExtractBlackSsse3(unsigned char* row, unsigned char* k,
                                                        const unsigned char* mask,
                                                        unsigned char allowed, unsigned char r,
                                                        unsigned char g, unsigned char b,
                                                        size_t width) {
    static const Gather g0 = MakeGather(0), g1 = MakeGather(1), g2 = MakeGather(2);
    static const Spread spread = MakeSpread();
    const __m128i limB = _mm_set1_epi8((char)b), limG = _mm_set1_epi8((char)g),
                  limR = _mm_set1_epi8((char)r), want = _mm_set1_epi8((char)allowed);
    size_t x = 0;
    for (; x + 16 <= width; x += 16) {
        unsigned char* p = row + 3 * x;
        const __m128i a = _mm_loadu_si128((const __m128i*)p);
        const __m128i bb = _mm_loadu_si128((const __m128i*)(p + 16));
        const __m128i cc = _mm_loadu_si128((const __m128i*)(p + 32));
        // v <= limit exactly when max(v, limit) == limit (unsigned bytes).
        const __m128i ch0 = GatherChannel(g0, a, bb, cc);
        const __m128i ch1 = GatherChannel(g1, a, bb, cc);
        const __m128i ch2 = GatherChannel(g2, a, bb, cc);
        // With a limit of 40, a byte of 30 gives max 40 and matches, while 50 gives 50 and does
        // not. A match is 0xFF and a miss 0, so `hit` serves later as the data to be ORed in.
        __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(ch0, limB), limB),
                                    _mm_cmpeq_epi8(_mm_max_epu8(ch1, limG), limG));
        hit = _mm_and_si128(hit, _mm_cmpeq_epi8(_mm_max_epu8(ch2, limR), limR));
        if (mask != nullptr)
            hit = _mm_and_si128(hit,
                                _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)(mask + x)), want));
        // Only a shortcut: with no hit, the ORs below would write back the same bytes.
        if (_mm_movemask_epi8(hit) == 0) continue;
        // k becomes 255 where hit and keeps its byte elsewhere; hit pixels turn white.
        const __m128i old = _mm_loadu_si128((const __m128i*)(k + x));
        _mm_storeu_si128((__m128i*)(k + x), _mm_or_si128(old, hit));
        // The spread repeats each hit byte over its pixel's three bytes. A hit on pixel 5 sets
        // byte 15 of the first vector and bytes 0 and 1 of the second.
        _mm_storeu_si128((__m128i*)p, _mm_or_si128(a, _mm_shuffle_epi8(hit, spread.to[0])));
        _mm_storeu_si128((__m128i*)(p + 16), _mm_or_si128(bb, _mm_shuffle_epi8(hit, spread.to[1])));
        _mm_storeu_si128((__m128i*)(p + 32), _mm_or_si128(cc, _mm_shuffle_epi8(hit, spread.to[2])));
    }
    // A null mask must stay null here; offset by x it would no longer pass the scalar null test.
    ExtractBlackScalar(row + 3 * x, k + x, mask == nullptr ? nullptr : mask + x, allowed, r, g, b,
                       width - x);
}

// SSE2 is part of every x86-64 processor: no run-time choice.
__attribute__((target("sse2"))) void FillOutsideSse2(unsigned char* row, const unsigned char* mask,
                                                     unsigned char keep, unsigned char fill,
                                                     size_t width, size_t* done) {
    const __m128i want = _mm_set1_epi8((char)keep), with = _mm_set1_epi8((char)fill);
    size_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i inside = _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)(mask + x)), want);
        const __m128i old = _mm_loadu_si128((const __m128i*)(row + x));
        // Selects per byte: the old value where the mask matched, the fill elsewhere. andnot
        // inverts its first operand, so `inside` has to come first.
        _mm_storeu_si128((__m128i*)(row + x),
                         _mm_or_si128(_mm_and_si128(inside, old), _mm_andnot_si128(inside, with)));
    }
    *done = x;
}

// The processor is queried once and the answer kept, so calling this for every row stays cheap.
bool HasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

#endif

}  // namespace

void FillOutside(unsigned char* row, const unsigned char* mask, int keep, unsigned char fill,
                 size_t width) {
    // Stays 0 when the vector helper is not run, and the loop at the end then covers the whole
    // row.
    size_t x = 0;
#ifdef TVCP_PIXEL_ROWS_SSSE3
    // The mask is read before the row changes, 16 bytes at a time, as the loop
    // below does a byte at a time (the mask may be the row itself).
    if (keep >= 0 && keep <= 255) FillOutsideSse2(row, mask, (unsigned char)keep, fill, width, &x);
#endif
    // The comparison is done as int, so a `keep` of -1 matches no mask byte. Narrowed to a byte it
    // would become 255 and match, which is why the helper is called only for 0 to 255.
    for (; x < width; ++x) row[x] = mask[x] != keep ? fill : row[x];
}

void SwapOuterChannels(unsigned char* row, size_t width) {
#ifdef TVCP_PIXEL_ROWS_SSSE3
    if (HasSsse3()) return SwapOuterChannelsSsse3(row, width);
#endif
    SwapOuterChannelsScalar(row, width);
}

void Complements(const unsigned char* row, unsigned char* y, unsigned char* m, unsigned char* c,
                 size_t width) {
#ifdef TVCP_PIXEL_ROWS_SSSE3
    if (HasSsse3()) return ComplementsSsse3(row, y, m, c, width);
#endif
    ComplementsScalar(row, y, m, c, width);
}

void ExtractBlack(unsigned char* row, unsigned char* k, const unsigned char* mask,
                  unsigned char allowed, unsigned char r, unsigned char g, unsigned char b,
                  size_t width) {
#ifdef TVCP_PIXEL_ROWS_SSSE3
    if (HasSsse3()) return ExtractBlackSsse3(row, k, mask, allowed, r, g, b, width);
#endif
    ExtractBlackScalar(row, k, mask, allowed, r, g, b, width);
}

}  // namespace PixelRows
