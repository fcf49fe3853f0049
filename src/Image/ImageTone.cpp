// Placeholder until the tone operations are implemented.
#include "Image/ImageTone.h"

#include "Image/ximage.h"

void ImageTone::BuildToneTable(int, int, unsigned char table[256]) {
    for (int i = 0; i < 256; ++i) table[i] = (unsigned char)i;
}
bool ImageTone::Light(xImage&, int, int) { return false; }
bool ImageTone::AdjustBrightness(xImage&, int) { return false; }
bool ImageTone::AdjustContrast(xImage&, int) { return false; }
bool ImageTone::AdjustSaturate(xImage&, int) { return false; }
bool ImageTone::FreeImage_AdjustSaturate(xImage&, int) { return false; }
bool ImageTone::ColorTransform(xImage&, const char*, const char*) { return false; }
