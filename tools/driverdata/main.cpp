// tvcp-driverdata ROOT: writes the driver folders of every model under ROOT
// ("<Model>Driver/Filter/": mask bitmaps and ICC profiles, see data/README.md).
// tvcp-driverdata --sample-card FILE.png: writes the bundled sample card picture.
//
// Masks are pictures of the card as a person sees the side being printed,
// portrait, with a landscape card design turned a quarter turn clockwise (as the
// filter turns landscape pages): the landscape left edge is at the top. The BMP
// files are stored bottom-up, so buffer row 0 of a loaded mask is the bottom row
// of the picture; each model's filter code lines that up with its page rows (used
// as loaded where page row 0 is the bottom of the card, flipped where it is the
// top), so the same upright picture serves every model.
#include <lcms2.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Image/ximage.h"
#include "Preview.h"

namespace {

// ISO/IEC 7810 ID-1 (CR80) card, in millimetres.
const double kCardWidthMm = 53.98;   // portrait width (the landscape height)
const double kCardHeightMm = 85.60;  // portrait height (the landscape width)

// A zone of the card in landscape millimetres: x from the left edge, y from the
// top edge of the card held landscape, chip to the left (front view).
struct Zone {
    double x0, y0, x1, y1;
};

// ISO 7816-2 contacts lie within x 10.25..19.87, y 19.23..28.55; the zone is the
// chip module around them (about 2 mm more on every side).
const Zone kIsoChip = {8.25, 17.23, 21.87, 30.55};
// The older AFNOR position: the same column, about 11 mm nearer the top edge.
const Zone kAfnorChip = {8.25, 6.0, 21.87, 19.3};
// ISO 7811 magnetic stripe zone along the whole top edge of the back (tracks end
// 15.82 mm from the edge). Seen from the back, landscape, it is still at the top.
const Zone kStripe = {-1.0, -1.0, kCardHeightMm + 1.0, 16.5};

struct Model {
    const char* folder;
    int width, height, dpi;
    bool ribbon;      // colour/black ribbon producers run on this model
    bool rewritable;  // rewritable erase masks are read on this model
};

const Model kModels[] = {
    {"T510CDriver", 656, 1016, 300, true, false},   {"T510RWDriver", 648, 1016, 300, false, true},
    {"T510KDriver", 656, 1016, 300, true, false},   {"TC1580Driver", 656, 1016, 300, true, false},
    {"TC3900Driver", 1324, 2112, 600, true, false}, {"TC4900Driver", 1324, 2112, 600, true, false},
    {"RORO8100Driver", 656, 1016, 300, true, true},
};

// A mask of the model's page size, all black or all white to begin with: 8-bit
// gray (palette from black, so the bytes are the mask values) or 1-bit.
struct Mask {
    const Model& model;
    xImage image;

    Mask(const Model& m, int bpp, bool black) : model(m) {
        image.Create(unsigned(m.width), unsigned(m.height), unsigned(bpp));
        Fill(0, 0, m.width, m.height, black);
    }

    // Pixel columns [x0, x1) and picture rows [y0, y1) counted from the top.
    void Fill(int x0, int y0, int x1, int y1, bool black) {
        for (int y = y0; y < y1; ++y) {
            unsigned char* row = image.GetScanLine(model.height - 1 - y);  // bottom-up
            for (int x = x0; x < x1; ++x) {
                if (image.GetBpp() == 8) {
                    row[x] = black ? 0 : 255;
                } else if (black) {
                    row[x / 8] = (unsigned char)(row[x / 8] & ~(0x80 >> (x % 8)));
                } else {
                    row[x / 8] = (unsigned char)(row[x / 8] | (0x80 >> (x % 8)));
                }
            }
        }
    }

    // The zone turned to portrait (x = card width - landscape y, y = landscape x)
    // and mapped to pixels with the card centred on the page, as the filter centres
    // pages; `mirror` gives the zone as seen from the other side of the card.
    void FillZone(const Zone& z, bool mirror, bool black) {
        const double perMm = model.dpi / 25.4;
        const double offX = (model.width - kCardWidthMm * perMm) / 2.0;
        const double offY = (model.height - kCardHeightMm * perMm) / 2.0;
        double px0 = kCardWidthMm - z.y1, px1 = kCardWidthMm - z.y0;
        double py0 = mirror ? kCardHeightMm - z.x1 : z.x0;
        double py1 = mirror ? kCardHeightMm - z.x0 : z.x1;
        auto clampX = [&](double mm) {
            return std::min(model.width, std::max(0, int(std::lround(offX + mm * perMm))));
        };
        auto clampY = [&](double mm) {
            return std::min(model.height, std::max(0, int(std::lround(offY + mm * perMm))));
        };
        Fill(clampX(px0), clampY(py0), clampX(px1), clampY(py1), black);
    }

