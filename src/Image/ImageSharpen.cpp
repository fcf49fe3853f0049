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
// Columns gathered per block of the column pass, so that each row segment read from
// the image is used whole instead of one pixel per cache line.
const unsigned kColumnBlock = 16;

unsigned char ToByte(float v) {
    const int i = (int)(v + 0.5f);
    return (unsigned char)(i > 255 ? 255 : (i < 0 ? 0 : i));
}

// One channel of a line; pixel i of the channel is src[i * S] (S = bytes per pixel).
template <int S>
void BlurChannel(const float* table, const float* kernel, int length, const unsigned char* src,
                 unsigned char* dest, int len) {
    const int mid = length / 2;
    if (len < length) {
        for (int p = 0; p < len; ++p) {
            float sum = 0.0f;
            float scale = 0.0f;
            const int first = std::max(0, p - mid);
            const int last = std::min(len - 1, p + mid);
            for (int j = first; j <= last; ++j) {
                const float k = kernel[mid - p + j];
                sum += src[j * S] * k;
                scale += k;
            }
            dest[p * S] = ToByte(sum / scale);
        }
        return;
    }
    for (int p = 0; p < mid; ++p) {
        float sum = 0.0f;
        float scale = 0.0f;
        for (int j = mid - p; j < length; ++j) {
            sum += src[(p - mid + j) * S] * kernel[j];
            scale += kernel[j];
        }
        dest[p * S] = ToByte(sum / scale);
    }
    for (int p = mid; p < len - mid; ++p) {
        const unsigned char* s = src + (p - mid) * S;
        float sum = 0.0f;
        for (int j = 0; j < length; ++j) sum += table[j * 256 + s[j * S]];
        dest[p * S] = ToByte(sum);
    }
    for (int p = len - mid; p < len; ++p) {
        const int n = len - p + mid;
        float sum = 0.0f;
        float scale = 0.0f;
        for (int j = 0; j < n; ++j) {
            sum += src[(p - mid + j) * S] * kernel[j];
            scale += kernel[j];
        }
        dest[p * S] = ToByte(sum / scale);
    }
}

template <int S>
void BlurLine(const float* table, const float* kernel, int length, const unsigned char* src,
              unsigned char* dest, int len) {
    for (int c = 0; c < S; ++c) BlurChannel<S>(table, kernel, length, src + c, dest + c, len);
}

// Column pass: blocks of columns of `from` are gathered into contiguous lines,
// blurred, and scattered into the same columns of `to`.
void BlurColumns(const float* table, const float* kernel, int length, const xImage& from,
                 xImage& to, unsigned bytes) {
    const unsigned width = from.GetWidth();
    const unsigned height = from.GetHeight();
    const size_t lineBytes = (size_t)height * bytes;
    std::vector<unsigned char> in(lineBytes * kColumnBlock);
    std::vector<unsigned char> out(lineBytes * kColumnBlock);
    for (unsigned x0 = 0; x0 < width; x0 += kColumnBlock) {
        const unsigned nb = std::min(kColumnBlock, width - x0);
        for (unsigned y = 0; y < height; ++y) {
            const unsigned char* row = from.GetScanLine((int)y) + (size_t)x0 * bytes;
            for (unsigned k = 0; k < nb; ++k)
                for (unsigned b = 0; b < bytes; ++b)
                    in[k * lineBytes + (size_t)y * bytes + b] = row[k * bytes + b];
        }
        for (unsigned k = 0; k < nb; ++k)
            ImageSharpen::blur_line(const_cast<float*>(table), const_cast<float*>(kernel), length,
                                    &in[k * lineBytes], &out[k * lineBytes], (int)height,
                                    (int)bytes);
        for (unsigned y = 0; y < height; ++y) {
            unsigned char* row = to.GetScanLine((int)y) + (size_t)x0 * bytes;
            for (unsigned k = 0; k < nb; ++k)
                for (unsigned b = 0; b < bytes; ++b)
                    row[k * bytes + b] = out[k * lineBytes + (size_t)y * bytes + b];
        }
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
    if (lengthD >= 1.0)
        length = lengthD > kMaxKernelLength ? kMaxKernelLength : (int)lengthD;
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
    if (bytes == 3) {
        BlurLine<3>(table, kernel, length, src, dest, len);
    } else if (bytes == 1) {
        BlurLine<1>(table, kernel, length, src, dest, len);
    } else {
        // Other pixel sizes: each byte is a line of its own, `bytes` apart.
        for (int c = 0; c < bytes; ++c) {
            std::vector<unsigned char> in((size_t)len), out((size_t)len);
            for (int i = 0; i < len; ++i) in[i] = src[(size_t)i * bytes + c];
            BlurChannel<1>(table, kernel, length, in.data(), out.data(), len);
            for (int i = 0; i < len; ++i) dest[(size_t)i * bytes + c] = out[i];
        }
    }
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
            if (std::abs(d) < threshold) continue;
            // Clamping before the truncation gives the same byte and keeps any
            // amount (even a huge or NaN one) inside the range of int.
            const float v = (float)d * amount + (float)o[b];
            o[b] = (unsigned char)(int)std::min(255.0f, std::max(0.0f, v));
        }
    }
    return true;
}
