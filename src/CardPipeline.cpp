// The card pipeline: from a page header and its raster bytes to the printer's
// commands, per page and per card.
#include "CardPipeline.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "Command/CmdHandler.h"
#include "Image/ImageTone.h"
#include "Job/JobOptions.h"
#include "Log/CupsMessages.h"
#include "Log/Log.h"
#include "Printer/Printer510RW.h"
#include "Printer/Printer8100.h"
#include "Printer/PrinterT510C.h"
#include "Printer/PrinterV720.h"
#include "Render/Render510.h"
#include "Render/Render510RW.h"
#include "Render/Render720.h"
#include "Render/Render8100.h"

CardPipeline::CardPipeline(JobContext& job, Channel* channel)
    : m_job(job),
      m_channel(channel),
      m_header(),
      m_page(0),
      m_jobInfo(),
      m_statusHandler(job),
      m_printer(nullptr),
      m_cmdHandler(nullptr),
      m_cards(0),
      m_cardCopies(1),
      m_pageImage(nullptr),
      m_pageSize(0),
      m_pageReady(false),
      m_profileWarned(false) {}

// The printer goes before the command handler, because PrepareCardPrinter gave it a pointer to
// that handler.
CardPipeline::~CardPipeline() {
    DropPageData();
    delete m_printer;  // a card left over by EndJob or a cancelled card
    m_printer = nullptr;
    delete m_cmdHandler;
    m_cmdHandler = nullptr;
}

void CardPipeline::StartJob(JobOptions const& options, char const* jobId) {
    ImageTone::TakeMissingProfile();  // an earlier job's on this thread
    m_jobInfo.Initialize(options, jobId);
    delete m_cmdHandler;
    m_cmdHandler = new CmdHandler((printer_e)m_jobInfo.Printer(), m_channel, m_job);
    m_statusHandler.SetCmdHandler(m_cmdHandler);
}

bool CardPipeline::StartPage(cups_page_header2_t const& header) {
    LOGD("StartPage method in.");
    DropPageData();
    m_header = header;
    ++m_page;
    if (m_job.Stopped()) return false;
    m_jobInfo.SetPage(m_page);
    m_jobInfo.SetHeader(&m_header);
    LogPageHeader();
    if (m_page == 1 && m_jobInfo.Bidirection() && !m_statusHandler.Check()) return false;
    // A card's copies are read from its first page's header (the header is
    // overwritten by the next page, also when the job ends after a front page).
    if (!m_printer) m_cardCopies = Copies();
    return PrepareCardPrinter();
}

