// The filter driver: job start, page loop, job end.
#include "RasterProc.h"

#include <fcntl.h>
#include <lzo/lzo1x.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Command/CmdHandler.h"
#include "Image/ximage.h"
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

RasterProc* RasterProc::s_instance = nullptr;
volatile sig_atomic_t* RasterProc::s_Cancel = nullptr;

void freeMem(unsigned char** p) {
    if (p && *p) {
        free(*p);
        *p = nullptr;
    }
}

RasterProc* RasterProc::CreateInstance(int argc, char** argv, volatile sig_atomic_t* cancelFlag) {
    if (!s_instance) {
        s_Cancel = cancelFlag;
        StatusHandler::s_Cancel = cancelFlag;
        CmdHandler::s_Cancel = cancelFlag;
        CupsMessages::SetCancelFlag(cancelFlag);
        s_instance = new RasterProc(argc, argv);
    }
    return s_instance;
}

RasterProc::RasterProc(int argc, char** argv)
    : m_fd(0),
      m_raster(nullptr),
      m_header(),
      m_ppd(nullptr),
      m_page(0),
      m_jobInfo(),
      m_statusHandler(),
      m_printer(nullptr),
      m_argc(argc),
      m_argv(argv),
      m_cmdHandler(nullptr),
      m_cards(0),
      m_cardCopies(1) {
    CupsMessages::Reset();  // a job starts without a failure
    mode_t previous = umask(022);
    // The previous job's log is emptied with the same safe open as the log writes.
    log4z::TruncateLogFile();
    log4z::ILog4zManager* log = log4z::ILog4zManager::getInstance();
    log->setLoggerPath(log4z::LOG4Z_MAIN_LOGGER_ID, log4z::LogFolder().c_str());
    log->setLoggerName(log4z::LOG4Z_MAIN_LOGGER_ID, "cp");
    log->start();
    umask(previous);
    if (lzo_init() != LZO_E_OK) LOGD("lzo init failed!");
}

RasterProc::~RasterProc() {
    ReleaseCardPrinter();
    s_instance = nullptr;
    if (m_cmdHandler) {
        delete m_cmdHandler;
        m_cmdHandler = nullptr;
    }
    log4z::ILog4zManager::getInstance()->stop();
}

bool RasterProc::Process() {
    bool ok = StartDoc();
    bool endOk = false;
    // The header is read before `ok` is tested: after a failed StartDoc one read is
    // still attempted (a null stream simply fails it).
    while (*s_Cancel == 0 && cupsRasterReadHeader2(m_raster, &m_header) != 0 && ok) {
        if (!StartPage()) {
            JOB_FAILED("Page %d could not be started", m_page);
            ok = false;
            break;
        }
        // A failure is recorded (with its reason, where it happened) before the
        // cancel flag is set, so that the flag alone means SIGTERM.
        ok = PageProc();
        if (!ok) {
            JOB_FAILED("Page %d could not be printed", m_page);
            *s_Cancel = 1;
        }
        endOk = EndPage();
        if (!endOk) {
            JOB_FAILED("Page %d could not be finished", m_page);
            *s_Cancel = 1;
        }
        LOGD("******************************Finished page %d ******************************",
             m_page);
    }
    EndDoc();
    LOGD("EndDoc out and finish job");
    bool done = ok && endOk && !CupsMessages::Failed();
    // Every failure names its reason where it happens; this only keeps a failure
    // without one from passing for success. After SIGTERM nothing is reported.
    if (!done) JOB_FAILED("The job could not be printed; the filter's log has the details");
    return done;
}

bool RasterProc::StartDoc() {
    LOGD("StartDoc method in.");
    setbuf(stderr, nullptr);
    if (!CheckArgc()) return false;
    if (!OpenPageStream()) return false;
    if (!GetPPD()) return false;
    InitializeSetting(m_argv[5]);
    m_jobInfo.Initialize(m_ppd, m_argv[1]);
    m_cmdHandler = new CmdHandler((printer_e)m_jobInfo.Printer());
    m_statusHandler.SetCmdHandler(m_cmdHandler);
    return true;
}

bool RasterProc::CheckArgc() {
    if (m_argc != 6 && m_argc != 7) {
        LOGE("rastertotarvcp job-id user title copies options [file]");
        JOB_FAILED("rastertotarvcp job-id user title copies options [file]");
        return false;
    }
    return true;
}

bool RasterProc::OpenPageStream() {
    if (m_argc == 7) {
        m_fd = open(m_argv[6], O_RDONLY | O_CLOEXEC);
        if (m_fd < 0) {
            int error = errno;
            LOGE("ERROR: Unable to open raster file");
            JOB_FAILED("Unable to open the print file: %s", strerror(error));
            m_fd = 0;  // standard input stays open
            sleep(1);
            return false;
        }
    } else {
        m_fd = 0;
    }
    m_raster = cupsRasterOpen(m_fd, CUPS_RASTER_READ);
    if (!m_raster) {
        LOGD("cupsRasterOpen failed.");
        JOB_FAILED("The print data is empty or not a CUPS raster stream");
        return false;
    }
    return true;
}

