// A fuzzed ICC profile on either side of the page's colour transform.
#include <string>

#include "FuzzEntries.h"
#include "FuzzSupport.h"
#include "Image/ImageTone.h"
#include "Image/ximage.h"

namespace tvcp_fuzz {

int FuzzProfile(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    UsePrivateLogDir();
    // The generated driver folder of model 510 holds the project's two profiles.
    static const std::string folder = BuildDir() + "/data/T510CDriver/Filter/";
    static const std::string input = folder + "sRGB.icc";
    static const std::string output = folder + "cms.icc";
    MemFile profile(data + 1, size - 1);
    const bool asInput = (data[0] & 1) == 0;

    // A small 24-bit page with every kind of colour, odd width for row padding.
    xImage page;
    if (!page.Create(13, 7, 24)) return 0;
    for (unsigned y = 0; y < page.GetHeight(); ++y) {
        unsigned char* row = page.GetScanLine(int(y));
        for (unsigned x = 0; x < page.GetWidth() * 3; ++x) row[x] = uint8_t(x * 19 + y * 37);
    }
    ImageTone::ColorTransform(page, asInput ? profile.path().c_str() : input.c_str(),
                              asInput ? output.c_str() : profile.path().c_str());
    return 0;
}

}  // namespace tvcp_fuzz
