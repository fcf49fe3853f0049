/*
 * Prepares one rendered page in place (scaling, sharpening, halftoning, colour management), splits
 * it into yellow, magenta, cyan and black planes, and hands bands of those planes to the command
 * handler. Preparation has to run before sending, because the print methods read only the finished
 * planes and treat an empty or all-zero plane as nothing to do. Black extraction and the page
 * steps share the one page image, so their order decides what each plane contains. Masks that
 * shape the planes come from a process-wide cache under a lock, while planes, page and command
 * channel belong to a single producer.
 */
#include "Ribbon/RbnType.h"

#include <lzo/lzo1x.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>

#include "Image/DriverFile.h"
#include "Log/Log.h"

namespace {

// Elements of LZO1X-1's work area; each compression has its own (jobs of different
// printers compress at the same time).
constexpr size_t kLzoWorkElements =
    (LZO1X_1_MEM_COMPRESS + sizeof(lzo_align_t) - 1) / sizeof(lzo_align_t);

// Mask bitmaps as the producers use them (loaded, turned, fitted, flipped), kept for
// the next card: every card of a job reads the same few files and shapes them the
// same way, which cost a file read and a pass or two over a card-sized bitmap each.
// An entry is used only while its file is the same (device, inode, size, times);
// a file that cannot be identified is loaded afresh every time. At most kMaxMasks
// entries and kMaxMaskBytes bytes of pixels are kept, the oldest going first, and
// no mask over kMaxOneMask bytes: the 300-dpi masks and the overlay mask (fitted to
// 656 x 1016 on every model) are kept, a 600-dpi page mask (2.8 MB, two on a
// double-sided card) would raise the job's peak memory by more than it saves.
class MaskCache {
  public:
    static constexpr size_t kMaxMasks = 6;
    static constexpr uint64_t kMaxOneMask = 1ull << 20;
    // An 8-bit mask of 656 x 1016 takes 666,496 bytes, so six of them make 3,998,976 bytes and
    // still fit under this limit of 4,194,304. With larger masks the byte limit is reached before
    // the entry count.
    static constexpr uint64_t kMaxMaskBytes = 4ull << 20;

    struct Key {
        std::string path;
        unsigned width = 0, height = 0;  // fitted size, 0 x 0 = as loaded
        bool flip = false;               // flipped for 720 and 721
        bool turn = false;               // turned by 180 degrees
        // 0: the shaped mask itself; else the overlay plane made from it, this level
        // where the mask is black and 0 elsewhere (the same for every card of a side).
        unsigned char overlay = 0;
        // Filled in by Identify(). A key that has not been identified must not be used for Find or
        // Keep.
        DriverFile::Identity file;

        bool Identify() { return file.Of(path.c_str()); }
        // The file identity is part of the comparison, so a mask file that was replaced simply
        // misses. Its old entry is not removed at that moment but ages out at the front of the
        // queue.
        bool operator==(const Key& o) const {
            return path == o.path && width == o.width && height == o.height && flip == o.flip &&
                   turn == o.turn && overlay == o.overlay && file == o.file;
        }
    };

