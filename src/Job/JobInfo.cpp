// Job settings (read from an option source: the PPD, or keyword -> value pairs) and the job
// geometry and page sequence.
#include "Job/JobInfo.h"

#include <cstdlib>

#include "Job/JobOptionTable.h"
#include "Log/Log.h"

#ifndef TVCP_DEFAULT_DRIVER_ROOT
// A build can define its own root before this point, and this value applies otherwise. The final
// slash is not essential, because DriverRoot adds one when it is missing.
#define TVCP_DEFAULT_DRIVER_ROOT "/Library/Printers/TARVIX/"
#endif

namespace {

// Reads one option through its row of the option table: the code read when the
// row takes it, else the row's fallback code. `idxOut` gets the code read (-1 when
// the option is absent) for the log.
int ReadCode(const JobOptions& options, JobOptionId id, int* idxOut) {
    // The row supplies both the keyword to look up and the rule for the code, so a range or
    // fallback is changed in the table and not here.
    const JobOptionSpec& row = JobOptionRow(id);
    int idx = options.Choice(row.keyword);
    *idxOut = idx;
    // The raw code has already gone to idxOut, so a log line can show a refused code next to the
    // fallback that replaced it.
    return row.Resolve(idx);
}

// The stored setting of a row: its resolved code less the row's bias.
int ReadSetting(const JobOptions& options, JobOptionId id, int* idxOut) {
    // The bias turns a non-negative option code into a signed setting. HorOffsetOfErasable 45 with
    // bias 30 is stored as 15; when the option is absent, the fallback code 30 gives 0.
    return ReadCode(options, id, idxOut) - JobOptionRow(id).bias;
}

}  // namespace

// These defaults match what the option rows yield when their options are absent: ribbon 4,
// temperatures and speed 10, margins 2, tone and offsets 0, erase-write levels -1. Initialize also
// assigns a fresh JobInfo to reset the object, so a new field needs its default here or a value
// from an earlier job could not be cleared reliably.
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

// Gives the code as read, without the range check, fallback or bias of the option table. Settings
// taken through ReadSettings do get those.
int JobInfo::GetOptionChoiceIndex(char const* keyword, ppd_file_t* ppd) {
    return PpdJobOptions(ppd).Choice(keyword);
}

// The temporary option source lives until the inner call returns, which is long enough because the
// settings are copied into plain fields and no reference to the source is kept.
void JobInfo::Initialize(ppd_file_t* ppd, char const* jobId) {
    Initialize(PpdJobOptions(ppd), jobId);
}

