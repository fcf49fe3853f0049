// Black-and-white halftoning: error diffusion, the 6x6 screen, thresholds and the
// four ordered-dither screens used for resin black and rewritable cards.
#include "Image/ImageHalftone.h"

#include <algorithm>
#include <array>
#include <vector>

#include "Image/ximage.h"
#include "Log/Log.h"

namespace {

// Six-by-six screen, indexed [x mod 6][y mod 6].
const unsigned char kScreen6[6][6] = {
    {126, 154, 140, 112, 84, 98}, {168, 238, 224, 70, 0, 14}, {182, 196, 210, 56, 42, 28},
    {112, 84, 98, 126, 154, 140}, {70, 0, 14, 168, 238, 224}, {56, 42, 28, 182, 196, 210},
};

const int kDitherThreshold = 128;  // Dither(2)
const int kDiffusionWhite = 129;   // error diffusion prints white from this level up

// --- ordered-dither screens -----------------------------------------------------

struct ScreenSpec {
    int rows;
    int cols;
    int offset;   // subtracted from an entry before comparing (never below 0)
    int divisor;  // levels of the screen
};

const ScreenSpec kScreens[4] = {
    {15, 15, 0, 16}, {22, 11, 1, 23}, {44, 11, 0, 45}, {100, 100, 0, 255}};

// Writes `base` rotated right by k (entry c = base[(c - k) mod n]) into `row`.
void RotateRight(const unsigned char* base, int n, int k, unsigned char* row) {
    for (int c = 0; c < n; ++c) row[c] = base[(((c - k) % n) + n) % n];
}

const unsigned char kScreen0Row0[15] = {14, 7, 12, 1, 6, 5, 4, 10, 9, 11, 3, 15, 8, 13, 2};
const unsigned char kScreen1Even[11] = {11, 15, 8, 10, 2, 18, 19, 4, 14, 22, 6};
const unsigned char kScreen1Odd[11] = {12, 20, 7, 9, 1, 13, 17, 3, 16, 21, 5};
const unsigned char kScreen2Base[4][11] = {
    {3, 8, 1, 21, 15, 34, 43, 38, 23, 30, 25},
    {7, 13, 9, 16, 10, 28, 39, 32, 29, 36, 31},
    {12, 18, 14, 11, 5, 22, 33, 26, 35, 41, 37},
    {17, 24, 19, 6, 2, 16, 27, 20, 40, 44, 42},
};

// Top-left 10x10 cell of the clustered-dot screen 3.
const unsigned char kScreen3Cell[10][10] = {
    {1, 6, 65, 169, 237, 254, 252, 188, 82, 21},
    {15, 25, 46, 138, 219, 247, 232, 209, 112, 42},
    {76, 51, 87, 132, 146, 180, 207, 165, 123, 108},
    {180, 149, 136, 94, 60, 75, 105, 121, 160, 199},
    {249, 225, 158, 65, 34, 15, 39, 100, 196, 226},
    {255, 253, 190, 84, 24, 5, 9, 69, 174, 242},
    {246, 235, 213, 116, 44, 19, 29, 49, 141, 215},
    {177, 205, 169, 126, 111, 79, 55, 89, 128, 143},
    {73, 104, 119, 163, 201, 184, 153, 133, 91, 56},
    {13, 37, 99, 193, 230, 251, 220, 154, 62, 31},
};
// Row 0 of the second cell (cells are numbered row by row over the 10x10 grid).
const unsigned char kScreen3Cell1Row0[10] = {2, 7, 67, 170, 240, 254, 252, 186, 80, 21};
const int kCell = 10;
const int kMaxCellShift = 4;

// Shift of cell n (2..99) at position (r, c): the same dot shape everywhere, moved
// by at most 4 levels. 7 is prime to 9, so as n runs over the cells every position
// sees every shift -4..4, and because no two neighbouring values of the top-left
// cell are more than 9 apart, the 100 cells together hold every level 1..255.
int CellShift(int n, int r, int c) {
    return (n * 7 + r * 3 + c * 5) % (2 * kMaxCellShift + 1) - kMaxCellShift;
}

unsigned char Screen3Value(int y, int x) {
    const int n = (y / kCell) * kCell + x / kCell;
    const int r = y % kCell;
    const int c = x % kCell;
    if (n == 0) return kScreen3Cell[r][c];
    if (n == 1 && r == 0) return kScreen3Cell1Row0[c];
    const int v = kScreen3Cell[r][c] + CellShift(n, r, c);
    return (unsigned char)std::min(255, std::max(1, v));
}

using Screens = std::array<std::vector<unsigned char>, 4>;

Screens BuildScreens() {
    Screens s;
    s[0].resize(15 * 15);
    for (int r = 0; r < 15; ++r) RotateRight(kScreen0Row0, 15, 4 * r, &s[0][r * 15]);
    s[1].resize(22 * 11);
    for (int k = 0; k <= 10; ++k) {
        RotateRight(kScreen1Even, 11, 3 * k, &s[1][(2 * k) * 11]);
        RotateRight(kScreen1Odd, 11, 3 * k, &s[1][(2 * k + 1) * 11]);
    }
    s[2].resize(44 * 11);
    for (int k = 0; k <= 10; ++k)
        for (int m = 0; m < 4; ++m)
            RotateRight(kScreen2Base[m], 11, 3 * k, &s[2][(4 * k + m) * 11]);
    s[3].resize(100 * 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) s[3][y * 100 + x] = Screen3Value(y, x);
    return s;
}

const Screens& AllScreens() {
    static const Screens screens = BuildScreens();
    return screens;
}

// --- helpers ----------------------------------------------------------------------

// Makes the image 8-bit with the gray palette (pixel = gray level).
bool MakeGray(xImage& image) {
    if (image.IsEmpty()) return false;
    if (!(image.GetBpp() == 8 && image.IsGrayPalette())) image.ToGray();
    return !image.IsEmpty() && image.GetBpp() == 8;
}

// Replaces the 8-bit gray image by a 1-bit image (0 black, 1 white) whose pixel
// (x, y) is white when white(x, y, v) holds for the gray level v.
template <typename WhiteFn>
void ToOneBit(xImage& image, WhiteFn white) {
    const unsigned width = image.GetWidth();
    const unsigned height = image.GetHeight();
    xImage out;
    out.Create(width, height, 1);
    if (out.IsEmpty()) return;
    for (unsigned y = 0; y < height; ++y) {
        const unsigned char* src = image.GetScanLine((int)y);
        unsigned char* dst = out.GetScanLine((int)y);
        for (unsigned x = 0; x < width; ++x)
            if (white(x, y, src[x])) dst[x >> 3] |= (unsigned char)(0x80u >> (x & 7));
    }
    image.Swap(out);
}

unsigned char ClampByte(int v) {
    return (unsigned char)std::min(255, std::max(0, v));
}

// Floyd-Steinberg style diffusion, row by row left to right, errors added to the
// gray bytes in place and clamped at once; returns the 1-bit result.
void ErrorDiffusion(xImage& image) {
    const int width = (int)image.GetWidth();
    const int height = (int)image.GetHeight();
    xImage out;
    out.Create((unsigned)width, (unsigned)height, 1);
    if (out.IsEmpty()) return;
    for (int y = 0; y < height; ++y) {
        unsigned char* row = image.GetScanLine(y);
        unsigned char* next = (y + 1 < height) ? image.GetScanLine(y + 1) : nullptr;
        unsigned char* dst = out.GetScanLine(y);
        for (int x = 0; x < width; ++x) {
            const int v = row[x];
            const bool white = v >= kDiffusionWhite;
            const int e = white ? v - 255 : v;
            if (white) dst[x >> 3] |= (unsigned char)(0x80u >> (x & 7));
            if (x + 1 < width) row[x + 1] = ClampByte(row[x + 1] + 7 * e / 16);
            if (next == nullptr) continue;
            if (x > 0) next[x - 1] = ClampByte(next[x - 1] + 3 * e / 16);
            next[x] = ClampByte(next[x] + 5 * e / 16);
            if (x + 1 < width) next[x + 1] = ClampByte(next[x + 1] + e / 16);
        }
    }
    image.Swap(out);
}

void Threshold1Bit(xImage& image, int level) {
    ToOneBit(image, [level](unsigned, unsigned, int v) { return v > level; });
}

}  // namespace