bool RasterProc::GetPPD() {
    const char* path = getenv("PPD");
    m_ppd = path ? ppdOpenFile(path) : nullptr;
    if (!m_ppd) {
        LOGE("The PPD file could not be opened.");
        int line = 0;
        ppd_status_t status = ppdLastError(&line);
        LOGD("%s on line %d.", ppdErrorString(status), line);
        if (!path)
            JOB_FAILED("The printer's PPD file could not be opened: PPD is not set");
        else
            JOB_FAILED("The printer's PPD file could not be opened: %s on line %d",
                       ppdErrorString(status), line);
        return false;
    }
    return true;
}

void RasterProc::InitializeSetting(char* options) {
    LOGD("InitializeSetting method in.");
    ppdMarkDefaults(m_ppd);
    cups_option_t* parsed = nullptr;
    int count = cupsParseOptions(options, 0, &parsed);
    if (count != 0 && parsed) cupsMarkOptions(m_ppd, count, parsed);
    MarkStandardOptions(count, parsed);
    if (count != 0 && parsed) cupsFreeOptions(count, parsed);
}

void RasterProc::MarkStandardOptions(int count, cups_option_t* options) {
    // Desktop and IPP clients ask for two sides with "sides" (or CUPS's own PPD
    // option "Duplex", which CUPS maps from it) and for black only with
    // "print-color-mode" or "ColorModel". The driver's own options, when the job
    // names them, take precedence.
    if (!cupsGetOption("DualSidePrinting", count, options)) {
        const char* sides = cupsGetOption("sides", count, options);
        const char* duplex = cupsGetOption("Duplex", count, options);
        int twoSided = -1;
        if (sides)
            twoSided = strncmp(sides, "two-sided", 9) == 0 ? 1
                       : strcmp(sides, "one-sided") == 0   ? 0
                                                           : -1;
        if (twoSided < 0 && duplex)
            twoSided = strcmp(duplex, "DuplexNoTumble") == 0 || strcmp(duplex, "DuplexTumble") == 0
                           ? 1
                       : strcmp(duplex, "None") == 0 ? 0
                                                     : -1;
        if (twoSided < 0) {
            // A queue whose default two-sided setting was set with CUPS's "Duplex".
            ppd_choice_t* marked = ppdFindMarkedChoice(m_ppd, "Duplex");
            if (marked && strncmp(marked->choice, "Duplex", 6) == 0) twoSided = 1;
        }
        if (twoSided >= 0) {
            LOGD("Standard option sides/Duplex: DualSidePrinting=%d", twoSided);
            ppdMarkOption(m_ppd, "DualSidePrinting", twoSided ? "1" : "0");
        }
    }
    if (!cupsGetOption("MonoPrint", count, options)) {
        const char* mode = cupsGetOption("print-color-mode", count, options);
        const char* model = cupsGetOption("ColorModel", count, options);
        bool mono = (mode && strcmp(mode, "monochrome") == 0) ||
                    (model && (strcmp(model, "Gray") == 0 || strcmp(model, "Grayscale") == 0));
        if (mono) {
            LOGD("Standard option print-color-mode/ColorModel: MonoPrint=1");
            ppdMarkOption(m_ppd, "MonoPrint", "1");
        }
    }
}

bool RasterProc::StartPage() {
    LOGD("StartPage method in.");
    ++m_page;
    if (*s_Cancel != 0) return false;
    m_jobInfo.SetPage(m_page);
    m_jobInfo.SetHeader(&m_header);
    LogPageHeader();
    if (m_page == 1 && m_jobInfo.Bidirection() && !m_statusHandler.Check()) return false;
    // A card's copies are read from its first page's header (the header is
    // overwritten by the next read, also when the stream ends after a front page).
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

}  // namespace

