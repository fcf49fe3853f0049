// The TARVIX card printer drivers of the Printer Application.
#include "TarvixDrivers.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "CardJob.h"
#include "JobQueue.h"
#include "PrinterIcons.h"
#include "ProofStore.h"

#ifndef TARVIX_APP_DATADIR
#define TARVIX_APP_DATADIR "/usr/local/share/tarvix-printer-app"
#endif
#ifndef TARVIX_APP_DATA_SUBDIR
#define TARVIX_APP_DATA_SUBDIR "share/tarvix-printer-app"
#endif

namespace tarvix {

namespace {

// Ribbons of the 300-dpi direct printers (ppd/ribbon-300.drvh); the retransfer
// printers offer every named ribbon.
const int kDirectRibbons[] = {0, 1, 2, 4, 10, 13, 35, 36, 39, 40, 41, 42};

// A CR80 (ID-1) card, 53.98 x 85.6 mm, portrait and landscape.
const char* const kCardPortrait = "iso_id-1_53.98x85.6mm";
const char* const kCardLandscape = "custom_id-1-landscape_85.6x53.98mm";
// The variant of each card size with margins; PAPPL lists the borderless one too.
// CUPS lays text out within these margins (its driverless PPD's imageable area):
// 3 mm keeps text clear of the card's edge, where a card printer's dye thins out
// and where text looks cut off. Pages, images and PDFs still cover the card.
const int kSmallMargin = 300;  // hundredths of millimetres

const VendorOption kCommon[] = {
    {"tarvix-ribbon", OPT_RIBBON},
    {"tarvix-split-ribbon", OPT_SPLIT_RIBBON},
    {"tarvix-rotation", OPT_ROTATION},
    {"tarvix-print-type", OPT_PRINT_TYPE},
    {"tarvix-black-tolerance-front-red", OPT_BLACK_R},
    {"tarvix-black-tolerance-front-green", OPT_BLACK_G},
    {"tarvix-black-tolerance-front-blue", OPT_BLACK_B},
    {"tarvix-black-tolerance-back-red", OPT_BACK_BLACK_R},
    {"tarvix-black-tolerance-back-green", OPT_BACK_BLACK_G},
    {"tarvix-black-tolerance-back-blue", OPT_BACK_BLACK_B},
    {"tarvix-brightness-front", OPT_BRIGHTNESS_FRONT},
    {"tarvix-contrast-front", OPT_CONTRAST_FRONT},
    {"tarvix-saturation-front", OPT_SATURATE_FRONT},
    {"tarvix-brightness-back", OPT_BRIGHTNESS_BACK},
    {"tarvix-contrast-back", OPT_CONTRAST_BACK},
    {"tarvix-saturation-back", OPT_SATURATE_BACK},
    {"tarvix-sharpening", OPT_SHARPENING},
    {"tarvix-halftone", OPT_HALFTONE},
    {"tarvix-color-management", OPT_CMS},
    {"tarvix-bidi", OPT_BIDI},
};
const VendorOption kEraseLevels[] = {
    {"tarvix-erase-level-front", OPT_ERASE_VALUE_FRONT},
    {"tarvix-erase-level-back", OPT_ERASE_VALUE_BACK},
    {"tarvix-erase-write-level-front", OPT_ERASE_WRITE_VALUE_FRONT},
    {"tarvix-erase-write-level-back", OPT_ERASE_WRITE_VALUE_BACK},
};
const VendorOption kCompress[] = {
    {"tarvix-compress-data", OPT_COMPRESS_DATA},
};
const VendorOption kTransfer[] = {
    {"tarvix-card-kind", OPT_CARD_KIND},
    {"tarvix-transfer-front", OPT_TWICE_TRANS},
    {"tarvix-transfer-back", OPT_BACK_TWICE_TRANS},
};
// The rewritable-only printer: one side, no ribbon, no black extraction.
const VendorOption kRewritable511[] = {
    {"tarvix-rotation", OPT_ROTATION},
    {"tarvix-brightness-front", OPT_BRIGHTNESS_FRONT},
    {"tarvix-contrast-front", OPT_CONTRAST_FRONT},
    {"tarvix-saturation-front", OPT_SATURATE_FRONT},
    {"tarvix-halftone", OPT_HALFTONE},
    {"tarvix-rewritable-card", OPT_RW_CARD_TYPE},
    {"tarvix-card-input", OPT_CARD_INPUT},
    {"tarvix-card-output", OPT_CARD_OUTPUT},
    {"tarvix-print-temperature", OPT_PRINT_TEMP},
    {"tarvix-print-speed", OPT_SPEED},
    {"tarvix-erasing-temperature", OPT_ERASING_TEMP},
    {"tarvix-erase-area-front", OPT_ERASE},
    {"tarvix-bidi", OPT_BIDI},
};
// The rewritable layer of the RORO8100. PAPPL takes 32 vendor attributes; with
// the common ones and the erase levels these fill them, so the erase area
// margins and shifts and "CompressData" keep the PPD's default choices.
const VendorOption kRewritable8100[] = {
    {"tarvix-rewritable-card", OPT_RW_CARD_TYPE},
    {"tarvix-print-temperature", OPT_PRINT_TEMP},
    {"tarvix-print-speed", OPT_SPEED},
    {"tarvix-erasing-temperature", OPT_ERASING_TEMP},
    {"tarvix-erase-area-front", OPT_ERASE},
    {"tarvix-erase-area-back", OPT_ERASE_BACK},
    {"tarvix-print-area-front", OPT_PRINT_AREA},
    {"tarvix-print-area-back", OPT_PRINT_AREA_BACK},
};

template <size_t N>
constexpr size_t Count(const VendorOption (&)[N]) {
    return N;
}

template <size_t N>
void Append(std::vector<VendorOption>& out, const VendorOption (&list)[N]) {
    out.insert(out.end(), list, list + N);
}

// A whole decimal number (optional sign, digits, nothing else) within int.
bool ParseInteger(const char* s, int* value) {
    if (!s || !*s) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s, &end, 10);
    if (errno || *end || end == s || v < INT_MIN || v > INT_MAX) return false;
    *value = (int)v;
    return true;
}

void AddVendorAttributes(const Model& model, ipp_t* attrs) {
    for (const VendorOption& v : VendorOptions(model)) {
        const JobOptionSpec& row = JobOptionRow(v.id);
        std::string supported = std::string(v.ippName) + "-supported";
        std::string def = std::string(v.ippName) + "-default";
        switch (row.kind) {
            case JobOptionKind::Switch:
                ippAddBoolean(attrs, IPP_TAG_PRINTER, supported.c_str(), 1);
                ippAddBoolean(attrs, IPP_TAG_PRINTER, def.c_str(), row.preset == 1);
                break;
            case JobOptionKind::Named: {
                std::vector<const char*> keywords;
                for (size_t i = 0; i < row.numChoices; ++i)
                    if (Offers(model, row, row.choices[i].code))
                        keywords.push_back(row.choices[i].keyword);
                ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, supported.c_str(),
                              (int)keywords.size(), nullptr, keywords.data());
                ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, def.c_str(), nullptr,
                             row.FindChoice(row.preset)->keyword);
                break;
            }
            case JobOptionKind::Number:
                if (row.gapLo <= row.gapHi && !row.takesAnyCode) {
                    int lower[2] = {row.lo, row.gapHi + 1};
                    int upper[2] = {row.gapLo - 1, row.hi};
                    ippAddRanges(attrs, IPP_TAG_PRINTER, supported.c_str(), 2, lower, upper);
                } else {
                    ippAddRange(attrs, IPP_TAG_PRINTER, supported.c_str(), row.lo, row.hi);
                }
                ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, def.c_str(), row.preset);
                break;
        }
    }
}

}  // namespace

