// Container and geometric operations of xImage. Tone, halftoning and sharpening
// live in ImageTone, ImageHalftone and ImageSharpen and are reached via forwarders.
#include "Image/ximage.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Image/BmpReader.h"
#include "Image/ImageHalftone.h"
#include "Image/ImageSharpen.h"
#include "Image/ImageTone.h"
#include "Image/PixelRows.h"
#include "Image/Resampler.h"
#include "Log/CupsMessages.h"
#include "Log/Log.h"

namespace {

// Depths the container stores; 32 is held as 24 plus an alpha plane.
unsigned StoredBpp(unsigned bpp) {
    if (bpp <= 1) return 1;
    if (bpp <= 4) return 4;
    if (bpp <= 8) return 8;
    return 24;
}

uint64_t PitchFor(uint64_t width, unsigned bpp) {
    return ((width * bpp + 31) / 32) * 4;
}

// Zero sizes and sizes over xImage::MAX_PIXELS or xImage::MAX_BYTES are refused.
// Computed in 64 bits: the pixel count is bounded first so that no product wraps.
bool SizeAllowed(unsigned width, unsigned height, unsigned bpp) {
    if (width == 0 || height == 0) return false;
    const uint64_t pixels = (uint64_t)width * height;
    return pixels <= xImage::MAX_PIXELS && PitchFor(width, bpp) * height <= xImage::MAX_BYTES;
}

// The same test with an error line for a size over the limits (a zero size is how
// callers ask for no image and is not an error).
bool SizeAllowedOrLog(unsigned width, unsigned height, unsigned bpp, const char* what) {
    if (SizeAllowed(width, height, bpp)) return true;
    if (width != 0 && height != 0) {
        LOGE("%s: image of %ux%u at %u bits refused: over the limit of %llu pixels or %llu bytes",
             what, width, height, bpp, (unsigned long long)xImage::MAX_PIXELS,
             (unsigned long long)xImage::MAX_BYTES);
        JOB_FAILED("An image of %u x %u pixels is over the filter's limits", width, height);
    }
    return false;
}

unsigned char GrayOf(unsigned blue, unsigned green, unsigned red) {
    return (unsigned char)((117 * blue + 601 * green + 306 * red) >> 10);
}

// Palette index of pixel x in a row of 1, 4 or 8 bits (most significant bits first).
unsigned GetIndex(const unsigned char* row, unsigned x, unsigned bpp) {
    switch (bpp) {
        case 1:
            return (row[x >> 3] >> (7 - (x & 7))) & 1u;
        case 4:
            return (x & 1) ? (row[x >> 1] & 0x0Fu) : (unsigned)(row[x >> 1] >> 4);
        default:
            return row[x];
    }
}

void SetIndex(unsigned char* row, unsigned x, unsigned bpp, unsigned index) {
    switch (bpp) {
        case 1: {
            const unsigned char bit = (unsigned char)(0x80u >> (x & 7));
            row[x >> 3] = (unsigned char)(index & 1 ? row[x >> 3] | bit : row[x >> 3] & ~bit);
            break;
        }
        case 4:
            if (x & 1)
                row[x >> 1] = (unsigned char)((row[x >> 1] & 0xF0u) | (index & 0x0Fu));
            else
                row[x >> 1] = (unsigned char)((row[x >> 1] & 0x0Fu) | ((index & 0x0Fu) << 4));
            break;
        default:
            row[x] = (unsigned char)index;
    }
}

void CopyPixel(const unsigned char* src, unsigned sx, unsigned char* dst, unsigned dx,
               unsigned bpp) {
    if (bpp >= 8) {
        const unsigned n = bpp / 8;
        memcpy(dst + (size_t)dx * n, src + (size_t)sx * n, n);
    } else {
        SetIndex(dst, dx, bpp, GetIndex(src, sx, bpp));
    }
}

// Nearest palette entry of a colour (squared distance, ties to the lower index).
class NearestEntry {
  public:
    explicit NearestEntry(const std::vector<RGBQUAD>& palette) : m_palette(palette) {
        for (unsigned v = 0; v < 256; ++v) m_gray[v] = (unsigned char)Search(v, v, v);
    }
    unsigned Gray(unsigned char v) const { return m_gray[v]; }
    unsigned Color(unsigned char b, unsigned char g, unsigned char r) {
        // A direct-mapped cache of fixed size: a resampled palette image can hold
        // millions of distinct colours, and a growing map would follow them.
        const uint32_t key = (uint32_t)b | ((uint32_t)g << 8) | ((uint32_t)r << 16);
        const uint32_t slot = (key ^ (key >> 11) ^ (key >> 17)) & (kSlots - 1);
        if (m_keys[slot] != key + 1) {
            m_keys[slot] = key + 1;  // 0 marks an unused slot
            m_index[slot] = (unsigned char)Search(b, g, r);
        }
        return m_index[slot];
    }

  private:
    unsigned Search(int b, int g, int r) const {
        unsigned best = 0;
        int bestDist = -1;
        for (unsigned i = 0; i < m_palette.size(); ++i) {
            const int db = b - m_palette[i].rgbBlue;
            const int dg = g - m_palette[i].rgbGreen;
            const int dr = r - m_palette[i].rgbRed;
            const int dist = db * db + dg * dg + dr * dr;
            if (bestDist < 0 || dist < bestDist) {
                bestDist = dist;
                best = i;
            }
        }
        return best;
    }

    static const uint32_t kSlots = 1u << 14;
    const std::vector<RGBQUAD>& m_palette;
    unsigned char m_gray[256];
    std::vector<uint32_t> m_keys = std::vector<uint32_t>(kSlots, 0);
    std::vector<unsigned char> m_index = std::vector<unsigned char>(kSlots, 0);
};

}  // namespace

