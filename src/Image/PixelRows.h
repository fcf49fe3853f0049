// Row kernels of the 24-bit page operations (blue, green, red pixels): the channel
// exchange, the split into dye planes and the black extraction. The pixels are
// interleaved three bytes at a time, which the compiler does not vectorise; on x86
// processors with SSSE3 (chosen at run time) 16 pixels go through byte shuffles at
// once, elsewhere one pixel at a time. Both give the same bytes.
#pragma once

#include <cstddef>

namespace PixelRows {

// Exchanges byte 0 and byte 2 of each of the `width` pixels of `row`.
void SwapOuterChannels(unsigned char* row, size_t width);

// y[x] = 255 - byte 0, m[x] = 255 - byte 1, c[x] = 255 - byte 2 of pixel x.
void Complements(const unsigned char* row, unsigned char* y, unsigned char* m, unsigned char* c,
                 size_t width);

// For every pixel x with byte 0 <= b, byte 1 <= g, byte 2 <= r and (mask null or
// mask[x] == allowed): k[x] = 255 and the pixel becomes 255, 255, 255. k[x] is not
// written for the other pixels. The mask row is read before the page row changes.
void ExtractBlack(unsigned char* row, unsigned char* k, const unsigned char* mask,
                  unsigned char allowed, unsigned char r, unsigned char g, unsigned char b,
                  size_t width);

// row[x] = fill wherever mask[x] != keep (one byte per pixel); keep may be -1 (no
// byte matches it, every pixel is filled).
void FillOutside(unsigned char* row, const unsigned char* mask, int keep, unsigned char fill,
                 size_t width);

}  // namespace PixelRows