void RasterProc::LogPageHeader() {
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

bool RasterProc::PageProc() {
    LOGD("PageProc method in.");
    xImage* image = CreatePageImage();
    if (!image) return false;
    return PrintPageImage(image);
}

bool RasterProc::CheckPageHeader(cups_page_header2_t const& header, uint64_t* bufferBytes,
                                 std::string* reason) {
    uint64_t width = header.cupsWidth;
    uint64_t height = header.cupsHeight;
    uint64_t bpp = header.cupsBitsPerPixel;
    uint64_t bytesPerLine = header.cupsBytesPerLine;
    uint64_t buffer = height * bytesPerLine;
    unsigned space = Raw(header.cupsColorSpace);
    if (bufferBytes) *bufferBytes = buffer;
    char why[256];
    why[0] = '\0';
    if (width == 0 || height == 0) {
        LOGE("Page header rejected: cupsWidth %u, cupsHeight %u.", header.cupsWidth,
             header.cupsHeight);
        snprintf(why, sizeof why, "the page has no pixels (%u x %u)", header.cupsWidth,
                 header.cupsHeight);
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
    } else if (width * bpp > bytesPerLine * 8) {
        LOGE("Page header rejected: %u pixels of %u bits do not fit in cupsBytesPerLine %u.",
             header.cupsWidth, header.cupsBitsPerPixel, header.cupsBytesPerLine);
        snprintf(why, sizeof why, "its rows (%u bytes) are too short for %u pixels",
                 header.cupsBytesPerLine, header.cupsWidth);
    } else {
        // Pages of 1 and 4 bits are expanded to 8-bit gray before they become an image.
        uint64_t imageBpp = bpp < 8 ? 8 : bpp;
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

void RasterProc::ExpandGrayPage(cups_page_header2_t const& header, std::vector<uint8_t>& bytes,
                                unsigned* bytesPerLine, unsigned* bitsPerPixel) {
    unsigned bpp = header.cupsBitsPerPixel;
    *bytesPerLine = header.cupsBytesPerLine;
    *bitsPerPixel = bpp;
    if (bpp != 1 && bpp != 4) return;
    const unsigned width = header.cupsWidth;
    const unsigned height = header.cupsHeight;
    const bool blackBased = !IsWhiteGray(Raw(header.cupsColorSpace));
    const unsigned levels = (1u << bpp) - 1;
    uint8_t table[16];
    for (unsigned v = 0; v <= levels; ++v) {
        unsigned level = v * 255 / levels;
        table[v] = (uint8_t)(blackBased ? 255 - level : level);
    }
    std::vector<uint8_t> gray((size_t)width * height);
    for (unsigned y = 0; y < height; ++y) {
        const uint8_t* in = bytes.data() + (size_t)y * header.cupsBytesPerLine;
        uint8_t* out = gray.data() + (size_t)y * width;
        for (unsigned x = 0; x < width; ++x) {
            unsigned bit = x * bpp;
            unsigned v = (in[bit >> 3] >> (8 - bpp - (bit & 7))) & levels;
            out[x] = table[v];
        }
    }
    bytes.swap(gray);
    *bytesPerLine = width;
    *bitsPerPixel = 8;
}

bool RasterProc::ReadPagePixels(unsigned char* pixels, uint64_t size) {
    if (cupsRasterReadPixels(m_raster, pixels, (unsigned)size) != 0) return true;
    LOGE("cupsRasterReadPixels error.");
    JOB_FAILED("The print data ends in the middle of page %d", m_page);
    return false;
}

xImage* RasterProc::CreatePageImage() {
    uint64_t size = 0;
    std::string reason;
    if (!CheckPageHeader(m_header, &size, &reason)) {
        JOB_FAILED("Page %d cannot be printed: %s", m_page, reason.c_str());
        return nullptr;
    }
    // Pages whose rows already have the image's layout (8 and 24 bits, rows a multiple
    // of 4 bytes long, which CUPS gives at the card sizes) are read straight into the
    // page image: no second page-sized buffer and no copy.
    const unsigned bpp = m_header.cupsBitsPerPixel;
    if ((bpp == 8 || bpp == 24) && m_header.cupsBytesPerLine % 4 == 0) {
        xImage* image = new xImage();
        image->Create(m_header.cupsWidth, m_header.cupsHeight, bpp);
        if (!image->IsEmpty() && image->GetPitch() == m_header.cupsBytesPerLine &&
            image->GetDataSize() == size) {
            if (ReadPagePixels(image->GetBits(), size)) return image;
            delete image;
            return nullptr;
        }
        delete image;
    }
    std::vector<uint8_t> buffer;
    try {
        buffer.resize((size_t)size);
    } catch (std::bad_alloc const&) {
        LOGE("Page buffer of %llu bytes could not be allocated.", (unsigned long long)size);
        JOB_FAILED("Page %d cannot be printed: not enough memory", m_page);
        return nullptr;
    }
    if (!ReadPagePixels(buffer.data(), size)) return nullptr;
    unsigned bytesPerLine = 0;
    unsigned bitsPerPixel = 0;
    ExpandGrayPage(m_header, buffer, &bytesPerLine, &bitsPerPixel);
    return new xImage(buffer.data(), bytesPerLine, m_header.cupsWidth, m_header.cupsHeight,
                      bitsPerPixel);
}

bool RasterProc::EndPage() {
    LOGD("EndPage method in.");
    if (m_jobInfo.IsCardEndPage()) FinishCard();
    if (m_jobInfo.Bidirection() && *s_Cancel != 1 && m_jobInfo.IsCardEndPage()) {
        if (!m_statusHandler.Check()) return false;
    }
    if (*s_Cancel == 1) return false;
    sleep(1);
    return true;
}

void RasterProc::EndDoc() {
    LOGD("EndDoc method in.");
    if (*s_Cancel != 1 && !PrintPendingFront()) JOB_FAILED("Card %d could not be printed", m_cards);
    // Whatever is still buffered goes to the printer now; a failure here loses the
    // end of the last card.
    if (fflush(stdout) != 0)
        JOB_FAILED("The printer data could not be written: %s", strerror(errno));
    CupsMessages::ClearStates();
    if (m_ppd) {
        ppdClose(m_ppd);
        m_ppd = nullptr;
    }
    if (m_raster) {
        cupsRasterClose(m_raster);
        m_raster = nullptr;
    }
    if (m_fd > 0) {
        close(m_fd);
        m_fd = 0;
    }
    if (m_page == 0) {
        LOGE("No pages were found.");
        if (!CupsMessages::Failed()) JOB_FAILED("The job has no pages");
    }
}

// --- stages of the renderer and the card printer ------------------------------------

CardPrinter* RasterProc::CreatePrinter() {
    switch (m_jobInfo.Printer()) {
        case PRINTER_T510C:
        case PRINTER_T510K:
        case PRINTER_TC1580:
            LOGD("Create printer :T510C");
            return new PrinterT510C(m_jobInfo);
        case PRINTER_T510RW:
            LOGD("Create printer :T510RW");
            return new Printer510RW(m_jobInfo);
        case PRINTER_TC3900:
        case PRINTER_TC4900:
            LOGD("Create printer :V720");
            return new PrinterV720(m_jobInfo);
        case PRINTER_RORO8100:
            LOGD("Create printer :RW8100");
            return new Printer8100(m_jobInfo);
        default:
            LOGE("Create printer failed");
            return nullptr;
    }
}

Render* RasterProc::CreateRender() {
    switch (m_jobInfo.Printer()) {
        case PRINTER_T510C:
        case PRINTER_T510K:
        case PRINTER_TC1580:
            LOGD("Create render :T510C");
            return new Render510(m_jobInfo);
        case PRINTER_T510RW:
            LOGD("Create render :T510RW");
            return new Render510RW(m_jobInfo);
        case PRINTER_TC3900:
        case PRINTER_TC4900:
            LOGD("Create render :V720");
            return new Render720(m_jobInfo);
        case PRINTER_RORO8100:
            LOGD("Create render :RW8100");
            return new Render8100(m_jobInfo);
        default:
            LOGE("Create render failed");
            return nullptr;
    }
}

bool RasterProc::PrepareCardPrinter() {
    // The back page of a duplex card reuses the printer of its front page.
    if (!m_printer) m_printer = CreatePrinter();
    if (!m_printer) return false;
    m_printer->SetJobInfo(m_jobInfo);
    m_printer->SetCmdHandler(m_cmdHandler);
    return true;
}

bool RasterProc::PrintPageImage(xImage* image) {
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
    if (*s_Cancel == 1 || CupsMessages::Failed()) return false;
    // The odd page of a duplex card only prepares its front.
    if (!m_jobInfo.IsCardEndPage()) return m_printer->Print();
    return PrintCopies(false);
}

int RasterProc::Copies() const {
    unsigned copies = m_header.NumCopies;
    if (copies < 1) return 1;
    if (copies > (unsigned)MAX_COPIES) {
        LOGD("NumCopies %u limited to %d", copies, MAX_COPIES);
        return MAX_COPIES;
    }
    return (int)copies;
}

bool RasterProc::PrintCopies(bool simplexFront) {
    const int copies = m_cardCopies;
    const int firstPage = (m_jobInfo.IsDuplex() && !simplexFront) ? m_page - 1 : m_page;
    for (int copy = 1; copy <= copies; ++copy) {
        if (copy > 1) {
            if (*s_Cancel != 0) return false;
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

void RasterProc::FinishCard() {
    if (!m_printer) return;
    delete m_printer;  // and with it the card's ribbon producers and page images
    m_printer = nullptr;
    LOGD("EndPage Delete printer instance.");
}

bool RasterProc::PrintPendingFront() {
    if (!m_printer) return true;
    LOGD("Only one page but selected duplex, print last page");
    if (!PrintCopies(true)) return false;
    // The wait's result decides nothing more here, but a printer that stopped
    // answering fails the job (the channel reports it).
    if (m_jobInfo.Bidirection()) m_statusHandler.Check();
    return true;
}

void RasterProc::ReleaseCardPrinter() {
    delete m_printer;
    m_printer = nullptr;
}