namespace {

// The raw 32 bits of a header field. Several fields are enums (cups_bool_t and
// others) that a stream may fill with any value; reading them as the enum would be
// undefined for values outside it, so they are read and logged as the integers
// they are.
template <class T>
unsigned Raw(T const& field) {
    static_assert(sizeof(T) == sizeof(unsigned), "header fields are 32 bits");
    unsigned v;
    std::memcpy(&v, &field, sizeof v);
    return v;
}

bool IsWhiteGray(unsigned space) {
    return space == CUPS_CSPACE_W || space == CUPS_CSPACE_SW;
}

// 1- and 4-bit pages are taken as one gray colour: white-based (1 = white) or
// black-based (CUPS_CSPACE_K, 1 = black).
bool IsGray(unsigned space) {
    return IsWhiteGray(space) || space == CUPS_CSPACE_K;
}

// Colours of the spaces whose pages are read in any colour order: three in the
// RGB spaces, one in gray; 0 for the others.
unsigned ColoursOf(unsigned space) {
    switch (space) {
        case CUPS_CSPACE_RGB:
        case CUPS_CSPACE_SRGB:
        case CUPS_CSPACE_ADOBERGB:
            return 3;
        default:
            return IsGray(space) ? 1 : 0;
    }
}

const char* OrderName(unsigned order) {
    switch (order) {
        case CUPS_ORDER_BANDED:
            return "banded";
        case CUPS_ORDER_PLANAR:
            return "planar";
        default:
            return nullptr;
    }
}

// A banded or planar page of three colours, whose rows are not the image's rows.
// A gray page has one colour, and the same bytes in every order.
bool IsBandedOrPlanarColour(cups_page_header2_t const& header) {
    return Raw(header.cupsColorOrder) != CUPS_ORDER_CHUNKED &&
           ColoursOf(Raw(header.cupsColorSpace)) == 3;
}

// Rows of cupsBytesPerLine bytes the page's raster holds: cupsHeight, each row
// with every colour in it (chunky: pixel by pixel; banded: one band per colour),
// except in planar order, where the rows of each colour follow those of the one
// before.
uint64_t RasterRows(cups_page_header2_t const& header) {
    const bool planar = Raw(header.cupsColorOrder) == CUPS_ORDER_PLANAR;
    const unsigned colours = ColoursOf(Raw(header.cupsColorSpace));
    return (uint64_t)header.cupsHeight * (planar && colours > 1 ? colours : 1);
}

// The chunky 24-bit image (red, green, blue per pixel) of a banded or planar page
// of three 8-bit colours, the image the same page sent chunky gives. Row y of a
// banded page holds its red, green and blue bands one after the other, a third of
// cupsBytesPerLine each; a planar page holds the rows of red, then of green, then
// of blue. False when the image cannot be allocated.
bool ChunkyImage(cups_page_header2_t const& header, std::vector<uint8_t> const& bytes,
                 xImage& image) {
    const unsigned width = header.cupsWidth;
    const unsigned height = header.cupsHeight;
    const size_t bytesPerLine = header.cupsBytesPerLine;
    const bool planar = Raw(header.cupsColorOrder) == CUPS_ORDER_PLANAR;
    if (bytes.size() < RasterRows(header) * bytesPerLine) return false;
    image.CreateForOverwrite(width, height, 24);
    if (image.IsEmpty()) return false;
    for (unsigned y = 0; y < height; ++y) {
        unsigned char* out = image.GetScanLine((int)y);
        for (unsigned c = 0; c < 3; ++c) {
            const uint8_t* in = planar ? bytes.data() + ((size_t)c * height + y) * bytesPerLine
                                       : bytes.data() + y * bytesPerLine + c * (bytesPerLine / 3);
            for (unsigned x = 0; x < width; ++x) out[3 * x + c] = in[x];
        }
    }
    return true;
}

bool HasTones(xImage const& gray) {
    for (unsigned y = 0; y < gray.GetHeight(); ++y) {
        const unsigned char* row = gray.GetScanLine((int)y);
        for (unsigned x = 0; x < gray.GetWidth(); ++x)
            if (row[x] != 0 && row[x] != 255) return true;
    }
    return false;
}

// An 8-bit gray page image (255 white) made what the renderers take. A page of
// black and white only stays 8-bit gray, as such pages always printed: its black
// goes to the resin black panel. A page with tones between becomes 24-bit with
// red = green = blue and so takes the colour path exactly as the same page sent
// in RGB: its tones print in the dye panels (on the 8-bit path only black
// prints), and a black-only job halftones it as it does any page. A black-based
// page (`blackBased`, 255 = black) is first turned white-based. False when the
// 24-bit image cannot be allocated.
bool PrepareGrayImage(xImage& image, bool blackBased) {
    if (blackBased) image.Invert();
    if (!HasTones(image)) return true;
    const unsigned width = image.GetWidth();
    const unsigned height = image.GetHeight();
    xImage rgb;
    rgb.CreateForOverwrite(width, height, 24);
    if (rgb.IsEmpty()) return false;
    for (unsigned y = 0; y < height; ++y) {
        const unsigned char* in = image.GetScanLine((int)y);
        unsigned char* out = rgb.GetScanLine((int)y);
        for (unsigned x = 0; x < width; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
    }
    image.Swap(rgb);
    return true;
}

}  // namespace

// Runs before the header is checked, so the log also shows the values of a page that is then
// rejected.
void CardPipeline::LogPageHeader() {
    LOGD("******************************Start Page %d ******************************", m_page);
    LOGD("Duplex = %d", (int)Raw(m_header.Duplex));
    LOGD("HWResolution = [ %d %d ]", (int)m_header.HWResolution[0], (int)m_header.HWResolution[1]);
    LOGD("ImagingBoundingBox = [ %d %d %d %d ]", (int)m_header.ImagingBoundingBox[0],
         (int)m_header.ImagingBoundingBox[1], (int)m_header.ImagingBoundingBox[2],
         (int)m_header.ImagingBoundingBox[3]);
    LOGD("Margins = [ %d %d ]", (int)m_header.Margins[0], (int)m_header.Margins[1]);
    LOGD("ManualFeed = %d", (int)Raw(m_header.ManualFeed));
    LOGD("MediaPosition = %d", (int)m_header.MediaPosition);
    LOGD("NumCopies = %d", (int)m_header.NumCopies);
    LOGD("Orientation = %d", (int)Raw(m_header.Orientation));
    LOGD("PageSize = [ %d %d ]", (int)m_header.PageSize[0], (int)m_header.PageSize[1]);
    LOGD("cupsWidth = %d", (int)m_header.cupsWidth);
    LOGD("cupsHeight = %d", (int)m_header.cupsHeight);
    LOGD("cupsMediaType = %d", (int)m_header.cupsMediaType);
    LOGD("cupsBitsPerColor = %d", (int)m_header.cupsBitsPerColor);
    LOGD("cupsBitsPerPixel = %d", (int)m_header.cupsBitsPerPixel);
    LOGD("cupsBytesPerLine = %d", (int)m_header.cupsBytesPerLine);
    LOGD("cupsColorOrder = %d", (int)Raw(m_header.cupsColorOrder));
    LOGD("cupsColorSpace = %d", (int)Raw(m_header.cupsColorSpace));
    LOGD("cupsCompression = %d", (int)m_header.cupsCompression);
    // cupsString[0] as read; the stream need not terminate it.
    LOGD("string0 = %.*s", (int)sizeof m_header.cupsString[0], m_header.cupsString[0]);
}

bool CardPipeline::CheckPageHeader(cups_page_header2_t const& header, uint64_t* bufferBytes,
                                   std::string* reason) {
    uint64_t width = header.cupsWidth;
    uint64_t height = header.cupsHeight;
    uint64_t bpp = header.cupsBitsPerPixel;
    uint64_t bytesPerLine = header.cupsBytesPerLine;
    uint64_t buffer = RasterRows(header) * bytesPerLine;
    unsigned space = Raw(header.cupsColorSpace);
    unsigned order = Raw(header.cupsColorOrder);
    unsigned colours = ColoursOf(space);
    // Bands of each row: one per colour in banded order.
    uint64_t bands = order == CUPS_ORDER_BANDED && colours > 1 ? colours : 1;
    if (bufferBytes) *bufferBytes = buffer;
    char why[256];
    why[0] = '\0';
    if (width == 0 || height == 0) {
        LOGE("Page header rejected: cupsWidth %u, cupsHeight %u.", header.cupsWidth,
             header.cupsHeight);
        snprintf(why, sizeof why, "the page has no pixels (%u x %u)", header.cupsWidth,
                 header.cupsHeight);
    } else if (order != CUPS_ORDER_CHUNKED && OrderName(order) == nullptr) {
        LOGE("Page header rejected: cupsColorOrder %u.", order);
        snprintf(why, sizeof why, "its colour order %u is not supported", order);
    } else if (order != CUPS_ORDER_CHUNKED &&
               (header.cupsBitsPerColor != 8 || bpp != 8 || colours == 0)) {
        LOGE(
            "Page header rejected: %s colour order with %u bits per colour, %u bits per pixel in "
            "colour space %u.",
            OrderName(order), header.cupsBitsPerColor, header.cupsBitsPerPixel, space);
        snprintf(why, sizeof why,
                 "%s pages are supported only with 8 bits per colour in RGB or gray (this one has "
                 "%u-bit colours in colour space %u)",
                 OrderName(order), header.cupsBitsPerColor, space);
    } else if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) {
        LOGE("Page header rejected: cupsBitsPerPixel %u is not 1, 4, 8, 24 or 32.",
             header.cupsBitsPerPixel);
        snprintf(why, sizeof why,
                 "%u bits per pixel are not supported (8-bit gray or 24-bit colour are)",
                 header.cupsBitsPerPixel);
    } else if ((bpp == 1 || bpp == 4) && (header.cupsBitsPerColor != bpp || !IsGray(space))) {
        LOGE("Page header rejected: %u bits per pixel with %u bits per colour in colour space %u.",
             header.cupsBitsPerPixel, header.cupsBitsPerColor, space);
        snprintf(why, sizeof why,
                 "%u-bit pages are supported only in gray (this one has colour space %u)",
                 header.cupsBitsPerPixel, space);
    } else if (header.HWResolution[0] < 1 || header.HWResolution[0] > MAX_RESOLUTION ||
               header.HWResolution[1] < 1 || header.HWResolution[1] > MAX_RESOLUTION) {
        LOGE("Page header rejected: HWResolution [ %u %u ] is not within 1 to %u.",
             header.HWResolution[0], header.HWResolution[1], MAX_RESOLUTION);
        snprintf(why, sizeof why, "its resolution of %u x %u dpi is not supported",
                 header.HWResolution[0], header.HWResolution[1]);
    } else if (bytesPerLine % bands != 0) {
        LOGE("Page header rejected: cupsBytesPerLine %u is not %llu bands of a row.",
             header.cupsBytesPerLine, (unsigned long long)bands);
        snprintf(why, sizeof why, "its rows (%u bytes) do not divide into %llu colour bands",
                 header.cupsBytesPerLine, (unsigned long long)bands);
    } else if (width * bpp * bands > bytesPerLine * 8) {
        LOGE("Page header rejected: %u pixels of %u bits do not fit in cupsBytesPerLine %u.",
             header.cupsWidth, header.cupsBitsPerPixel, header.cupsBytesPerLine);
        snprintf(why, sizeof why, "its rows (%u bytes) are too short for %u pixels",
                 header.cupsBytesPerLine, header.cupsWidth);
    } else {
        // Gray pages (1 and 4 bits expanded to 8) become 24-bit when they have tones
        // between black and white, as do banded and planar colour pages.
        uint64_t imageBpp = bpp <= 8 ? 24 : bpp;
        uint64_t imageBytes = (width * imageBpp + 31) / 32 * 4 * height;
        if (buffer > MAX_PAGE_BYTES || imageBytes > MAX_PAGE_BYTES ||
            width * height > MAX_PAGE_PIXELS) {
            LOGE(
                "Page header rejected: page of %llu bytes, image of %llu bytes, %llu pixels, "
                "limits %llu bytes and %llu pixels.",
                (unsigned long long)buffer, (unsigned long long)imageBytes,
                (unsigned long long)(width * height), (unsigned long long)MAX_PAGE_BYTES,
                (unsigned long long)MAX_PAGE_PIXELS);
            snprintf(why, sizeof why, "the page is too large (%u x %u pixels)", header.cupsWidth,
                     header.cupsHeight);
        }
    }
    if (why[0] == '\0') return true;
    if (reason) *reason = why;
    return false;
}