xImage::xImage() = default;

xImage::xImage(unsigned char* data, unsigned bytesPerLine, unsigned width, unsigned height,
               unsigned bpp) {
    if (data == nullptr) return;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return;
    Create(width, height, bpp);
    if (IsEmpty()) return;
    if (bpp == 32) {
        m_alpha.assign((size_t)width * height, 0);
        for (unsigned y = 0; y < height; ++y) {
            const unsigned char* src = data + (size_t)y * bytesPerLine;
            unsigned char* dst = GetScanLine((int)y);
            unsigned pixels = std::min<unsigned>(width, bytesPerLine / 4);
            for (unsigned x = 0; x < pixels; ++x) {
                dst[3 * x] = src[4 * x];
                dst[3 * x + 1] = src[4 * x + 1];
                dst[3 * x + 2] = src[4 * x + 2];
                m_alpha[(size_t)y * width + x] = src[4 * x + 3];
            }
        }
        return;
    }
    const size_t n = std::min<size_t>(m_pitch, bytesPerLine);
    for (unsigned y = 0; y < height; ++y)
        memcpy(GetScanLine((int)y), data + (size_t)y * bytesPerLine, n);
}

xImage::xImage(xImage const& other) = default;
xImage& xImage::operator=(xImage const& other) = default;
xImage::~xImage() = default;

namespace {

// The pixel buffers of one card (page, planes, masks) are freed before the next card
// asks for the same sizes again. By default the C library hands buffers of this size
// back to the kernel at once, and every card then pays the page faults and the
// zeroing of fresh memory for each of them; keeping freed memory in the process
// (buffers up to 32 MiB from the heap, no trimming below 128 MiB free) lets the next
// card reuse it. The peak stays what the largest card needs.
bool KeepFreedPixelMemory() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    return true;
}

}  // namespace

xImage::PixelBytes::PixelBytes(size_t size, unsigned char fill) {
    assign(size, fill);
}

xImage::PixelBytes::PixelBytes(const PixelBytes& other) {
    resize(other.m_size);
    if (m_size != 0) memcpy(m_data, other.m_data, m_size);
}

xImage::PixelBytes& xImage::PixelBytes::operator=(const PixelBytes& other) {
    if (this != &other) {
        PixelBytes copy(other);
        swap(copy);
    }
    return *this;
}

xImage::PixelBytes::~PixelBytes() {
    free(m_data);
}

void xImage::PixelBytes::assign(size_t size, unsigned char fill) {
    resize(size);
    if (size != 0) memset(m_data, fill, size);
}

void xImage::PixelBytes::resize(size_t size) {
    if (size == m_size) return;
    if (size == 0) {
        clear();
        return;
    }
    void* grown = realloc(m_data, size);
    if (grown == nullptr) throw std::bad_alloc();
    m_data = static_cast<unsigned char*>(grown);
    m_size = size;
}

void xImage::PixelBytes::clear() {
    free(m_data);
    m_data = nullptr;
    m_size = 0;
}

void xImage::PixelBytes::Shrink(size_t size) {
    if (size >= m_size) return;
    if (size == 0) {
        clear();
        return;
    }
    // A smaller size splits the block where it lies (glibc does not move it), and
    // the rest goes back to the heap.
    void* kept = realloc(m_data, size);
    if (kept != nullptr) m_data = static_cast<unsigned char*>(kept);
    m_size = size;
}

void xImage::PixelBytes::swap(PixelBytes& other) noexcept {
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
}

bool xImage::Create(unsigned width, unsigned height, unsigned bpp) {
    return Allocate(width, height, bpp, true);
}

bool xImage::CreateForOverwrite(unsigned width, unsigned height, unsigned bpp) {
    return Allocate(width, height, bpp, false);
}

bool xImage::Allocate(unsigned width, unsigned height, unsigned bpp, bool clear) {
    static const bool s_memoryKept = KeepFreedPixelMemory();
    (void)s_memoryKept;
    Destory();
    const unsigned stored = StoredBpp(bpp);
    // A refused size leaves the image empty; the result stays true.
    if (!SizeAllowedOrLog(width, height, stored, "Create")) return true;
    const uint64_t pitch = PitchFor(width, stored);
    try {
        if (clear)
            m_bits.assign((size_t)(pitch * height), 0);
        else
            m_bits.resize((size_t)(pitch * height));
    } catch (const std::bad_alloc&) {
        m_bits.clear();
        return true;
    }
    if (!clear) {
        // Only the pixels are left to the caller: the padding after each row is 0,
        // as is a last byte that pixels of below 8 bits fill only in part.
        const uint64_t used = ((uint64_t)width * stored) / 8;
        if (used < pitch)
            for (unsigned y = 0; y < height; ++y)
                memset(&m_bits[(size_t)y * pitch + used], 0, (size_t)(pitch - used));
    }
    m_width = width;
    m_height = height;
    m_bpp = stored;
    m_pitch = (unsigned)pitch;
    if (stored < 24) SetGrayPalette();
    return true;
}

bool xImage::Destory() {
    m_width = m_height = m_bpp = m_pitch = 0;
    PixelBytes().swap(m_bits);
    m_palette.clear();
    m_alpha.clear();
    return true;
}

bool xImage::Load(const char* path, ENUM_CXIMAGE_FORMATS) {
    // BMP is the only format the filter reads (every mask is a BMP file), so the
    // format argument needs no other decoder.
    if (path == nullptr) return false;
    return BmpReader::Load(path, *this);
}

