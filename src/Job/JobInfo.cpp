// Job settings (read from an option source: the PPD, or keyword -> value pairs) and the job
// geometry and page sequence.
#include "Job/JobInfo.h"

#include <cstdlib>

#include "Job/JobOptionTable.h"
#include "Log/Log.h"

#ifndef TVCP_DEFAULT_DRIVER_ROOT
#define TVCP_DEFAULT_DRIVER_ROOT "/Library/Printers/TARVIX/"
#endif

namespace {

// Reads one option through its row of the option table: the code read when the
// row takes it, else the row's fallback code. `idxOut` gets the code read (-1 when
// the option is absent) for the log.
int ReadCode(const JobOptions& options, JobOptionId id, int* idxOut) {
    const JobOptionSpec& row = JobOptionRow(id);
    int idx = options.Choice(row.keyword);
    *idxOut = idx;
    return row.Resolve(idx);
}

// The stored setting of a row: its resolved code less the row's bias.
int ReadSetting(const JobOptions& options, JobOptionId id, int* idxOut) {
    return ReadCode(options, id, idxOut) - JobOptionRow(id).bias;
}

}  // namespace

JobInfo::JobInfo()
    : m_header(nullptr),
      m_jobId(0),
      m_duplex(0),
      m_rotate(0),
      m_model(PRINTER_T510C),
      m_dpiModeColor(1),
      m_dpiModeMono(1),
      m_HWResColor{300, 300},
      m_HWResMono{300, 300},
      m_rbnType(RBN_YMCKO),
      m_page(0),
      m_split(false),
      m_cardType(0),
      m_cms(true),
      m_bidi(false),
      m_monoPrint(false),
      m_rwHalftone(0),
      m_kValidPath{"kValid.bmp", "kValidR.bmp"},
      m_contrast{0, 0},
      m_brightness{0, 0},
      m_saturate{0, 0},
      m_sharpening(0),
      m_blackVaild{0, 0, 0},
      m_backBlackVaild{0, 0, 0},
      m_twiceTransfer(0),
      m_twiceTransferBack(0),
      m_compressData(false),
      m_eraseWritePrintType(0),
      m_eraseValue{0, 0},
      m_eraseWriteValue{-1, -1},
      m_rwCardType(0),
      m_rwCardInput(0),
      m_rwCardOutput(0),
      m_rwPtrTemp(10),
      m_rwSpeed(10),
      m_rwEraseTemp(10),
      m_rwErasing{0, 0},
      m_rw8100PrintArea{0, 0},
      m_rw8100MarginOfNonErasable{2, 2},
      m_rw8100MarginOfErasable{2, 2},
      m_rw8100HorOffsetOfErasable{0, 0},
      m_rw8100VerOffsetOfErasable{0, 0} {}

int JobInfo::GetOptionChoiceIndex(char const* keyword, ppd_file_t* ppd) {
    return PpdJobOptions(ppd).Choice(keyword);
}

void JobInfo::Initialize(ppd_file_t* ppd, char const* jobId) {
    Initialize(PpdJobOptions(ppd), jobId);
}

