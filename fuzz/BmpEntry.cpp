// A mask bitmap decoded and shaped to a plane the way the ribbon producers do.
#include "FuzzEntries.h"
#include "FuzzSupport.h"
#include "Image/BmpReader.h"
#include "Image/ximage.h"

namespace tvcp_fuzz {

int FuzzBmp(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    UsePrivateLogDir();
    const uint8_t choice = data[size - 1];
    xImage mask;
    if (!BmpReader::Decode(data, size - 1, mask)) return 0;
    // Shaping works on every pixel a few times over, and run-length files expand a
    // few bytes into millions of pixels, which the fuzzer then prefers: images over
    // 2^20 pixels (a 300-dpi card mask is 656 x 1016) are decoded but not shaped, so
    // that runs stay in the thousands a second. Card-sized 600-dpi masks are shaped
    // in the filter target.
    if (uint64_t(mask.GetWidth()) * mask.GetHeight() > (uint64_t(1) << 20)) return 0;

    // Upright as the producers turn it, then to a plane size: small odd and even
    // ones, or the mask's own (no resampling).
    if (mask.GetWidth() > mask.GetHeight()) mask.Rotate(-90);
    static const unsigned kSizes[][2] = {{48, 32}, {33, 17}, {1, 1}, {0, 0}};
    unsigned w = kSizes[choice & 3][0], h = kSizes[choice & 3][1];
    if (w == 0) {
        w = mask.GetWidth();
        h = mask.GetHeight();
    }
    if (mask.GetWidth() != w || mask.GetHeight() != h) {
        mask.Resample(w, h, (choice & 4) ? xImage::IM_LANCZOS : xImage::IM_BOX);
    }
    if (mask.GetBpp() != 8) mask.ToGray();
    if (choice & 8) mask.FlipVertical();
    mask.GetValidRect(true);

    xImage plane;
    if (!plane.Create(mask.GetWidth(), mask.GetHeight(), 8)) return 0;
    for (unsigned y = 0; y < plane.GetHeight(); ++y) {
        unsigned char* row = plane.GetScanLine(int(y));
        for (unsigned x = 0; x < plane.GetWidth(); ++x) row[x] = uint8_t(x * 7 + y * 3);
    }
    int radius = (choice >> 4) & 3;
    mask_valid_t valid = (choice & 0x40) ? MASK_VALID_WHITE : MASK_VALID_BLACK;
    plane.CombiMask(&mask, valid, radius, uint8_t(choice & 0x80 ? 255 : 0));
    plane.GetValidRect(true);
    if (choice & 0x80) mask.EnlargeWhite(radius, 255);
    return 0;
}

}  // namespace tvcp_fuzz