// Pages of other depths keep their bytes and just get the header's layout reported. The header
// must have passed CheckPageHeader, and `bytes` must hold cupsHeight rows of cupsBytesPerLine.
void CardPipeline::ExpandGrayPage(cups_page_header2_t const& header, std::vector<uint8_t>& bytes,
                                  unsigned* bytesPerLine, unsigned* bitsPerPixel) {
    unsigned bpp = header.cupsBitsPerPixel;
    *bytesPerLine = header.cupsBytesPerLine;
    *bitsPerPixel = bpp;
    if (bpp != 1 && bpp != 4) return;
    const unsigned width = header.cupsWidth;
    const unsigned height = header.cupsHeight;
    const bool blackBased = !IsWhiteGray(Raw(header.cupsColorSpace));
    // 1 for 1-bit and 15 for 4-bit pages: both the highest sample value and the mask that cuts a
    // sample out of its byte.
    const unsigned levels = (1u << bpp) - 1;
    uint8_t table[16];
    for (unsigned v = 0; v <= levels; ++v) {
        // Spreads the samples over 0 to 255: 4-bit value 5 becomes 5 * 255 / 15 = 85, or 170 when
        // black-based.
        unsigned level = v * 255 / levels;
        table[v] = (uint8_t)(blackBased ? 255 - level : level);
    }
    std::vector<uint8_t> gray((size_t)width * height);
    for (unsigned y = 0; y < height; ++y) {
        // Input rows advance by the header's row length, padding included, while output rows are
        // exactly `width` bytes, which is the row length reported at the end.
        const uint8_t* in = bytes.data() + (size_t)y * header.cupsBytesPerLine;
        uint8_t* out = gray.data() + (size_t)y * width;
        for (unsigned x = 0; x < width; ++x) {
            unsigned bit = x * bpp;
            // Samples are packed from the high bit down. At 4 bits, x = 3 starts at bit 12: byte
            // 1, shift 8 - 4 - 4 = 0, the low half. At 1 bit, x = 5 is byte 0 shifted by 2.
            unsigned v = (in[bit >> 3] >> (8 - bpp - (bit & 7))) & levels;
            out[x] = table[v];
        }
    }
    // The caller's vector takes over the gray page, and the packed bytes are freed on return.
    bytes.swap(gray);
    *bytesPerLine = width;
    *bitsPerPixel = 8;
}