const std::vector<Model>& Models() {
    static const std::vector<Model> models = [] {
        size_t count = 0;
        const PrinterModel* rows = PrinterModels(&count);
        return std::vector<Model>(rows, rows + count);
    }();
    return models;
}

const Model* FindModel(const char* driver) {
    if (!driver) return nullptr;
    for (const Model& m : Models())
        if (std::strcmp(m.driver, driver) == 0) return &m;
    return nullptr;
}

std::vector<VendorOption> VendorOptions(const Model& model) {
    std::vector<VendorOption> out;
    if (model.family == ModelFamily::Rewritable) {
        Append(out, kRewritable511);
        return out;
    }
    Append(out, kCommon);
    if (model.Retransfer()) Append(out, kTransfer);
    if (model.family == ModelFamily::ColourRewritable) {
        Append(out, kRewritable8100);
    } else {
        Append(out, kCompress);
    }
    Append(out, kEraseLevels);
    return out;
}

bool Offers(const Model& model, const JobOptionSpec& row, int code) {
    if (!row.Takes(code) || code < row.lo || code > row.hi) return false;
    if (row.kind == JobOptionKind::Named && !row.FindChoice(code)) return false;
    if (row.id == OPT_RIBBON && !model.fullRibbonList) {
        for (int c : kDirectRibbons)
            if (c == code) return true;
        return false;
    }
    // The rewritable-only printer turns its one side or not.
    if (row.id == OPT_ROTATION && model.family == ModelFamily::Rewritable) return code <= 1;
    return true;
}