namespace {

void PutLe(std::vector<uint8_t>& out, uint32_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) out.push_back((uint8_t)(value >> (8 * i)));
}

}  // namespace

bool xImage::SaveBmp(const char* path) const {
    if (path == nullptr || IsEmpty()) return false;
    const uint32_t paletteBytes = (uint32_t)m_palette.size() * 4;
    const uint32_t offBits = 14 + 40 + paletteBytes;
    const uint32_t dataBytes = (uint32_t)m_bits.size();
    std::vector<uint8_t> head;
    head.push_back('B');
    head.push_back('M');
    PutLe(head, offBits + dataBytes, 4);
    PutLe(head, 0, 4);
    PutLe(head, offBits, 4);
    PutLe(head, 40, 4);
    PutLe(head, m_width, 4);
    PutLe(head, m_height, 4);  // positive: bottom-up, first stored row = buffer row 0
    PutLe(head, 1, 2);
    PutLe(head, m_bpp, 2);
    PutLe(head, 0, 4);  // uncompressed
    PutLe(head, dataBytes, 4);
    PutLe(head, 2835, 4);  // 72 dpi
    PutLe(head, 2835, 4);
    PutLe(head, (uint32_t)m_palette.size(), 4);
    PutLe(head, 0, 4);
    for (const RGBQUAD& c : m_palette) {
        head.push_back(c.rgbBlue);
        head.push_back(c.rgbGreen);
        head.push_back(c.rgbRed);
        head.push_back(0);
    }
    FILE* f = fopen(path, "wb");
    if (f == nullptr) return false;
    bool ok = fwrite(head.data(), 1, head.size(), f) == head.size() &&
              fwrite(m_bits.data(), 1, m_bits.size(), f) == m_bits.size();
    ok = (fclose(f) == 0) && ok;
    return ok;
}

unsigned char* xImage::GetBits() const {
    return IsEmpty() ? nullptr : const_cast<unsigned char*>(m_bits.data());
}

unsigned char* xImage::GetScanLine(int row) const {
    if (IsEmpty() || row < 0 || (unsigned)row >= m_height) return nullptr;
    return const_cast<unsigned char*>(m_bits.data()) + (size_t)row * m_pitch;
}

bool xImage::CopyTo(xImage* dest, bool copyPixels) const {
    if (dest == nullptr) return false;
    if (dest == this) return true;
    if (copyPixels)
        dest->CreateForOverwrite(m_width, m_height, m_bpp);
    else
        dest->Create(m_width, m_height, m_bpp);
    if (copyPixels && !dest->IsEmpty() && !IsEmpty())
        memcpy(dest->m_bits.data(), m_bits.data(), m_bits.size());
    return true;
}

int xImage::GetColorType() const {
    if (m_bpp == 24) return 2;
    if ((m_bpp == 1 || m_bpp == 8) && !m_palette.empty()) {
        const RGBQUAD& c = m_palette[0];
        return (c.rgbBlue == 0 && c.rgbGreen == 0 && c.rgbRed == 0) ? 1 : 0;
    }
    return 3;
}

void xImage::Swap(xImage& other) {
    std::swap(m_width, other.m_width);
    std::swap(m_height, other.m_height);
    std::swap(m_bpp, other.m_bpp);
    std::swap(m_pitch, other.m_pitch);
    m_bits.swap(other.m_bits);
    m_palette.swap(other.m_palette);
    m_alpha.swap(other.m_alpha);
}

RGBQUAD xImage::GetPaletteColor(unsigned index) const {
    if (index < m_palette.size()) return m_palette[index];
    return RGBQUAD{0, 0, 0, 0};
}

void xImage::SetPaletteColor(unsigned index, uint8_t r, uint8_t g, uint8_t b) {
    if (index < m_palette.size()) m_palette[index] = RGBQUAD{b, g, r, 0};
}

void xImage::SetGrayPalette() {
    if (m_bpp == 0 || m_bpp >= 24) {
        m_palette.clear();
        return;
    }
    const unsigned n = 1u << m_bpp;
    const unsigned step = 255 / (n - 1);
    m_palette.resize(n);
    for (unsigned i = 0; i < n; ++i) {
        const uint8_t v = (uint8_t)(i * step);
        m_palette[i] = RGBQUAD{v, v, v, 0};
    }
}

bool xImage::IsGrayPalette() const {
    if (m_bpp == 0 || m_bpp >= 24 || m_palette.size() != (1u << m_bpp)) return false;
    const unsigned step = 255 / ((unsigned)m_palette.size() - 1);
    for (unsigned i = 0; i < m_palette.size(); ++i) {
        const RGBQUAD& c = m_palette[i];
        const unsigned v = i * step;
        if (c.rgbBlue != v || c.rgbGreen != v || c.rgbRed != v) return false;
    }
    return true;
}

bool xImage::ToGray() {
    if (IsEmpty()) return false;
    unsigned char lut[256] = {};
    for (unsigned i = 0; i < m_palette.size(); ++i)
        lut[i] = GrayOf(m_palette[i].rgbBlue, m_palette[i].rgbGreen, m_palette[i].rgbRed);
    if (m_bpp == 8) {
        if (IsGrayPalette()) return true;
        for (unsigned y = 0; y < m_height; ++y) {
            unsigned char* row = GetScanLine((int)y);
            for (unsigned x = 0; x < m_width; ++x) row[x] = lut[row[x]];
        }
        SetGrayPalette();
        return true;
    }
    // 24 bits from the pixel's colours, 1 and 4 bits from its palette entry.
    xImage gray;
    gray.Create(m_width, m_height, 8);
    if (gray.IsEmpty()) return false;
    for (unsigned y = 0; y < m_height; ++y) {
        const unsigned char* s = GetScanLine((int)y);
        unsigned char* d = gray.GetScanLine((int)y);
        for (unsigned x = 0; x < m_width; ++x)
            d[x] = m_bpp == 24 ? GrayOf(s[3 * x], s[3 * x + 1], s[3 * x + 2])
                               : lut[GetIndex(s, x, m_bpp)];
    }
    Swap(gray);
    return true;
}