    // One cache for the process, shared by the jobs of every printer under its lock.
    static MaskCache& Instance() {
        // The language guarantees that this initialisation runs once even when two jobs arrive
        // together, so no lock is needed here.
        static MaskCache* cache = new MaskCache();  // never destroyed: usable until exit
        return *cache;
    }
    // Entries are shared: one that a producer still holds (the front's overlay while
    // the back is prepared, a mask another job is using) lives on when the cache
    // lets it go.
    std::shared_ptr<const xImage> Find(const Key& key) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Entry& e : m_entries)
            if (e.key == key) return e.mask;
        return nullptr;
    }
    // On success the pixels are swapped out of `mask`, which the caller must then regard as empty;
    // on null it is untouched. Equal keys are not looked for: two jobs that miss at the same
    // moment add two entries, both count towards the limits, and Find returns the older one.
    std::shared_ptr<const xImage> Keep(const Key& key, xImage& mask) {
        if (mask.GetDataSize() > kMaxOneMask) return nullptr;
        std::lock_guard<std::mutex> lock(m_mutex);
        // Makes room before adding. With four entries of 1,000,000 bytes and a new mask of
        // 666,496, the sum of 4,666,496 exceeds 4,194,304, so one entry goes and the remaining
        // 3,666,496 fits. The loop cannot empty the queue in vain, since a mask of at most 1 MB
        // fits into an empty cache.
        while (!m_entries.empty() &&
               (m_entries.size() >= kMaxMasks || Bytes() + mask.GetDataSize() > kMaxMaskBytes))
            m_entries.pop_front();
        auto kept = std::make_shared<xImage>();
        kept->Swap(mask);
        m_entries.push_back({key, kept});
        return kept;
    }

  private:
    struct Entry {
        Key key;
        std::shared_ptr<const xImage> mask;
    };
    // Takes no lock itself: Keep calls it while holding m_mutex, and locking a std::mutex again on
    // the same thread is undefined behaviour.
    uint64_t Bytes() const {
        uint64_t n = 0;
        for (const Entry& e : m_entries) n += e.mask->GetDataSize();
        return n;
    }
    mutable std::mutex m_mutex;
    std::deque<Entry> m_entries;
};

}  // namespace

// The command channel starts as null and has to be set with SetCmdHandler before a plane with ink
// is sent; HasChannel turns a forgotten one into a failed send.
RbnType::RbnType(const JobInfo& info, xImage* page)
    : m_pxImage(page), m_jobInfo(info), m_pCmdHandler(nullptr), m_printType(PRINT_TYPE_NORMAL) {}

RbnType::~RbnType() {
    // ReleasePage may have freed the page already; it nulls the pointer, so the page is not
    // deleted twice.
    if (m_pxImage != nullptr) {
        delete m_pxImage;
        m_pxImage = nullptr;
        LOGD("Delete xImage instance in ribbon type.");
    }
}

void RbnType::CreatePage() {
    // Both targets are virtual, so a producer can replace one kind of preparation and keep this
    // choice.
    if (m_jobInfo.IsMonoPrint()) {
        CreateMonoPage();
    } else {
        CreateNormalPage();
    }
}

// This default and the two split defaults below report success, so a producer that does not
// override them is not taken for one that failed.
bool RbnType::CombiMask(xImage* /*mask*/) {
    return true;
}

bool RbnType::SendSplitFirstPart() {
    return true;
}

bool RbnType::SendSplitSecondPart() {
    return true;
}

// The base version makes no planes; unless a producer overrides this or CreatePage, a colour side
// stays empty and nothing is sent for it.
void RbnType::CreateNormalPage() {
    LOGD("Method CreateNormalPage");
}

void RbnType::CreateMonoPage() {
    LOGD("Method CreateMonoPage in, pxImage: %p", (void*)m_pxImage);
    if (m_pxImage == nullptr) {
        return;
    }
    // Scaling comes before halftoning: resampling a dithered page would blend its dots into
    // intermediate grays. The black plane extracted at the end therefore already has its output
    // size and needs no KToOutputSize.
    m_pxImage->Resample(m_jobInfo.OutputMonoWidth(), m_jobInfo.OutputMonoHeight(),
                        xImage::IM_LANCZOS);

    // Finer dot modes take the finer screens.
    int level = 0;
    // The level matters only to the ordered dither below: 300x1200 with halftone 1 ends in
    // OrderDitherByte(2), while the other halftones ignore it.
    switch (m_jobInfo.DpiModeMono()) {
        case DPI_300x600:
            level = 1;
            break;
        case DPI_300x1200:
            level = 2;
            break;
        case DPI_600x600:
            level = 3;
            break;
        default:
            level = 0;
            break;
    }
    switch (m_jobInfo.Halftone()) {
        case 2:
            m_pxImage->Dither(2);
            m_pxImage->ToGray();
            break;
        case 1:
            m_pxImage->OrderDitherByte(level);
            break;
        default:
            m_pxImage->Dither(0);
            m_pxImage->ToGray();
            break;
    }
    ExtractK(m_jobInfo.KValidMaskPath().c_str());
}

