// The CUPS filter's front end of the card pipeline: the job's arguments, the
// raster stream and the PPD; the pages go through CardPipeline.
#include "RasterProc.h"

#include <fcntl.h>
#include <lzo/lzo1x.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CardPipeline.h"
#include "Job/JobOptions.h"
#include "Job/StandardOptions.h"
#include "JobContext.h"
#include "Log/CupsMessages.h"
#include "Log/Log.h"

RasterProc* RasterProc::s_instance = nullptr;

void freeMem(unsigned char** p) {
    if (p && *p) {
        free(*p);
        *p = nullptr;
    }
}

RasterProc* RasterProc::CreateInstance(int argc, char** argv, volatile sig_atomic_t* cancelFlag) {
    if (!s_instance) {
        JobContext::Process().SetCancelFlag(cancelFlag);
        s_instance = new RasterProc(argc, argv);
    }
    return s_instance;
}

RasterProc::RasterProc(int argc, char** argv)
    : m_fd(0),
      m_raster(nullptr),
      m_header(),
      m_ppd(nullptr),
      m_argc(argc),
      m_argv(argv),
      m_pipeline(nullptr),
      m_job(JobContext::Process()) {
    m_job.Reset();  // a job starts without a failure
    // The previous job's log is emptied with the same safe open as the log writes.
    log4z::StartJobLog();
    if (lzo_init() != LZO_E_OK) LOGD("lzo init failed!");
}

RasterProc::~RasterProc() {
    delete m_pipeline;
    m_pipeline = nullptr;
    s_instance = nullptr;
    log4z::ILog4zManager::getInstance()->stop();
}

bool RasterProc::Process() {
    bool ok = StartDoc();
    // The header is read before `ok` is tested: after a failed StartDoc one read is
    // still attempted (a null stream simply fails it).
    while (!m_job.Stopped() && cupsRasterReadHeader2(m_raster, &m_header) != 0 && ok) {
        if (!m_pipeline->BeginPage(m_header)) {
            ok = false;
            break;
        }
        ok = m_pipeline->FinishPage(PageProc());
    }
    EndDoc();
    LOGD("EndDoc out and finish job");
    bool done = ok && !m_job.Failed();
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
    m_pipeline = new CardPipeline(m_job, nullptr);
    m_pipeline->StartJob(PpdJobOptions(m_ppd), m_argv[1]);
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
        int twoSided = StandardOptions::TwoSided(cupsGetOption("sides", count, options),
                                                 cupsGetOption("Duplex", count, options));
        if (twoSided < 0) {
            // A queue whose default two-sided setting was set with CUPS's "Duplex".
            ppd_choice_t* marked = ppdFindMarkedChoice(m_ppd, "Duplex");
            if (marked) twoSided = StandardOptions::TwoSided(nullptr, marked->choice);
            if (twoSided == 0) twoSided = -1;  // the PPD's own choice stays
        }
        if (twoSided >= 0) {
            LOGD("Standard option sides/Duplex: DualSidePrinting=%d", twoSided);
            ppdMarkOption(m_ppd, "DualSidePrinting", std::to_string(twoSided).c_str());
        }
    }
    if (!cupsGetOption("MonoPrint", count, options)) {
        bool mono = StandardOptions::Monochrome(cupsGetOption("print-color-mode", count, options),
                                                cupsGetOption("ColorModel", count, options));
        if (mono) {
            LOGD("Standard option print-color-mode/ColorModel: MonoPrint=1");
            ppdMarkOption(m_ppd, "MonoPrint", "1");
        }
    }
}

bool RasterProc::PageProc() {
    uint64_t size = 0;
    unsigned char* pixels = m_pipeline->PageBuffer(&size);
    if (!pixels) return false;
    if (cupsRasterReadPixels(m_raster, pixels, (unsigned)size) == 0) {
        LOGE("cupsRasterReadPixels error.");
        JOB_FAILED("The print data ends in the middle of page %d", m_pipeline->PageCount());
        return false;
    }
    return true;
}

void RasterProc::EndDoc() {
    LOGD("EndDoc method in.");
    if (m_pipeline) {
        m_pipeline->Finish();
    } else {
        LOGE("No pages were found.");
    }
    // Whatever is still buffered goes to the printer now; a failure here loses the
    // end of the last card.
    if (fflush(stdout) != 0)
        JOB_FAILED("The printer data could not be written: %s", strerror(errno));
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
}