unsigned char* CardPipeline::PageBuffer(uint64_t* size) {
    if (m_pageReady) {
        *size = m_pageSize;
        return m_pageImage ? m_pageImage->GetBits() : m_pageBytes.data();
    }
    uint64_t bytes = 0;
    std::string reason;
    if (!CheckPageHeader(m_header, &bytes, &reason)) {
        JOB_FAILED("Page %d cannot be printed: %s", m_page, reason.c_str());
        return nullptr;
    }
    // Pages whose rows already have the image's layout (8 and 24 bits chunky, rows a
    // multiple of 4 bytes long, which CUPS gives at the card sizes) go straight into
    // the page image: no second page-sized buffer and no copy.
    const unsigned bpp = m_header.cupsBitsPerPixel;
    if ((bpp == 8 || bpp == 24) && m_header.cupsBytesPerLine % 4 == 0 &&
        !IsBandedOrPlanarColour(m_header)) {
        xImage* image = new xImage();
        image->Create(m_header.cupsWidth, m_header.cupsHeight, bpp);
        if (!image->IsEmpty() && image->GetPitch() == m_header.cupsBytesPerLine &&
            image->GetDataSize() == bytes) {
            m_pageImage = image;
            m_pageSize = bytes;
            m_pageReady = true;
            *size = bytes;
            return image->GetBits();
        }
        delete image;
    }
    try {
        m_pageBytes.resize((size_t)bytes);
    } catch (std::bad_alloc const&) {
        LOGE("Page buffer of %llu bytes could not be allocated.", (unsigned long long)bytes);
        OutOfMemory();
        return nullptr;
    }
    m_pageSize = bytes;
    m_pageReady = true;
    *size = bytes;
    return m_pageBytes.data();
}