bool RbnType::PrintK() {
    // In a band, `right` and `bottom` are used as width and height, not as coordinates. A full
    // plane of 656 x 1016 is {0, 0, 656, 1016}; a band of 200 rows from row 100 has top 100 and
    // bottom 200.
    tagXRECT band = {0, 0, (int32_t)m_xImageK.GetWidth(), (int32_t)m_xImageK.GetHeight()};
    return PrintK(band);
}

bool RbnType::PrintK(const tagXRECT& band) {
    LOGD("Method PrintK in");
    // A side without black counts as success and returns before the channel is looked at.
    if (IsWhite(&m_xImageK)) {
        return true;
    }
    return SendBlackBand(m_xImageK, band, 0, 0);
}

bool RbnType::PrintYMC() {
    tagXRECT band = {0, 0, 0, 0};
    // The full band is taken from the page rather than from a plane, so after ReleasePage the
    // remembered size has to stand in for it.
    if (m_pxImage != nullptr) {
        band.right = (int32_t)m_pxImage->GetWidth();
        band.bottom = (int32_t)m_pxImage->GetHeight();
    } else if (m_pageReleased) {
        band.right = (int32_t)m_releasedWidth;
        band.bottom = (int32_t)m_releasedHeight;
    }
    return PrintYMC(band);
}

void RbnType::ReleasePage() {
    // A second call returns here and leaves the remembered size alone. This matters when
    // ExtractYMC has already ended the page and the owner calls ReleasePage afterwards.
    if (m_pxImage == nullptr) {
        return;
    }
    m_releasedWidth = m_pxImage->GetWidth();
    m_releasedHeight = m_pxImage->GetHeight();
    m_pageReleased = true;
    delete m_pxImage;
    m_pxImage = nullptr;
    LOGD("Delete xImage instance in ribbon type.");
}

bool RbnType::PrintYMC(const tagXRECT& band) {
    struct Panel {
        const char* name;
        xImage* plane;
        bool white;
        unsigned char* data;
        unsigned long size;
        unsigned char* packed;
        unsigned long packedLen;
        bool compress;
    };
    // Whiteness is measured once per plane, since each test can read the whole buffer. The array
    // order is also the sending order: yellow, magenta, cyan.
    Panel panels[3] = {
        {"Yellow", &m_xImageY, IsWhite(&m_xImageY), nullptr, 0, nullptr, 0, false},
        {"Magenta", &m_xImageM, IsWhite(&m_xImageM), nullptr, 0, nullptr, 0, false},
        {"Cyan", &m_xImageC, IsWhite(&m_xImageC), nullptr, 0, nullptr, 0, false},
    };
    LOGD("isWhiteY: %d, isWhiteM: %d, isWhiteC: %d", panels[0].white ? 1 : 0,
         panels[1].white ? 1 : 0, panels[2].white ? 1 : 0);
    if (panels[0].white && panels[1].white && panels[2].white) {
        return true;
    }
    if (!HasChannel()) {
        return false;
    }
    // Every band is checked before the first command goes out, so a band outside a plane cannot
    // leave the printer with only some of the dyes. A white plane may have no data, because it is
    // skipped when sending.
    for (Panel& p : panels) {
        p.data = BandData(*p.plane, band, &p.size);
        if (p.data == nullptr && !p.white) {
            LOGE("%s band top:%d, height:%d outside the %ux%u plane", p.name, band.top, band.bottom,
                 p.plane->GetWidth(), p.plane->GetHeight());
            return false;
        }
    }

    const bool bidi = m_jobInfo.Bidirection();
    if (IsRetransferModel()) {
        LOGD("Method PrintYMC compress SRC SIZE ydata:%lu, Y:%lu M:%lu C:%lu",
             m_xImageY.GetDataSize(), panels[0].size, panels[1].size, panels[2].size);
        if (m_jobInfo.IsCompressData()) {
            for (int i = 0; i < 3; ++i) {
                Panel& p = panels[i];
                // When compression fails or does not pay, `compress` stays false and the raw band
                // is sent instead.
                if (!p.white) {
                    p.compress = CompressPrintData(p.data, p.size, &p.packed, &p.packedLen);
                }
                if (i == 0) {
                    LOGD("r:%d, pYBuf:%p, YOutLen:%lu", p.compress ? 1 : 0, (void*)p.packed,
                         p.compress ? p.packedLen : 0UL);
                }
            }
        }
    } else {
        // The direct-printing models get their dye bands uncompressed, whatever the
        // job asks for; only their black band is compressed.
        if (!m_pCmdHandler->wrSetYMC((unsigned short)band.left, (unsigned short)band.top,
                                     (unsigned short)band.right, (unsigned short)band.bottom,
                                     (dpi_mode_e)m_jobInfo.DpiModeColor(), bidi)) {
            return false;
        }
    }

    bool result = true;
    // After a failed panel the rest are skipped rather than returning at once, so that the packed
    // buffers are still freed below.
    for (Panel& p : panels) {
        if (!result || p.white) {
            continue;
        }
        const unsigned char* data = p.compress ? p.packed : p.data;
        unsigned long size = p.compress ? p.packedLen : p.size;
        result =
            m_pCmdHandler->wrColor(p.name, (unsigned short)band.right, (unsigned short)band.bottom,
                                   (unsigned short)band.top, (rbn_type_e)m_jobInfo.Ribbon(), data,
                                   size, bidi, m_printType, PRINT_SIDE_DEFAULT, p.compress, 0, 0);
    }
    // Only the packed copies are freed; `data` points into the planes. Panels that were not
    // compressed hold null here, which free accepts.
    for (Panel& p : panels) {
        free(p.packed);
    }
    return result;
}