// The settings read straight from their option rows, in the order of their log
// lines: where each is stored, and the line that says what was read.
#define TVCP_INT(field) [](JobInfo& j, int v) { return j.field = v; }
// A flag is set by code 1 alone. The stored bool is returned as 0 or 1, so the log shows what the
// field now holds and not the code.
#define TVCP_FLAG(field) [](JobInfo& j, int v) { return (int)(j.field = v == 1); }
// Each macro makes a lambda without captures, which converts to the plain function pointer in
// SettingRow::store. These two rows stand apart from the main list because Initialize reads and
// logs them before the model and the resolutions.
const JobInfo::SettingRow JobInfo::s_sideSettings[] = {
    {OPT_DUPLEX, TVCP_INT(m_duplex), "Duplex idx:%d, duplex:%d", true},
    {OPT_ROTATION, TVCP_INT(m_rotate), "Rotation idx:%d, rotate:%d", true},
};
// The last member has to agree with the format text: true needs two %d, for the code and the
// value, and false needs one. CardType is read twice, by OPT_CARD_KIND with range 0 to 1 and by
// OPT_RW_CARD_TYPE with range 0 to 5. Code 3 therefore leaves m_cardType at its fallback 0 and
// sets m_rwCardType to 3.
const JobInfo::SettingRow JobInfo::s_settings[] = {
    {OPT_RIBBON, TVCP_INT(m_rbnType), "rbnType idx:%d, rbnType:%d", true},
    {OPT_SPLIT_RIBBON, TVCP_FLAG(m_split), "split :%d,", false},
    {OPT_TWICE_TRANS, TVCP_INT(m_twiceTransfer), "twiceTransfer :%d,", false},
    {OPT_BACK_TWICE_TRANS, TVCP_INT(m_twiceTransferBack), "twiceTransfer_back :%d,", false},
    {OPT_CARD_KIND, TVCP_INT(m_cardType), "cardType :%d", false},
    {OPT_COMPRESS_DATA, TVCP_FLAG(m_compressData), "compressData :%d", false},
    {OPT_SHARPENING, TVCP_INT(m_sharpening), "sharpening :%d", false},
    {OPT_BLACK_R, TVCP_INT(m_blackVaild[0]), "blackvaildR :%d", false},
    {OPT_BLACK_G, TVCP_INT(m_blackVaild[1]), "blackvaildG :%d", false},
    {OPT_BLACK_B, TVCP_INT(m_blackVaild[2]), "blackvaildB :%d", false},
    {OPT_BACK_BLACK_R, TVCP_INT(m_backBlackVaild[0]), "BackblackvaildR :%d", false},
    {OPT_BACK_BLACK_G, TVCP_INT(m_backBlackVaild[1]), "BackblackvaildG :%d", false},
    {OPT_BACK_BLACK_B, TVCP_INT(m_backBlackVaild[2]), "BackblackvaildB :%d", false},
    {OPT_CMS, TVCP_FLAG(m_cms), "CMS idx:%d, cms:%d", true},
    {OPT_BIDI, TVCP_FLAG(m_bidi), "Bidirection idx:%d, bidi:%d", true},
    {OPT_MONO_PRINT, TVCP_FLAG(m_monoPrint), "Monochrome Print idx:%d, MonoPrint:%d", true},
    {OPT_RW_CARD_TYPE, TVCP_INT(m_rwCardType), "Card Type idx:%d, rwCardType:%d", true},
    {OPT_CARD_INPUT, TVCP_INT(m_rwCardInput), "Card Input idx:%d, rwCardInput:%d", true},
    {OPT_CARD_OUTPUT, TVCP_INT(m_rwCardOutput), "Card Output idx:%d, rwCardOutput:%d", true},
    {OPT_PRINT_TEMP, TVCP_INT(m_rwPtrTemp), "Printing Temperature idx:%d, rwPtrTemp:%d", true},
    {OPT_SPEED, TVCP_INT(m_rwSpeed), "Speed idx:%d, rwSpeed:%d", true},
    {OPT_ERASING_TEMP, TVCP_INT(m_rwEraseTemp), "Erasing Temperature idx:%d, rwEraseTemp:%d", true},
    {OPT_HALFTONE, TVCP_INT(m_rwHalftone), "RW halftone idx:%d, rwHalftone:%d", true},
    {OPT_ERASE, TVCP_INT(m_rwErasing[0]), "RW erasing front idx:%d, rwErasing:%d", true},
    {OPT_ERASE_BACK, TVCP_INT(m_rwErasing[1]), "RW erasing back idx:%d, rwErasingR:%d", true},
    {OPT_PRINT_AREA, TVCP_INT(m_rw8100PrintArea[0]), "RW8100 PrintArea idx:%d, rw8100PrintArea:%d",
     true},
    {OPT_PRINT_AREA_BACK, TVCP_INT(m_rw8100PrintArea[1]),
     "RW8100 PrintArea Back idx:%d, rw8100PrintAreaB:%d", true},
    {OPT_MARGIN_NON_ERASABLE, TVCP_INT(m_rw8100MarginOfNonErasable[0]),
     "MarginOfNonErasable front idx:%d, rw8100MarginOfNonErasable:%d", true},
    {OPT_MARGIN_NON_ERASABLE_BACK, TVCP_INT(m_rw8100MarginOfNonErasable[1]),
     "MarginOfNonErasable back idx:%d, rw8100MarginOfNonErasable:%d", true},
    {OPT_MARGIN_ERASABLE, TVCP_INT(m_rw8100MarginOfErasable[0]),
     "MarginOfErasable front idx:%d, rw8100MarginOfErasable:%d", true},
    {OPT_MARGIN_ERASABLE_BACK, TVCP_INT(m_rw8100MarginOfErasable[1]),
     "MarginOfErasable back idx:%d, rw8100MarginOfErasable:%d", true},
    // Offsets: codes 0 to 60 are stored as value - 30 (the rows' bias).
    {OPT_HOR_OFFSET, TVCP_INT(m_rw8100HorOffsetOfErasable[0]),
     "HorOffsetOfErasable front idx:%d, rw8100HorOffsetOfErasable:%d", true},
    {OPT_HOR_OFFSET_BACK, TVCP_INT(m_rw8100HorOffsetOfErasable[1]),
     "HorOffsetOfErasable back idx:%d, rw8100HorOffsetOfErasable:%d", true},
    {OPT_VER_OFFSET, TVCP_INT(m_rw8100VerOffsetOfErasable[0]),
     "VerOffsetOfErasable front idx:%d, rw8100VerOffsetOfErasable:%d", true},
    {OPT_VER_OFFSET_BACK, TVCP_INT(m_rw8100VerOffsetOfErasable[1]),
     "VerOffsetOfErasable back idx:%d, rw8100VerOffsetOfErasable:%d", true},
    // Tone: codes 0 to 200 are stored as value - 100 (the rows' bias).
    {OPT_BRIGHTNESS_FRONT, TVCP_INT(m_brightness[0]), "Front Brightness idx:%d, m_brightness:%d",
     true},
    {OPT_CONTRAST_FRONT, TVCP_INT(m_contrast[0]), "Front Contrast idx:%d, m_contrast:%d", true},
    {OPT_SATURATE_FRONT, TVCP_INT(m_saturate[0]), "Front Saturate idx:%d, m_saturate:%d", true},
    {OPT_BRIGHTNESS_BACK, TVCP_INT(m_brightness[1]), "Back Brightness idx:%d, m_brightness:%d",
     true},
    {OPT_CONTRAST_BACK, TVCP_INT(m_contrast[1]), "Back Contrast idx:%d, m_contrast:%d", true},
    {OPT_SATURATE_BACK, TVCP_INT(m_saturate[1]), "Back Saturate idx:%d, m_saturate:%d", true},
    {OPT_PRINT_TYPE, TVCP_INT(m_eraseWritePrintType), "Print Type idx:%d, m_eraseWritePrintType:%d",
     true},
    {OPT_ERASE_VALUE_FRONT, TVCP_INT(m_eraseValue[0]), "Erase Front value idx:%d, m_eraseValue:%d",
     true},
    {OPT_ERASE_VALUE_BACK, TVCP_INT(m_eraseValue[1]), "Erase back value idx:%d, m_eraseValue:%d",
     true},
    // Any value is stored as read; an absent option gives -1.
    {OPT_ERASE_WRITE_VALUE_FRONT, TVCP_INT(m_eraseWriteValue[0]),
     "Erase write front value idx:%d, m_eraseWriteValue:%d", true},
    {OPT_ERASE_WRITE_VALUE_BACK, TVCP_INT(m_eraseWriteValue[1]),
     "Erase write back value idx:%d, m_eraseWriteValue:%d", true},
};
#undef TVCP_INT
#undef TVCP_FLAG

