// Container and geometric operations of xImage. Tone, halftoning and sharpening
// live in ImageTone, ImageHalftone and ImageSharpen and are reached via forwarders.
#include "Image/ximage.h"

#include <algorithm>
#include <cstring>

#include "Image/ImageHalftone.h"
#include "Image/ImageSharpen.h"
#include "Image/ImageTone.h"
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

bool xImage::Create(unsigned width, unsigned height, unsigned bpp) {
    Destory();
    const unsigned stored = StoredBpp(bpp);
    if (width == 0 || height == 0) return true;
    const uint64_t pitch = PitchFor(width, stored);
    if (pitch * height > MAX_IMAGE_BYTES) return true;
    try {
        m_bits.assign((size_t)(pitch * height), 0);
    } catch (...) {
        m_bits.clear();
        return true;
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
    std::vector<unsigned char>().swap(m_bits);
    m_palette.clear();
    m_alpha.clear();
    return true;
}

bool xImage::Load(const char*, ENUM_CXIMAGE_FORMATS) {
    return false;
}
bool xImage::SaveBmp(const char*) const {
    return false;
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
    return false;
}
bool xImage::Invert() {
    return false;
}
bool xImage::Rotate(double) {
    return false;
}
bool xImage::FlipVertical() {
    return false;
}
bool xImage::Resample(unsigned, unsigned, InterpolationMethod) {
    return true;
}
bool xImage::ConvertRgbAndBgr() {
    return false;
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

bool xImage::ExtractYMC(xImage*, xImage*, xImage*) {
    return false;
}
bool xImage::ExtractBlack(xImage*, xImage*, int, int, int) {
    return false;
}
bool xImage::ExtractBlack(xImage*, xImage*) {
    return false;
}
bool xImage::GetCol(unsigned char*, unsigned) const {
    return false;
}
bool xImage::SetCol(unsigned char*, unsigned) {
    return false;
}

bool xImage::CombiMask(xImage*, mask_valid_t, int, unsigned char) {
    return false;
}
tagXRECT xImage::GetValidRect(bool) const {
    return tagXRECT{0, 0, 0, 0};
}
bool xImage::ExtractValidBytes(std::vector<unsigned char>& out, bool, unsigned int,
                               unsigned int) const {
    out.clear();
    return true;
}
bool xImage::EnlargeWhite(int, unsigned char) {
    return false;
}
bool xImage::Offset(int, int) {
    return false;
}
bool xImage::CenFormat(int, int) {
    return false;
}
bool xImage::SetNeighborEmpty(unsigned char* data, int, int, int, int, int, int, unsigned char) {
    return data != nullptr;
}
bool xImage::SetHDirectEmpty(unsigned char* data, int, int, int, int, int, int, unsigned char) {
    return data != nullptr;
}
bool xImage::NearPixel(const unsigned char*, int, int, int, int, unsigned char) {
    return false;
}