xImage* CardPipeline::TakePageImage() {
    if (!m_pageReady) {
        uint64_t size = 0;
        if (!PageBuffer(&size)) return nullptr;
    }
    xImage* image = m_pageImage;
    m_pageImage = nullptr;
    m_pageReady = false;
    bool made = true;
    if (!image && IsBandedOrPlanarColour(m_header)) {
        image = new xImage();
        made = ChunkyImage(m_header, m_pageBytes, *image);
    } else if (!image) {
        unsigned bytesPerLine = 0;
        unsigned bitsPerPixel = 0;
        ExpandGrayPage(m_header, m_pageBytes, &bytesPerLine, &bitsPerPixel);
        image = new xImage(m_pageBytes.data(), bytesPerLine, m_header.cupsWidth,
                           m_header.cupsHeight, bitsPerPixel);
    }
    std::vector<uint8_t>().swap(m_pageBytes);
    // 1- and 4-bit pages were expanded white-based; an 8-bit one is as it came.
    const bool blackBased =
        m_header.cupsBitsPerPixel == 8 && Raw(m_header.cupsColorSpace) == CUPS_CSPACE_K;
    if (made && image->GetBpp() == 8) made = PrepareGrayImage(*image, blackBased);
    if (!made) {
        LOGE("Page image of %u x %u pixels could not be made.", m_header.cupsWidth,
             m_header.cupsHeight);
        delete image;
        OutOfMemory();
        return nullptr;
    }
    return image;
}

