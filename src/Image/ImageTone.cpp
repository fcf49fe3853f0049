// Tone table (brightness/contrast), saturation stretch and the ICC transform.
#include "Image/ImageTone.h"

#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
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

// A colour transform, deleted with Little CMS once its last holder lets it go.
using SharedTransform = std::shared_ptr<void>;

SharedTransform Share(cmsHTRANSFORM transform) {
    return SharedTransform(transform, [](void* t) { cmsDeleteTransform(t); });
}

// The transforms of the last few profile pairs, kept for the next pages: building
// one takes as long as transforming a third of a 300-dpi card, and every page of a
// job uses the same two files. A transform depends only on the two profiles, so a
// kept one gives the same bytes as a new one. The jobs of every printer share the
// cache under its lock (one pair per model folder in use); a job holds the
// transform it uses, so one that the cache lets go meanwhile lives on until that
// job is done with it. Little CMS runs a transform made without its one-pixel
// cache from several threads at once.
class TransformCache {
  public:
    static constexpr size_t kMaxPairs = 8;

    SharedTransform Find(const std::string& in, const std::string& out,
                         const DriverFile::Identity& inId, const DriverFile::Identity& outId) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (size_t i = 0; i < m_entries.size(); ++i) {
            const Entry& e = m_entries[i];
            if (e.in == in && e.out == out && e.inId == inId && e.outId == outId) {
                SharedTransform found = e.transform;
                // The most recently used pair goes last, so the oldest goes first.
                std::rotate(m_entries.begin() + (long)i, m_entries.begin() + (long)i + 1,
                            m_entries.end());
                return found;
            }
        }
        return nullptr;
    }
    void Keep(const std::string& in, const std::string& out, const DriverFile::Identity& inId,
              const DriverFile::Identity& outId, const SharedTransform& transform) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The pair's older entry (its files changed) and the oldest beyond the limit go.
        m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                       [&](const Entry& e) { return e.in == in && e.out == out; }),
                        m_entries.end());
        if (m_entries.size() >= kMaxPairs) m_entries.erase(m_entries.begin());
        m_entries.push_back({in, out, inId, outId, transform});
    }

  private:
    struct Entry {
        std::string in, out;
        DriverFile::Identity inId, outId;
        SharedTransform transform;
    };
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

TransformCache& Transforms() {
    static TransformCache* cache = new TransformCache();  // never destroyed: usable until exit
    return *cache;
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
    SharedTransform transform =
        known ? Transforms().Find(inputProfile, outputProfile, inId, outId) : nullptr;
    if (transform == nullptr) {
        cmsHTRANSFORM made = MakeTransform(inputProfile, outputProfile);
        if (made == nullptr) return false;
        transform = Share(made);
        // A file that could not be identified is never reused.
        if (known) Transforms().Keep(inputProfile, outputProfile, inId, outId, transform);
    }
    // Each row is transformed in place (input and output have the same pixel size,
    // which Little CMS allows); the padding after the pixels becomes 0.
    const unsigned height = image.GetHeight();
    const unsigned width = image.GetWidth();
    const size_t pixelBytes = (size_t)width * 3;
    const size_t padding = (size_t)image.GetPitch() - pixelBytes;
    for (unsigned y = 0; y < height; ++y) {
        unsigned char* row = image.GetScanLine((int)y);
        cmsDoTransform(transform.get(), row, row, width);
        if (padding != 0) memset(row + pixelBytes, 0, padding);
    }
    return true;
}
