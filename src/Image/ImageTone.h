// Brightness/contrast tone table, saturation stretch and ICC transform of pages.
// xImage's tone members forward here.
#pragma once

class xImage;

class ImageTone {
  public:
    // Builds the tone table for brightness B and contrast C (-100..100) into table[256].
    static void BuildToneTable(int brightness, int contrast, unsigned char table[256]);
    static bool Light(xImage& image, int brightness, int contrast);
    static bool AdjustBrightness(xImage& image, int brightness);
    static bool AdjustContrast(xImage& image, int contrast);
    static bool AdjustSaturate(xImage& image, int saturation);
    static bool FreeImage_AdjustSaturate(xImage& image, int saturation);
    static bool ColorTransform(xImage& image, const char* inputProfile, const char* outputProfile);
};
