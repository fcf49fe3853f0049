// Golden corpus: the printer data of a fixed set of jobs, pinned command by command.
//
// Every entry is one job: one of the built PPD files (<build>/ppd), job options, and
// one to three sample pages from tvcp-mkraster, run through the real filter with the
// built driver folders (<build>/data: real masks and colour profiles). The decoded
// stream is recorded in tests/Golden/data/<entry>.txt, one line per command: what the
// decoder says about it, a hash of its decoded data and a hash of its bytes as sent.
// Any change to what the printer receives shows as a changed line.
//
// After a deliberate change of the printer data, record the corpus again with
//
//     TVCP_GOLDEN_UPDATE=1 ctest --test-dir build -R GoldenTest -j8
//
// and commit the changed files with the change that explains them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "StreamDecoder.h"
#include "support/TestSupport.h"

using namespace tvcp_test;

namespace {

enum Pages { kCard300, kCard511, kCard600 };

struct Entry {
    const char* name;
    const char* ppd;      // file in <build>/ppd
    const char* options;  // job options (argv[5])
    Pages page;
    int pages;
    // Error lines this job writes to the log, by their text; any other is a fault.
    std::vector<std::string> expectedErrors;
};

void PrintTo(const Entry& e, std::ostream* os) {
    *os << e.name;
}

const std::vector<Entry>& Corpus() {
    static const std::vector<Entry> corpus = {
        // T510C (510): every ribbon the PPD offers, split ribbons, mono, resolutions.
        {"T510C_YMCKO", "t510c.ppd", "", kCard300, 1, {}},
        {"T510C_YMCKO_Duplex", "t510c.ppd", "DualSidePrinting=1", kCard300, 2, {}},
        {"T510C_YMCKO_DuplexLastFrontAlone", "t510c.ppd", "DualSidePrinting=1", kCard300, 3, {}},
        {"T510C_YMCKO_NoColourManagement", "t510c.ppd", "CMS=0", kCard300, 1, {}},
        {"T510C_YMCK", "t510c.ppd", "Rbn=0", kCard300, 1, {}},
        {"T510C_YMCKK_Duplex", "t510c.ppd", "Rbn=1 DualSidePrinting=1", kCard300, 2, {}},
        {"T510C_YMCKHalf_Split",
         "t510c.ppd",
         "Rbn=2 SplitRibbon=1 DualSidePrinting=1",
         kCard300,
         2,
         {}},
        {"T510C_YMCKO_Split",
         "t510c.ppd",
         "Rbn=4 SplitRibbon=1 DualSidePrinting=1",
         kCard300,
         2,
         {}},
        {"T510C_YMCKOHalf_Split",
         "t510c.ppd",
         "Rbn=13 SplitRibbon=1 DualSidePrinting=1",
         kCard300,
         2,
         {}},
        {"T510C_K", "t510c.ppd", "Rbn=10", kCard300, 1, {}},
        {"T510C_K2Plastic", "t510c.ppd", "Rbn=35", kCard300, 1, {}},
        {"T510C_K3Paper_Duplex", "t510c.ppd", "Rbn=36 DualSidePrinting=1", kCard300, 2, {}},
        {"T510C_Silver", "t510c.ppd", "Rbn=39", kCard300, 1, {}},
        {"T510C_White", "t510c.ppd", "Rbn=41", kCard300, 1, {}},
        {"T510C_Mono_Screen", "t510c.ppd", "MonoPrint=1 Halftone=1", kCard300, 1, {}},
        {"T510C_Mono_Diffusion_300x600_Compressed",
         "t510c.ppd",
         "MonoPrint=1 Halftone=2 ResolutionMono=2 CompressData=1",
         kCard300,
         1,
         {}},
        {"T510C_300x600", "t510c.ppd", "ResolutionColor=2 ResolutionMono=2", kCard300, 1, {}},
        {"T510C_300x1200_Compressed",
         "t510c.ppd",
         "ResolutionMono=4 CompressData=1",
         kCard300,
         1,
         {}},
        {"T510C_EraseWrite_Duplex", "t510c.ppd", "PrintType=1 DualSidePrinting=1", kCard300, 2, {}},
        {"T510C_EraseBlack", "t510c.ppd", "PrintType=2", kCard300, 1, {}},
        {"T510C_ToneTurnSharpen_Duplex",
         "t510c.ppd",
         "DualSidePrinting=1 Rotation=3 BrightnessF=120 ContrastB=80 SaturateF=130 Sharpening=3 "
         "BlackVaildR=20 BlackVaildG=20 BlackVaildB=20",
         kCard300,
         2,
         {}},
        // T510K (512) and TC1580 (513): the same family, their own driver folders.
        {"T510K_YMCKO_Duplex", "t510k.ppd", "DualSidePrinting=1", kCard300, 2, {}},
        {"T510K_K_300x1200", "t510k.ppd", "Rbn=10 ResolutionMono=4", kCard300, 1, {}},
        {"TC1580_YMCK_Duplex", "tc1580.ppd", "Rbn=0 DualSidePrinting=1", kCard300, 2, {}},
        {"TC1580_YMCKO_Compressed", "tc1580.ppd", "CompressData=1", kCard300, 1, {}},
        // TC3900 (720): retransfer, every mask-panel ribbon, transfers, compression.
        {"TC3900_YMCKO", "tc3900.ppd", "", kCard600, 1, {}},
        {"TC3900_YMCKO_DuplexTwiceTransfer",
         "tc3900.ppd",
         "DualSidePrinting=1 TwiceTrans=1 BackTwiceTrans=2",
         kCard600,
         2,
         {}},
        {"TC3900_YMCK_Compressed", "tc3900.ppd", "Rbn=0 CompressData=1", kCard600, 1, {}},
        {"TC3900_YMCKH", "tc3900.ppd", "Rbn=5", kCard600, 1, {}},
        {"TC3900_YMCFK_Duplex", "tc3900.ppd", "Rbn=6 DualSidePrinting=1", kCard600, 2, {}},
        {"TC3900_YMCKI", "tc3900.ppd", "Rbn=7", kCard600, 1, {}},
        {"TC3900_YMCS", "tc3900.ppd", "Rbn=24", kCard600, 1, {}},
        {"TC3900_YMCSK", "tc3900.ppd", "Rbn=25", kCard600, 1, {}},
        {"TC3900_YMCKS", "tc3900.ppd", "Rbn=26", kCard600, 1, {}},
        {"TC3900_YMCKSI", "tc3900.ppd", "Rbn=28", kCard600, 1, {}},
        {"TC3900_YMCWK", "tc3900.ppd", "Rbn=32", kCard600, 1, {}},
        {"TC3900_YMCKOHalf_Split",
         "tc3900.ppd",
         "Rbn=13 SplitRibbon=1 DualSidePrinting=1",
         kCard600,
         2,
         {}},
        {"TC3900_Mono_CardKind", "tc3900.ppd", "MonoPrint=1 CardType=1", kCard600, 1, {}},
        // TC4900 (721): the framed dialect.
        {"TC4900_YMCKO_Compressed", "tc4900.ppd", "CompressData=1", kCard600, 1, {}},
        {"TC4900_YMCKHalf_Split",
         "tc4900.ppd",
         "Rbn=2 SplitRibbon=1 DualSidePrinting=1",
         kCard600,
         2,
         {}},
        {"TC4900_YMCKK_Duplex",
         "tc4900.ppd",
         "Rbn=1 DualSidePrinting=1 TwiceTrans=2",
         kCard600,
         2,
         {}},
        {"TC4900_K3Paper", "tc4900.ppd", "Rbn=36", kCard600, 1, {}},
        {"TC4900_White", "tc4900.ppd", "Rbn=42", kCard600, 1, {}},
        // T510RW (511): rewritable cards.
        {"T510RW_Default", "t510rw.ppd", "", kCard511, 1, {}},
        {"T510RW_ISO_Screen", "t510rw.ppd", "Erase=2 Halftone=1 CardType=1", kCard511, 2, {}},
        {"T510RW_CustomTurned",
         "t510rw.ppd",
         "Erase=5 Halftone=2 Rotation=1 PrintTemp=14 Speed=6 ErasingTemp=12",
         kCard511,
         1,
         {}},
        // RORO8100 (8100): colour panels and the rewritable layer.
        {"RORO8100_Default", "roro8100.ppd", "", kCard300, 1, {}},
        {"RORO8100_DuplexAreas",
         "roro8100.ppd",
         "DualSidePrinting=1 PrintArea=1 PrintAreaB=2 Erase=2 EraseBack=4",
         kCard300,
         2,
         {}},
        {"RORO8100_ShiftedErase",
         "roro8100.ppd",
         "Rbn=0 Erase=3 HorOffsetOfErasable=40 VerOffsetOfErasable=20 MarginOfErasable=5 "
         "MarginOfNonErasable=4",
         kCard300,
         1,
         {}},
        {"RORO8100_Split",
         "roro8100.ppd",
         "SplitRibbon=1 DualSidePrinting=1 Erase=4 EraseBack=1",
         kCard300,
         2,
         {}},
        {"RORO8100_300x1200",
         "roro8100.ppd",
         "ResolutionColor=2 ResolutionMono=4 PrintArea=1 Erase=1",
         kCard300,
         1,
         {}},
    };
    return corpus;
}

uint64_t Fnv1a(const uint8_t* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

std::string Hex(uint64_t v) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", (unsigned long long)v);
    return buf;
}

// One line per command: its number, the decoder's description without the stream
// offset, the hash of its decoded data (panels decompressed) and of its bytes as sent;
// then one line for the whole stream.
std::vector<std::string> Summary(const std::vector<uint8_t>& stream,
                                 const tvcp_decode::Decoded& d) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < d.commands.size(); ++i) {
        const tvcp_decode::Command& c = d.commands[i];
        std::string text = tvcp_decode::Describe(c);
        size_t start = text.find_first_not_of(' ');
        start = text.find(' ', start);  // past the offset
        start = text.find_first_not_of(' ', start);
        std::string line = std::to_string(i) + " " + text.substr(start);
        if (!c.data.empty()) line += " data=" + Hex(Fnv1a(c.data.data(), c.data.size()));
        if (c.offset + c.length <= stream.size())
            line += " wire=" + Hex(Fnv1a(stream.data() + c.offset, c.length));
        lines.push_back(line);
    }
    if (!d.ok) lines.push_back("decode error at " + std::to_string(d.errorOffset) + ": " + d.error);
    // Last, so that a changed command is the first difference shown.
    lines.push_back("stream bytes=" + std::to_string(stream.size()) +
                    " commands=" + std::to_string(d.commands.size()) +
                    " hash=" + Hex(Fnv1a(stream.data(), stream.size())));
    return lines;
}

