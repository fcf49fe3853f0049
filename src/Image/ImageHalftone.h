// Error diffusion, the 6x6 screen, the four ordered-dither screens and thresholds.
// xImage's halftoning members forward here.
#pragma once

class xImage;

class ImageHalftone {
  public:
    static bool Dither(xImage& image, int type);
    static bool OrderDitherByte(xImage& image, int type);
    static bool Thresdhold(xImage& image, unsigned char level);
    static bool Thresdhold8Bits(xImage& image, unsigned char level);
    // Screen table of OrderDitherByte type 0..3 (row-major, rows x cols); null otherwise.
    static const unsigned char* Screen(int type, int* rows, int* cols);
};
