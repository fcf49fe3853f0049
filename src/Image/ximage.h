// xImage: the one image type of the filter (pages, panel planes, mask bitmaps).
//
// Storage: height rows of pitch bytes, row 0 first in memory, pitch =
// ((width * bpp + 31) / 32) * 4. Bits per pixel 1, 4, 8 or 24; 24-bit pixels are
// blue, green, red after rendering; 1/4/8-bit images carry a palette of 2/16/256
// entries (blue, green, red, reserved). Planes are 8-bit, 255 = full ink, 0 = none.
//
// The container and geometric operations live in ximage.cpp; tone, halftoning and
// sharpening are implemented by ImageTone, ImageHalftone and ImageSharpen and are
// reached through the forwarding members below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum ENUM_CXIMAGE_FORMATS { CXIMAGE_FORMAT_UNKNOWN = 0, CXIMAGE_FORMAT_BMP = 1 };

// Which normalized mask value marks the valid part of a mask (where the target stays).
enum mask_valid_t { MASK_VALID_BLACK = 0, MASK_VALID_WHITE = 255 };

// Band of a plane / content rectangle: four signed 32-bit integers.
struct tagXRECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct RGBQUAD {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
};

class xImage {
  public:
    enum InterpolationMethod { IM_LANCZOS = 6, IM_BOX = 7 };
    // Size limits of any one image. Page rasters, mask bitmaps and every image made
    // from them (copies, turns, gray and colour conversions, palette expansion,
    // resampling targets, decoded BMP files) are checked against both before any
    // pixel memory is taken, and refused with an error line when over:
    //   MAX_PIXELS  2^24 pixels (16 777 216; a 600-dpi card side is 2 796 288),
    //   MAX_BYTES   2^26 bytes of pixel buffer (64 MiB, rows padded to the pitch).
    // With these, a page, its planes and one mask in preparation stay well under the
    // filter's memory budget of 256 MB per process.
    static constexpr uint64_t MAX_PIXELS = 1ull << 24;
    static constexpr uint64_t MAX_BYTES = 1ull << 26;

    xImage();
    // Image from a raster buffer: data, bytes per line, width, height, bits per pixel.
    xImage(unsigned char* data, unsigned bytesPerLine, unsigned width, unsigned height,
           unsigned bpp);
    xImage(xImage const& other);             // deep copy, palette included
    xImage& operator=(xImage const& other);  // deep copy, palette included
    ~xImage();

    // --- container -------------------------------------------------------------
    bool Create(unsigned width, unsigned height, unsigned bpp);
    // Create without clearing the pixels: for an image whose every pixel the caller
    // writes next (resampling results, planes split from a page, copies). The row
    // padding is zeroed, so the bytes sent on stay the same from run to run.
    bool CreateForOverwrite(unsigned width, unsigned height, unsigned bpp);
    bool Destory();
    // Reads a BMP file (the only format the filter uses; see BmpReader.h for what is
    // accepted). False, and an empty image, for a null path or an unreadable or
    // malformed file.
    bool Load(const char* path, ENUM_CXIMAGE_FORMATS format = CXIMAGE_FORMAT_BMP);
    // Writes the image as an uncompressed BMP whose first stored row is buffer row 0
    // (so Load gives the same buffer back). For tests and the mask generator.
    bool SaveBmp(const char* path) const;
    unsigned char* GetBits() const;
    unsigned char* GetScanLine(int row) const;
    unsigned GetWidth() const { return m_width; }
    unsigned GetHeight() const { return m_height; }
    unsigned GetBpp() const { return m_bpp; }
    unsigned GetPitch() const { return m_pitch; }
    unsigned long GetDataSize() const { return (unsigned long)m_pitch * m_height; }
    bool IsEmpty() const { return m_bits.empty(); }
    bool CopyTo(xImage* dest, bool copyPixels) const;
    int GetColorType() const;
    void Swap(xImage& other);

    // Palette (1/4/8 bits only).
    unsigned GetNumColors() const { return (unsigned)m_palette.size(); }
    RGBQUAD GetPaletteColor(unsigned index) const;
    void SetPaletteColor(unsigned index, uint8_t r, uint8_t g, uint8_t b);
    void SetGrayPalette();
    bool IsGrayPalette() const;  // identity ramp for the depth

    // --- imaging-kit operations --------------------------------------------------
    bool ToGray();
    bool Invert();
    bool Rotate(double angle);  // 180 and -90 are the angles the filter uses
    bool FlipVertical();
    // Lanczos (6) or box (7) sampling, area average when shrinking both ways; always
    // true, also when nothing changed or the new size is refused.
    bool Resample(unsigned newWidth, unsigned newHeight, InterpolationMethod method);
    bool ConvertRgbAndBgr();

