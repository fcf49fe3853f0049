// JPEG and PNG files read into 8-bit gray or RGB pixels, for printing them as a
// card page (CardJob): PAPPL's own rendering of them scales with one resolution
// in both directions, which stretches an image printed at 300 x 600 dpi to twice
// its width, so the card pipeline scales the image itself.
#pragma once

#include <cups/raster.h>

#include <cstdint>
#include <string>
#include <vector>

class ImageFile {
  public:
    unsigned width = 0, height = 0;
    int channels = 0;             // 1 (gray) or 3 (RGB)
    std::vector<uint8_t> pixels;  // height rows of width x channels bytes

    // Reads a JPEG ("image/jpeg") or PNG ("image/png") file of at most `maxPixels`
    // pixels. False with the reason in words for a file it cannot read.
    bool Read(const char* path, const char* format, uint64_t maxPixels, std::string* reason);
    // Reads a binary PPM file ("P6", or "P5" gray) of 8-bit samples, as pdftoppm writes.
    bool ReadPpm(const char* path, uint64_t maxPixels, std::string* reason);
    // The pixels as a raster page header at the resolution given (sRGB or gray).
    cups_page_header2_t Header(unsigned dpi) const { return Header(dpi, dpi); }
    cups_page_header2_t Header(unsigned xdpi, unsigned ydpi) const;

  private:
    bool ReadPng(const char* path, uint64_t maxPixels, std::string* reason);
    bool ReadJpeg(const char* path, uint64_t maxPixels, std::string* reason);
};