bool RbnType::SideVaild() {
    return !IsWhite(&m_xImageY) || !IsWhite(&m_xImageM) || !IsWhite(&m_xImageC) ||
           !IsWhite(&m_xImageK);
}

// Zero means no ink. Bytes 0 0 5 fail because 0 0 differs from 0 5; bytes 255 255 255 pass the
// comparison but fail on the first byte. With a single byte the comparison has length 0 and that
// byte alone decides.
bool RbnType::IsWhite(xImage* plane) {
    if (plane == nullptr || plane->IsEmpty()) {
        return true;
    }
    const unsigned char* bits = plane->GetBits();
    unsigned long size = plane->GetDataSize();
    if (bits == nullptr || size == 0) {
        return true;
    }
    // All bytes equal each other (the buffer against itself shifted by one byte),
    // and the first is 0: one pass, no allocation.
    return memcmp(bits, bits + 1, size - 1) == 0 && bits[0] == 0;
}

bool RbnType::ExtractK(const char* maskPath) {
    LOGD("Method ExtractK in, pxImage: %p", (void*)m_pxImage);
    if (m_pxImage == nullptr) {
        return false;
    }
    // Even pages of a duplex job are the backs, which have their own RGB values for what counts as
    // black.
    const bool back = m_jobInfo.IsDuplex() && m_jobInfo.IsEvenPage();
    const int r = back ? m_jobInfo.BackBlackRValue() : m_jobInfo.BlackRValue();
    const int g = back ? m_jobInfo.BackBlackGValue() : m_jobInfo.BlackGValue();
    const int b = back ? m_jobInfo.BackBlackBValue() : m_jobInfo.BlackBValue();

    // Has to live as long as `mask`, which may point to it when the mask did not come from the
    // cache.
    xImage loaded;
    const xImage* mask = maskPath == nullptr
                             ? nullptr
                             : ShapedMask(maskPath, loaded, m_pxImage->GetWidth(),
                                          m_pxImage->GetHeight(), m_jobInfo.NeedRotate());
    if (mask != nullptr) {
        // ExtractBlack only reads the mask.
        if (m_pxImage->ExtractBlack(const_cast<xImage*>(mask), &m_xImageK, r, g, b)) {
            return true;
        }
        // A mask that loaded but was refused ends in failure and not in an extraction without it,
        // which would put black where the mask was meant to rule. Only a difference in size is
        // logged here.
        if (mask->GetWidth() != m_pxImage->GetWidth() ||
            mask->GetHeight() != m_pxImage->GetHeight()) {
            LOGE("Mask %s of %ux%u does not fit the %ux%u page: no black panel", maskPath,
                 mask->GetWidth(), mask->GetHeight(), m_pxImage->GetWidth(),
                 m_pxImage->GetHeight());
        }
        return false;
    }
    // Without a mask, black is extracted with no restriction on where it may lie, so a missing
    // mask file does not cost the side its black.
    LOGD("Load kValid bitmap failed");
    return m_pxImage->ExtractBlack(nullptr, &m_xImageK, r, g, b);
}

