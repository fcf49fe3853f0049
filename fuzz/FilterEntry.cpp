// The whole filter in-process, as main runs it, on one fuzzed job.
#include <cups/ppd.h>
#include <cups/raster.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "FuzzEntries.h"
#include "FuzzSupport.h"
#include "RasterProc.h"

namespace tvcp_fuzz {

namespace {

struct PpdOptions {
    std::string path;
    // keyword, choices
    std::vector<std::pair<std::string, std::vector<std::string>>> options;
};

const char* const kPpdNames[] = {"t510c.ppd",  "t510rw.ppd", "t510k.ppd",   "tc1580.ppd",
                                 "tc3900.ppd", "tc4900.ppd", "roro8100.ppd"};

// The options of each model's PPD, read once: the fuzzer picks among real
// keywords and choices, so that its bytes go into the job rather than into
// finding option names.
const std::vector<PpdOptions>& Models() {
    static const std::vector<PpdOptions> models = [] {
        std::vector<PpdOptions> out;
        for (const char* name : kPpdNames) {
            PpdOptions m;
            m.path = BuildDir() + "/ppd/" + name;
            ppd_file_t* ppd = ppdOpenFile(m.path.c_str());
            if (ppd == nullptr) {
                fprintf(stderr, "fuzz: cannot open %s (SetBuildDir?)\n", m.path.c_str());
                abort();
            }
            for (ppd_option_t* o = ppdFirstOption(ppd); o != nullptr; o = ppdNextOption(ppd)) {
                std::vector<std::string> choices;
                for (int i = 0; i < o->num_choices; ++i) choices.push_back(o->choices[i].choice);
                m.options.emplace_back(o->keyword, std::move(choices));
            }
            ppdClose(ppd);
            out.push_back(std::move(m));
        }
        return out;
    }();
    return models;
}

}  // namespace

namespace {

// Runs one job as main does, printer data to `out` (-1: nowhere); the back channel
// answers nothing (end of file at once).
void RunJob(const PpdOptions& model, const std::string& jobOptions, const uint8_t* raster,
            size_t size, int out) {
    UsePrivateLogDir();
    static const std::string driverRoot = BuildDir() + "/data/";
    setenv("TVCP_DRIVER_ROOT", driverRoot.c_str(), 1);
    setenv("PPD", model.path.c_str(), 1);

    MemFile input(raster, size);
    std::string args[] = {"rastertotarvcp", "1", "fuzz", "fuzz", "1", jobOptions, input.path()};
    char* argv[8];
    for (int i = 0; i < 7; ++i) argv[i] = args[i].data();
    argv[7] = nullptr;

    NoPause noPause;
    Redirect toPrinter(1, out);
    Redirect back(3);
    static volatile sig_atomic_t canceled;
    canceled = 0;
    RasterProc* proc = RasterProc::CreateInstance(7, argv, &canceled);
    if (proc != nullptr) {
        proc->Process();
        delete proc;
    }
}

// Every card of a job goes through the whole pipeline again, and a page header may
// ask for up to 9999 copies: a job of many cards costs a hundred times a short one
// and reaches no code the short one does not. Jobs of more than kMaxCards cards
// (pages times copies) are skipped; the copy loop is covered by the short ones.
const unsigned kMaxCards = 6;

bool WithinCardBudget(const uint8_t* raster, size_t size) {
    MemFile file(raster, size);
    cups_raster_t* r = cupsRasterOpen(file.fd(), CUPS_RASTER_READ);
    if (r == nullptr) return true;
    bool ok = true;
    unsigned cards = 0;
    cups_page_header2_t header;
    std::vector<unsigned char> row;
    while (ok && cupsRasterReadHeader2(r, &header)) {
        cards += std::max(1u, std::min(header.NumCopies, 9999u));
        ok = cards <= kMaxCards;
        // The next header follows the page's rows; a page that cannot be read ends
        // the job there for the filter too.
        if (header.cupsBytesPerLine == 0 || header.cupsBytesPerLine > (1u << 20)) break;
        row.resize(header.cupsBytesPerLine);
        bool rows = true;
        for (unsigned y = 0; rows && y < header.cupsHeight; ++y) {
            rows = cupsRasterReadPixels(r, row.data(), header.cupsBytesPerLine) != 0;
        }
        if (!rows) break;
    }
    cupsRasterClose(r);
    return ok;
}

}  // namespace

int FuzzFilter(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::vector<PpdOptions>& models = Models();
    const PpdOptions& model = models[data[0] % models.size()];
    size_t count = data[1] & 7;
    size_t at = 2;
    std::string jobOptions;
    for (size_t i = 0; i < count && at + 1 < size && !model.options.empty(); ++i, at += 2) {
        const auto& option = model.options[data[at] % model.options.size()];
        if (option.second.empty()) continue;
        if (!jobOptions.empty()) jobOptions += ' ';
        jobOptions += option.first + "=" + option.second[data[at + 1] % option.second.size()];
    }
    if (at > size) at = size;
    if (!WithinCardBudget(data + at, size - at)) return 0;
    RunJob(model, jobOptions, data + at, size - at, -1);
    return 0;
}

size_t FilterModels() {
    return Models().size();
}

std::vector<uint8_t> FilterInputPrefix(
    size_t model, const std::vector<std::pair<std::string, std::string>>& options) {
    const PpdOptions& m = Models().at(model);
    std::vector<uint8_t> prefix = {uint8_t(model), 0};
    for (const auto& kv : options) {
        for (size_t o = 0; o < m.options.size(); ++o) {
            if (m.options[o].first != kv.first) continue;
            for (size_t c = 0; c < m.options[o].second.size(); ++c) {
                if (m.options[o].second[c] != kv.second) continue;
                prefix.push_back(uint8_t(o));
                prefix.push_back(uint8_t(c));
                ++prefix[1];
            }
        }
    }
    return prefix;
}

bool FilterStream(size_t model, const std::string& jobOptions, const std::vector<uint8_t>& raster,
                  std::vector<uint8_t>& stream) {
    MemFile out("", 0);
    RunJob(Models().at(model), jobOptions, raster.data(), raster.size(), out.fd());
    off_t end = lseek(out.fd(), 0, SEEK_END);
    if (end < 0) return false;
    stream.resize(size_t(end));
    return pread(out.fd(), stream.data(), stream.size(), 0) == ssize_t(stream.size());
}

}  // namespace tvcp_fuzz