bool xImage::Invert() {
    if (IsEmpty()) return false;
    if (m_bpp == 24 || (m_bpp == 8 && IsGrayPalette())) {
        // Every byte, padding included.
        for (unsigned char& b : m_bits) b = (unsigned char)(255 - b);
        return true;
    }
    for (RGBQUAD& c : m_palette) {
        c.rgbBlue = (uint8_t)(255 - c.rgbBlue);
        c.rgbGreen = (uint8_t)(255 - c.rgbGreen);
        c.rgbRed = (uint8_t)(255 - c.rgbRed);
    }
    return true;
}

bool xImage::Rotate(double angle) {
    if (IsEmpty()) return false;
    const float a = (float)angle;
    if (a == 0.0f || a == 360.0f || a == -360.0f) return true;
    const bool half = (a == 180.0f || a == -180.0f);
    const bool quarter = (a == -90.0f || a == 270.0f);
    if (!half && !quarter) {
        // Only the half turn and the -90 turn are used by the filter.
        LOGE("Rotate: unsupported angle %f", angle);
        return false;
    }
    xImage out;
    out.Create(half ? m_width : m_height, half ? m_height : m_width, m_bpp);
    if (out.IsEmpty()) return false;
    out.m_palette = m_palette;
    if (half) {
        for (unsigned y = 0; y < m_height; ++y) {
            const unsigned char* s = GetScanLine((int)y);
            unsigned char* d = out.GetScanLine((int)(m_height - 1 - y));
            for (unsigned x = 0; x < m_width; ++x) CopyPixel(s, x, d, m_width - 1 - x, m_bpp);
        }
    } else {
        // Destination (i, j) takes source (j, height - i); column 0 would read the
        // row below the image and takes the source pixel (0, 0) instead.
        for (unsigned j = 0; j < out.m_height; ++j) {
            unsigned char* d = out.GetScanLine((int)j);
            CopyPixel(GetScanLine(0), 0, d, 0, m_bpp);
            for (unsigned i = 1; i < out.m_width; ++i)
                CopyPixel(GetScanLine((int)(m_height - i)), j, d, i, m_bpp);
        }
    }
    Swap(out);
    return true;
}

bool xImage::FlipVertical() {
    if (IsEmpty()) return false;
    std::vector<unsigned char> tmp(m_pitch);
    for (unsigned y = 0; y < m_height / 2; ++y) {
        unsigned char* a = GetScanLine((int)y);
        unsigned char* b = GetScanLine((int)(m_height - 1 - y));
        memcpy(tmp.data(), a, m_pitch);
        memcpy(a, b, m_pitch);
        memcpy(b, tmp.data(), m_pitch);
    }
    m_alpha.clear();
    return true;
}

bool xImage::Resample(unsigned newWidth, unsigned newHeight, InterpolationMethod method) {
    // Callers do not look at the result: it is true also when nothing changed.
    if (IsEmpty() || (newWidth == m_width && newHeight == m_height)) return true;
    if (!SizeAllowedOrLog(newWidth, newHeight, m_bpp, "Resample")) return true;
    // Palette images are expanded to one or three bytes per pixel on both sides.
    bool grays = true;
    for (const RGBQUAD& c : m_palette)
        grays = grays && c.rgbBlue == c.rgbGreen && c.rgbGreen == c.rgbRed;
    const bool direct = m_bpp == 24 || (m_bpp == 8 && IsGrayPalette());
    const unsigned channels = m_bpp == 24 || !grays ? 3 : 1;
    const uint64_t expanded =
        direct ? 0 : ((uint64_t)m_width * m_height + (uint64_t)newWidth * newHeight) * channels;
    const Resampler::Method m = method == IM_BOX ? Resampler::BOX : Resampler::LANCZOS;
    const Resampler::Cost cost =
        Resampler::Estimate(m_width, m_height, newWidth, newHeight, channels, m);
    if (expanded > MAX_BYTES || cost.bytes > Resampler::MAX_WORK_BYTES ||
        cost.taps > Resampler::MAX_WORK_TAPS) {
        LOGE(
            "Resample of %ux%u to %ux%u refused: %llu bytes of expanded pixels, %llu bytes and "
            "%llu taps of work (limits %llu, %llu, %llu)",
            m_width, m_height, newWidth, newHeight, (unsigned long long)expanded,
            (unsigned long long)cost.bytes, (unsigned long long)cost.taps,
            (unsigned long long)MAX_BYTES, (unsigned long long)Resampler::MAX_WORK_BYTES,
            (unsigned long long)Resampler::MAX_WORK_TAPS);
        return true;
    }
    xImage out;
    // 24 bits, and 8 bits with the gray ramp (whose bytes are their gray levels),
    // are resampled in place of their bytes, every one of them written.
    if (direct)
        out.CreateForOverwrite(newWidth, newHeight, m_bpp);
    else
        out.Create(newWidth, newHeight, m_bpp);
    if (out.IsEmpty()) return true;
    out.m_palette = m_palette;
    if (direct) {
        Resampler::Run(GetBits(), m_width, m_height, m_pitch, m_bpp / 8, out.GetBits(), newWidth,
                       newHeight, out.m_pitch, m);
        Swap(out);
        return true;
    }

    // Palette images are resampled by colour; every result becomes the nearest
    // palette entry. With a palette of grays the three colours are equal, so one
    // channel of gray levels gives the same results.
    std::vector<unsigned char> src((size_t)m_width * m_height * channels);
    for (unsigned y = 0; y < m_height; ++y) {
        const unsigned char* s = GetScanLine((int)y);
        unsigned char* d = &src[(size_t)y * m_width * channels];
        for (unsigned x = 0; x < m_width; ++x) {
            const RGBQUAD& c = m_palette[GetIndex(s, x, m_bpp)];
            if (grays) {
                d[x] = c.rgbBlue;
            } else {
                d[3 * x] = c.rgbBlue;
                d[3 * x + 1] = c.rgbGreen;
                d[3 * x + 2] = c.rgbRed;
            }
        }
    }
    std::vector<unsigned char> dst((size_t)newWidth * newHeight * channels);
    Resampler::Run(src.data(), m_width, m_height, m_width * channels, channels, dst.data(),
                   newWidth, newHeight, newWidth * channels, m);

    NearestEntry nearest(m_palette);
    for (unsigned y = 0; y < newHeight; ++y) {
        const unsigned char* s = &dst[(size_t)y * newWidth * channels];
        unsigned char* d = out.GetScanLine((int)y);
        for (unsigned x = 0; x < newWidth; ++x) {
            const unsigned index =
                grays ? nearest.Gray(s[x]) : nearest.Color(s[3 * x], s[3 * x + 1], s[3 * x + 2]);
            SetIndex(d, x, m_bpp, index);
        }
    }
    Swap(out);
    return true;
}