bool RbnType::ExtractYMC() {
    LOGD("Method ExtractYMC in, pxImage: %p", (void*)m_pxImage);
    if (m_pxImage == nullptr) {
        return false;
    }
    // Without the promise made by PageEndsWithPlanes, the page must survive for later use, so the
    // planes are made as separate images.
    if (!m_pageEndsWithPlanes) {
        return m_pxImage->ExtractYMC(&m_xImageY, &m_xImageM, &m_xImageC);
    }
    // The page is released after the planes anyway: C takes its memory.
    const unsigned width = m_pxImage->GetWidth();
    const unsigned height = m_pxImage->GetHeight();
    // If the split in place is refused, the ordinary extraction is used and the page stays until
    // its owner releases it.
    if (!m_pxImage->SplitYMC(&m_xImageY, &m_xImageM, &m_xImageC)) {
        return m_pxImage->ExtractYMC(&m_xImageY, &m_xImageM, &m_xImageC);
    }
    ReleasePage();
    // ReleasePage has just recorded the size of what the split left of the page, so the size read
    // beforehand is written over it; PrintYMC builds its full band from these values.
    m_releasedWidth = width;
    m_releasedHeight = height;
    return true;
}

bool RbnType::YMCToOutputSize() {
    LOGD("Method YMCToOutputSize in, pxImage: %p", (void*)m_pxImage);
    if (m_pxImage == nullptr) {
        return false;
    }
    // Scaling the page sizes all three dye planes at once, but black has to be extracted earlier
    // if it is to keep the rendered edges.
    return m_pxImage->Resample(m_jobInfo.OutputColorWidth(), m_jobInfo.OutputColorHeight(),
                               xImage::IM_LANCZOS);
}

bool RbnType::KToOutputSize() {
    LOGD("Method KToOutputSize in");
    const unsigned width = (unsigned)m_jobInfo.OutputMonoWidth();
    const unsigned height = (unsigned)m_jobInfo.OutputMonoHeight();
    // One dimension that shrinks is enough: a 600 x 1000 plane going to 600 x 500 takes this path.
    // Pure enlargement uses the box filter below and needs no threshold.
    if (m_xImageK.GetWidth() > width || m_xImageK.GetHeight() > height) {
        // Shrinking smears the dot edges into gray; the resin prints only full dots.
        bool ok = m_xImageK.Resample(width, height, xImage::IM_LANCZOS);
        // The threshold stands first in the expression so that it runs even when the resampling
        // reported failure.
        return m_xImageK.Thresdhold8Bits(55) && ok;
    }
    return m_xImageK.Resample(width, height, xImage::IM_BOX);
}

void RbnType::ColorTransform() {
    if (!m_jobInfo.UsedCMS() || m_pxImage == nullptr) {
        return;
    }
    // The names are joined without a separator, so the configured folder has to end with one.
    std::string input = m_jobInfo.ConfigFolder() + "sRGB.icc";
    std::string output = m_jobInfo.ConfigFolder() + "cms.icc";
    LOGD("Use cms pathIn:%s, pathOut:%s", input.c_str(), output.c_str());
    m_pxImage->ColorTransform(input.c_str(), output.c_str());
}