    bool Save(const std::string& dir, const char* name) const {
        const std::string path = dir + name;
        if (!image.SaveBmp(path.c_str())) {
            fprintf(stderr, "tvcp-driverdata: cannot write %s\n", path.c_str());
            return false;
        }
        return true;
    }
};

// Black everywhere but the zones (the panel applies everywhere else).
bool SaveSparing(const Model& m, const std::string& dir, const char* name, int bpp,
                 std::vector<std::pair<Zone, bool>> spared) {
    Mask mask(m, bpp, true);
    for (const auto& z : spared) mask.FillZone(z.first, z.second, false);
    return mask.Save(dir, name);
}

// White everywhere but the zones.
bool SaveOnly(const Model& m, const std::string& dir, const char* name,
              std::vector<std::pair<Zone, bool>> zones) {
    Mask mask(m, 8, false);
    for (const auto& z : zones) mask.FillZone(z.first, z.second, true);
    return mask.Save(dir, name);
}

bool MakeDirs(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            const std::string part = path.substr(0, i);
            if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
                fprintf(stderr, "tvcp-driverdata: cannot create %s\n", part.c_str());
                return false;
            }
        }
    }
    return true;
}

// Masks of the ribbon producers: front forms spare the chip, back forms ("R")
// the magnetic stripe, so that neither overlay, erase heat nor a special panel
// lands on the contacts or the stripe. Resin black may go anywhere; the interval
// panel marks exactly the spared zone (the page is kept clear there).
bool RibbonMasks(const Model& m, const std::string& dir) {
    const std::vector<std::pair<Zone, bool>> front = {{kIsoChip, false}};
    const std::vector<std::pair<Zone, bool>> back = {{kStripe, true}};
    bool ok = SaveSparing(m, dir, "kValid.bmp", 8, {}) && SaveSparing(m, dir, "kValidR.bmp", 8, {});
    for (const char* letter : {"o", "e", "f", "h", "s", "w"}) {
        ok = ok && SaveSparing(m, dir, (std::string(letter) + "Valid.bmp").c_str(), 8, front) &&
             SaveSparing(m, dir, (std::string(letter) + "ValidR.bmp").c_str(), 8, back);
    }
    return ok && SaveOnly(m, dir, "iValid.bmp", front) && SaveOnly(m, dir, "iValidR.bmp", back);
}

// Erase masks of the rewritable layer (black = erase), one bit deep so that the
// rewritable-only model sends them as they are (648 x 1016 bits).
bool EraseMasks(const Model& m, const std::string& dir) {
    return SaveSparing(m, dir, "erasing_black.bmp", 1, {}) &&
           Mask(m, 1, false).Save(dir, "erasing_white.bmp") &&
           SaveSparing(m, dir, "erasing_ISO.bmp", 1, {{kIsoChip, false}}) &&
           SaveSparing(m, dir, "erasing_AFNOR.bmp", 1, {{kAfnorChip, false}}) &&
           SaveSparing(m, dir, "erasing_Magnetic.bmp", 1, {{kStripe, true}}) &&
           // custom forms: a starting point for a site's own masks, sparing the chip
           // and the stripe; "_r" is the same seen from the back
           SaveSparing(m, dir, "erasing_custom.bmp", 1, {{kIsoChip, false}, {kStripe, false}}) &&
           SaveSparing(m, dir, "erasing_custom_r.bmp", 1, {{kStripe, true}, {kIsoChip, true}});
}