bool xImage::ConvertRgbAndBgr() {
    if (IsEmpty() || m_bpp != 24) return false;
    LOGD("ConvertRgbAndBgr height: %d, width: %d", (int)m_height, (int)m_width);
    for (unsigned y = 0; y < m_height; ++y)
        PixelRows::SwapOuterChannels(GetScanLine((int)y), m_width);
    return true;
}

bool xImage::Light(int brightness, int contrast) {
    return ImageTone::Light(*this, brightness, contrast);
}
bool xImage::AdjustBrightness(int brightness) {
    return ImageTone::AdjustBrightness(*this, brightness);
}
bool xImage::AdjustContrast(int contrast) {
    return ImageTone::AdjustContrast(*this, contrast);
}
bool xImage::AdjustSaturate(int saturation) {
    return ImageTone::AdjustSaturate(*this, saturation);
}
bool xImage::FreeImage_AdjustSaturate(int saturation) {
    return ImageTone::FreeImage_AdjustSaturate(*this, saturation);
}
bool xImage::ColorTransform(const char* inputProfile, const char* outputProfile) {
    return ImageTone::ColorTransform(*this, inputProfile, outputProfile);
}

bool xImage::Dither(int type) {
    return ImageHalftone::Dither(*this, type);
}
bool xImage::OrderDitherByte(int type) {
    return ImageHalftone::OrderDitherByte(*this, type);
}
bool xImage::Thresdhold(unsigned char level) {
    return ImageHalftone::Thresdhold(*this, level);
}
bool xImage::Thresdhold8Bits(unsigned char level) {
    return ImageHalftone::Thresdhold8Bits(*this, level);
}

bool xImage::UnsharpMask(float radius, float amount, int threshold) {
    return ImageSharpen::UnsharpMask(*this, radius, amount, threshold);
}
bool xImage::GaussianBlur(float radius) {
    return ImageSharpen::GaussianBlur(*this, radius);
}
int xImage::gen_convolve_matrix(float radius, float** kernel) {
    return ImageSharpen::gen_convolve_matrix(radius, kernel);
}
float* xImage::gen_lookup_table(float* kernel, int length) {
    return ImageSharpen::gen_lookup_table(kernel, length);
}
void xImage::blur_line(float* table, float* kernel, int length, unsigned char* src,
                       unsigned char* dest, int len, int bytes) {
    ImageSharpen::blur_line(table, kernel, length, src, dest, len, bytes);
}

// --- panel separation ----------------------------------------------------------------

namespace {

// Mask bytes are read through the mask's colour type so that 0 always means black.
class MaskReader {
  public:
    explicit MaskReader(const xImage* mask)
        : m_bits(mask != nullptr ? mask->GetBits() : nullptr),
          m_pitch(mask != nullptr ? mask->GetPitch() : 0),
          m_inverted(mask != nullptr && mask->GetColorType() != 1) {}
    unsigned char At(unsigned x, unsigned y) const {
        const unsigned char b = m_bits[(size_t)y * m_pitch + x];
        return m_inverted ? (unsigned char)(255 - b) : b;
    }
    // Black extraction is allowed where the normalized value is 0, or everywhere
    // without a mask.
    bool AllowsBlack(unsigned x, unsigned y) const { return m_bits == nullptr || At(x, y) == 0; }

  private:
    const unsigned char* m_bits;
    size_t m_pitch;
    bool m_inverted;
};

bool MaskMatches(const xImage* mask, const xImage& image) {
    return mask == nullptr || (mask->GetBpp() == 8 && mask->GetWidth() == image.GetWidth() &&
                               mask->GetHeight() == image.GetHeight());
}

// A fresh 8-bit plane of the image's size, cleared or (`cleared` false) to be
// written in full by the caller; false if it cannot be allocated.
bool MakePlane(xImage* plane, const xImage& image, bool cleared = true) {
    if (cleared)
        plane->Create(image.GetWidth(), image.GetHeight(), 8);
    else
        plane->CreateForOverwrite(image.GetWidth(), image.GetHeight(), 8);
    return !plane->IsEmpty();
}

}  // namespace