bool RbnType::GetFormatMask(const std::string& path, xImage& mask) {
    if (m_pxImage == nullptr) {
        return false;
    }
    return GetFormatMask(path, mask, m_pxImage->GetWidth(), m_pxImage->GetHeight());
}

bool RbnType::GetFormatMask(const std::string& path, xImage& mask, unsigned width,
                            unsigned height) {
    // A page is required even though the size is given by the caller; once it has been released
    // this returns false.
    if (m_pxImage == nullptr) {
        return false;
    }
    const xImage* shaped = ShapedMask(path.c_str(), mask, width, height, false);
    if (shaped == nullptr) {
        return false;
    }
    // A kept mask is shared with other jobs and must not be altered, so the caller receives a copy
    // that it may change.
    if (shaped != &mask) {
        mask = *shaped;
    }
    return true;
}

namespace {

// Leaves the file identity unset; the callers add it with Identify() and skip the cache when that
// fails.
MaskCache::Key MaskKey(const char* path, unsigned width, unsigned height, bool flip, bool turn,
                       unsigned char overlay) {
    MaskCache::Key key;
    key.path = path;
    key.width = width;
    key.height = height;
    key.flip = flip;
    key.turn = turn;
    key.overlay = overlay;
    return key;
}

}  // namespace

const xImage* RbnType::ShapedMask(const char* path, xImage& loaded, unsigned width, unsigned height,
                                  bool turn, bool keep) const {
    MaskCache::Key key = MaskKey(path, width, height, IsRetransferModel(), turn, 0);
    // The identity is taken before the file is read. If the file is replaced in between, the new
    // pixels are stored under the old identity and the next lookup misses and loads again, instead
    // of finding old pixels under the new identity.
    const bool known = key.Identify();
    if (known) {
        // The cache holds its own reference: the entry stays until the next Keep.
        if (std::shared_ptr<const xImage> kept = MaskCache::Instance().Find(key)) {
            m_heldMasks.push_back(kept);
            return kept.get();
        }
    }
    if (!loaded.Load(path, CXIMAGE_FORMAT_BMP)) {
        return nullptr;
    }
    FormatMask(loaded, width, height);
    if (turn) {
        loaded.Rotate(180);
    }
    // Keep would refuse a mask over the limit anyway; testing here avoids copying a large bitmap
    // for nothing. The copy is needed because Keep empties the image it is given, while `loaded`
    // is still returned to the caller.
    if (keep && known && loaded.GetDataSize() <= MaskCache::kMaxOneMask) {
        xImage copy(loaded);
        MaskCache::Instance().Keep(key, copy);
    }
    return &loaded;
}

std::shared_ptr<const xImage> RbnType::KeptOverlay(const char* path, unsigned width,
                                                   unsigned height, unsigned char level) const {
    // The level has to be non-zero: 0 is the key of the shaped mask itself, so a lookup with it
    // could return a mask in place of an overlay plane.
    MaskCache::Key key = MaskKey(path, width, height, IsRetransferModel(), false, level);
    if (!key.Identify()) return nullptr;
    return MaskCache::Instance().Find(key);
}

std::shared_ptr<const xImage> RbnType::KeepOverlay(const char* path, unsigned char level,
                                                   xImage& plane) const {
    // The key takes its size from the plane, so KeptOverlay finds it later only when asked for
    // exactly that width and height.
    MaskCache::Key key =
        MaskKey(path, plane.GetWidth(), plane.GetHeight(), IsRetransferModel(), false, level);
    if (!key.Identify()) return nullptr;
    return MaskCache::Instance().Keep(key, plane);
}

bool RbnType::ApplyMask(xImage& target, xImage& mask, const std::string& path, mask_valid_t valid,
                        int radius, unsigned char fill) {
    if (target.CombiMask(&mask, valid, radius, fill)) {
        return true;
    }
    LOGE("Mask %s of %ux%u at %u bits does not fit the %ux%u image it shapes", path.c_str(),
         mask.GetWidth(), mask.GetHeight(), mask.GetBpp(), target.GetWidth(), target.GetHeight());
    return false;
}

