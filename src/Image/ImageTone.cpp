// Tone table (brightness/contrast), saturation stretch and the ICC transform.
#include "Image/ImageTone.h"

#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Image/DriverFile.h"
#include "Image/ximage.h"
#include "Log/CupsMessages.h"
#include "Log/Log.h"

namespace {

// 24-bit bytes the tone table never moves: deep shadows and the paper white.
const int kShadowEnd = 5;
const int kWhiteStart = 250;

bool IsPureBlackOrWhite(const RGBQUAD& c) {
    const bool black = c.rgbBlue == 0 && c.rgbGreen == 0 && c.rgbRed == 0;
    const bool white = c.rgbBlue == 255 && c.rgbGreen == 255 && c.rgbRed == 255;
    return black || white;
}

// One channel of the lightness-preserving stretch, truncated toward zero.
unsigned char StretchChannel(int c, double lightness, double factor) {
    const double v = c + (c - lightness) * factor;
    return (unsigned char)(int)v;
}

unsigned char ShrinkChannel(int c, double lightness, double d) {
    const double v = lightness + (c - lightness) * (1.0 + d);
    return (unsigned char)(int)v;
}

// Lightness and stretch factor of every colour pixel with largest channel mx and
// smallest mn (mx > mn), for one saturation d. Computed once per call, since they
// depend on nothing else and the divisions dominate the cost per pixel.
class SaturationTable {
  public:
    explicit SaturationTable(double d) : m_d(d), m_entries(256 * 257 / 2) {
        for (int mx = 1; mx < 256; ++mx)
            for (int mn = 0; mn < mx; ++mn) m_entries[Index(mx, mn)] = Make(mx, mn);
    }

    // Saturation change of one blue/green/red pixel (the stretch treats the three
    // channels alike, so their order does not matter).
    void Apply(const unsigned char* in, unsigned char* out) const {
        const int mx = std::max({in[0], in[1], in[2]});
        const int mn = std::min({in[0], in[1], in[2]});
        if (mx == mn) {
            memcpy(out, in, 3);
            return;
        }
        const Entry& e = m_entries[Index(mx, mn)];
        if (m_d >= 0) {
            for (int i = 0; i < 3; ++i) out[i] = StretchChannel(in[i], e.lightness, e.alpha);
        } else {
            for (int i = 0; i < 3; ++i) out[i] = ShrinkChannel(in[i], e.lightness, m_d);
        }
    }

  private:
    struct Entry {
        double lightness;  // on the 0..255 scale
        double alpha;      // stretch factor when d >= 0
    };

    static size_t Index(int mx, int mn) { return (size_t)mx * (mx + 1) / 2 + mn; }

    Entry Make(int mx, int mn) const {
        const double delta = (mx - mn) / 255.0;
        const double value = (mx + mn) / 255.0;
        const double L = value * 0.5;
        Entry e = {L * 255.0, 0.0};
        if (m_d >= 0) {
            const double S = (L < 0.5) ? delta / value : delta / (2.0 - value);
            const double a = (m_d + S >= 1.0) ? S : 1.0 - m_d;
            e.alpha = 1.0 / a - 1.0;
        }
        return e;
    }

    double m_d;
    std::vector<Entry> m_entries;
};

}  // namespace

void ImageTone::BuildToneTable(int brightness, int contrast, unsigned char table[256]) {
    const float k = (float)(contrast + 100) / 100.0f;
    const float o = (float)(brightness + 128);
    for (int i = 0; i < 256; ++i) {
        const int v = (int)((float)(i - 128) * k + o + 0.5f);
        table[i] = (unsigned char)std::min(255, std::max(0, v));
    }
}

bool ImageTone::Light(xImage& image, int brightness, int contrast) {
    if (image.IsEmpty()) return false;
    unsigned char table[256];
    BuildToneTable(brightness, contrast, table);
    if (image.GetBpp() == 24) {
        // Bytes 0..5 and 250..255 map to themselves, padding included.
        unsigned char lut[256];
        memcpy(lut, table, sizeof lut);
        for (int i = 0; i <= kShadowEnd; ++i) lut[i] = (unsigned char)i;
        for (int i = kWhiteStart; i < 256; ++i) lut[i] = (unsigned char)i;
        unsigned char* bits = image.GetBits();
        const unsigned long n = image.GetDataSize();
        for (unsigned long i = 0; i < n; ++i) bits[i] = lut[bits[i]];
        return true;
    }
    // Palette entries use the plain table; only pure black and white stay.
    const bool grayRamp = image.GetBpp() == 8 && image.IsGrayPalette();
    for (unsigned i = 0; i < image.GetNumColors(); ++i) {
        const RGBQUAD c = image.GetPaletteColor(i);
        if (IsPureBlackOrWhite(c)) continue;
        image.SetPaletteColor(i, table[c.rgbRed], table[c.rgbGreen], table[c.rgbBlue]);
    }
    if (grayRamp) image.ToGray();
    return true;
}

