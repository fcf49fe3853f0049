// The filter driver: job start, page loop, job end.
#include "RasterProc.h"

#include <fcntl.h>
#include <lzo/lzo1x.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "Command/CmdHandler.h"
#include "Image/ximage.h"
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
      m_cmdHandler(nullptr) {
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
            ok = false;
            break;
        }
        ok = PageProc();
        if (!ok) *s_Cancel = 1;
        endOk = EndPage();
        if (!endOk) *s_Cancel = 1;
        LOGD("******************************Finished page %d ******************************",
             m_page);
    }
    EndDoc();
    LOGD("EndDoc out and finish job");
    return ok && endOk;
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
        return false;
    }
    return true;
}

bool RasterProc::OpenPageStream() {
    if (m_argc == 7) {
        m_fd = open(m_argv[6], O_RDONLY | O_CLOEXEC);
        if (m_fd < 0) {
            LOGE("ERROR: Unable to open raster file");
            sleep(1);
            return false;
        }
    } else {
        m_fd = 0;
    }
    m_raster = cupsRasterOpen(m_fd, CUPS_RASTER_READ);
    if (!m_raster) {
        LOGD("cupsRasterOpen failed.");
        return false;
    }
    return true;
}

bool RasterProc::GetPPD() {
    m_ppd = ppdOpenFile(getenv("PPD"));
    if (!m_ppd) {
        LOGE("The PPD file could not be opened.");
        int line = 0;
        ppd_status_t status = ppdLastError(&line);
        LOGD("%s on line %d.", ppdErrorString(status), line);
        return false;
    }
    return true;
}

void RasterProc::InitializeSetting(char* options) {
    LOGD("InitializeSetting method in.");
    ppdMarkDefaults(m_ppd);
    cups_option_t* parsed = nullptr;
    int count = cupsParseOptions(options, 0, &parsed);
    if (count != 0 && parsed) {
        cupsMarkOptions(m_ppd, count, parsed);
        cupsFreeOptions(count, parsed);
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
    return PrepareCardPrinter();
}

void RasterProc::LogPageHeader() {
    LOGD("******************************Start Page %d ******************************", m_page);
    LOGD("Duplex = %d", (int)m_header.Duplex);
    LOGD("HWResolution = [ %d %d ]", (int)m_header.HWResolution[0], (int)m_header.HWResolution[1]);
    LOGD("ImagingBoundingBox = [ %d %d %d %d ]", (int)m_header.ImagingBoundingBox[0],
         (int)m_header.ImagingBoundingBox[1], (int)m_header.ImagingBoundingBox[2],
         (int)m_header.ImagingBoundingBox[3]);
    LOGD("Margins = [ %d %d ]", (int)m_header.Margins[0], (int)m_header.Margins[1]);
    LOGD("ManualFeed = %d", (int)m_header.ManualFeed);
    LOGD("MediaPosition = %d", (int)m_header.MediaPosition);
    LOGD("NumCopies = %d", (int)m_header.NumCopies);
    LOGD("Orientation = %d", (int)m_header.Orientation);
    LOGD("PageSize = [ %d %d ]", (int)m_header.PageSize[0], (int)m_header.PageSize[1]);
    LOGD("cupsWidth = %d", (int)m_header.cupsWidth);
    LOGD("cupsHeight = %d", (int)m_header.cupsHeight);
    LOGD("cupsMediaType = %d", (int)m_header.cupsMediaType);
    LOGD("cupsBitsPerColor = %d", (int)m_header.cupsBitsPerColor);
    LOGD("cupsBitsPerPixel = %d", (int)m_header.cupsBitsPerPixel);
    LOGD("cupsBytesPerLine = %d", (int)m_header.cupsBytesPerLine);
    LOGD("cupsColorOrder = %d", (int)m_header.cupsColorOrder);
    LOGD("cupsColorSpace = %d", (int)m_header.cupsColorSpace);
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

bool RasterProc::CheckPageHeader(cups_page_header2_t const& header, uint64_t* bufferBytes) {
    uint64_t width = header.cupsWidth;
    uint64_t height = header.cupsHeight;
    uint64_t bpp = header.cupsBitsPerPixel;
    uint64_t bytesPerLine = header.cupsBytesPerLine;
    uint64_t buffer = height * bytesPerLine;
    if (bufferBytes) *bufferBytes = buffer;
    if (width == 0 || height == 0) {
        LOGE("Page header rejected: cupsWidth %u, cupsHeight %u.", header.cupsWidth,
             header.cupsHeight);
        return false;
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) {
        LOGE("Page header rejected: cupsBitsPerPixel %u is not 1, 4, 8, 24 or 32.",
             header.cupsBitsPerPixel);
        return false;
    }
    if (width * bpp > bytesPerLine * 8) {
        LOGE("Page header rejected: %u pixels of %u bits do not fit in cupsBytesPerLine %u.",
             header.cupsWidth, header.cupsBitsPerPixel, header.cupsBytesPerLine);
        return false;
    }
    uint64_t imageBytes = (width * bpp + 31) / 32 * 4 * height;
    if (buffer > MAX_PAGE_BYTES || imageBytes > MAX_PAGE_BYTES) {
        LOGE("Page header rejected: page of %llu bytes, image of %llu bytes, limit %llu.",
             (unsigned long long)buffer, (unsigned long long)imageBytes,
             (unsigned long long)MAX_PAGE_BYTES);
        return false;
    }
    return true;
}

xImage* RasterProc::CreatePageImage() {
    uint64_t size = 0;
    if (!CheckPageHeader(m_header, &size)) return nullptr;
    unsigned char* buffer = (unsigned char*)calloc((size_t)size, 1);
    if (!buffer) {
        LOGE("Page buffer of %llu bytes could not be allocated.", (unsigned long long)size);
        return nullptr;
    }
    xImage* image = nullptr;
    if (cupsRasterReadPixels(m_raster, buffer, (unsigned)size) == 0) {
        LOGE("cupsRasterReadPixels error.");
    } else {
        image = new xImage(buffer, m_header.cupsBytesPerLine, m_header.cupsWidth,
                           m_header.cupsHeight, m_header.cupsBitsPerPixel);
    }
    freeMem(&buffer);
    return image;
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
    if (*s_Cancel != 1) PrintPendingFront();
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
    if (m_page == 0) LOGE("No pages were found.");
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
        return false;
    }
    // From here on the image belongs to the ribbon producer.
    if (*s_Cancel == 1) return false;
    return m_printer->Print();
}

void RasterProc::FinishCard() {
    if (!m_printer) return;
    delete m_printer;  // and with it the card's ribbon producers and page images
    m_printer = nullptr;
    LOGD("EndPage Delete printer instance.");
}

void RasterProc::PrintPendingFront() {
    if (!m_printer) return;
    LOGD("Only one page but selected duplex, print last page");
    m_printer->PrintSimplex();
    if (m_jobInfo.Bidirection()) m_statusHandler.Check();
}

void RasterProc::ReleaseCardPrinter() {
    delete m_printer;
    m_printer = nullptr;
}