bool CodeOfValue(const Model& model, const JobOptionSpec& row, const char* value, int* code) {
    if (!value) return false;
    int c = 0;
    switch (row.kind) {
        case JobOptionKind::Switch:
            if (std::strcmp(value, "true") == 0)
                c = 1;
            else if (std::strcmp(value, "false") == 0)
                c = 0;
            else
                return false;
            break;
        case JobOptionKind::Named: {
            const JobOptionChoice* choice = row.FindChoice(value);
            if (!choice) return false;
            c = choice->code;
            break;
        }
        case JobOptionKind::Number:
            if (!ParseInteger(value, &c)) return false;
            break;
    }
    if (!Offers(model, row, c)) return false;
    *code = c;
    return true;
}

std::string ValueOfCode(const JobOptionSpec& row, int code) {
    switch (row.kind) {
        case JobOptionKind::Switch:
            return code == 1 ? "true" : "false";
        case JobOptionKind::Named: {
            const JobOptionChoice* choice = row.FindChoice(code);
            return choice ? choice->keyword : std::string();
        }
        case JobOptionKind::Number:
            break;
    }
    return std::to_string(code);
}

std::vector<pappl_pr_driver_t> DriverList() {
    static std::vector<std::string> descriptions;
    static std::vector<std::string> deviceIds;
    if (descriptions.empty()) {
        for (const Model& m : Models()) {
            descriptions.push_back(std::string("TARVIX ") + m.name);
            deviceIds.push_back(std::string("MFG:TARVIX;MDL:") + m.name + ";");
        }
    }
    std::vector<pappl_pr_driver_t> list;
    for (size_t i = 0; i < Models().size(); ++i)
        list.push_back(
            {Models()[i].driver, descriptions[i].c_str(), deviceIds[i].c_str(), nullptr});
    return list;
}

