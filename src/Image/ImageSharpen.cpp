// Separable Gaussian blur and unsharp mask of 8- and 24-bit images.
//
// The kernel comes from numerical integration of the Gaussian over each pixel; the
// middle of every line is summed through a kernel-times-value table (one addition
// per tap), and only the `mid` pixels at each end of a line are multiplied and
// rescaled to the weight that falls inside the line. All sums are single precision
// and taken in ascending tap order, which fixes the results byte for byte.
#include "Image/ImageSharpen.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "Image/ximage.h"
#include "Log/Log.h"

namespace {

// Integration steps per pixel of the kernel.
const int kSteps = 50;
const double kStepWidth = 0.02;
// A longer kernel (radius beyond about 4000) would only cost memory and time; the
// table alone is length * 1 KiB.
const int kMaxKernelLength = 8191;
// Outputs summed side by side: each keeps its own accumulator, so the additions of
// different outputs overlap while every output still adds its taps in order.
const int kRun = 16;
// Width in bytes of the strips of the column pass: the rows of a strip under the
// kernel stay in the first-level cache while the strip is walked down.
const int kStripBytes = 1024;

unsigned char ToByte(float v) {
    const int i = (int)(v + 0.5f);
    return (unsigned char)(i > 255 ? 255 : (i < 0 ? 0 : i));
}

// A line of `len` pixels of `n` bytes each; pixel i starts at src + i * srcStride
// in the source and at dest + i * destStride in the destination. Every byte of a
// pixel (a colour channel, or a column of a strip) is blurred on its own.
struct Line {
    const unsigned char* src;
    ptrdiff_t srcStride;
    unsigned char* dest;
    ptrdiff_t destStride;
    int len;
    int n;
};

// dest[k] = (sum over t < taps of base[t * tapStride + k] * weights[t]) / (sum of
// the weights), for k < n: an output whose taps are partly outside the line.
void WeightedRun(const float* weights, int taps, const unsigned char* base, ptrdiff_t tapStride,
                 unsigned char* dest, int n) {
    float scale = 0.0f;
    for (int t = 0; t < taps; ++t) scale += weights[t];
    for (int k0 = 0; k0 < n; k0 += kRun) {
        const int m = std::min(kRun, n - k0);
        float acc[kRun] = {};
        for (int t = 0; t < taps; ++t) {
            const unsigned char* row = base + t * tapStride + k0;
            for (int k = 0; k < m; ++k) acc[k] += row[k] * weights[t];
        }
        for (int k = 0; k < m; ++k) dest[k0 + k] = ToByte(acc[k] / scale);
    }
}

// dest[k] = sum over j < length of table[j * 256 + base[j * tapStride + k]], k < n:
// a whole-kernel output, one table look-up and one addition per tap.
void TableRun(const float* table, int length, const unsigned char* base, ptrdiff_t tapStride,
              unsigned char* dest, int n) {
    int k0 = 0;
    for (; k0 + kRun <= n; k0 += kRun) {
        float acc[kRun] = {};
        for (int j = 0; j < length; ++j) {
            const float* t = table + j * 256;
            const unsigned char* row = base + j * tapStride + k0;
            for (int k = 0; k < kRun; ++k) acc[k] += t[row[k]];
        }
        for (int k = 0; k < kRun; ++k) dest[k0 + k] = ToByte(acc[k]);
    }
    for (; k0 < n; ++k0) {
        float sum = 0.0f;
        for (int j = 0; j < length; ++j) sum += table[j * 256 + base[j * tapStride + k0]];
        dest[k0] = ToByte(sum);
    }
}

void BlurLine(const float* table, const float* kernel, int length, const Line& l) {
    const int mid = length / 2;
    if (l.len < length) {
        // Shorter than the kernel: every output is rescaled to the weights inside.
        for (int p = 0; p < l.len; ++p) {
            const int first = std::max(0, p - mid);
            const int last = std::min(l.len - 1, p + mid);
            WeightedRun(kernel + (mid - p + first), last - first + 1, l.src + first * l.srcStride,
                        l.srcStride, l.dest + p * l.destStride, l.n);
        }
        return;
    }
    for (int p = 0; p < mid; ++p)
        WeightedRun(kernel + (mid - p), length - (mid - p), l.src, l.srcStride,
                    l.dest + p * l.destStride, l.n);
    for (int p = l.len - mid; p < l.len; ++p)
        WeightedRun(kernel, l.len - p + mid, l.src + (p - mid) * l.srcStride, l.srcStride,
                    l.dest + p * l.destStride, l.n);
    if (l.srcStride == l.n && l.destStride == l.n) {
        // Packed pixels: the middle outputs are contiguous, one run for all of them.
        TableRun(table, length, l.src, l.n, l.dest + mid * l.n, (l.len - 2 * mid) * l.n);
        return;
    }
    for (int p = mid; p < l.len - mid; ++p)
        TableRun(table, length, l.src + (p - mid) * l.srcStride, l.srcStride,
                 l.dest + p * l.destStride, l.n);
}

// Column pass: every column of `from` blurred into the same column of `to`. The
// columns are read in place, a strip of them at a time and row by row down the
// strip; each column's sums are those of a gathered column line.
void BlurColumns(const float* table, const float* kernel, int length, const xImage& from,
                 xImage& to, unsigned bytes) {
    const int rowBytes = (int)(from.GetWidth() * bytes);
    const ptrdiff_t pitch = from.GetPitch();
    for (int x0 = 0; x0 < rowBytes; x0 += kStripBytes) {
        const Line l = {from.GetBits() + x0,   pitch,
                        to.GetBits() + x0,     pitch,
                        (int)from.GetHeight(), std::min(kStripBytes, rowBytes - x0)};
        BlurLine(table, kernel, length, l);
    }
}

bool IsBlurrable(const xImage& image) {
    return !image.IsEmpty() && (image.GetBpp() == 8 || image.GetBpp() == 24) &&
           image.GetWidth() > 0 && image.GetHeight() > 0;
}

}  // namespace