void CardPipeline::WarnMissingProfile() {
    const std::string missing = ImageTone::TakeMissingProfile();
    if (missing.empty() || m_profileWarned) return;
    m_profileWarned = true;
    CupsMessages::Warning(
        "The colour profile %s is missing: the cards are printed without colour management",
        missing.c_str());
}

void CardPipeline::OutOfMemory() {
    JOB_FAILED("Page %d cannot be printed: not enough memory", m_page);
}

// May be called repeatedly and with nothing held: deleting null does nothing.
void CardPipeline::DropPageData() {
    delete m_pageImage;
    m_pageImage = nullptr;
    std::vector<uint8_t>().swap(m_pageBytes);
    m_pageSize = 0;
    m_pageReady = false;
}

// PrintPageImage takes over the image, also when it fails, so there is nothing to delete here.
bool CardPipeline::PrintPage() {
    LOGD("PageProc method in.");
    xImage* image = TakePageImage();
    if (!image) return false;
    return PrintPageImage(image);
}

bool CardPipeline::EndPage() {
    LOGD("EndPage method in.");
    DropPageData();
    if (m_jobInfo.IsCardEndPage()) FinishCard();
    if (m_jobInfo.Bidirection() && !m_job.Stopped() && m_jobInfo.IsCardEndPage()) {
        if (!m_statusHandler.Check()) return false;
    }
    if (m_job.Stopped()) return false;
    sleep(1);
    return true;
}

bool CardPipeline::BeginPage(cups_page_header2_t const& header) {
    if (StartPage(header)) return true;
    JOB_FAILED("Page %d could not be started", m_page);
    m_job.Stop();
    return false;
}

bool CardPipeline::FinishPage(bool bytesGiven) {
    // A failure is recorded (with its reason, where it happened) and stops the job;
    // the cancel flag alone means a cancel.
    const bool printed = bytesGiven && PrintPage();
    if (!printed) {
        JOB_FAILED("Page %d could not be printed", m_page);
        m_job.Stop();
    }
    const bool ended = EndPage();
    if (!ended) {
        JOB_FAILED("Page %d could not be finished", m_page);
        m_job.Stop();
    }
    LOGD("******************************Finished page %d ******************************", m_page);
    return printed && ended;
}

bool CardPipeline::Finish() {
    EndJob();
    if (m_page == 0) {
        LOGE("No pages were found.");
        if (!m_job.Failed() && !m_job.Cancelled()) JOB_FAILED("The job has no pages");
    }
    m_job.ClearStates();
    return !m_job.Failed();
}

bool CardPipeline::EndJob() {
    bool ok = true;
    if (!m_job.Stopped() && !PrintPendingFront()) {
        JOB_FAILED("Card %d could not be printed", m_cards);
        ok = false;
    }
    return ok;
}

CardPrinter* CardPipeline::CreatePrinter() {
    const PrinterModel* model = FindPrinterModel(m_jobInfo.Printer());
    if (model == nullptr) {
        LOGE("Create printer failed");
        return nullptr;
    }
    switch (model->family) {
        case ModelFamily::Direct:
            LOGD("Create printer :T510C");
            return new PrinterT510C(m_jobInfo);
        case ModelFamily::Rewritable:
            LOGD("Create printer :T510RW");
            return new Printer510RW(m_jobInfo);
        case ModelFamily::Retransfer:
            LOGD("Create printer :V720");
            return new PrinterV720(m_jobInfo);
        case ModelFamily::ColourRewritable:
            LOGD("Create printer :RW8100");
            return new Printer8100(m_jobInfo);
    }
    return nullptr;
}