bool xImage::ExtractYMC(xImage* y, xImage* m, xImage* c) {
    if (y == nullptr || m == nullptr || c == nullptr || m_bpp != 24) return false;
    // A plane that is the page itself would destroy the page it is made from.
    if (y == this || m == this || c == this) return false;
    // Every byte of the three planes is written below.
    if (!MakePlane(y, *this, false) || !MakePlane(m, *this, false) || !MakePlane(c, *this, false))
        return false;
    for (unsigned row = 0; row < m_height; ++row) {
        PixelRows::Complements(GetScanLine((int)row), y->GetScanLine((int)row),
                               m->GetScanLine((int)row), c->GetScanLine((int)row), m_width);
    }
    return true;
}

bool xImage::SplitYMC(xImage* y, xImage* m, xImage* c) {
    if (y == nullptr || m == nullptr || c == nullptr || m_bpp != 24) return false;
    if (y == this || m == this || c == this || y == m || y == c || m == c) return false;
    // Every byte of Y and M is written below; if either cannot be had, nothing changed.
    if (!MakePlane(y, *this, false) || !MakePlane(m, *this, false)) return false;
    // C row r goes to byte r * pitch8 of this image's own block: below the start of
    // page row r + 1 (pitch8 <= pitch24), so no row not yet read is overwritten, and
    // row r itself is read whole before its C row is stored.
    const unsigned pitch8 = y->GetPitch();
    std::vector<unsigned char> row(pitch8, 0);
    for (unsigned r = 0; r < m_height; ++r) {
        PixelRows::Complements(GetScanLine((int)r), y->GetScanLine((int)r), m->GetScanLine((int)r),
                               row.data(), m_width);
        memcpy(&m_bits[(size_t)r * pitch8], row.data(), pitch8);
    }
    m_bits.Shrink((size_t)pitch8 * m_height);
    m_bpp = 8;
    m_pitch = pitch8;
    SetGrayPalette();
    m_alpha.clear();
    c->Destory();
    Swap(*c);
    return true;
}

bool xImage::ExtractBlack(xImage* mask, xImage* k, int r, int g, int b) {
    if (k == nullptr || !MaskMatches(mask, *this)) return false;
    if (m_bpp < 24) return ExtractBlack(mask, k);
    if (k == this || k == mask) return false;
    // Tolerances outside 0..25 (compared as unsigned, so negatives too) reset all three.
    if ((unsigned)r > 25 || (unsigned)g > 25 || (unsigned)b > 25) r = g = b = 0;
    if (!MakePlane(k, *this)) return false;
    // The mask byte that normalizes to 0 (black): extraction is allowed there.
    const unsigned char allowed = mask != nullptr && mask->GetColorType() != 1 ? 255 : 0;
    for (unsigned y = 0; y < m_height; ++y)
        PixelRows::ExtractBlack(GetScanLine((int)y), k->GetScanLine((int)y),
                                mask != nullptr ? mask->GetScanLine((int)y) : nullptr, allowed,
                                (unsigned char)r, (unsigned char)g, (unsigned char)b, m_width);
    return true;
}

bool xImage::ExtractBlack(xImage* mask, xImage* k) {
    if (k == nullptr || !MaskMatches(mask, *this) || IsEmpty() || m_bpp < 8) return false;
    if (k == this || k == mask) return false;
    if (!MakePlane(k, *this)) return false;
    const unsigned n = m_bpp / 8;
    const MaskReader allowed(mask);
    for (unsigned y = 0; y < m_height; ++y) {
        unsigned char* s = GetScanLine((int)y);
        unsigned char* d = k->GetScanLine((int)y);
        for (unsigned x = 0; x < m_width; ++x) {
            unsigned char* p = s + (size_t)n * x;
            bool black = true;
            for (unsigned i = 0; i < n; ++i) black = black && p[i] == 0;
            // The mask is read before the page pixel changes (it may be the page).
            if (black && allowed.AllowsBlack(x, y)) {
                d[x] = 255;
                memset(p, 255, n);
            }
        }
    }
    return true;
}

bool xImage::GetCol(unsigned char* buf, unsigned x) const {
    if (buf == nullptr || IsEmpty() || m_bpp < 8 || x >= m_width) return false;
    const unsigned n = m_bpp / 8;
    for (unsigned y = 0; y < m_height; ++y)
        memcpy(buf + (size_t)y * n, GetScanLine((int)y) + (size_t)x * n, n);
    return true;
}

bool xImage::SetCol(unsigned char* buf, unsigned x) {
    if (buf == nullptr || IsEmpty() || m_bpp < 8 || x >= m_width) return false;
    const unsigned n = m_bpp / 8;
    for (unsigned y = 0; y < m_height; ++y)
        memcpy(GetScanLine((int)y) + (size_t)x * n, buf + (size_t)y * n, n);
    return true;
}

// --- masks and geometry -----------------------------------------------------------------

