// BMP decoding with every length and index checked before use.
#include "Image/BmpReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Image/DriverFile.h"
#include "Image/ximage.h"
#include "Log/CupsMessages.h"
#include "Log/Log.h"

namespace {

const uint32_t BI_RGB = 0;
const uint32_t BI_RLE8 = 1;
const uint32_t BI_RLE4 = 2;
const uint32_t BI_BITFIELDS = 3;
const size_t FILE_HEADER = 14;
const size_t CORE_HEADER = 12;

// Assembled byte by byte, so neither the host's byte order nor the alignment of fields in the file
// matters.
uint16_t U16(const uint8_t* p) {
    return (uint16_t)(p[0] | (p[1] << 8));
}
uint32_t U32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// One colour channel of a 16- or 32-bit pixel described by a bit mask.
struct Channel {
    uint32_t mask = 0;
    unsigned shift = 0;
    uint64_t max = 0;  // largest value of the field

    // Must succeed before Of is used, which divides by max. For 0x7C00 the shift is 10 and max is
    // 31.
    bool Set(uint32_t m) {
        // Without a set bit the search for the lowest one below would not end.
        if (m == 0) return false;
        mask = m;
        shift = 0;
        while (((m >> shift) & 1u) == 0) ++shift;
        const uint64_t field = (uint64_t)m >> shift;
        // A solid run of ones plus one shares no bit with itself: 31 & 32 is 0. Mask 0x5000 leaves
        // 5, and 5 & 6 is 4, so it is refused. In 64 bits the addition cannot wrap for a full
        // 32-bit mask.
        if ((field & (field + 1)) != 0) return false;  // bits must be contiguous
        max = field;
        return true;
    }
    // Scaled to 0..255, rounded.
    uint8_t Of(uint32_t pixel) const {
        const uint64_t v = ((uint64_t)pixel & mask) >> shift;
        // Half of max is added for rounding: 16 in a 5-bit field gives (4080 + 15) / 31 = 132, and
        // 31 gives 255. A wide field times 255 needs the 64 bits.
        return (uint8_t)((v * 255 + max / 2) / max);
    }
};

// What ReadInfo has read and checked; the readers below index the file by these values without
// repeating its checks.
struct Info {
    uint32_t headerSize = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool topDown = false;
    unsigned bpp = 0;
    uint32_t compression = BI_RGB;
    uint32_t sizeImage = 0;
    uint32_t offBits = 0;
    unsigned paletteCount = 0;
    size_t paletteOffset = 0;
    unsigned paletteEntry = 4;  // bytes per palette entry (3 for core headers)
    Channel red, green, blue;
};

// Returns false so that a check can log its reason and leave in one statement.
bool Fail(const char* why) {
    LOGE("BMP file refused: %s", why);
    return false;
}

// Fills info from the headers and checks it against the file size and the image limits. On false,
// info may be half filled and must not be used.
bool ReadInfo(const uint8_t* data, size_t size, Info& info) {
    // 26 bytes cover the file header and the shortest info header, so the reads up to the header
    // size need no further check.
    if (size < FILE_HEADER + CORE_HEADER) return Fail("shorter than its headers");
    if (data[0] != 'B' || data[1] != 'M') return Fail("no BM signature");
    info.offBits = U32(data + 10);
    const uint8_t* h = data + FILE_HEADER;
    info.headerSize = U32(h);
    const uint32_t hs = info.headerSize;
    // Only these sizes are accepted. Every one but 12 has at least 40 bytes, so once the next
    // check passes, all the fields read below are inside the file.
    if (hs != 12 && hs != 40 && hs != 52 && hs != 56 && hs != 108 && hs != 124)
        return Fail("unknown header size");
    if (FILE_HEADER + hs > size) return Fail("header past the end of the file");

    unsigned planes;
    uint32_t clrUsed = 0;
    // The short header has 16-bit unsigned sizes and no compression field, so such a file is
    // bottom-up and keeps the default BI_RGB.
    if (hs == CORE_HEADER) {
        info.width = U16(h + 4);
        info.height = U16(h + 6);
        planes = U16(h + 8);
        info.bpp = U16(h + 10);
        info.paletteEntry = 3;
    } else {
        const int32_t w = (int32_t)U32(h + 4);
        const int32_t ht = (int32_t)U32(h + 8);
        if (w <= 0) return Fail("width not positive");
        // INT32_MIN has no positive counterpart; it is no valid top-down height.
        if (ht == 0 || ht == INT32_MIN) return Fail("bad height");
        info.width = (uint32_t)w;
        // A negative height means that the first stored row is the top one; the sign is kept here
        // and the height itself made positive.
        info.topDown = ht < 0;
        info.height = (uint32_t)(ht < 0 ? -ht : ht);
        planes = U16(h + 12);
        info.bpp = U16(h + 14);
        info.compression = U32(h + 16);
        info.sizeImage = U32(h + 20);
        clrUsed = U32(h + 32);
    }
    if (info.width == 0 || info.height == 0) return Fail("zero size");
    if (hs == CORE_HEADER && (info.bpp == 16 || info.bpp == 32))
        return Fail("core header of a depth it cannot describe");
    if (planes != 1) return Fail("planes not 1");
    const unsigned bpp = info.bpp;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return Fail("unsupported bit depth");
    switch (info.compression) {
        case BI_RGB:
            break;
        case BI_RLE8:
        case BI_RLE4:
            // Ties each RLE code to its own depth, so ReadRle can choose the pixel format by depth
            // alone.
            if (bpp != (info.compression == BI_RLE8 ? 8u : 4u)) return Fail("RLE of wrong depth");
            if (info.topDown) return Fail("top-down RLE");
            break;
        case BI_BITFIELDS:
            if (bpp != 16 && bpp != 32) return Fail("bit fields of wrong depth");
            break;
        default:
            return Fail("unsupported compression");
    }

    // Size limits of the container, in 64 bits, before anything is allocated.
    const uint64_t pixels = (uint64_t)info.width * info.height;
    // Pixels of 16 and 32 bits are stored as 24 in the image, so the limit is checked on the
    // decoded size, not on the file's.
    const unsigned outBpp = bpp <= 8 ? bpp : 24;
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, which take 16
    // bytes.
    const uint64_t outPitch = (((uint64_t)info.width * outBpp + 31) / 32) * 4;
    if (pixels > xImage::MAX_PIXELS || outPitch * info.height > xImage::MAX_BYTES) {
        LOGE("BMP file refused: %ux%u at %u bits is over the limit of %llu pixels or %llu bytes",
             info.width, info.height, bpp, (unsigned long long)xImage::MAX_PIXELS,
             (unsigned long long)xImage::MAX_BYTES);
        return false;
    }

    // End of the headers and tables read so far; it grows with the masks and the palette, and the
    // pixels may not begin before it.
    uint64_t tablesEnd = FILE_HEADER + hs;
    if (info.compression == BI_BITFIELDS || bpp == 16 || bpp == 32) {
        uint32_t r, g, b;
        if (info.compression == BI_BITFIELDS) {
            // The masks are at the same place in both cases: inside a longer header, or directly
            // behind one of 40 bytes. Only the latter moves the end of the tables.
            const uint8_t* m = h + 40;
            if (hs == 40) {
                // The three masks follow a 40-byte header.
                tablesEnd += 12;
                if (tablesEnd > size) return Fail("bit-field masks past the end of the file");
            }
            r = U32(m);
            g = U32(m + 4);
            b = U32(m + 8);
        } else if (bpp == 16) {
            // Without masks in the file, 16-bit pixels have 5 bits per colour and leave the top
            // bit unused.
            r = 0x7C00;
            g = 0x03E0;
            b = 0x001F;
        } else {
            r = 0x00FF0000;
            g = 0x0000FF00;
            b = 0x000000FF;
        }
        // A 16-bit pixel is read as 16 bits, so a mask bit above them would always select zero.
        const uint64_t limit = bpp == 16 ? 0xFFFFu : 0xFFFFFFFFu;
        if (!info.red.Set(r) || !info.green.Set(g) || !info.blue.Set(b))
            return Fail("empty or split bit-field mask");
        if (r > limit || g > limit || b > limit || (r & g) || (r & b) || (g & b))
            return Fail("bit-field masks overlap or exceed the pixel");
    }
    if (bpp <= 8) {
        const unsigned full = 1u << bpp;
        if (hs == CORE_HEADER) {
            // Core files carry no count: as many entries as fit before the pixels.
            const uint64_t room = info.offBits > tablesEnd ? info.offBits - tablesEnd : 0;
            // Example: 8 bits per pixel with the pixels at offset 326 leaves 300 bytes behind the
            // 26 of headers, hence 100 entries of 3 bytes. More room than the depth can index is
            // capped at the full palette.
            info.paletteCount = (unsigned)std::min<uint64_t>(full, room / 3);
        } else {
            if (clrUsed > full) return Fail("palette count above the depth");
            // A count of zero stands for the full palette of the depth.
            info.paletteCount = clrUsed ? clrUsed : full;
        }
        if (info.paletteCount == 0) return Fail("no palette");
        info.paletteOffset = (size_t)tablesEnd;
        tablesEnd += (uint64_t)info.paletteCount * info.paletteEntry;
    }
    if (tablesEnd > size) return Fail("palette past the end of the file");
    // A gap between tables and pixels is accepted, an overlap is not.
    if (info.offBits < tablesEnd || info.offBits >= size) return Fail("bad pixel offset");
    // Uncompressed rows must all be in the file; checked before any allocation.
    const uint64_t stride = (((uint64_t)info.width * bpp + 31) / 32) * 4;
    // Padding counts too, the last row's included: 3 pixels of 24 bits need 12 bytes a row. The
    // length of RLE data does not follow from the size, so ReadRle checks it as it goes.
    if (info.compression != BI_RLE8 && info.compression != BI_RLE4 &&
        info.offBits + stride * info.height > size)
        return Fail("pixel data truncated");
    return true;
}

// Pixel data of an uncompressed file (ReadInfo found every stored row inside it).
bool ReadRows(const uint8_t* data, const Info& info, xImage& image) {
    const uint64_t stride = (((uint64_t)info.width * info.bpp + 31) / 32) * 4;
    const unsigned full = info.bpp <= 8 ? 1u << info.bpp : 0;
    // With a full palette no index can be out of range, so the pass over the pixels is needed only
    // for a shorter one.
    const bool checkIndex = info.bpp <= 8 && info.paletteCount < full;
    for (uint32_t s = 0; s < info.height; ++s) {
        const uint8_t* src = data + info.offBits + (size_t)(stride * s);
        unsigned char* dst = image.GetScanLine((int)(info.topDown ? info.height - 1 - s : s));
        switch (info.bpp) {
            case 1:
            case 4:
            case 8:
                // Palette indices are packed alike in file and image, so the row is copied whole;
                // the smaller of the two row lengths keeps the copy inside both.
                memcpy(dst, src, std::min<size_t>((size_t)stride, image.GetPitch()));
                if (checkIndex) {
                    for (uint32_t x = 0; x < info.width; ++x) {
                        unsigned index;
                        // The leftmost pixel is in the high bits: at 4 bits an even x is the upper
                        // half of its byte, and at 1 bit x = 10 is bit 5 of byte 1.
                        if (info.bpp == 8)
                            index = src[x];
                        else if (info.bpp == 4)
                            index = (x & 1) ? src[x >> 1] & 0x0F : src[x >> 1] >> 4;
                        else
                            index = (src[x >> 3] >> (7 - (x & 7))) & 1;
                        if (index >= info.paletteCount) return Fail("pixel index past the palette");
                    }
                }
                break;
            case 24:
                // Both sides hold blue, green, red, so no reordering is needed; the padding is not
                // copied.
                memcpy(dst, src, (size_t)info.width * 3);
                break;
            default:
                for (uint32_t x = 0; x < info.width; ++x) {
                    const uint32_t p = info.bpp == 16 ? U16(src + 2 * x) : U32(src + 4 * x);
                    // Written in the order blue, green, red, to match the rows copied from 24-bit
                    // files.
                    dst[3 * x] = info.blue.Of(p);
                    dst[3 * x + 1] = info.green.Of(p);
                    dst[3 * x + 2] = info.red.Of(p);
                }
        }
    }
    return true;
}

// Stores one index at 8 or 4 bits. At 4 bits the other half of the byte is kept, since its pixel
// may belong to an earlier run.
void PutIndex(unsigned char* row, uint32_t x, unsigned bpp, unsigned index) {
    if (bpp == 8) {
        row[x] = (unsigned char)index;
    } else if (x & 1) {
        row[x >> 1] = (unsigned char)((row[x >> 1] & 0xF0) | (index & 0x0F));
    } else {
        row[x >> 1] = (unsigned char)((row[x >> 1] & 0x0F) | ((index & 0x0F) << 4));
    }
}

// RLE8 / RLE4 stream: every run, absolute block and delta is checked against the
// row, the height and the end of the stream. The stream must end with its
// end-of-bitmap code. Without an image the stream is only checked, so that a
// broken stream is refused before the image is allocated.
bool ReadRle(const uint8_t* data, size_t size, const Info& info, xImage* image) {
    const unsigned bpp = info.bpp;
    size_t p = info.offBits;
    // A stated size narrows the stream to that many bytes; zero leaves the end of the file as its
    // limit.
    size_t end = size;
    if (info.sizeImage != 0) {
        if ((uint64_t)info.offBits + info.sizeImage > size) return Fail("RLE data truncated");
        end = info.offBits + (size_t)info.sizeImage;
    }
    const uint32_t w = info.width, h = info.height;
    // x stays at most w, so w - x below cannot wrap. y may reach h after the last end-of-line
    // code; from then on only end-of-bitmap is accepted.
    uint32_t x = 0, y = 0;
    auto indexOk = [&](unsigned index) { return index < info.paletteCount; };
    while (true) {
        // Every code has two bytes. The subtraction is valid because p never passes end.
        if (end - p < 2) return Fail("RLE data ends without end-of-bitmap");
        const unsigned count = data[p], value = data[p + 1];
        p += 2;
        if (count > 0) {
            if (y >= h || count > w - x) return Fail("RLE run past the row");
            // An RLE4 run alternates between the two halves of the byte: count 5 with 0x12 gives
            // 1, 2, 1, 2, 1. At 8 bits both are the same index.
            const unsigned hi = bpp == 8 ? value : value >> 4;
            const unsigned lo = bpp == 8 ? value : value & 0x0F;
            // A run of one pixel uses the first index only, so the second may then be out of range
            // without harm.
            if (!indexOk(hi) || (count > 1 && !indexOk(lo)))
                return Fail("pixel index past the palette");
            if (image != nullptr) {
                unsigned char* row = image->GetScanLine((int)y);
                for (unsigned i = 0; i < count; ++i) PutIndex(row, x + i, bpp, (i & 1) ? lo : hi);
            }
            x += count;
        } else if (value == 0) {  // end of line
            if (y >= h) return Fail("RLE line past the height");
            // Pixels left over in a line that ends early are not written, nor are those a delta
            // skips.
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            return true;
        } else if (value == 2) {  // delta
            if (end - p < 2) return Fail("RLE delta truncated");
            const uint32_t dx = data[p], dy = data[p + 1];
            p += 2;
            // The delta may move x up to the row's end, but y has to stay on a row of the image.
            if (dx > w - x || y + dy >= h) return Fail("RLE delta past the image");
            x += dx;
            y += dy;
        } else {  // absolute block of `value` pixels, padded to 16 bits
            // Two pixels share a byte at 4 bits: 5 pixels take 3 bytes, padded to 4. The padding
            // byte has to be in the stream as well.
            const size_t bytes = bpp == 8 ? value : (value + 1) / 2;
            const size_t padded = bytes + (bytes & 1);
            if (end - p < padded) return Fail("RLE block truncated");
            if (y >= h || value > w - x) return Fail("RLE block past the row");
            unsigned char* row = image != nullptr ? image->GetScanLine((int)y) : nullptr;
            for (unsigned i = 0; i < value; ++i) {
                const uint8_t b = data[p + (bpp == 8 ? i : i / 2)];
                const unsigned index = bpp == 8 ? b : ((i & 1) ? b & 0x0F : b >> 4);
                if (!indexOk(index)) return Fail("pixel index past the palette");
                if (row != nullptr) PutIndex(row, x + i, bpp, index);
            }
            x += value;
            p += padded;
        }
    }
}

// Checks first and allocates afterwards. A failure after Create, such as a pixel index past a
// short palette, leaves the image partly filled; Decode clears it.
bool DecodeInto(const uint8_t* data, size_t size, xImage& image) {
    Info info;
    if (data == nullptr || !ReadInfo(data, size, info)) return false;
    const bool rle = info.compression == BI_RLE8 || info.compression == BI_RLE4;
    // The first of two passes over the stream, without an image; the one at the end repeats the
    // checks and writes the pixels.
    if (rle && !ReadRle(data, size, info, nullptr)) return false;
    image.Create(info.width, info.height, info.bpp <= 8 ? info.bpp : 24);
    if (image.IsEmpty()) return Fail("no memory for the image");
    if (info.bpp <= 8) {
        const unsigned full = 1u << info.bpp;
        for (unsigned i = 0; i < full; ++i) {
            if (i < info.paletteCount) {
                const uint8_t* e = data + info.paletteOffset + (size_t)i * info.paletteEntry;
                // Entries are stored blue, green, red, hence the reversed indices. A fourth byte,
                // where the entry has one, is not used.
                image.SetPaletteColor(i, e[2], e[1], e[0]);
            } else {
                // Entries the file does not define become black. No decoded pixel shows them,
                // since both readers refuse such an index.
                image.SetPaletteColor(i, 0, 0, 0);
            }
        }
    }
    if (rle) return ReadRle(data, size, info, &image);
    return ReadRows(data, info, image);
}

// Stops the build when one limit is changed without the other; Load applies the file limit before
// ReadInfo can look at the image's size.
static_assert(BmpReader::MAX_FILE_BYTES == xImage::MAX_BYTES + (64u << 10),
              "a mask file holds at most the largest image plus its headers");

}  // namespace

