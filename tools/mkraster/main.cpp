// tvcp-mkraster: writes a colourful sample card as a CUPS raster stream.
//
//   tvcp-mkraster [--width W] [--height H] [--dpi D] [--pages N] [--gray] OUT
//
// OUT is a file name or "-" for standard output. The default card is landscape,
// 1016 x 656 pixels at 300 dpi, 8-bit RGB: a diagonal colour gradient, a shaded
// photo-like disc, and black text-like strokes. Page n > 1 shifts the hues so that
// the pages of a job differ.
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Usage() {
    std::fprintf(
        stderr,
        "usage: tvcp-mkraster [--width W] [--height H] [--dpi D] [--pages N] [--gray] OUT\n");
}

struct Rgb {
    double r, g, b;
};

// Whole turns are dropped first, so a negative or large h wraps round. Each sixth of the wheel
// holds one channel at 1 and one at 0 while f ramps the third: h = 0.25 gives i = 1, f = 0.5 and
// {0.5, 1, 0}.
Rgb Hue(double h) {  // h in [0, 1): a fully saturated colour
    h = h - std::floor(h);
    double x = h * 6.0;
    int i = (int)x;
    double f = x - i;
    switch (i % 6) {
        case 0:
            return {1, f, 0};
        case 1:
            return {1 - f, 1, 0};
        case 2:
            return {0, 1, f};
        case 3:
            return {0, 1 - f, 1};
        case 4:
            return {f, 0, 1};
        default:
            return {1, 0, 1 - f};
    }
}