namespace {

// Marks every pixel within the diamond of `radius` (|dx| + |dy| <= radius) around
// any seed. The two-pass city-block distance transform gives the exact diamond
// metric inside a rectangle, so the cover equals filling every seed's diamond,
// in time independent of the radius.
std::vector<unsigned char> DiamondCover(const std::vector<unsigned char>& seeds, unsigned width,
                                        unsigned height, int radius) {
    std::vector<unsigned char> cover(seeds.size(), 0);
    if (radius < 0) return cover;
    const uint32_t far = (uint32_t)std::min<uint64_t>((uint64_t)radius + 1, UINT32_MAX - 1);
    std::vector<uint32_t> dist(seeds.size());
    for (size_t i = 0; i < seeds.size(); ++i) dist[i] = seeds[i] ? 0 : far;
    // Forward pass from above and from the left, backward from below and the right.
    for (unsigned y = 0; y < height; ++y) {
        uint32_t* row = &dist[(size_t)y * width];
        if (y > 0) {
            const uint32_t* above = row - width;
            for (unsigned x = 0; x < width; ++x) row[x] = std::min(row[x], above[x] + 1);
        }
        for (unsigned x = 1; x < width; ++x) row[x] = std::min(row[x], row[x - 1] + 1);
    }
    for (unsigned y = height; y-- > 0;) {
        uint32_t* row = &dist[(size_t)y * width];
        if (y + 1 < height) {
            const uint32_t* below = row + width;
            for (unsigned x = 0; x < width; ++x) row[x] = std::min(row[x], below[x] + 1);
        }
        for (unsigned x = width - 1; x-- > 0;) row[x] = std::min(row[x], row[x + 1] + 1);
    }
    for (size_t i = 0; i < seeds.size(); ++i) cover[i] = dist[i] <= (uint32_t)radius;
    return cover;
}

// A pixel of the white area (not black) with a black 4-neighbour; coordinates are
// clamped, so an edge pixel counts itself in place of the missing neighbour.
bool IsWhiteBorder(const unsigned char* data, size_t stride, int x, int y, int width, int height,
                   unsigned char black) {
    auto at = [&](int px, int py) {
        px = std::min(std::max(px, 0), width - 1);
        py = std::min(std::max(py, 0), height - 1);
        return data[(size_t)py * stride + (size_t)px];
    };
    if (at(x, y) == black) return false;
    return at(x, y - 1) == black || at(x, y + 1) == black || at(x - 1, y) == black ||
           at(x + 1, y) == black;
}

}  // namespace

bool xImage::CombiMask(xImage* mask, mask_valid_t valid, int radius, unsigned char fill) {
    if (mask == nullptr || IsEmpty() || m_bpp < 8 || mask->GetBpp() != 8 ||
        mask->GetWidth() != m_width || mask->GetHeight() != m_height)
        return false;
    const unsigned n = m_bpp / 8;
    if (radius <= 0) {
        // Each pixel follows the mask at its own place only: one pass, reading the
        // mask byte before the pixel changes (the mask may be this image).
        const unsigned char flip = mask->GetColorType() != 1 ? 255 : 0;
        // The byte value that normalizes to `valid`; none for a value beyond a byte.
        const int keep = (unsigned)valid > 255 ? -1 : (int)((unsigned)valid ^ flip);
        for (unsigned y = 0; y < m_height; ++y) {
            const unsigned char* m = mask->GetScanLine((int)y);
            unsigned char* row = GetScanLine((int)y);
            if (n == 1) {
                PixelRows::FillOutside(row, m, keep, fill, m_width);
            } else {
                for (unsigned x = 0; x < m_width; ++x)
                    if (m[x] != keep) memset(row + (size_t)x * n, fill, n);
            }
        }
        return true;
    }
    // The mask is read completely before anything is filled, so fills never spread
    // (not even when the mask is this image).
    const MaskReader reader(mask);
    std::vector<unsigned char> outside((size_t)m_width * m_height);
    for (unsigned y = 0; y < m_height; ++y)
        for (unsigned x = 0; x < m_width; ++x)
            outside[(size_t)y * m_width + x] = reader.At(x, y) != (int)valid;
    const std::vector<unsigned char> cover = DiamondCover(outside, m_width, m_height, radius);
    for (unsigned y = 0; y < m_height; ++y) {
        unsigned char* row = GetScanLine((int)y);
        const unsigned char* hit = &cover[(size_t)y * m_width];
        for (unsigned x = 0; x < m_width; ++x)
            if (hit[x])
                for (unsigned i = 0; i < n; ++i) row[(size_t)x * n + i] = fill;
    }
    return true;
}

tagXRECT xImage::GetValidRect(bool zeroBackground) const {
    if (IsEmpty()) return tagXRECT{0, 0, 0, 0};
    const unsigned char background = zeroBackground ? 0 : 255;
    const unsigned n = m_bpp / 8;
    tagXRECT r{(int32_t)(m_width - 1), (int32_t)(m_height - 1), 0, 0};
    for (unsigned y = 0; y < m_height; ++y) {
        const unsigned char* row = GetScanLine((int)y);
        for (unsigned x = 0; x < m_width; ++x) {
            const unsigned char* p = row + (size_t)x * n;
            bool content = false;
            for (unsigned i = 0; i < n; ++i) content = content || p[i] != background;
            if (!content) continue;
            r.left = std::min(r.left, (int32_t)x);
            r.top = std::min(r.top, (int32_t)y);
            r.right = std::max(r.right, (int32_t)x);
            r.bottom = std::max(r.bottom, (int32_t)y);
        }
    }
    return r;
}

bool xImage::ExtractValidBytes(std::vector<unsigned char>& out, bool complement,
                               unsigned int bytesPerLine, unsigned int lines) const {
    if (bytesPerLine == 0) bytesPerLine = (unsigned)(((uint64_t)m_width * m_bpp + 7) / 8);
    if (lines == 0 || lines > m_height) lines = m_height;
    // A caller's row length beyond every possible image is refused rather than allocated.
    if ((uint64_t)bytesPerLine * lines > MAX_BYTES) return false;
    out.assign((size_t)bytesPerLine * lines, 0);
    // Rows longer than the pitch are filled up with 0 instead of reading past the row.
    const size_t n = std::min<size_t>(bytesPerLine, m_pitch);
    for (unsigned y = 0; y < lines; ++y) {
        const unsigned char* s = GetScanLine((int)y);
        unsigned char* d = out.data() + (size_t)y * bytesPerLine;
        for (size_t i = 0; i < n; ++i) d[i] = complement ? (unsigned char)(255 - s[i]) : s[i];
    }
    return true;
}

