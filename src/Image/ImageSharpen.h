// Separable Gaussian blur (kernel by numerical integration, table-summed middle)
// and the unsharp mask. xImage's sharpening members forward here.
#pragma once

class xImage;

class ImageSharpen {
  public:
    static bool UnsharpMask(xImage& image, float radius, float amount, int threshold);
    static bool GaussianBlur(xImage& image, float radius);
    static int gen_convolve_matrix(float radius, float** kernel);
    static float* gen_lookup_table(float* kernel, int length);
    static void blur_line(float* table, float* kernel, int length, unsigned char* src,
                          unsigned char* dest, int len, int bytes);
};