bool DriverCallback(pappl_system_t* system, const char* driverName, const char* /*deviceUri*/,
                    const char* /*deviceId*/, pappl_pr_driver_data_t* data, ipp_t** attrs,
                    void* context) {
    const Model* model = FindModel(driverName);
    if (!model) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unknown driver \"%s\".",
                 driverName ? driverName : "(null)");
        return false;
    }
    const auto* callbacks = static_cast<const pappl_pr_driver_data_t*>(context);
    if (callbacks) {
        data->identify_cb = callbacks->identify_cb;
        data->rstartjob_cb = callbacks->rstartjob_cb;
        data->rstartpage_cb = callbacks->rstartpage_cb;
        data->rwriteline_cb = callbacks->rwriteline_cb;
        data->rendpage_cb = callbacks->rendpage_cb;
        data->rendjob_cb = callbacks->rendjob_cb;
        data->status_cb = callbacks->status_cb;
        data->printfile_cb = callbacks->printfile_cb;
    }
    // The printer's job queue (JobQueue), kept in the driver data.
    JobQueue::Attach(data);
    std::snprintf(data->make_and_model, sizeof(data->make_and_model), "TARVIX %s", model->name);
    SetPrinterIcons(data);
    data->ppm = 1;
    data->ppm_color = 1;
    data->kind = PAPPL_KIND_DOCUMENT;
    // PAPPL compares the format of every document it has no filter for with the
    // driver's own format: with none (null) a text or unknown document stopped the
    // server. Documents of this format are raster pages, printed from the spool
    // file by the print-file callback; anything else PAPPL aborts as unsupported.
    data->format = CardJob::SPOOLED_RASTER_FORMAT;
    // IPP allows no "none" as the default; portrait as the printer's default stands
    // for the page's own shape (CardJob::JobLayout), as it did before jobs could
    // ask for an orientation.
    data->orient_default = IPP_ORIENT_PORTRAIT;
    data->quality_default = IPP_QUALITY_NORMAL;
    data->color_supported = (pappl_color_mode_t)(PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_COLOR |
                                                 PAPPL_COLOR_MODE_MONOCHROME);
    data->color_default = PAPPL_COLOR_MODE_COLOR;
    data->raster_types =
        (pappl_raster_type_t)(PAPPL_PWG_RASTER_TYPE_SRGB_8 | PAPPL_PWG_RASTER_TYPE_SGRAY_8);
    data->force_raster_type = PAPPL_PWG_RASTER_TYPE_NONE;
    // The printer turns a card over its long edge; for a short-edge job the pipeline
    // turns the backs by 180 degrees instead.
    if (model->duplex) {
        data->duplex = PAPPL_DUPLEX_NORMAL;
        data->sides_supported =
            (pappl_sides_t)(PAPPL_SIDES_ONE_SIDED | PAPPL_SIDES_TWO_SIDED_LONG_EDGE |
                            PAPPL_SIDES_TWO_SIDED_SHORT_EDGE);
    } else {
        data->duplex = PAPPL_DUPLEX_NONE;
        data->sides_supported = PAPPL_SIDES_ONE_SIDED;
    }
    data->sides_default = PAPPL_SIDES_ONE_SIDED;

    data->num_resolution = 0;
    data->x_resolution[data->num_resolution] = model->dpi;
    data->y_resolution[data->num_resolution++] = model->dpi;
    if (model->tallModes) {
        data->x_resolution[data->num_resolution] = 300;
        data->y_resolution[data->num_resolution++] = 600;
    }
    data->x_default = model->dpi;
    data->y_default = model->dpi;

    // Both the borderless card and the card with small margins: CUPS's driverless
    // PPD ("lpadmin -m everywhere") takes its plain page sizes from the media with
    // margins and, with borderless media alone, falls back to Letter, which would
    // put text jobs off the card.
    data->borderless = true;
    data->left_right = kSmallMargin;
    data->bottom_top = kSmallMargin;
    data->num_media = 2;
    data->media[0] = kCardPortrait;
    data->media[1] = kCardLandscape;
    data->num_source = 1;
    data->source[0] = "main";
    data->num_type = 1;
    data->type[0] = "cardstock";
    pappl_media_col_t media;
    std::memset(&media, 0, sizeof(media));
    std::snprintf(media.size_name, sizeof(media.size_name), "%s", kCardPortrait);
    media.size_width = 5398;
    media.size_length = 8560;
    std::snprintf(media.source, sizeof(media.source), "main");
    std::snprintf(media.type, sizeof(media.type), "cardstock");
    data->media_default = media;
    data->media_ready[0] = media;

    // The ribbon is the printer's supply (its level unknown: the printers do not
    // report it); with has_supplies PAPPL serves the page printer-supply-info-uri
    // names, which otherwise answers 404.
    data->has_supplies = true;
    data->testpage_cb = TestPage;
    data->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    data->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;

    static_assert(Count(kCommon) + Count(kRewritable8100) + Count(kEraseLevels) <= PAPPL_MAX_VENDOR,
                  "too many vendor attributes for PAPPL on the RORO8100");
    static_assert(Count(kCommon) + Count(kTransfer) + Count(kCompress) + Count(kEraseLevels) <=
                      PAPPL_MAX_VENDOR,
                  "too many vendor attributes for PAPPL on the retransfer printers");
    static_assert(Count(kRewritable511) <= PAPPL_MAX_VENDOR,
                  "too many vendor attributes for PAPPL on the T510RW");
    std::vector<VendorOption> vendor = VendorOptions(*model);
    data->num_vendor = 0;
    for (const VendorOption& v : vendor) {
        if (data->num_vendor >= PAPPL_MAX_VENDOR) break;
        data->vendor[data->num_vendor++] = v.ippName;
    }
    // Colour conversion is perceptual; print-rendering-intent is taken (as a
    // vendor attribute where there is room, so that PAPPL passes it on) and
    // perceptual is what every value gets.
    if (data->num_vendor < PAPPL_MAX_VENDOR)
        data->vendor[data->num_vendor++] = "print-rendering-intent";
    if (!*attrs) *attrs = ippNew();
    AddVendorAttributes(*model, *attrs);
    ProofStore::AddDriverSetting(data, *attrs);
    static const char* const kIntents[] = {"auto", "perceptual"};
    ippAddStrings(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported", 2,
                  nullptr, kIntents);
    ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default",
                 nullptr, "auto");
    // The printer's own choices of attributes are not offered (PWG 5100.13).
    ippAddBoolean(*attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
    return true;
}