void JobInfo::Initialize(JobOptions const& options, char const* jobId) {
    LOGD("jobinfo Initialize in, ppd: %p, jobId: %s", options.Origin(), jobId ? jobId : "(null)");
    // Every field starts from its default; the options below replace what they read.
    int page = m_page;  // the page number is the driver's (SetPage), not an option
    *this = JobInfo();
    m_page = page;
    m_header = nullptr;
    m_jobId = jobId ? std::atoi(jobId) : 0;
    LOGD("Job id is:%d", m_jobId);

    int idx = -1;
    m_duplex = ReadSetting(options, OPT_DUPLEX, &idx);
    LOGD("Duplex idx:%d, duplex:%d", idx, m_duplex);
    m_rotate = ReadSetting(options, OPT_ROTATION, &idx);
    LOGD("Rotation idx:%d, rotate:%d", idx, m_rotate);

    int ppdModel = options.ModelNumber();
    const PrinterModel* row = FindPrinterModel(ppdModel);
    m_model = row ? ppdModel : PRINTER_T510C;
    LOGD("Printer idx:%d, printer:%d", ppdModel, m_model);

    int colorIdx = -1;
    int monoIdx = -1;
    if (row && row->tallModes) {
        // Colour 300 x 300 or 300 x 600 dpi, black 300 x 300 to 300 x 1200 dpi.
        m_HWResColor[0] = 300;
        m_HWResColor[1] = 300 * ReadCode(options, OPT_RESOLUTION_COLOR, &colorIdx);
        m_HWResMono[0] = 300;
        m_HWResMono[1] = 300 * ReadCode(options, OPT_RESOLUTION_MONO, &monoIdx);
        m_dpiModeColor = (m_HWResColor[0] == 300 && m_HWResColor[1] == 600) ? 2 : 1;
        if (m_HWResMono[0] == 300 && m_HWResMono[1] == 1200)
            m_dpiModeMono = 4;
        else if (m_HWResMono[0] == 300 && m_HWResMono[1] == 600)
            m_dpiModeMono = 2;
        else
            m_dpiModeMono = 1;
    } else if (row && row->Retransfer()) {
        m_dpiModeColor = 0;
        m_dpiModeMono = 0;
        m_HWResColor[0] = 600;
        m_HWResColor[1] = 600;
        m_HWResMono[0] = 600;
        m_HWResMono[1] = 600;
    } else {
        // Chosen behaviour, as no resolution is defined for them: the 300-dpi models
        // without the tall modes (511, 513) and any model number outside the family
        // print at [300, 300] dpi with dpi mode 1, the values of the tall-mode models'
        // defaults. The options are not read.
        m_HWResColor[0] = 300;
        m_HWResColor[1] = 300;
        m_HWResMono[0] = 300;
        m_HWResMono[1] = 300;
        m_dpiModeColor = 1;
        m_dpiModeMono = 1;
    }
    LOGD("dpiModeColor :%d, dpiModeMono: %d", m_dpiModeColor, m_dpiModeMono);
    LOGD("ResolutionColor idx:%d, HWResColor[0]:%d, HWResColor[1]:%d", colorIdx, m_HWResColor[0],
         m_HWResColor[1]);
    LOGD("ResolutionMono idx:%d, HWResMono[0]:%d, HWResMono[1]:%d", monoIdx, m_HWResMono[0],
         m_HWResMono[1]);

    m_rbnType = ReadSetting(options, OPT_RIBBON, &idx);
    LOGD("rbnType idx:%d, rbnType:%d", idx, m_rbnType);
    m_split = ReadSetting(options, OPT_SPLIT_RIBBON, &idx) == 1;
    LOGD("split :%d,", (int)m_split);
    m_twiceTransfer = ReadSetting(options, OPT_TWICE_TRANS, &idx);
    LOGD("twiceTransfer :%d,", m_twiceTransfer);
    m_twiceTransferBack = ReadSetting(options, OPT_BACK_TWICE_TRANS, &idx);
    LOGD("twiceTransfer_back :%d,", m_twiceTransferBack);
    m_cardType = ReadSetting(options, OPT_CARD_KIND, &idx);
    LOGD("cardType :%d", m_cardType);
    m_compressData = ReadSetting(options, OPT_COMPRESS_DATA, &idx) == 1;
    LOGD("compressData :%d", (int)m_compressData);
    m_sharpening = ReadSetting(options, OPT_SHARPENING, &idx);
    LOGD("sharpening :%d", m_sharpening);

    m_blackVaild[0] = ReadSetting(options, OPT_BLACK_R, &idx);
    LOGD("blackvaildR :%d", m_blackVaild[0]);
    m_blackVaild[1] = ReadSetting(options, OPT_BLACK_G, &idx);
    LOGD("blackvaildG :%d", m_blackVaild[1]);
    m_blackVaild[2] = ReadSetting(options, OPT_BLACK_B, &idx);
    LOGD("blackvaildB :%d", m_blackVaild[2]);
    m_backBlackVaild[0] = ReadSetting(options, OPT_BACK_BLACK_R, &idx);
    LOGD("BackblackvaildR :%d", m_backBlackVaild[0]);
    m_backBlackVaild[1] = ReadSetting(options, OPT_BACK_BLACK_G, &idx);
    LOGD("BackblackvaildG :%d", m_backBlackVaild[1]);
    m_backBlackVaild[2] = ReadSetting(options, OPT_BACK_BLACK_B, &idx);
    LOGD("BackblackvaildB :%d", m_backBlackVaild[2]);

    m_cms = ReadSetting(options, OPT_CMS, &idx) == 1;
    LOGD("CMS idx:%d, cms:%d", idx, (int)m_cms);
    m_bidi = ReadSetting(options, OPT_BIDI, &idx) == 1;
    LOGD("Bidirection idx:%d, bidi:%d", idx, (int)m_bidi);
    m_monoPrint = ReadSetting(options, OPT_MONO_PRINT, &idx) == 1;
    LOGD("Monochrome Print idx:%d, MonoPrint:%d", idx, (int)m_monoPrint);

    m_rwCardType = ReadSetting(options, OPT_RW_CARD_TYPE, &idx);
    LOGD("Card Type idx:%d, rwCardType:%d", idx, m_rwCardType);
    m_rwCardInput = ReadSetting(options, OPT_CARD_INPUT, &idx);
    LOGD("Card Input idx:%d, rwCardInput:%d", idx, m_rwCardInput);
    m_rwCardOutput = ReadSetting(options, OPT_CARD_OUTPUT, &idx);
    LOGD("Card Output idx:%d, rwCardOutput:%d", idx, m_rwCardOutput);
    m_rwPtrTemp = ReadSetting(options, OPT_PRINT_TEMP, &idx);
    LOGD("Printing Temperature idx:%d, rwPtrTemp:%d", idx, m_rwPtrTemp);
    m_rwSpeed = ReadSetting(options, OPT_SPEED, &idx);
    LOGD("Speed idx:%d, rwSpeed:%d", idx, m_rwSpeed);
    m_rwEraseTemp = ReadSetting(options, OPT_ERASING_TEMP, &idx);
    LOGD("Erasing Temperature idx:%d, rwEraseTemp:%d", idx, m_rwEraseTemp);
    m_rwHalftone = ReadSetting(options, OPT_HALFTONE, &idx);
    LOGD("RW halftone idx:%d, rwHalftone:%d", idx, m_rwHalftone);
    m_rwErasing[0] = ReadSetting(options, OPT_ERASE, &idx);
    LOGD("RW erasing front idx:%d, rwErasing:%d", idx, m_rwErasing[0]);
    m_rwErasing[1] = ReadSetting(options, OPT_ERASE_BACK, &idx);
    LOGD("RW erasing back idx:%d, rwErasingR:%d", idx, m_rwErasing[1]);

    m_rw8100PrintArea[0] = ReadSetting(options, OPT_PRINT_AREA, &idx);
    LOGD("RW8100 PrintArea idx:%d, rw8100PrintArea:%d", idx, m_rw8100PrintArea[0]);
    m_rw8100PrintArea[1] = ReadSetting(options, OPT_PRINT_AREA_BACK, &idx);
    LOGD("RW8100 PrintArea Back idx:%d, rw8100PrintAreaB:%d", idx, m_rw8100PrintArea[1]);
    m_rw8100MarginOfNonErasable[0] = ReadSetting(options, OPT_MARGIN_NON_ERASABLE, &idx);
    LOGD("MarginOfNonErasable front idx:%d, rw8100MarginOfNonErasable:%d", idx,
         m_rw8100MarginOfNonErasable[0]);
    m_rw8100MarginOfNonErasable[1] = ReadSetting(options, OPT_MARGIN_NON_ERASABLE_BACK, &idx);
    LOGD("MarginOfNonErasable back idx:%d, rw8100MarginOfNonErasable:%d", idx,
         m_rw8100MarginOfNonErasable[1]);
    m_rw8100MarginOfErasable[0] = ReadSetting(options, OPT_MARGIN_ERASABLE, &idx);
    LOGD("MarginOfErasable front idx:%d, rw8100MarginOfErasable:%d", idx,
         m_rw8100MarginOfErasable[0]);
    m_rw8100MarginOfErasable[1] = ReadSetting(options, OPT_MARGIN_ERASABLE_BACK, &idx);
    LOGD("MarginOfErasable back idx:%d, rw8100MarginOfErasable:%d", idx,
         m_rw8100MarginOfErasable[1]);

    // Offsets: codes 0 to 60 are stored as value - 30 (the rows' bias).
    m_rw8100HorOffsetOfErasable[0] = ReadSetting(options, OPT_HOR_OFFSET, &idx);
    LOGD("HorOffsetOfErasable front idx:%d, rw8100HorOffsetOfErasable:%d", idx,
         m_rw8100HorOffsetOfErasable[0]);
    m_rw8100HorOffsetOfErasable[1] = ReadSetting(options, OPT_HOR_OFFSET_BACK, &idx);
    LOGD("HorOffsetOfErasable back idx:%d, rw8100HorOffsetOfErasable:%d", idx,
         m_rw8100HorOffsetOfErasable[1]);
    m_rw8100VerOffsetOfErasable[0] = ReadSetting(options, OPT_VER_OFFSET, &idx);
    LOGD("VerOffsetOfErasable front idx:%d, rw8100VerOffsetOfErasable:%d", idx,
         m_rw8100VerOffsetOfErasable[0]);
    m_rw8100VerOffsetOfErasable[1] = ReadSetting(options, OPT_VER_OFFSET_BACK, &idx);
    LOGD("VerOffsetOfErasable back idx:%d, rw8100VerOffsetOfErasable:%d", idx,
         m_rw8100VerOffsetOfErasable[1]);

    // Tone: codes 0 to 200 are stored as value - 100 (the rows' bias).
    m_brightness[0] = ReadSetting(options, OPT_BRIGHTNESS_FRONT, &idx);
    LOGD("Front Brightness idx:%d, m_brightness:%d", idx, m_brightness[0]);
    m_contrast[0] = ReadSetting(options, OPT_CONTRAST_FRONT, &idx);
    LOGD("Front Contrast idx:%d, m_contrast:%d", idx, m_contrast[0]);
    m_saturate[0] = ReadSetting(options, OPT_SATURATE_FRONT, &idx);
    LOGD("Front Saturate idx:%d, m_saturate:%d", idx, m_saturate[0]);
    m_brightness[1] = ReadSetting(options, OPT_BRIGHTNESS_BACK, &idx);
    LOGD("Back Brightness idx:%d, m_brightness:%d", idx, m_brightness[1]);
    m_contrast[1] = ReadSetting(options, OPT_CONTRAST_BACK, &idx);
    LOGD("Back Contrast idx:%d, m_contrast:%d", idx, m_contrast[1]);
    m_saturate[1] = ReadSetting(options, OPT_SATURATE_BACK, &idx);
    LOGD("Back Saturate idx:%d, m_saturate:%d", idx, m_saturate[1]);

    m_eraseWritePrintType = ReadSetting(options, OPT_PRINT_TYPE, &idx);
    LOGD("Print Type idx:%d, m_eraseWritePrintType:%d", idx, m_eraseWritePrintType);
    m_eraseValue[0] = ReadSetting(options, OPT_ERASE_VALUE_FRONT, &idx);
    LOGD("Erase Front value idx:%d, m_eraseValue:%d", idx, m_eraseValue[0]);
    m_eraseValue[1] = ReadSetting(options, OPT_ERASE_VALUE_BACK, &idx);
    LOGD("Erase back value idx:%d, m_eraseValue:%d", idx, m_eraseValue[1]);
    // Any value is stored as read; an absent option gives -1.
    m_eraseWriteValue[0] = ReadSetting(options, OPT_ERASE_WRITE_VALUE_FRONT, &idx);
    LOGD("Erase write front value idx:%d, m_eraseWriteValue:%d", idx, m_eraseWriteValue[0]);
    m_eraseWriteValue[1] = ReadSetting(options, OPT_ERASE_WRITE_VALUE_BACK, &idx);
    LOGD("Erase write back value idx:%d, m_eraseWriteValue:%d", idx, m_eraseWriteValue[1]);

    m_kValidPath[0] = "kValid.bmp";
    m_kValidPath[1] = "kValidR.bmp";
}