bool ImageHalftone::Dither(xImage& image, int type) {
    const bool convert = (type == 0 || type == 1 || type == 2) && image.GetBpp() != 1;
    if (convert && MakeGray(image)) {
        if (type == 0) {
            ErrorDiffusion(image);
        } else if (type == 1) {
            ToOneBit(image,
                     [](unsigned x, unsigned y, int v) { return kScreen6[x % 6][y % 6] < v; });
        } else {
            Threshold1Bit(image, kDitherThreshold);
        }
    }
    LOGD("Size of image after dither: %d, width: %d, height: %d, pitch: %d",
         (int)image.GetDataSize(), (int)image.GetWidth(), (int)image.GetHeight(),
         (int)image.GetPitch());
    return true;
}

const unsigned char* ImageHalftone::Screen(int type, int* rows, int* cols) {
    if (type < 0 || type > 3) return nullptr;
    if (rows != nullptr) *rows = kScreens[type].rows;
    if (cols != nullptr) *cols = kScreens[type].cols;
    return AllScreens()[type].data();
}

bool ImageHalftone::OrderDitherByte(xImage& image, int type) {
    if (type < 0 || type > 3 || image.IsEmpty()) return false;
    if (image.GetBpp() != 8) image.ToGray();
    if (image.IsEmpty() || image.GetBpp() != 8) return false;
    const ScreenSpec& spec = kScreens[type];
    const unsigned char* screen = AllScreens()[type].data();
    // White when v * d > 255 * t, i.e. from the first level above 255 t / d.
    unsigned char whiteFrom[256];
    for (int T = 0; T < 256; ++T) {
        const int t = std::max(T - spec.offset, 0);
        whiteFrom[T] = (unsigned char)std::min(255, 255 * t / spec.divisor + 1);
    }
    const unsigned width = image.GetWidth();
    const unsigned height = image.GetHeight();
    for (unsigned y = 0; y < height; ++y) {
        unsigned char* row = image.GetScanLine((int)y);
        const unsigned char* srow = screen + (y % (unsigned)spec.rows) * (unsigned)spec.cols;
        unsigned c = 0;
        for (unsigned x = 0; x < width; ++x) {
            row[x] = row[x] >= whiteFrom[srow[c]] ? 255 : 0;
            if (++c == (unsigned)spec.cols) c = 0;
        }
    }
    image.SetGrayPalette();
    return true;
}

bool ImageHalftone::Thresdhold(xImage& image, unsigned char level) {
    if (image.IsEmpty()) return false;
    if (image.GetBpp() == 1) return true;
    if (!MakeGray(image)) return false;
    Threshold1Bit(image, level);
    return true;
}

bool ImageHalftone::Thresdhold8Bits(xImage& image, unsigned char level) {
    if (image.IsEmpty()) return false;
    if (image.GetBpp() != 8) image.ToGray();
    if (image.IsEmpty() || image.GetBpp() != 8) return false;
    const unsigned width = image.GetWidth();
    for (unsigned y = 0; y < image.GetHeight(); ++y) {
        unsigned char* row = image.GetScanLine((int)y);
        for (unsigned x = 0; x < width; ++x) row[x] = row[x] > level ? 255 : 0;
    }
    return true;
}
