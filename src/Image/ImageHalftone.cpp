// Placeholder until the halftoning operations are implemented.
#include "Image/ImageHalftone.h"

#include "Image/ximage.h"

bool ImageHalftone::Dither(xImage&, int) { return false; }
bool ImageHalftone::OrderDitherByte(xImage&, int) { return false; }
bool ImageHalftone::Thresdhold(xImage&, unsigned char) { return false; }
bool ImageHalftone::Thresdhold8Bits(xImage&, unsigned char) { return false; }
const unsigned char* ImageHalftone::Screen(int, int*, int*) { return nullptr; }