// The printer's colour model for "cms.icc": an RGB device whose primaries are
// those of typical sublimation dyes on a white PVC card (less saturated than
// sRGB's, blue and green the most) and whose tone response has gamma 2.4, a
// little steeper than sRGB's because dye dots spread. The transform sRGB ->
// printer therefore lightens mid-tones somewhat and clips the most saturated
// colours; white stays white and black stays black. A measured profile of the
// real printer replaces this file (see the README).
bool PrinterProfile(const std::string& path) {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};  // D65, the card seen in daylight
    const cmsCIExyYTRIPLE primaries = {
        {0.610, 0.330, 1.0}, {0.320, 0.540, 1.0}, {0.160, 0.100, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.4);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    if (profile == nullptr) return false;
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", "TARVIX card printer, generic dye-sublimation model");
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
    cmsMLUsetASCII(text, "en", "US", "No copyright, use freely");
    cmsWriteTag(profile, cmsSigCopyrightTag, text);
    cmsMLUfree(text);
    const bool ok = cmsSaveProfileToFile(profile, path.c_str()) != 0;
    cmsCloseProfile(profile);
    return ok;
}

bool Profiles(const std::string& dir) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    const bool ok = srgb != nullptr && cmsSaveProfileToFile(srgb, (dir + "sRGB.icc").c_str()) != 0;
    if (srgb != nullptr) cmsCloseProfile(srgb);
    if (!ok || !PrinterProfile(dir + "cms.icc")) {
        fprintf(stderr, "tvcp-driverdata: cannot write the profiles in %s\n", dir.c_str());
        return false;
    }
    return true;
}

// The sample card: a portrait CR80 membership card at 300 dpi (656 x 1016), with
// a colour header, a photo frame, colour patches, a soft background and pure
// black text bars and bar code (those go to the resin black panel).
bool SampleCard(const char* path) {
    const int w = 656, h = 1016;
    tvcp_decode::Picture p(w, h, 3, 255);
    auto set = [&](int x, int y, int r, int g, int b) {
        uint8_t* px = p.At(x, y);
        px[0] = uint8_t(r);
        px[1] = uint8_t(g);
        px[2] = uint8_t(b);
    };
    auto rect = [&](int x0, int y0, int x1, int y1, int r, int g, int b) {
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) set(x, y, r, g, b);
        }
    };
    for (int y = 0; y < h; ++y) {  // background: white to a pale blue
        for (int x = 0; x < w; ++x) set(x, y, 255 - y * 30 / h, 255 - y * 15 / h, 255);
    }
    for (int y = 0; y < 220; ++y) {  // header: deep blue to magenta
        for (int x = 0; x < w; ++x) set(x, y, 20 + x * 200 / w, 40, 160 + y * 60 / 220);
    }
    rect(178, 280, 478, 640, 150, 150, 150);  // photo frame with a face-like ellipse
    for (int y = 300; y < 620; ++y) {
        for (int x = 198; x < 458; ++x) {
            const double dx = (x - 328) / 90.0, dy = (y - 430) / 120.0;
            set(x, y, 0, 0, 0);
            if (dx * dx + dy * dy <= 1.0) {
                set(x, y, 226, 180, 150);
            } else {
                set(x, y, 200, 215, 230);
            }
        }
    }
    const int patches[6][3] = {{220, 30, 30},  {30, 170, 60}, {30, 60, 200},
                               {240, 220, 40}, {0, 170, 200}, {200, 40, 160}};
    for (int i = 0; i < 6; ++i) {
        rect(40 + i * 98, 680, 118 + i * 98, 760, patches[i][0], patches[i][1], patches[i][2]);
    }
    rect(60, 790, 596, 812, 0, 0, 0);  // name and number lines
    rect(60, 830, 420, 846, 0, 0, 0);
    for (int i = 0; i < 40; ++i) {  // bar code
        const int x = 80 + i * 12;
        rect(x, 880, x + ((i * 7) % 3 + 1) * 3, 970, 0, 0, 0);
    }
    if (!tvcp_decode::WritePng(path, p, 300)) {
        fprintf(stderr, "tvcp-driverdata: cannot write %s\n", path);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "--sample-card") == 0) return SampleCard(argv[2]) ? 0 : 1;
    if (argc != 2 || argv[1][0] == '-') {
        fprintf(stderr, "usage: tvcp-driverdata ROOT | --sample-card FILE.png\n");
        return 2;
    }
    std::string root = argv[1];
    if (root.back() != '/') root += '/';
    for (const Model& m : kModels) {
        const std::string dir = root + m.folder + "/Filter/";
        if (!MakeDirs(dir)) return 1;
        if (m.ribbon && !(RibbonMasks(m, dir) && Profiles(dir))) return 1;
        if (m.rewritable && !EraseMasks(m, dir)) return 1;
    }
    return 0;
}
