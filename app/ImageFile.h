// Image documents for card pages (CardJob): JPEG and PNG files read row by row
// and made smaller as they are read (ImageReader), and the PPM pages pdftoppm
// renders (ImageFile).
//
// A JPEG or PNG document is read once, here: the Printer Application's filters
// for both formats replace PAPPL's readers, which read the whole image into
// memory, scale it with one resolution in both directions (an image printed at
// 300 x 600 dpi came out twice as wide) and never end on some damaged or huge
// files. The size is checked from the header before anything is decoded, and
// the image is decoded no larger than the card needs: a JPEG at the smallest DCT
// scale that still gives the card's dots, a PNG reduced by whole boxes of pixels
// as its rows come. The whole decoded photo is never in memory. PAPPL's own
// image limits (papplSystemSetMaxImageSize) do not apply to these documents.
#pragma once

#include <cups/raster.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ImageFile {
  public:
    unsigned width = 0, height = 0;
    int channels = 0;             // 1 (gray) or 3 (RGB)
    std::vector<uint8_t> pixels;  // height rows of width x channels bytes

    // Reads a binary PPM file ("P6", or "P5" gray) of 8-bit samples, as pdftoppm writes.
    bool ReadPpm(const char* path, uint64_t maxPixels, std::string* reason);
    // The pixels as a raster page header at the resolution given (sRGB or gray).
    cups_page_header2_t Header(unsigned dpi) const { return Header(dpi, dpi); }
    cups_page_header2_t Header(unsigned xdpi, unsigned ydpi) const;
};

// A raster page header of width x height pixels of 8-bit gray or sRGB.
cups_page_header2_t ImageHeader(unsigned width, unsigned height, int channels, unsigned xdpi,
                                unsigned ydpi);

class ImageReader {
  public:
    // The largest image printed: MAX_SIDE pixels each way and MAX_PIXELS in all
    // (16384 x 16384). A card is about 2 x 3.4 inches; anything larger is far
    // beyond any resolution a card printer has, and takes seconds to decode.
    static constexpr unsigned MAX_SIDE = 32768;
    static constexpr uint64_t MAX_PIXELS = 1ull << 28;
    // An interlaced PNG has its rows in seven passes over the whole image, so it
    // is decoded whole: at most this many bytes of pixels (about 22 megapixels of
    // RGB).
    static constexpr uint64_t MAX_INTERLACED_BYTES = 64ull << 20;
    // The memory libjpeg may take for one image. A baseline JPEG needs a few rows;
    // a progressive one keeps all of its coefficients, two bytes a sample (a
    // 30-megapixel photo in 4:2:0 takes about 90 MB).
    static constexpr long MAX_JPEG_MEMORY = 100l << 20;

    ImageReader();
    ~ImageReader();
    ImageReader(ImageReader const&) = delete;
    ImageReader& operator=(ImageReader const&) = delete;

    // Opens a JPEG ("image/jpeg") or PNG ("image/png") file and reads its header;
    // false with the reason in words for a file of another kind, a damaged header
    // or an image over the bounds above.
    bool Open(const char* path, const char* format, std::string* reason);
    // The image's size in the file.
    unsigned Width() const { return m_width; }
    unsigned Height() const { return m_height; }

    // Starts decoding for rows of at least `width` x `height` pixels (the image's
    // own size when it is smaller). After it, RowWidth() x Rows() is the size of
    // the rows NextRow gives, each of RowWidth() x Channels() bytes.
    bool Start(unsigned width, unsigned height, std::string* reason);
    unsigned RowWidth() const { return m_rowWidth; }
    unsigned Rows() const { return m_rows; }
    int Channels() const { return m_channels; }  // 1 (gray) or 3 (RGB)
    // The rows' page header, with the resolution that keeps the image's size
    // in inches at `ppi` pixels of the file per inch.
    cups_page_header2_t Header(double ppi) const;

    // The next row; null with the reason in words at a read error (a damaged or
    // cut file). `cancelled` is asked between the file's rows while a row is
    // made; when it says yes NextRow gives null with an empty reason.
    const uint8_t* NextRow(const std::function<bool()>& cancelled, std::string* reason);

  private:
    struct Png;
    struct Jpeg;
    // Whether the image's size is within the bounds above (else the reason).
    bool CheckSize(const char* kind, std::string* reason) const;
    // One row of the file, decoded (8-bit gray or RGB, alpha composed onto white).
    const uint8_t* FileRow(std::string* reason);

    std::unique_ptr<Png> m_png;
    std::unique_ptr<Jpeg> m_jpeg;
    unsigned m_width = 0, m_height = 0;
    unsigned m_decodedWidth = 0, m_decodedHeight = 0;  // after DCT scaling
    unsigned m_box = 1;                                // file rows and columns in one row's pixel
    unsigned m_rowWidth = 0, m_rows = 0, m_rowsGiven = 0, m_fileRowsRead = 0;
    int m_channels = 0;
    std::vector<uint8_t> m_fileRow;  // one decoded row of the file
    std::vector<uint32_t> m_sums;    // one row's box sums
    std::vector<uint8_t> m_row;      // the row given
};