void RbnType::FormatMask(xImage& mask, bool fitToPage) const {
    if (fitToPage && m_pxImage != nullptr) {
        FormatMask(mask, m_pxImage->GetWidth(), m_pxImage->GetHeight());
    } else {
        FormatMask(mask, 0, 0);
    }
}

void RbnType::FormatMask(xImage& mask, unsigned width, unsigned height) const {
    // Turning comes before fitting. A 1016 x 656 mask becomes 656 x 1016 and then fits a page of
    // that size without resampling; fitted first, it would be squeezed into the wrong shape. A
    // square mask is not turned.
    if (mask.GetWidth() > mask.GetHeight()) {
        mask.Rotate(-90);
    }
    if (width != 0 && height != 0 && (mask.GetWidth() != width || mask.GetHeight() != height)) {
        mask.Resample(width, height, xImage::IM_BOX);
    }
    if (mask.GetBpp() != 8) {
        mask.ToGray();
    }
    if (IsRetransferModel()) {
        mask.FlipVertical();
    }
}

bool RbnType::CompressPrintData(unsigned char* src, unsigned long srcLen, unsigned char** dst,
                                unsigned long* dstLen) {
    // The buffer is larger than the input because LZO can expand data: 1600 bytes get 1600 + 100 +
    // 67 = 1767. On true the caller owns *dst and releases it with free(); once the argument check
    // is passed, false leaves *dst null, and *dstLen must then be ignored.
    if (src == nullptr || dst == nullptr || dstLen == nullptr) {
        return false;
    }
    // LZO1X worst case for incompressible input.
    *dstLen = srcLen + srcLen / 16 + 67;
    *dst = (unsigned char*)calloc(*dstLen, 1);
    if (*dst == nullptr) {
        LOGD("compress calloc failed");
        return false;
    }
    lzo_uint outLen = (lzo_uint)*dstLen;
    std::unique_ptr<lzo_align_t[]> work(new (std::nothrow) lzo_align_t[kLzoWorkElements]);
    // A failed allocation of the work area is turned into an LZO error, so both failures share the
    // cleanup below.
    int r = work ? lzo1x_1_compress(src, (lzo_uint)srcLen, *dst, &outLen, work.get()) : LZO_E_ERROR;
    *dstLen = (unsigned long)outLen;
    if (r != LZO_E_OK) {
        LOGD("compress free dst");
        free(*dst);
        *dst = nullptr;
        return false;
    }
    // Output that grew is dropped and the caller sends the raw data; output of equal length still
    // counts as compressed.
    if (*dstLen > srcLen) {
        free(*dst);
        *dst = nullptr;
        return false;
    }
    LOGD("compress srclen:%lu, dstlen:%lu, dst:%p", srcLen, *dstLen, (void*)*dst);
    return true;
}

bool RbnType::IsRetransferModel() const {
    return m_jobInfo.Model().Retransfer();
}

int RbnType::BandStartRow(const xImage& plane, const tagXRECT& band) const {
    if (IsRetransferModel()) {
        return band.top;
    }
    // Here the buffer starts with the bottom row of the card. In a plane of 1016 rows, a band with
    // top 100 and height 200 starts at 1016 - 100 - 200 = 716 and ends with row 915. A band that
    // is too tall gives a negative row, which BandData rejects.
    return (int)plane.GetHeight() - band.top - band.bottom;
}

unsigned char* RbnType::BandData(const xImage& plane, const tagXRECT& band,
                                 unsigned long* size) const {
    *size = 0;
    if (plane.IsEmpty()) {
        return nullptr;
    }
    const long start = BandStartRow(plane, band);
    // A band may end exactly at the last row. Only rows are checked and selected: `left` and
    // `right` play no part, and the resulting data covers full rows including their padding.
    if (band.bottom < 0 || start < 0 || start + band.bottom > (long)plane.GetHeight()) {
        return nullptr;
    }
    *size = (unsigned long)plane.GetPitch() * (unsigned long)band.bottom;
    return plane.GetBits() + (unsigned long)start * plane.GetPitch();
}

