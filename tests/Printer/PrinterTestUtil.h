// Helpers of the card-printer tests: compact one-line signatures of decoded
// commands, a readable comparison of command lists, job settings made from option
// codes, driver folders with mask bitmaps, and a runner that starts the real
// filter on a raster stream and decodes what it printed.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Job/JobInfo.h"
#include "Job/JobOptions.h"
#include "StreamDecoder.h"
#include "support/DriverRoot.h"
#include "support/TestSupport.h"

namespace printer_test {

// "feed", "card-type t0 m1", "area-k 0,816 656x100 d1",
// "panel Black 656x1016 top0 pt0" (plus " em1 ev5" for erase panels, " lzo" when
// compressed), "reverse m0", "transfer m1", "eject", "rw-print-temperature 10",
// "rw-image 82296", "rw-enter", "status" (the decoder's kind names).
std::string Signature(const tvcp_decode::Command& c);
std::vector<std::string> Signatures(const std::vector<tvcp_decode::Command>& commands);
// Only the commands of one kind.
std::vector<tvcp_decode::Command> OfKind(const std::vector<tvcp_decode::Command>& commands,
                                         tvcp_decode::Kind kind);

// Empty when equal; otherwise the length difference and at most ten mismatching
// positions, then both lists in full.
std::string CompareLists(const std::vector<std::string>& expected,
                         const std::vector<std::string>& actual);
#define EXPECT_COMMANDS(expected, actual)                                       \
    do {                                                                        \
        std::string diff_ = ::printer_test::CompareLists((expected), (actual)); \
        EXPECT_TRUE(diff_.empty()) << diff_;                                    \
    } while (0)

// Settings as the filter reads them from a PPD with these defaults (option
// keyword -> choice code), for page `page`: given to JobInfo as MapJobOptions.
JobInfo MakeJobInfo(int model, const std::map<std::string, std::string>& options, int page);

// Private driver roots with model folders and masks (support/DriverRoot.h).
using tvcp_test::DriverRoot;

// A card side at 300 dpi (600 dpi for 720/721): white, with a black block and a
// coloured block when `content`, entirely white otherwise. Full card size for the
// model unless `small` (a quarter-size page, centred by the renderer).
tvcp_test::RasterPage CardPage(int model, bool content = true, bool small = false);

// One filter job.
struct Job {
    int model = 510;
    std::map<std::string, std::string> options;  // PPD defaults: keyword -> code
    std::vector<tvcp_test::RasterPage> pages;
    std::vector<std::string> printer;  // tvcp-printer options before "--"; empty: no emulator
    int sigtermAfterMs = -1;
    // When not empty the raster stream arrives through a pipe: `pages` at once,
    // then, `lateAfterMs` later, these bytes (the rest of the stream).
    std::vector<uint8_t> lateBytes;
    int lateAfterMs = 0;
    const DriverRoot* driver = nullptr;  // a plain folder of the model when null
};

struct JobResult {
    tvcp_test::FilterRun run;
    tvcp_decode::Decoded decoded;
    std::vector<std::string> sigs;
    // Log lines containing `needle`.
    std::vector<std::string> Log(const std::string& needle) const;
    bool HasLog(const std::string& needle) const { return !Log(needle).empty(); }
};
JobResult RunJob(const Job& job);
// Exit status 0, no signal, no ERROR line, only CUPS messages on standard error.
void ExpectCleanExit(const JobResult& r);
// A log line of level `tag` ("LOG_ERROR", "LOG_DEBUG") holding `text`.
bool HasAt(const JobResult& r, const std::string& tag, const std::string& text);

// Signatures of single commands.
std::string Panel(const std::string& name, int w, int h, int top = 0, int pt = 0);
std::string Area(const std::string& kind, int y, int w, int h, int dpi = 1);

// What a card side made by CardPage prints, per family.
// Direct printing, ribbon YMCKO (the default): dyes, black, overlay.
std::vector<std::string> YMC510();
std::vector<std::string> K510();
std::vector<std::string> O510();
std::vector<std::string> Side510();
// Retransfer, ribbon YMCKO: dyes and black, no print areas (and no overlay on 720).
std::vector<std::string> Side720();
// Model 511: settings, write and erase images, card out.
std::vector<std::string> Card511();
// Model 8100 rewritable layer: settings between enter and leave, both images.
std::vector<std::string> RW8100();

// Panel order of one colour card side on a direct-printing model (model 510,
// the page of CardPage): print areas and panels.
std::vector<std::string> Cat(std::vector<std::vector<std::string>> parts);

}  // namespace printer_test