// Reads, stores and logs the rows in array order. The array length is passed in because the
// parameter is only a pointer.
void JobInfo::ReadSettings(JobOptions const& options, const SettingRow* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        int idx = -1;
        // ReadSetting fills idx before store runs. With Rotation 7, outside 0 to 3, idx is 7 and
        // the stored value is the fallback 0, and both appear in the log line.
        const int value = rows[i].store(*this, ReadSetting(options, rows[i].id, &idx));
        if (rows[i].logsCode)
            LOGD(rows[i].line, idx, value);
        else
            LOGD(rows[i].line, value);
    }
}

// Can be called again on a used object, since everything but the page number is reset first. The
// header pointer is dropped too, so SetHeader has to follow this call if the input sizes are to
// come from a page header.
void JobInfo::Initialize(JobOptions const& options, char const* jobId) {
    LOGD("jobinfo Initialize in, ppd: %p, jobId: %s", options.Origin(), jobId ? jobId : "(null)");
    // Every field starts from its default; the options below replace what they read.
    int page = m_page;  // the page number is the driver's (SetPage), not an option
    *this = JobInfo();
    m_page = page;
    m_header = nullptr;
    // A null job id, or one that does not start with a number, gives 0.
    m_jobId = jobId ? std::atoi(jobId) : 0;
    LOGD("Job id is:%d", m_jobId);

    ReadSettings(options, s_sideSettings, sizeof s_sideSettings / sizeof s_sideSettings[0]);

    int ppdModel = options.ModelNumber();
    // An unknown model number leaves row null while m_model becomes the default model. The
    // resolution branches test row and not m_model, so such a job takes the last branch and its
    // resolution options are not read.
    const PrinterModel* row = FindPrinterModel(ppdModel);
    m_model = row ? ppdModel : PRINTER_T510C;
    LOGD("Printer idx:%d, printer:%d", ppdModel, m_model);

    // Both indices stay -1 in the branches that do not read the resolution options, and the log
    // lines below show that.
    int colorIdx = -1;
    int monoIdx = -1;
    if (row && row->tallModes) {
        // Colour 300 x 300 or 300 x 600 dpi, black 300 x 300 to 300 x 1200 dpi.
        m_HWResColor[0] = 300;
        // The resolution code is a multiplier of 300 dpi: code 2 gives 600, and the fallback code
        // 1 gives 300.
        m_HWResColor[1] = 300 * ReadCode(options, OPT_RESOLUTION_COLOR, &colorIdx);
        m_HWResMono[0] = 300;
        m_HWResMono[1] = 300 * ReadCode(options, OPT_RESOLUTION_MONO, &monoIdx);
        // The dpi mode is worked out from the resolution just stored, so the two agree: 300 x 600
        // gives mode 2, and for black 300 x 1200 gives mode 4.
        m_dpiModeColor = (m_HWResColor[0] == 300 && m_HWResColor[1] == 600) ? 2 : 1;
        if (m_HWResMono[0] == 300 && m_HWResMono[1] == 1200)
            m_dpiModeMono = 4;
        else if (m_HWResMono[0] == 300 && m_HWResMono[1] == 600)
            m_dpiModeMono = 2;
        else
            m_dpiModeMono = 1;
    } else if (row && row->Retransfer()) {
        // Retransfer models have one fixed resolution, 600 x 600 for colour and black, and dpi
        // mode 0.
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

    // The same rows are read for every model, so settings that belong to another printer type are
    // stored as well, with their fallbacks when the options are absent.
    ReadSettings(options, s_settings, sizeof s_settings / sizeof s_settings[0]);

    m_kValidPath[0] = "kValid.bmp";
    m_kValidPath[1] = "kValidR.bmp";
}

// Depends on the current page through Side(), so SetPage has to come first. In a duplex job
// Rotation 2 turns pages 2, 4 and so on; in a simplex job Side() is 0 for each page, so Rotation 2
// turns nothing and Rotation 1 turns every page.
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
    // The card size is held in dots at the model's own dpi and scaled by a whole factor. The
    // division comes first and truncates, so the resolution has to be a multiple of that dpi: 600
    // / 300 * 1016 gives 2032. An unknown model number uses the default model's row.
    const PrinterModel& c = PrinterModelOrDefault(model);
    *width = xdpi / (unsigned)c.dpi * (unsigned)c.cardWidth;
    *height = ydpi / (unsigned)c.dpi * (unsigned)c.cardHeight;
}