bool JobInfo::NeedRotate() const {
    switch (m_rotate) {
        case 1:
            return Side() == 0;
        case 2:
            return Side() == 1;
        case 3:
            return true;
        default:
            return false;
    }
}

void JobInfo::CardPageDots(int model, unsigned xdpi, unsigned ydpi, unsigned* width,
                           unsigned* height) {
    const PrinterModel& c = PrinterModelOrDefault(model);
    *width = xdpi / (unsigned)c.dpi * (unsigned)c.cardWidth;
    *height = ydpi / (unsigned)c.dpi * (unsigned)c.cardHeight;
}

int JobInfo::StdInputWidth() const {
    const PrinterModel& c = Model();
    int rw = 300;
    if (m_header) {
        bool landscape = m_header->cupsWidth > m_header->cupsHeight;
        rw = (int)(landscape ? m_header->HWResolution[1] : m_header->HWResolution[0]);
    }
    return rw / c.dpi * c.cardWidth;
}

int JobInfo::StdInputHeight() const {
    const PrinterModel& c = Model();
    int rh = 300;
    if (m_header) {
        bool landscape = m_header->cupsWidth > m_header->cupsHeight;
        rh = (int)(landscape ? m_header->HWResolution[0] : m_header->HWResolution[1]);
    }
    return rh / c.dpi * c.cardHeight;
}

int JobInfo::OutputColorWidth() const {
    const PrinterModel& c = Model();
    return m_HWResColor[0] / c.dpi * c.cardWidth;
}

int JobInfo::OutputColorHeight() const {
    const PrinterModel& c = Model();
    return m_HWResColor[1] / c.dpi * c.cardHeight;
}

int JobInfo::OutputMonoWidth() const {
    const PrinterModel& c = Model();
    return m_HWResMono[0] / c.dpi * c.cardWidth;
}

int JobInfo::OutputMonoHeight() const {
    const PrinterModel& c = Model();
    return m_HWResMono[1] / c.dpi * c.cardHeight;
}

std::string JobInfo::DriverRoot() {
    const char* env = std::getenv("TVCP_DRIVER_ROOT");
    std::string root = (env && *env) ? env : TVCP_DEFAULT_DRIVER_ROOT;
    if (root.empty() || root.back() != '/') root += '/';
    return root;
}

std::string JobInfo::ConfigFolder() const {
    const PrinterModel* row = FindPrinterModel(m_model);
    return row ? DriverRoot() + row->folder : std::string();
}

std::string JobInfo::KValidMaskPath() const {
    return ConfigFolder() + m_kValidPath[Side()];
}