bool xImage::EnlargeWhite(int radius, unsigned char white) {
    if (IsEmpty() || m_bpp != 8) return false;
    const unsigned char black = (unsigned char)(255 - white);
    // Border pixels are all found on the unchanged image before anything is filled.
    std::vector<unsigned char> border((size_t)m_width * m_height);
    for (unsigned y = 0; y < m_height; ++y)
        for (unsigned x = 0; x < m_width; ++x)
            border[(size_t)y * m_width + x] = IsWhiteBorder(GetBits(), m_pitch, (int)x, (int)y,
                                                            (int)m_width, (int)m_height, black);
    const std::vector<unsigned char> cover = DiamondCover(border, m_width, m_height, radius);
    for (unsigned y = 0; y < m_height; ++y) {
        unsigned char* row = GetScanLine((int)y);
        for (unsigned x = 0; x < m_width; ++x)
            if (cover[(size_t)y * m_width + x]) row[x] = white;
    }
    return true;
}

bool xImage::Offset(int dx, int dy) {
    if (IsEmpty() || (m_bpp != 8 && m_bpp != 24)) return false;
    const unsigned char fill = GetColorType() == 1 ? 255 : 0;
    PixelBytes moved(m_bits.size(), fill);
    const int64_t n = m_bpp / 8, w = m_width, h = m_height;
    const int64_t x0 = std::max<int64_t>(0, dx);
    const int64_t x1 = std::min<int64_t>(w, w + dx);  // x < width and x - dx < width
    for (int64_t y = std::max<int64_t>(0, dy); y < h && y - dy < h; ++y) {
        if (x1 <= x0) break;
        memcpy(&moved[(size_t)(y * m_pitch + x0 * n)],
               &m_bits[(size_t)((y - dy) * m_pitch + (x0 - dx) * n)], (size_t)((x1 - x0) * n));
    }
    m_bits.swap(moved);
    m_alpha.clear();
    return true;
}

bool xImage::CenFormat(int newWidth, int newHeight) {
    if (IsEmpty() || (m_bpp != 8 && m_bpp != 24)) return false;
    // A card size the container refuses would leave no page at all: keep this one.
    if (newWidth <= 0 || newHeight <= 0) return false;
    xImage out;
    out.Create((unsigned)newWidth, (unsigned)newHeight, m_bpp);
    if (out.IsEmpty()) return false;
    std::fill(out.m_bits.begin(), out.m_bits.end(), 255);
    const int64_t w = m_width, h = m_height, nw = newWidth, nh = newHeight, n = m_bpp / 8;
    const int64_t r0 = std::max<int64_t>(0, nh - h) / 2, s0 = std::max<int64_t>(0, h - nh) / 2;
    const int64_t c0 = std::max<int64_t>(0, nw - w) / 2, k0 = std::max<int64_t>(0, w - nw) / 2;
    const size_t bytes = (size_t)(std::min(w, nw) * n);
    for (int64_t r = r0, s = s0; r < nh && s < h; ++r, ++s)
        memcpy(out.GetScanLine((int)r) + c0 * n, GetScanLine((int)s) + k0 * n, bytes);
    Swap(out);
    return true;
}

bool xImage::SetNeighborEmpty(unsigned char* data, int x, int y, int width, int height, int radius,
                              int bytesPerPixel, unsigned char fill) {
    if (data == nullptr) return false;
    if (radius < 0 || width <= 0 || height <= 0 || bytesPerPixel <= 0) return true;
    const int64_t r = radius;
    const int64_t yFrom = std::max<int64_t>((int64_t)y - r, 0);
    const int64_t yTo = std::min<int64_t>((int64_t)y + r, (int64_t)height - 1);
    for (int64_t yy = yFrom; yy <= yTo; ++yy) {
        const int64_t span = r - std::llabs(yy - y);
        const int64_t x0 = std::max<int64_t>((int64_t)x - span, 0);
        const int64_t x1 = std::min<int64_t>((int64_t)x + span, (int64_t)width - 1);
        if (x0 > x1) continue;
        memset(data + (size_t)((yy * width + x0) * bytesPerPixel), fill,
               (size_t)((x1 - x0 + 1) * bytesPerPixel));
    }
    return true;
}

bool xImage::SetHDirectEmpty(unsigned char* data, int x, int y, int width, int height, int radius,
                             int bytesPerPixel, unsigned char fill) {
    if (data == nullptr) return false;
    // The row must lie inside the buffer; a row outside would be written past it.
    if (radius < 0 || width <= 0 || bytesPerPixel <= 0 || y < 0 || y >= height) return true;
    const int64_t x0 = std::max<int64_t>((int64_t)x - radius, 0);
    const int64_t x1 = std::min<int64_t>((int64_t)x + radius, (int64_t)width - 1);
    if (x0 > x1) return true;
    memset(data + (size_t)(((int64_t)y * width + x0) * bytesPerPixel), fill,
           (size_t)((x1 - x0 + 1) * bytesPerPixel));
    return true;
}

bool xImage::NearPixel(const unsigned char* data, int x, int y, int width, int height,
                       unsigned char white) {
    if (data == nullptr) return false;
    // A position outside the buffer has no pixel to test.
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    return IsWhiteBorder(data, (size_t)width, x, y, width, height, (unsigned char)(255 - white));
}
