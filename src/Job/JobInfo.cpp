// Job settings (read from the PPD) and the job geometry and page sequence.
#include "Job/JobInfo.h"

#include <cctype>
#include <climits>
#include <cstdlib>

#include "Log/Log.h"

#ifndef TVCP_DEFAULT_DRIVER_ROOT
#define TVCP_DEFAULT_DRIVER_ROOT "/Library/Printers/TARVIX/"
#endif

namespace {

// atoi's reading of a choice code: leading white space, optional sign, decimal
// digits; 0 when there are no digits. Clamped to the int range instead of overflowing.
int ParseCode(const char* s) {
    if (!s) return 0;
    while (std::isspace((unsigned char)*s)) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') {
        negative = *s == '-';
        ++s;
    }
    long long value = 0;
    while (std::isdigit((unsigned char)*s)) {
        value = value * 10 + (*s - '0');
        if (value > (long long)INT_MAX + 1) value = (long long)INT_MAX + 1;
        ++s;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    return (int)value;
}

bool InRange(int v, int lo, int hi) {
    return v >= lo && v <= hi;
}

// Reads one option: the setting keeps `def` unless the value read is in [lo, hi].
int ReadRange(ppd_file_t* ppd, const char* keyword, int lo, int hi, int def, int* idxOut) {
    int idx = JobInfo::GetOptionChoiceIndex(keyword, ppd);
    *idxOut = idx;
    return InRange(idx, lo, hi) ? idx : def;
}

bool IsKnownModel(int model) {
    switch (model) {
        case PRINTER_T510C:
        case PRINTER_T510RW:
        case PRINTER_T510K:
        case PRINTER_TC1580:
        case PRINTER_TC3900:
        case PRINTER_TC4900:
        case PRINTER_RORO8100:
            return true;
        default:
            return false;
    }
}

bool IsRetransfer(int model) {
    return model == PRINTER_TC3900 || model == PRINTER_TC4900;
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
    if (!ppd || !keyword) return -1;
    ppd_choice_t* choice = ppdFindMarkedChoice(ppd, keyword);
    if (!choice) {
        ppd_option_t* option = ppdFindOption(ppd, keyword);
        if (!option) return -1;
        choice = ppdFindChoice(option, option->defchoice);
        if (!choice) return -1;
    }
    return ParseCode(choice->code);
}

void JobInfo::Initialize(ppd_file_t* ppd, char const* jobId) {
    LOGD("jobinfo Initialize in, ppd: %p, jobId: %s", (void*)ppd, jobId ? jobId : "(null)");
    // Every field starts from its default; the options below replace what they read.
    int page = m_page;  // the page number is the driver's (SetPage), not an option
    *this = JobInfo();
    m_page = page;
    m_header = nullptr;
    m_jobId = jobId ? std::atoi(jobId) : 0;
    LOGD("Job id is:%d", m_jobId);

    int idx = -1;
    m_duplex = ReadRange(ppd, "DualSidePrinting", 0, 1, 0, &idx);
    LOGD("Duplex idx:%d, duplex:%d", idx, m_duplex);
    m_rotate = ReadRange(ppd, "Rotation", 0, 3, 0, &idx);
    LOGD("Rotation idx:%d, rotate:%d", idx, m_rotate);

    int ppdModel = ppd ? ppd->model_number : 0;
    m_model = IsKnownModel(ppdModel) ? ppdModel : PRINTER_T510C;
    LOGD("Printer idx:%d, printer:%d", ppdModel, m_model);

    int colorIdx = -1;
    int monoIdx = -1;
    if (ppdModel == PRINTER_T510C || ppdModel == PRINTER_T510K || ppdModel == PRINTER_RORO8100) {
        m_HWResColor[0] = 300;
        m_HWResColor[1] = 300;
        colorIdx = GetOptionChoiceIndex("ResolutionColor", ppd);
        if (InRange(colorIdx, 1, 2)) m_HWResColor[1] = 300 * colorIdx;
        m_HWResMono[0] = 300;
        m_HWResMono[1] = 300;
        monoIdx = GetOptionChoiceIndex("ResolutionMono", ppd);
        if (InRange(monoIdx, 1, 4)) m_HWResMono[1] = 300 * monoIdx;
        m_dpiModeColor = (m_HWResColor[0] == 300 && m_HWResColor[1] == 600) ? 2 : 1;
        if (m_HWResMono[0] == 300 && m_HWResMono[1] == 1200)
            m_dpiModeMono = 4;
        else if (m_HWResMono[0] == 300 && m_HWResMono[1] == 600)
            m_dpiModeMono = 2;
        else
            m_dpiModeMono = 1;
    } else if (IsRetransfer(ppdModel)) {
        m_dpiModeColor = 0;
        m_dpiModeMono = 0;
        m_HWResColor[0] = 600;
        m_HWResColor[1] = 600;
        m_HWResMono[0] = 600;
        m_HWResMono[1] = 600;
    } else {
        // Chosen behaviour, as no resolution is defined for them: PPD model numbers 511 and 513 and
        // any model number outside the table print at [300, 300] dpi with dpi mode 1,
        // the values models 510, 512 and 8100 start from. The options are not read.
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

    m_rbnType = ReadRange(ppd, "Rbn", 0, 43, RBN_YMCKO, &idx);
    LOGD("rbnType idx:%d, rbnType:%d", idx, m_rbnType);
    m_split = ReadRange(ppd, "SplitRibbon", 0, 1, 0, &idx) == 1;
    LOGD("split :%d,", (int)m_split);
    m_twiceTransfer = ReadRange(ppd, "TwiceTrans", 0, 2, 0, &idx);
    LOGD("twiceTransfer :%d,", m_twiceTransfer);
    m_twiceTransferBack = ReadRange(ppd, "BackTwiceTrans", 0, 2, 0, &idx);
    LOGD("twiceTransfer_back :%d,", m_twiceTransferBack);
    m_cardType = ReadRange(ppd, "CardType", 0, 1, 0, &idx);
    LOGD("cardType :%d", m_cardType);
    m_compressData = ReadRange(ppd, "CompressData", 0, 1, 0, &idx) == 1;
    LOGD("compressData :%d", (int)m_compressData);
    m_sharpening = ReadRange(ppd, "Sharpening", 0, 10, 0, &idx);
    LOGD("sharpening :%d", m_sharpening);

    m_blackVaild[0] = ReadRange(ppd, "BlackVaildR", 0, 25, 0, &idx);
    LOGD("blackvaildR :%d", m_blackVaild[0]);
    m_blackVaild[1] = ReadRange(ppd, "BlackVaildG", 0, 25, 0, &idx);
    LOGD("blackvaildG :%d", m_blackVaild[1]);
    m_blackVaild[2] = ReadRange(ppd, "BlackVaildB", 0, 25, 0, &idx);
    LOGD("blackvaildB :%d", m_blackVaild[2]);
    m_backBlackVaild[0] = ReadRange(ppd, "BackBlackVaildR", 0, 25, 0, &idx);
    LOGD("BackblackvaildR :%d", m_backBlackVaild[0]);
    m_backBlackVaild[1] = ReadRange(ppd, "BackBlackVaildG", 0, 25, 0, &idx);
    LOGD("BackblackvaildG :%d", m_backBlackVaild[1]);
    m_backBlackVaild[2] = ReadRange(ppd, "BackBlackVaildB", 0, 25, 0, &idx);
    LOGD("BackblackvaildB :%d", m_backBlackVaild[2]);

    m_cms = ReadRange(ppd, "CMS", 0, 1, 1, &idx) == 1;
    LOGD("CMS idx:%d, cms:%d", idx, (int)m_cms);
    m_bidi = ReadRange(ppd, "Bidi", 0, 1, 0, &idx) == 1;
    LOGD("Bidirection idx:%d, bidi:%d", idx, (int)m_bidi);
    m_monoPrint = ReadRange(ppd, "MonoPrint", 0, 1, 0, &idx) == 1;
    LOGD("Monochrome Print idx:%d, MonoPrint:%d", idx, (int)m_monoPrint);

    m_rwCardType = ReadRange(ppd, "CardType", 0, 5, 0, &idx);
    LOGD("Card Type idx:%d, rwCardType:%d", idx, m_rwCardType);
    m_rwCardInput = ReadRange(ppd, "CardInput", 0, 2, 0, &idx);
    LOGD("Card Input idx:%d, rwCardInput:%d", idx, m_rwCardInput);
    m_rwCardOutput = ReadRange(ppd, "CardOutput", 0, 1, 0, &idx);
    LOGD("Card Output idx:%d, rwCardOutput:%d", idx, m_rwCardOutput);
    m_rwPtrTemp = ReadRange(ppd, "PrintTemp", 0, 20, 10, &idx);
    LOGD("Printing Temperature idx:%d, rwPtrTemp:%d", idx, m_rwPtrTemp);
    m_rwSpeed = ReadRange(ppd, "Speed", 0, 20, 10, &idx);
    LOGD("Speed idx:%d, rwSpeed:%d", idx, m_rwSpeed);
    m_rwEraseTemp = ReadRange(ppd, "ErasingTemp", 0, 20, 10, &idx);
    LOGD("Erasing Temperature idx:%d, rwEraseTemp:%d", idx, m_rwEraseTemp);
    m_rwHalftone = ReadRange(ppd, "Halftone", 0, 2, 0, &idx);
    LOGD("RW halftone idx:%d, rwHalftone:%d", idx, m_rwHalftone);
    m_rwErasing[0] = ReadRange(ppd, "Erase", 0, 5, 0, &idx);
    LOGD("RW erasing front idx:%d, rwErasing:%d", idx, m_rwErasing[0]);
    m_rwErasing[1] = ReadRange(ppd, "EraseBack", 0, 6, 0, &idx);
    LOGD("RW erasing back idx:%d, rwErasingR:%d", idx, m_rwErasing[1]);

    m_rw8100PrintArea[0] = ReadRange(ppd, "PrintArea", 0, 2, 0, &idx);
    LOGD("RW8100 PrintArea idx:%d, rw8100PrintArea:%d", idx, m_rw8100PrintArea[0]);
    m_rw8100PrintArea[1] = ReadRange(ppd, "PrintAreaB", 0, 2, 0, &idx);
    LOGD("RW8100 PrintArea Back idx:%d, rw8100PrintAreaB:%d", idx, m_rw8100PrintArea[1]);
    m_rw8100MarginOfNonErasable[0] = ReadRange(ppd, "MarginOfNonErasable", 0, 30, 2, &idx);
    LOGD("MarginOfNonErasable front idx:%d, rw8100MarginOfNonErasable:%d", idx,
         m_rw8100MarginOfNonErasable[0]);
    m_rw8100MarginOfNonErasable[1] = ReadRange(ppd, "MarginOfNonErasableB", 0, 30, 2, &idx);
    LOGD("MarginOfNonErasable back idx:%d, rw8100MarginOfNonErasable:%d", idx,
         m_rw8100MarginOfNonErasable[1]);
    m_rw8100MarginOfErasable[0] = ReadRange(ppd, "MarginOfErasable", 0, 30, 2, &idx);
    LOGD("MarginOfErasable front idx:%d, rw8100MarginOfErasable:%d", idx,
         m_rw8100MarginOfErasable[0]);
    m_rw8100MarginOfErasable[1] = ReadRange(ppd, "MarginOfErasableB", 0, 30, 2, &idx);
    LOGD("MarginOfErasable back idx:%d, rw8100MarginOfErasable:%d", idx,
         m_rw8100MarginOfErasable[1]);

    // Offsets: codes 0 to 60 are stored as value - 30.
    m_rw8100HorOffsetOfErasable[0] = ReadRange(ppd, "HorOffsetOfErasable", 0, 60, 30, &idx) - 30;
    LOGD("HorOffsetOfErasable front idx:%d, rw8100HorOffsetOfErasable:%d", idx,
         m_rw8100HorOffsetOfErasable[0]);
    m_rw8100HorOffsetOfErasable[1] = ReadRange(ppd, "HorOffsetOfErasableB", 0, 60, 30, &idx) - 30;
    LOGD("HorOffsetOfErasable back idx:%d, rw8100HorOffsetOfErasable:%d", idx,
         m_rw8100HorOffsetOfErasable[1]);
    m_rw8100VerOffsetOfErasable[0] = ReadRange(ppd, "VerOffsetOfErasable", 0, 60, 30, &idx) - 30;
    LOGD("VerOffsetOfErasable front idx:%d, rw8100VerOffsetOfErasable:%d", idx,
         m_rw8100VerOffsetOfErasable[0]);
    m_rw8100VerOffsetOfErasable[1] = ReadRange(ppd, "VerOffsetOfErasableB", 0, 60, 30, &idx) - 30;
    LOGD("VerOffsetOfErasable back idx:%d, rw8100VerOffsetOfErasable:%d", idx,
         m_rw8100VerOffsetOfErasable[1]);

    // Tone: codes 0 to 200 are stored as value - 100.
    m_brightness[0] = ReadRange(ppd, "BrightnessF", 0, 200, 100, &idx) - 100;
    LOGD("Front Brightness idx:%d, m_brightness:%d", idx, m_brightness[0]);
    m_contrast[0] = ReadRange(ppd, "ContrastF", 0, 200, 100, &idx) - 100;
    LOGD("Front Contrast idx:%d, m_contrast:%d", idx, m_contrast[0]);
    m_saturate[0] = ReadRange(ppd, "SaturateF", 0, 200, 100, &idx) - 100;
    LOGD("Front Saturate idx:%d, m_saturate:%d", idx, m_saturate[0]);
    m_brightness[1] = ReadRange(ppd, "BrightnessB", 0, 200, 100, &idx) - 100;
    LOGD("Back Brightness idx:%d, m_brightness:%d", idx, m_brightness[1]);
    m_contrast[1] = ReadRange(ppd, "ContrastB", 0, 200, 100, &idx) - 100;
    LOGD("Back Contrast idx:%d, m_contrast:%d", idx, m_contrast[1]);
    m_saturate[1] = ReadRange(ppd, "SaturateB", 0, 200, 100, &idx) - 100;
    LOGD("Back Saturate idx:%d, m_saturate:%d", idx, m_saturate[1]);

    m_eraseWritePrintType = ReadRange(ppd, "PrintType", 0, 2, 0, &idx);
    LOGD("Print Type idx:%d, m_eraseWritePrintType:%d", idx, m_eraseWritePrintType);
    m_eraseValue[0] = ReadRange(ppd, "EraseValueF", 0, 255, 0, &idx);
    LOGD("Erase Front value idx:%d, m_eraseValue:%d", idx, m_eraseValue[0]);
    idx = GetOptionChoiceIndex("EraseValueB", ppd);
    m_eraseValue[1] = (InRange(idx, 0, 32) || InRange(idx, 224, 255)) ? idx : 0;
    LOGD("Erase back value idx:%d, m_eraseValue:%d", idx, m_eraseValue[1]);
    // Any value is stored as read; an absent option gives -1.
    idx = GetOptionChoiceIndex("EraseWriteValueF", ppd);
    m_eraseWriteValue[0] = idx;
    LOGD("Erase write front value idx:%d, m_eraseWriteValue:%d", idx, m_eraseWriteValue[0]);
    idx = GetOptionChoiceIndex("EraseWriteValueB", ppd);
    m_eraseWriteValue[1] = idx;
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

namespace {

// Standard width and height of a card and the resolution they are given at.
struct CardSize {
    int dpi;
    int width;
    int height;
};

CardSize CardSizeOf(int model) {
    if (IsRetransfer(model)) return {600, 1324, 2112};
    if (model == PRINTER_T510RW) return {300, 648, 1016};
    return {300, 656, 1016};
}

}  // namespace

int JobInfo::StdInputWidth() const {
    CardSize c = CardSizeOf(m_model);
    int rw = 300;
    if (m_header) {
        bool landscape = m_header->cupsWidth > m_header->cupsHeight;
        rw = (int)(landscape ? m_header->HWResolution[1] : m_header->HWResolution[0]);
    }
    return rw / c.dpi * c.width;
}

int JobInfo::StdInputHeight() const {
    CardSize c = CardSizeOf(m_model);
    int rh = 300;
    if (m_header) {
        bool landscape = m_header->cupsWidth > m_header->cupsHeight;
        rh = (int)(landscape ? m_header->HWResolution[0] : m_header->HWResolution[1]);
    }
    return rh / c.dpi * c.height;
}

int JobInfo::OutputColorWidth() const {
    CardSize c = CardSizeOf(m_model);
    return m_HWResColor[0] / c.dpi * c.width;
}

int JobInfo::OutputColorHeight() const {
    CardSize c = CardSizeOf(m_model);
    return m_HWResColor[1] / c.dpi * c.height;
}

int JobInfo::OutputMonoWidth() const {
    CardSize c = CardSizeOf(m_model);
    return m_HWResMono[0] / c.dpi * c.width;
}

int JobInfo::OutputMonoHeight() const {
    CardSize c = CardSizeOf(m_model);
    return m_HWResMono[1] / c.dpi * c.height;
}

std::string JobInfo::DriverRoot() {
    const char* env = std::getenv("TVCP_DRIVER_ROOT");
    std::string root = (env && *env) ? env : TVCP_DEFAULT_DRIVER_ROOT;
    if (root.empty() || root.back() != '/') root += '/';
    return root;
}

std::string JobInfo::ConfigFolder() const {
    const char* folder = nullptr;
    switch (m_model) {
        case PRINTER_T510C:
            folder = "T510CDriver/Filter/";
            break;
        case PRINTER_T510RW:
            folder = "T510RWDriver/Filter/";
            break;
        case PRINTER_T510K:
            folder = "T510KDriver/Filter/";
            break;
        case PRINTER_TC1580:
            folder = "TC1580Driver/Filter/";
            break;
        case PRINTER_TC3900:
            folder = "TC3900Driver/Filter/";
            break;
        case PRINTER_TC4900:
            folder = "TC4900Driver/Filter/";
            break;
        case PRINTER_RORO8100:
            folder = "RORO8100Driver/Filter/";
            break;
        default:
            return std::string();
    }
    return DriverRoot() + folder;
}

std::string JobInfo::KValidMaskPath() const {
    return ConfigFolder() + m_kValidPath[Side()];
}