bool ImageTone::AdjustBrightness(xImage& image, int brightness) {
    return Light(image, brightness, 0);
}

bool ImageTone::AdjustContrast(xImage& image, int contrast) {
    return Light(image, 0, contrast);
}

bool ImageTone::AdjustSaturate(xImage& image, int saturation) {
    return FreeImage_AdjustSaturate(image, saturation);
}

bool ImageTone::FreeImage_AdjustSaturate(xImage& image, int saturation) {
    if (image.IsEmpty()) return true;
    // Only blue/green/red pages carry saturation; other depths are left alone and
    // reported as not done.
    if (image.GetBpp() != 24) return false;
    const unsigned width = image.GetWidth();
    const unsigned height = image.GetHeight();
    const unsigned pitch = image.GetPitch();
    const SaturationTable table(saturation / 100.0);
    std::vector<unsigned char> out((size_t)pitch * height, 0);
    for (unsigned y = 0; y < height; ++y) {
        const unsigned char* src = image.GetScanLine((int)y);
        unsigned char* dst = out.data() + (size_t)y * pitch;
        for (unsigned x = 0; x < width; ++x) table.Apply(src + 3 * x, dst + 3 * x);
    }
    xImage rebuilt(out.data(), pitch, width, height, 24);
    if (rebuilt.IsEmpty()) return false;
    image.Swap(rebuilt);
    return true;
}

namespace {

// The profile this thread last found missing; the card pipeline runs a job's pages
// on one thread at a time.
std::string& MissingProfile() {
    thread_local std::string path;
    return path;
}

}  // namespace

std::string ImageTone::TakeMissingProfile() {
    std::string path;
    path.swap(MissingProfile());
    return path;
}

void* ImageTone::OpenProfile(const char* path) {
    if (path == nullptr) return nullptr;
    std::vector<uint8_t> bytes;
    std::string why;
    const DriverFile::ReadResult read = DriverFile::Read(path, MAX_PROFILE_BYTES, bytes, why);
    if (read != DriverFile::READ_OK) {
        const bool missing = read == DriverFile::READ_MISSING;
        LOGE("ICC profile %s refused: %s", path, why.c_str());
        // A missing profile only leaves the colours unconverted (the job is told
        // through TakeMissingProfile); one that is there but refused (a FIFO, too
        // large) is a broken driver folder.
        if (missing)
            MissingProfile() = path;
        else
            JOB_FAILED("The colour profile %s cannot be used: %s", path, why.c_str());
        return nullptr;
    }
    cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.data(), (cmsUInt32Number)bytes.size());
    if (profile == nullptr) {
        LOGE("ICC profile %s refused: not a profile Little CMS reads", path);
        JOB_FAILED("The colour profile %s cannot be used: it is not an ICC profile", path);
    }
    return profile;
}

namespace {

// The transform of the last profile pair, kept for the next page: building it takes
// as long as transforming a third of a 300-dpi card, and every page of a job uses
// the same two files. A transform depends only on the two profiles, so a kept one
// gives the same bytes as a new one.
class TransformCache {
  public:
    ~TransformCache() { Drop(); }
    cmsHTRANSFORM Find(const std::string& in, const std::string& out,
                       const DriverFile::Identity& inId, const DriverFile::Identity& outId) const {
        if (m_transform == nullptr || in != m_in || out != m_out || !(inId == m_inId) ||
            !(outId == m_outId))
            return nullptr;
        return m_transform;
    }
    void Keep(const std::string& in, const std::string& out, const DriverFile::Identity& inId,
              const DriverFile::Identity& outId, cmsHTRANSFORM transform) {
        Drop();
        m_in = in;
        m_out = out;
        m_inId = inId;
        m_outId = outId;
        m_transform = transform;
    }
    void Drop() {
        if (m_transform != nullptr) cmsDeleteTransform(m_transform);
        m_transform = nullptr;
    }