int ImageSharpen::gen_convolve_matrix(float radius, float** kernel) {
    if (!std::isfinite(radius)) {
        // No meaningful spread: the identity kernel.
        *kernel = new float[1]{1.0f};
        return 1;
    }
    const float stdDev = std::fabs(radius * 0.5f) + 0.25f;
    const float reach = 2.0f * stdDev;
    const double lengthD = 2.0 * std::ceil((double)reach - 0.5) + 1.0;
    int length = 1;
    if (lengthD >= 1.0) length = lengthD > kMaxKernelLength ? kMaxKernelLength : (int)lengthD;
    const int mid = length / 2;
    const double twoVariance = (double)(stdDev * reach);
    float* k = new float[length];
    for (int i = mid + 1; i < length; ++i) {
        const float base = (float)(i - mid) - 0.5f;
        float sum = 0.0f;
        for (int j = 1; j <= kSteps; ++j) {
            const double x = (double)base + kStepWidth * j;
            if (x <= (double)reach) sum += std::exp(-(x * x) / twoVariance);
        }
        k[i] = sum / (float)kSteps;
    }
    for (int i = 0; i < mid; ++i) k[i] = k[length - 1 - i];
    float centre = 0.0f;
    for (int j = 0; j <= kSteps; ++j) {
        const double x = 0.5 + kStepWidth * j;
        centre += std::exp(-(x * x) / twoVariance);
    }
    k[mid] = centre / (float)(kSteps + 1);
    float total = 0.0f;
    for (int i = 0; i < length; ++i) total += k[i];
    for (int i = 0; i < length; ++i) k[i] /= total;
    *kernel = k;
    return length;
}

float* ImageSharpen::gen_lookup_table(float* kernel, int length) {
    if (kernel == nullptr || length <= 0) return nullptr;
    float* table = new float[(size_t)length * 256];
    for (int j = 0; j < length; ++j)
        for (int v = 0; v < 256; ++v) table[(size_t)j * 256 + v] = kernel[j] * (float)v;
    return table;
}

void ImageSharpen::blur_line(float* table, float* kernel, int length, unsigned char* src,
                             unsigned char* dest, int len, int bytes) {
    if (table == nullptr || kernel == nullptr || src == nullptr || dest == nullptr || length <= 0 ||
        len <= 0 || bytes <= 0)
        return;
    BlurLine(table, kernel, length, Line{src, bytes, dest, bytes, len, bytes});
}

bool ImageSharpen::GaussianBlur(xImage& image, float radius) {
    if (!IsBlurrable(image)) return false;
    const unsigned bytes = image.GetBpp() / 8;
    float* kernel = nullptr;
    const int length = gen_convolve_matrix(radius, &kernel);
    LOGD("After gen_convolve_matrix");
    float* table = gen_lookup_table(kernel, length);
    LOGD("After gen_lookup_table");
    xImage rows;
    image.CopyTo(&rows, true);
    if (rows.IsEmpty()) {
        delete[] kernel;
        delete[] table;
        LOGE("GaussianBlur: no memory for a copy of %ux%u", image.GetWidth(), image.GetHeight());
        return false;
    }
    for (unsigned y = 0; y < image.GetHeight(); ++y)
        blur_line(table, kernel, length, image.GetScanLine((int)y), rows.GetScanLine((int)y),
                  (int)image.GetWidth(), (int)bytes);
    LOGD("After height blur_line");
    BlurColumns(table, kernel, length, rows, image, bytes);
    LOGD("After GetWidth blur_line");
    delete[] kernel;
    delete[] table;
    LOGD("After free");
    return true;
}

bool ImageSharpen::UnsharpMask(xImage& image, float radius, float amount, int threshold) {
    if (!IsBlurrable(image)) return false;
    xImage blurred;
    image.CopyTo(&blurred, true);
    LOGD("Before GaussianBlur");
    if (!GaussianBlur(blurred, radius)) return false;
    LOGD("After GaussianBlur");
    const unsigned rowBytes = image.GetWidth() * (image.GetBpp() / 8);
    for (unsigned y = 0; y < image.GetHeight(); ++y) {
        unsigned char* o = image.GetScanLine((int)y);
        const unsigned char* g = blurred.GetScanLine((int)y);
        for (unsigned b = 0; b < rowBytes; ++b) {
            const int d = (int)o[b] - (int)g[b];
            // Clamping before the truncation gives the same byte and keeps any
            // amount (even a huge or NaN one) inside the range of int.
            const float v = (float)d * amount + (float)o[b];
            const unsigned char pushed = (unsigned char)(int)std::min(255.0f, std::max(0.0f, v));
            o[b] = std::abs(d) < threshold ? o[b] : pushed;
        }
    }
    return true;
}