// On failure the image is emptied, so a caller never sees half a picture. The reason is logged,
// but the job is not failed here; Load does that.
bool BmpReader::Decode(const uint8_t* data, size_t size, xImage& image) {
    if (DecodeInto(data, size, image)) return true;
    image.Destory();
    return false;
}

// False covers both a missing mask and an unusable one; the difference is that the latter also
// fails the job. A null path counts as no mask.
bool BmpReader::Load(const char* path, xImage& image) {
    // Emptied before anything else, so that no earlier mask remains in the image when this one is
    // missing.
    image.Destory();
    if (path == nullptr) return false;
    // Read whole without blocking: a FIFO planted under a mask's name must not stall
    // the job. A missing mask is no error (the panel goes without it).
    std::vector<uint8_t> bytes;
    std::string why;
    const DriverFile::ReadResult read = DriverFile::Read(path, MAX_FILE_BYTES, bytes, why);
    if (read == DriverFile::READ_MISSING) return false;
    const bool ok = read == DriverFile::READ_OK;
    // Logs failures of reading only; a refused content has already been logged while decoding.
    if (!ok) LOGE("BMP file refused: %s: %s", why.c_str(), path);
    if (ok && Decode(bytes.data(), bytes.size(), image)) return true;
    // A mask that is there but cannot be used would leave the card without the
    // shape it is meant to have: the job fails instead.
    JOB_FAILED("The mask file %s cannot be used: it is damaged, too large or not a file", path);
    return false;
}