    // --- tone and colour (ImageTone) ---------------------------------------------
    bool Light(int brightness, int contrast);
    bool AdjustBrightness(int brightness);
    bool AdjustContrast(int contrast);
    bool AdjustSaturate(int saturation);
    bool FreeImage_AdjustSaturate(int saturation);
    bool ColorTransform(const char* inputProfile, const char* outputProfile);

    // --- halftoning (ImageHalftone) ------------------------------------------------
    bool Dither(int type);
    bool OrderDitherByte(int type);
    bool Thresdhold(unsigned char level);
    bool Thresdhold8Bits(unsigned char level);

    // --- sharpening (ImageSharpen) -------------------------------------------------
    bool UnsharpMask(float radius, float amount, int threshold);
    bool GaussianBlur(float radius);
    static int gen_convolve_matrix(float radius, float** kernel);
    static float* gen_lookup_table(float* kernel, int length);
    static void blur_line(float* table, float* kernel, int length, unsigned char* src,
                          unsigned char* dest, int len, int bytes);

    // --- panel separation ------------------------------------------------------------
    bool ExtractYMC(xImage* y, xImage* m, xImage* c);
    // ExtractYMC for a page that is not needed afterwards: the C plane takes the
    // page's own memory (the rest of it is given back), and this image is left
    // empty. Below one page and three planes at once, a page and two planes. False,
    // and nothing changed, when Y or M cannot be allocated.
    bool SplitYMC(xImage* y, xImage* m, xImage* c);
    bool ExtractBlack(xImage* mask, xImage* k, int r, int g, int b);
    bool ExtractBlack(xImage* mask, xImage* k);
    bool GetCol(unsigned char* buf, unsigned x) const;
    bool SetCol(unsigned char* buf, unsigned x);

    // --- masks and geometry -------------------------------------------------------------
    bool CombiMask(xImage* mask, mask_valid_t valid, int radius, unsigned char fill);
    tagXRECT GetValidRect(bool zeroBackground) const;
    bool ExtractValidBytes(std::vector<unsigned char>& out, bool complement,
                           unsigned int bytesPerLine, unsigned int lines) const;
    bool EnlargeWhite(int radius, unsigned char white);
    bool Offset(int dx, int dy);
    bool CenFormat(int newWidth, int newHeight);
    static bool SetNeighborEmpty(unsigned char* data, int x, int y, int width, int height,
                                 int radius, int bytesPerPixel, unsigned char fill);
    static bool SetHDirectEmpty(unsigned char* data, int x, int y, int width, int height,
                                int radius, int bytesPerPixel, unsigned char fill);
    static bool NearPixel(const unsigned char* data, int x, int y, int width, int height,
                          unsigned char white);

  private:
    // The pixel bytes, in one block of the C library's heap: a resize leaves new bytes
    // as they are in memory (clearing a buffer that is written in full next is a pass
    // over the page for nothing), and Shrink gives the end of the block back without
    // moving the rest. Allocation failures throw std::bad_alloc, as a vector does.
    class PixelBytes {
      public:
        PixelBytes() = default;
        PixelBytes(size_t size, unsigned char fill);
        PixelBytes(const PixelBytes& other);
        PixelBytes& operator=(const PixelBytes& other);
        ~PixelBytes();
        bool empty() const { return m_size == 0; }
        size_t size() const { return m_size; }
        unsigned char* data() { return m_data; }
        const unsigned char* data() const { return m_data; }
        unsigned char& operator[](size_t i) { return m_data[i]; }
        unsigned char* begin() { return m_data; }
        unsigned char* end() { return m_data + m_size; }
        void assign(size_t size, unsigned char fill);
        void resize(size_t size);  // new bytes uncleared
        void clear();              // frees the block
        void Shrink(size_t size);  // to at most the current size, in place
        void swap(PixelBytes& other) noexcept;

      private:
        unsigned char* m_data = nullptr;
        size_t m_size = 0;
    };

    bool Allocate(unsigned width, unsigned height, unsigned bpp, bool clear);

    unsigned m_width = 0;
    unsigned m_height = 0;
    unsigned m_bpp = 0;
    unsigned m_pitch = 0;
    PixelBytes m_bits;               // pitch * height bytes; empty = no image
    std::vector<RGBQUAD> m_palette;  // 2/16/256 entries below 24 bits
    // width * height, only for 32-bit raster input; nothing reads it, and operations
    // that move pixels drop it.
    std::vector<unsigned char> m_alpha;
};
