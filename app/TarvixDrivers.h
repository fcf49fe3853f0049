// The seven TARVIX card printer drivers of the Printer Application: what each
// model offers over IPP (media, sides, resolutions, colour modes) and its vendor
// attributes, which are rows of the job option table (Job/JobOptionTable.h) with
// the same codes, ranges and defaults as the PPD options of the CUPS filter.
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <vector>

#include "Job/JobOptionTable.h"
#include "Job/JobOptions.h"
#include "Job/PrinterModel.h"

namespace tarvix {

// A model as the application serves it: its row of the model table.
using Model = PrinterModel;

// One vendor attribute: the IPP name ("tarvix-ribbon") of a row of the option table.
struct VendorOption {
    const char* ippName;
    JobOptionId id;
};

const std::vector<Model>& Models();
const Model* FindModel(const char* driver);
// The vendor attributes of a model, at most PAPPL_MAX_VENDOR.
std::vector<VendorOption> VendorOptions(const Model& model);
// Whether a model offers a code of a row (the model's PPD may offer fewer codes
// than the row takes, such as the ribbons of the 300-dpi printers).
bool Offers(const Model& model, const JobOptionSpec& row, int code);

// The code an IPP value stands for ("ymcko", "true", "12"); false when the value
// is not one the model offers for the row.
bool CodeOfValue(const Model& model, const JobOptionSpec& row, const char* value, int* code);
// The IPP value of a code (keyword, "true"/"false" or the number).
std::string ValueOfCode(const JobOptionSpec& row, int code);

// The job's option choices: for every vendor attribute the job's value when the
// model offers it, else the printer's default when the model offers that, else
// the PPD's default choice; the rows without a vendor attribute get the PPD's
// default choice. `jobValue` and `printerDefault` return null when not set. The
// job's values the model does not take (out of range, of the wrong kind, an
// unknown keyword) are appended to `unsupported` as "name value" when it is given.
template <typename JobLookup, typename DefaultLookup>
MapJobOptions JobChoices(const Model& model, JobLookup jobValue, DefaultLookup printerDefault,
                         std::vector<std::string>* unsupported = nullptr);

// PAPPL driver list and driver callback.
std::vector<pappl_pr_driver_t> DriverList();
bool DriverCallback(pappl_system_t* system, const char* driverName, const char* deviceUri,
                    const char* deviceId, pappl_pr_driver_data_t* data, ipp_t** attrs,
                    void* context);
// The bundled sample card printed as the test page: "card.png" in the folder
// named by TARVIX_APP_DATADIR in the environment, else in the application's data
// folder beside its program (<prefix>/share/tarvix-printer-app for
// <prefix>/bin/tarvix-printer-app; the build tree has one too), else in the data
// folder of the prefix it was built for. "" when none is readable.
std::string SampleCardPath();
// PAPPL's test page callback: the path of a copy of the sample card in the
// spool folder in `buffer` (PAPPL removes it after the job), or null (and a log
// line) when there is none.
const char* TestPage(pappl_printer_t* printer, char* buffer, size_t size);
// English names of the vendor attributes and their keyword values, as a
// ".strings" file for papplSystemAddStringsData.
const std::string& EnglishStrings();

// --- template -------------------------------------------------------------

template <typename JobLookup, typename DefaultLookup>
MapJobOptions JobChoices(const Model& model, JobLookup jobValue, DefaultLookup printerDefault,
                         std::vector<std::string>* unsupported) {
    MapJobOptions options(model.number);
    size_t count = 0;
    const JobOptionSpec* table = JobOptionTable(&count);
    // "CardType" has two rows, both with the default choice 0.
    for (size_t i = 0; i < count; ++i) options.Set(table[i].keyword, table[i].preset);
    for (const VendorOption& v : VendorOptions(model)) {
        const JobOptionSpec& row = JobOptionRow(v.id);
        int code = row.preset;
        int read = 0;
        const char* asked = jobValue(v.ippName);
        if (CodeOfValue(model, row, asked, &read)) {
            code = read;
        } else {
            if (asked && unsupported) unsupported->push_back(std::string(v.ippName) + " " + asked);
            if (CodeOfValue(model, row, printerDefault(v.ippName), &read)) code = read;
        }
        options.Set(row.keyword, code);
    }
    return options;
}

}  // namespace tarvix