bool RbnType::SendBlackBand(const xImage& plane, const tagXRECT& band, unsigned short eraseMode,
                            unsigned short eraseValue) {
    if (!HasChannel()) {
        return false;
    }
    unsigned long rawSize = 0;
    unsigned char* raw = BandData(plane, band, &rawSize);
    // An empty plane is not an error here: it goes on with null data and size 0, and compression
    // declines it.
    if (raw == nullptr && !plane.IsEmpty()) {
        LOGE("Black band top:%d, height:%d outside the %ux%u plane", band.top, band.bottom,
             plane.GetWidth(), plane.GetHeight());
        return false;
    }
    const bool bidi = m_jobInfo.Bidirection();
    // The print area has to be announced before the panel data, and a refusal stops the band
    // before any data is sent.
    if (!IsRetransferModel() &&
        !m_pCmdHandler->wrSetK((unsigned short)band.left, (unsigned short)band.top,
                               (unsigned short)band.right, (unsigned short)band.bottom,
                               (dpi_mode_e)m_jobInfo.DpiModeMono(), bidi)) {
        return false;
    }
    unsigned char* packed = nullptr;
    unsigned long packedLen = 0;
    // Unlike the dye bands, black may be compressed on every model. Nothing is allocated when the
    // job does not ask for it, and `packed` then stays null for the free below.
    bool compress =
        m_jobInfo.IsCompressData() && CompressPrintData(raw, rawSize, &packed, &packedLen);
    bool result = m_pCmdHandler->wrColor(
        "Black", (unsigned short)band.right, (unsigned short)band.bottom, (unsigned short)band.top,
        (rbn_type_e)m_jobInfo.Ribbon(), compress ? packed : raw, compress ? packedLen : rawSize,
        bidi, m_printType, PRINT_SIDE_DEFAULT, compress, eraseMode, eraseValue);
    free(packed);
    return result;
}

bool RbnType::HasChannel() const {
    if (m_pCmdHandler == nullptr) {
        LOGE("No command channel set for the ribbon producer");
        return false;
    }
    return true;
}

// False tells the caller that no planes were made and that it has to prepare the page in its usual
// way.
bool RbnType::CreateSplitPage() {
    if (!m_jobInfo.IsDuplex() || !m_jobInfo.IsNeedSplit()) {
        return false;
    }
    if (m_jobInfo.IsEvenPage()) {
        CreateMonoPage();
    } else {
        CreateDyePlanes();
    }
    return true;
}

void RbnType::Sharpen() {
    const int value = m_jobInfo.SharpeningValue();
    if (value != 0 && m_pxImage != nullptr) {
        // The division is done in floating point, so an option of 15 gives an amount of 1.5 and
        // not 1.
        m_pxImage->UnsharpMask(5.0f, (float)value / 10.0f, 0);
    }
}

void RbnType::CreateColorPlanes() {
    // Extraction runs before sharpening and colour management because both change the page's
    // colours, and the job's black RGB values are meant for the rendered ones.
    ExtractK(m_jobInfo.KValidMaskPath().c_str());
    Sharpen();
    YMCToOutputSize();
    KToOutputSize();
    ColorTransform();
    // Has to come last: it may release the page, after which the page steps above would return
    // without doing anything.
    ExtractYMC();
}

// The black plane is not touched, so if it is still empty PrintK succeeds without sending
// anything.
void RbnType::CreateDyePlanes() {
    Sharpen();
    YMCToOutputSize();
    ColorTransform();
    ExtractYMC();
}

bool RbnType::IsSplitBack() const {
    // These are the conditions under which CreateSplitPage makes a monochrome page; the two have
    // to stay in step, or a back would be sent differently from how it was prepared.
    return m_jobInfo.IsDuplex() && m_jobInfo.IsNeedSplit() && m_jobInfo.IsEvenPage();
}