std::string GoldenPath(const Entry& e) {
    return std::string(TVCP_SOURCE_DIR) + "/tests/Golden/data/" + e.name + ".txt";
}

std::vector<std::string> RasterArgs(Pages page) {
    switch (page) {
        case kCard511:
            return {"--width", "1016", "--height", "648", "--dpi", "300"};
        case kCard600:
            return {"--width", "2112", "--height", "1324", "--dpi", "600"};
        default:
            return {"--width", "1016", "--height", "656", "--dpi", "300"};
    }
}

// Runs tvcp-mkraster (the project's sample card, landscape) into `path`.
bool MakeRaster(const Entry& e, const std::string& path) {
    std::string cmd = std::string(TVCP_BINARY_DIR) + "/tvcp-mkraster";
    for (const std::string& a : RasterArgs(e.page)) cmd += " " + a;
    cmd += " --pages " + std::to_string(e.pages) + " '" + path + "'";
    return std::system(cmd.c_str()) == 0;
}

// Log lines at error level (or worse) that the entry does not list.
std::vector<std::string> UnexpectedErrors(const Entry& e, const std::string& log) {
    std::vector<std::string> out;
    for (const std::string& line : SplitLines(log)) {
        if (line.find("] LOG_ERROR ") == std::string::npos &&
            line.find("] LOG_FATAL ") == std::string::npos)
            continue;
        bool listed = false;
        for (const std::string& want : e.expectedErrors)
            listed = listed || line.find(want) != std::string::npos;
        if (!listed) out.push_back(line);
    }
    return out;
}