// Width of the card in portrait at the resolution of the page header, or at 300 dpi when no header
// is set. The header is borrowed and has to stay valid while it is set here.
int JobInfo::StdInputWidth() const {
    const PrinterModel& c = Model();
    int rw = 300;
    if (m_header) {
        // On a landscape page the raster's x axis runs along the card's height, so the two
        // resolutions change places. With HWResolution {600, 300} the portrait width uses 300 and
        // the height uses 600.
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
        // The opposite choice to StdInputWidth; the two have to stay mirrored or a landscape page
        // would get mismatched sides.
        rh = (int)(landscape ? m_header->HWResolution[0] : m_header->HWResolution[1]);
    }
    return rh / c.dpi * c.cardHeight;
}

// The output sizes come from the resolutions that Initialize chose and not from the page header,
// so they can differ from the input sizes.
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

// Black may be taller than colour: at 1200 dpi on a 300-dpi model with card height 1016 this is 4
// * 1016 = 4064 rows.
int JobInfo::OutputMonoHeight() const {
    const PrinterModel& c = Model();
    return m_HWResMono[1] / c.dpi * c.cardHeight;
}

std::string JobInfo::DriverRoot() {
    // The environment is read at each call and nothing is cached.
    const char* env = std::getenv("TVCP_DRIVER_ROOT");
    std::string root = (env && *env) ? env : TVCP_DEFAULT_DRIVER_ROOT;
    // The empty test has to come first, because back() on an empty string is undefined.
    if (root.empty() || root.back() != '/') root += '/';
    return root;
}

std::string JobInfo::ConfigFolder() const {
    const PrinterModel* row = FindPrinterModel(m_model);
    // The folder is joined to the root as it stands. KValidMaskPath adds the file name without a
    // separator, so the row's folder has to bring its own final slash.
    return row ? DriverRoot() + row->folder : std::string();
}

std::string JobInfo::KValidMaskPath() const {
    // Side() picks the file, so the result follows SetPage: page 2 of a duplex job gives
    // kValidR.bmp, while page 1 or any simplex page gives kValid.bmp.
    return ConfigFolder() + m_kValidPath[Side()];
}