// Text-like strokes: rows of short black bars of varying lengths, like words.
bool InText(unsigned x, unsigned y, unsigned w, unsigned h) {
    unsigned left = w * 55 / 100, right = w * 95 / 100;
    unsigned top = h * 15 / 100, bottom = h * 80 / 100;
    if (x < left || x >= right || y < top || y >= bottom) return false;
    // The fallbacks to 1 avoid a division by zero on cards under 12 rows high and keep each stroke
    // at least one row thick. The default card gets 54-row lines with 18-row strokes.
    unsigned lineHeight = h / 12 ? h / 12 : 1;
    unsigned stroke = lineHeight / 3 ? lineHeight / 3 : 1;
    unsigned line = (y - top) / lineHeight;
    if ((y - top) % lineHeight >= stroke) return false;
    unsigned pos = x - left;
    // The seed depends on the line number alone, so every pixel row of a line finds the same
    // words, on every page too.
    unsigned seed = line * 2654435761u;
    unsigned wordStart = 0;
    for (int word = 0; word < 12 && wordStart < right - left; ++word) {
        seed = seed * 1103515245u + 12345u;
        unsigned len = (w / 40) + (seed >> 16) % (w / 12 + 1);
        if (pos >= wordStart && pos < wordStart + len) return true;
        wordStart += len + w / 60 + 1;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned width = 1016, height = 656, dpi = 300, pages = 1;
    bool gray = false;
    const char* out = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Captures i by reference, so reading a value also moves the option loop past it. Text
        // that is not a number reads as 0, which the check after the loop refuses.
        auto next = [&](unsigned& v) {
            if (i + 1 >= argc) return false;
            v = (unsigned)std::strtoul(argv[++i], nullptr, 10);
            return true;
        };
        if (a == "--width") {
            if (!next(width)) return Usage(), 2;
        } else if (a == "--height") {
            if (!next(height)) return Usage(), 2;
        } else if (a == "--dpi") {
            if (!next(dpi)) return Usage(), 2;
        } else if (a == "--pages") {
            if (!next(pages)) return Usage(), 2;
        } else if (a == "--gray") {
            gray = true;
        } else if (a == "-h" || a == "--help") {
            Usage();
            return 0;
        } else if (!out) {
            out = argv[i];
        } else {
            Usage();
            return 2;
        }
    }
    // dpi must not be 0 because the page size is divided by it; the limit of 20000 keeps products
    // such as w * 95 well inside 32 bits.
    if (!out || width == 0 || height == 0 || dpi == 0 || pages == 0 || width > 20000 ||
        height > 20000) {
        Usage();
        return 2;
    }

    int fd = std::strcmp(out, "-") == 0 ? 1 : open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::perror(out);
        return 1;
    }
    cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
    if (!r) {
        std::fprintf(stderr, "tvcp-mkraster: cupsRasterOpen failed\n");
        return 1;
    }
    const unsigned bpp = gray ? 8 : 24;
    for (unsigned page = 0; page < pages; ++page) {
        cups_page_header2_t h;
        // Fields not set below must read as 0, among them the left and bottom edges of
        // ImagingBoundingBox.
        std::memset(&h, 0, sizeof h);
        std::snprintf(h.MediaClass, sizeof h.MediaClass, "%s", "PwgRaster");
        h.HWResolution[0] = h.HWResolution[1] = dpi;
        // Pixels to points (1/72 inch), rounded to nearest by adding half the divisor: 1016 pixels
        // at 300 dpi give 73302 / 300 = 244.
        h.PageSize[0] = (width * 72 + dpi / 2) / dpi;
        h.PageSize[1] = (height * 72 + dpi / 2) / dpi;
        h.ImagingBoundingBox[2] = h.PageSize[0];
        h.ImagingBoundingBox[3] = h.PageSize[1];
        h.NumCopies = 1;
        h.cupsWidth = width;
        h.cupsHeight = height;
        h.cupsBitsPerColor = 8;
        h.cupsBitsPerPixel = bpp;
        h.cupsBytesPerLine = width * (bpp / 8);
        h.cupsColorOrder = CUPS_ORDER_CHUNKED;
        h.cupsColorSpace = gray ? CUPS_CSPACE_W : CUPS_CSPACE_RGB;
        h.cupsNumColors = gray ? 1 : 3;
        h.cupsPageSize[0] = (float)h.PageSize[0];
        h.cupsPageSize[1] = (float)h.PageSize[1];
        if (!cupsRasterWriteHeader2(r, &h)) {
            std::fprintf(stderr, "tvcp-mkraster: cupsRasterWriteHeader2 failed\n");
            return 1;
        }
        std::vector<unsigned char> row(h.cupsBytesPerLine);
        // On the default card the disc is centred near (284, 328) with radius 236, so it ends near
        // x = 521, left of the text column that starts at 558.
        const double cx = width * 0.28, cy = height * 0.5;
        const double radius = std::min(width, height) * 0.36;
        const double shift = page * 0.37;
        for (unsigned y = 0; y < height; ++y) {
            for (unsigned x = 0; x < width; ++x) {
                // Background: a soft diagonal gradient through the hues.
                Rgb c = Hue(shift + 0.6 * (double)(x + y) / (width + height));
                c = {0.35 + 0.65 * c.r, 0.35 + 0.65 * c.g, 0.35 + 0.65 * c.b};
                // The disc: a shaded "photo" lit from the upper left.
                double dx = x - cx, dy = y - cy;
                double d = std::sqrt(dx * dx + dy * dy) / radius;
                if (d <= 1.0) {
                    // The brightest point lies 0.35 radius left of and above the centre; light
                    // falls off linearly over 1.6 radii towards a floor of 0.25. The centre is
                    // 0.495 radius from that point and gets 0.25 + 0.75 * 0.69 = 0.77.
                    double light =
                        0.25 + 0.75 * std::max(0.0, 1.0 - std::hypot(dx + radius * 0.35,
                                                                     dy + radius * 0.35) /
                                                              (radius * 1.6));
                    // At the top of the disc on the first page the hue is 0.08 - 0.1 = -0.02,
                    // which Hue wraps to 0.98.
                    Rgb skin = Hue(shift + 0.08 + 0.1 * dy / radius);
                    c = {light * (0.55 + 0.45 * skin.r), light * (0.45 + 0.4 * skin.g),
                         light * (0.35 + 0.3 * skin.b)};
                    if (d > 0.96) c = {0.1, 0.1, 0.1};  // dark rim
                }
                // Tested last so that the strokes stay black over both gradient and disc.
                if (InText(x, y, width, height)) c = {0, 0, 0};
                unsigned char R =
                    (unsigned char)std::lround(255 * std::min(1.0, std::max(0.0, c.r)));
                unsigned char G =
                    (unsigned char)std::lround(255 * std::min(1.0, std::max(0.0, c.g)));
                unsigned char B =
                    (unsigned char)std::lround(255 * std::min(1.0, std::max(0.0, c.b)));
                if (gray) {
                    // Integer luma: the weights add up to 1000 and the 500 rounds to nearest, so
                    // white stays 255 and pure red becomes 76745 / 1000 = 76.
                    row[x] = (unsigned char)((R * 299 + G * 587 + B * 114 + 500) / 1000);
                } else {
                    row[3 * x] = R;
                    row[3 * x + 1] = G;
                    row[3 * x + 2] = B;
                }
            }
            if (cupsRasterWritePixels(r, row.data(), (unsigned)row.size()) == 0) {
                std::fprintf(stderr, "tvcp-mkraster: cupsRasterWritePixels failed\n");
                return 1;
            }
        }
    }
    cupsRasterClose(r);
    // cupsRasterClose leaves the descriptor open, so it is closed here, and checked because a late
    // write error may only show up now. Standard output is left alone.
    if (fd != 1 && close(fd) != 0) {
        std::perror(out);
        return 1;
    }
    return 0;
}