class GoldenTest : public ::testing::TestWithParam<Entry> {};

TEST_P(GoldenTest, PrinterDataMatchesTheRecording) {
    const Entry& e = GetParam();
    const std::string ppd = std::string(TVCP_BINARY_DIR) + "/ppd/" + e.ppd;
    if (ReadFile(ppd).empty()) GTEST_SKIP() << ppd << " was not built (ppdc missing)";
    TempDir dir;
    ASSERT_TRUE(MakeRaster(e, dir.file("job.ras"))) << "tvcp-mkraster failed";

    FilterArgs a;
    a.ppdPath = ppd;
    a.inputFile = dir.file("job.ras");
    a.driverRoot = std::string(TVCP_BINARY_DIR) + "/data/";
    a.args[4] = e.options;
    FilterRun r = RunFilter(a);
    ASSERT_EQ(r.exitStatus, 0);
    for (const std::string& line : UnexpectedErrors(e, r.log))
        ADD_FAILURE() << e.name << ": unexpected error in the log: " << line;
    for (const std::string& want : e.expectedErrors)
        EXPECT_NE(r.log.find(want), std::string::npos) << e.name << ": no log line " << want;

    tvcp_decode::Decoded d = tvcp_decode::DecodeStream(r.out);
    EXPECT_TRUE(d.ok) << e.name << ": " << d.error << " at " << d.errorOffset;
    const std::vector<std::string> actual = Summary(r.out, d);

    const char* update = std::getenv("TVCP_GOLDEN_UPDATE");
    if (update && std::string(update) == "1") {
        std::string text;
        for (const std::string& l : actual) text += l + "\n";
        ASSERT_TRUE(WriteFile(GoldenPath(e), text)) << "cannot write " << GoldenPath(e);
        return;
    }
    const std::string recorded = ReadFile(GoldenPath(e));
    ASSERT_FALSE(recorded.empty()) << GoldenPath(e) << " is missing; record it with "
                                   << "TVCP_GOLDEN_UPDATE=1";
    const std::vector<std::string> expected = SplitLines(recorded);
    if (actual == expected) return;

    // At most ten lines: the first differing command (each line starts with the
    // command's number), then further differences.
    std::ostringstream msg;
    msg << e.name << ": the printer data differs from " << GoldenPath(e) << "\n";
    int shown = 0;
    const size_t n = std::max(actual.size(), expected.size());
    for (size_t i = 0; i < n && shown < 10; ++i) {
        const std::string want = i < expected.size() ? expected[i] : "(nothing)";
        const std::string got = i < actual.size() ? actual[i] : "(nothing)";
        if (want == got) continue;
        msg << e.name << (shown == 0 ? ": first difference" : ": difference") << ", line " << i
            << ": expected \"" << want << "\", got \"" << got << "\"\n";
        ++shown;
    }
    ADD_FAILURE() << msg.str();
}

INSTANTIATE_TEST_SUITE_P(Corpus, GoldenTest, ::testing::ValuesIn(Corpus()),
                         [](const ::testing::TestParamInfo<Entry>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