  private:
    std::string m_in, m_out;
    DriverFile::Identity m_inId, m_outId;
    cmsHTRANSFORM m_transform = nullptr;
};

TransformCache& Transforms() {
    static TransformCache cache;
    return cache;
}

// Little CMS's one-pixel cache only pays on runs of equal pixels and costs a compare
// on every pixel of a photo; without it the results are the same.
const cmsUInt32Number kTransformFlags = cmsFLAGS_NOCACHE;

// Whether Little CMS makes a transform between `profile` and its built-in sRGB
// profile: from the profile to sRGB when `input`, else from sRGB to it. Tells
// which profile of a pair that makes no transform is at fault.
bool TransformsWithSrgb(cmsHPROFILE profile, bool input) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    if (srgb == nullptr) return true;  // nothing to tell by
    cmsHTRANSFORM t = input ? cmsCreateTransform(profile, TYPE_BGR_8, srgb, TYPE_BGR_8,
                                                 INTENT_PERCEPTUAL, kTransformFlags)
                            : cmsCreateTransform(srgb, TYPE_BGR_8, profile, TYPE_BGR_8,
                                                 INTENT_PERCEPTUAL, kTransformFlags);
    cmsCloseProfile(srgb);
    if (t == nullptr) return false;
    cmsDeleteTransform(t);
    return true;
}

// A pair of profiles that Little CMS opens but makes no transform of (a profile
// cut short keeps its header and tag table but loses the tables the transform
// needs) fails the job, naming the profile at fault: a card printed with the
// colours unconverted would pass for a good one.
void ReportTransformFault(cmsHPROFILE in, cmsHPROFILE out, const char* inputProfile,
                          const char* outputProfile) {
    const char* fault = !TransformsWithSrgb(in, true)     ? inputProfile
                        : !TransformsWithSrgb(out, false) ? outputProfile
                                                          : nullptr;
    if (fault != nullptr)
        JOB_FAILED(
            "The colour profile %s cannot be used: Little CMS cannot make a colour transform "
            "from it",
            fault);
    else
        JOB_FAILED(
            "The colour profile %s cannot be used: Little CMS cannot make a colour transform "
            "from %s to it",
            outputProfile, inputProfile);
}

cmsHTRANSFORM MakeTransform(const char* inputProfile, const char* outputProfile) {
    cmsHPROFILE in = ImageTone::OpenProfile(inputProfile);
    if (in == nullptr) {
        LOGE("OpenProfileFromFile %s failed", inputProfile);
        return nullptr;
    }
    cmsHPROFILE out = ImageTone::OpenProfile(outputProfile);
    if (out == nullptr) {
        LOGE("OpenProfileFromFile %s failed", outputProfile);
        cmsCloseProfile(in);
        return nullptr;
    }
    cmsHTRANSFORM transform =
        cmsCreateTransform(in, TYPE_BGR_8, out, TYPE_BGR_8, INTENT_PERCEPTUAL, kTransformFlags);
    if (transform == nullptr) {
        LOGE("cmsCreateTransform failed");
        ReportTransformFault(in, out, inputProfile, outputProfile);
    }
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    return transform;
}

}  // namespace

bool ImageTone::ColorTransform(xImage& image, const char* inputProfile, const char* outputProfile) {
    if (inputProfile == nullptr || outputProfile == nullptr || image.GetBpp() != 24 ||
        image.IsEmpty())
        return false;
    DriverFile::Identity inId, outId;
    const bool known = inId.Of(inputProfile) && outId.Of(outputProfile);
    cmsHTRANSFORM transform =
        known ? Transforms().Find(inputProfile, outputProfile, inId, outId) : nullptr;
    if (transform == nullptr) {
        transform = MakeTransform(inputProfile, outputProfile);
        if (transform == nullptr) return false;
        if (known) {
            Transforms().Keep(inputProfile, outputProfile, inId, outId, transform);
        } else {
            // A file that could not be identified is never reused.
            Transforms().Drop();
        }
    }
    // Each row is transformed in place (input and output have the same pixel size,
    // which Little CMS allows); the padding after the pixels becomes 0.
    const unsigned height = image.GetHeight();
    const unsigned width = image.GetWidth();
    const size_t pixelBytes = (size_t)width * 3;
    const size_t padding = (size_t)image.GetPitch() - pixelBytes;
    for (unsigned y = 0; y < height; ++y) {
        unsigned char* row = image.GetScanLine((int)y);
        cmsDoTransform(transform, row, row, width);
        if (padding != 0) memset(row + pixelBytes, 0, padding);
    }
    if (!known) cmsDeleteTransform(transform);
    return true;
}
