// Placeholder until the sharpening operations are implemented.
#include "Image/ImageSharpen.h"

#include "Image/ximage.h"

bool ImageSharpen::UnsharpMask(xImage&, float, float, int) { return false; }
bool ImageSharpen::GaussianBlur(xImage&, float) { return false; }
int ImageSharpen::gen_convolve_matrix(float, float** kernel) {
    *kernel = new float[1]{1.0f};
    return 1;
}
float* ImageSharpen::gen_lookup_table(float*, int) { return nullptr; }
void ImageSharpen::blur_line(float*, float*, int, unsigned char*, unsigned char*, int, int) {}