Render* CardPipeline::CreateRender() {
    const PrinterModel* model = FindPrinterModel(m_jobInfo.Printer());
    if (model == nullptr) {
        LOGE("Create render failed");
        return nullptr;
    }
    switch (model->family) {
        case ModelFamily::Direct:
            LOGD("Create render :T510C");
            return new Render510(m_jobInfo);
        case ModelFamily::Rewritable:
            LOGD("Create render :T510RW");
            return new Render510RW(m_jobInfo);
        case ModelFamily::Retransfer:
            LOGD("Create render :V720");
            return new Render720(m_jobInfo);
        case ModelFamily::ColourRewritable:
            LOGD("Create render :RW8100");
            return new Render8100(m_jobInfo);
    }
    return nullptr;
}

bool CardPipeline::PrepareCardPrinter() {
    // The back page of a duplex card reuses the printer of its front page.
    if (!m_printer) m_printer = CreatePrinter();
    if (!m_printer) return false;
    // Set again for each page, since a printer kept from the front page would otherwise still have
    // that page's job information.
    m_printer->SetJobInfo(m_jobInfo);
    m_printer->SetCmdHandler(m_cmdHandler);
    return true;
}

bool CardPipeline::PrintPageImage(xImage* image) {
    Render* render = CreateRender();
    if (!render) {
        delete image;
        return false;
    }
    render->RenderPage(image);
    delete render;
    LOGD("Delete render instance.");
    if (!m_printer->SetRibbon(image)) {
        delete image;
        // A producer is refused only when the ribbon code has none for the model.
        JOB_FAILED("Ribbon %d is not supported by this printer", m_jobInfo.Ribbon());
        return false;
    }
    // From here on the image belongs to the ribbon producer. A failure recorded
    // while the panels were made (a driver file that cannot be used) stops the job
    // before anything of the card is sent.
    WarnMissingProfile();
    if (m_job.Stopped() || m_job.Failed()) return false;
    // The odd page of a duplex card only prepares its front.
    if (!m_jobInfo.IsCardEndPage()) return m_printer->Print();
    return PrintCopies(false);
}

// Limits the header's count to 1 to MAX_COPIES; 0 counts as one copy. The comparison is unsigned,
// so a huge value is capped instead of turning negative in the int result.
int CardPipeline::Copies() const {
    unsigned copies = m_header.NumCopies;
    if (copies < 1) return 1;
    if (copies > (unsigned)MAX_COPIES) {
        LOGD("NumCopies %u limited to %d", copies, MAX_COPIES);
        return MAX_COPIES;
    }
    return (int)copies;
}

bool CardPipeline::PrintCopies(bool simplexFront) {
    const int copies = m_cardCopies;
    const int firstPage = (m_jobInfo.IsDuplex() && !simplexFront) ? m_page - 1 : m_page;
    for (int copy = 1; copy <= copies; ++copy) {
        if (copy > 1) {
            if (m_job.Stopped()) return false;
            // The printer must be able to take the next card, as after every card.
            if (m_jobInfo.Bidirection() && !m_statusHandler.Check()) return false;
        }
        ++m_cards;
        if (copies > 1)
            CupsMessages::Info("Printing card %d (copy %d of %d)", m_cards, copy, copies);
        else
            CupsMessages::Info("Printing card %d", m_cards);
        LOGD("Print card %d, copy %d of %d", m_cards, copy, copies);
        bool printed = simplexFront ? m_printer->PrintSimplex() : m_printer->Print();
        if (!printed) {
            JOB_FAILED("Card %d could not be printed", m_cards);
            return false;
        }
        for (int page = firstPage; page <= m_page; ++page) CupsMessages::Page(page, 1);
    }
    return true;
}

// The null pointer left here makes the next StartPage begin a new card, with a new printer and a
// fresh copy count.
void CardPipeline::FinishCard() {
    if (!m_printer) return;
    delete m_printer;  // and with it the card's ribbon producers and page images
    m_printer = nullptr;
    LOGD("EndPage Delete printer instance.");
}

// True when no front is waiting, so EndJob can call it after any job.
bool CardPipeline::PrintPendingFront() {
    if (!m_printer) return true;
    LOGD("Only one page but selected duplex, print last page");
    if (!PrintCopies(true)) return false;
    // The wait's result decides nothing more here, but a printer that stopped
    // answering fails the job (the channel reports it).
    if (m_jobInfo.Bidirection()) m_statusHandler.Check();
    return true;
}