std::string SampleCardPath() {
    std::vector<std::string> folders;
    const char* env = std::getenv("TARVIX_APP_DATADIR");
    if (env && *env) folders.push_back(env);
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n > 0) {
        std::string program(exe, (size_t)n);
        std::string bin = program.substr(0, program.rfind('/'));
        folders.push_back(bin + "/../" TARVIX_APP_DATA_SUBDIR);
    }
    folders.push_back(TARVIX_APP_DATADIR);
    for (const std::string& folder : folders) {
        std::string path = folder + "/card.png";
        if (access(path.c_str(), R_OK) == 0) return path;
    }
    return std::string();
}

const char* TestPage(pappl_printer_t* printer, char* buffer, size_t size) {
    std::string path = SampleCardPath();
    if (path.empty()) {
        papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR,
                        "No test page: the sample card \"card.png\" is not in " TARVIX_APP_DATADIR
                        " (or the folder TARVIX_APP_DATADIR names).");
        return nullptr;
    }
    // PAPPL removes a job's file once the job is done when the file lies in its
    // spool or temporary folder (a build tree under /tmp, say): the job gets a
    // copy of its own in the spool folder, named apart for each test page so
    // that one job's removal leaves the next one's copy.
    static std::atomic<unsigned> serial{0};
    std::string resource = "testpage" + std::to_string(++serial);
    int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int out =
        in < 0 ? -1
               : papplPrinterOpenFile(printer, buffer, size, nullptr, resource.c_str(), "png", "w");
    bool ok = in >= 0 && out >= 0;
    char chunk[65536];
    ssize_t n = 0;
    while (ok && (n = read(in, chunk, sizeof(chunk))) != 0) {
        if (n < 0) {
            ok = errno == EINTR;
            continue;
        }
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = write(out, chunk + done, (size_t)(n - done));
            if (w < 0 && errno == EINTR) continue;
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
    }
    int error = errno;
    if (in >= 0) close(in);
    if (out >= 0 && close(out) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "No test page: copying \"%s\" failed: %s",
                        path.c_str(), std::strerror(error));
        if (out >= 0) unlink(buffer);
        return nullptr;
    }
    return buffer;
}

const std::string& EnglishStrings() {
    static std::string text;
    if (!text.empty()) return text;
    std::vector<std::string> seen;
    for (const Model& m : Models()) {
        for (const VendorOption& v : VendorOptions(m)) {
            bool known = false;
            for (const std::string& s : seen) known = known || s == v.ippName;
            if (known) continue;
            seen.push_back(v.ippName);
            const JobOptionSpec& row = JobOptionRow(v.id);
            text += std::string("\"") + v.ippName + "\" = \"" + row.text + "\";\n";
            for (size_t i = 0; i < row.numChoices; ++i)
                text += std::string("\"") + v.ippName + "." + row.choices[i].keyword + "\" = \"" +
                        row.choices[i].text + "\";\n";
        }
    }
    // The card sizes, which PAPPL names "media.<size name>" (else it shows their
    // width and length in inches), and the rendering intent, which PAPPL offers
    // under its IPP name. Every intent converts colours perceptually.
    const struct {
        std::string key;
        const char* text;
    } named[] = {
        {std::string("media.") + kCardPortrait, "ID-1 card (CR80)"},
        {std::string("media.") + kCardLandscape, "ID-1 card (CR80), landscape"},
        {"print-rendering-intent", "Rendering intent"},
        {"print-rendering-intent.auto", "Automatic (perceptual)"},
        {"print-rendering-intent.perceptual", "Perceptual"},
    };
    for (const auto& n : named) text += "\"" + n.key + "\" = \"" + n.text + "\";\n";
    return text;
}

}  // namespace tarvix
