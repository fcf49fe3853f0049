// Option sources and the option table: a keyword -> value source gives exactly
// the settings the PPD source gives for the same codes, out-of-range and unknown
// values included, and the table matches the PPD files the filter ships.
#include <cups/cups.h>
#include <cups/ppd.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Job/JobInfo.h"
#include "Job/JobOptionTable.h"
#include "Job/JobOptions.h"
#include "support/TestSupport.h"

using namespace tvcp_test;

namespace {

// Every setting of a job, front page and back page of a card.
std::vector<int> Settings(JobInfo j) {
    std::vector<int> v = {j.ID(),
                          j.IsDuplex(),
                          j.Rotate(),
                          j.Printer(),
                          j.DpiModeColor(),
                          j.DpiModeMono(),
                          j.ResColorX(),
                          j.ResColorY(),
                          j.ResMonoX(),
                          j.ResMonoY(),
                          j.Ribbon(),
                          j.IsNeedSplit(),
                          j.CardType(),
                          j.TwiceTransfer(),
                          j.BackTwiceTransfer(),
                          j.UsedCMS(),
                          j.Bidirection(),
                          j.Halftone(),
                          j.RWCardType(),
                          j.RWCardInput(),
                          j.RWCardOutput(),
                          j.RWPrtTemp(),
                          j.RWSpeed(),
                          j.RWEraseTemp(),
                          j.IsMonoPrint(),
                          j.IsCompressData(),
                          j.BlackRValue(),
                          j.BlackGValue(),
                          j.BlackBValue(),
                          j.BackBlackRValue(),
                          j.BackBlackGValue(),
                          j.BackBlackBValue(),
                          j.SharpeningValue(),
                          j.RW8100PrintArea(),
                          j.RW8100PrintAreaB(),
                          j.EraseWritePrintType(),
                          j.EraseValue(0),
                          j.EraseValue(1),
                          j.EraseWriteValue(0),
                          j.EraseWriteValue(1)};
    for (int page : {1, 2}) {
        j.SetPage(page);
        for (int x : {j.BrightnessValue(), j.ContrastValue(), j.SaturateValue(), j.RWErasing(),
                      j.RW8100MarginOfNonErasable(), j.RW8100MarginOfErasable(),
                      j.RW8100HorOffsetOfErasable(), j.RW8100VerOffsetOfErasable()})
            v.push_back(x);
    }
    return v;
}

// The settings read from a PPD whose default choices carry `codes`.
JobInfo FromPpd(int model, const std::map<std::string, std::string>& codes) {
    TempDir dir;
    PpdSpec fixture;
    fixture.model = model;
    fixture.defaults = codes;
    EXPECT_TRUE(WritePpd(dir.file("t.ppd"), fixture));
    ppd_file_t* ppd = ppdOpenFile(dir.file("t.ppd").c_str());
    JobInfo j;
    if (!ppd) {
        ADD_FAILURE() << "ppdOpenFile failed";
        return j;
    }
    ppdMarkDefaults(ppd);
    j.Initialize(ppd, "9");
    ppdClose(ppd);
    return j;
}

JobInfo FromMap(int model, const std::map<std::string, std::string>& codes) {
    MapJobOptions options(model);
    for (const auto& kv : codes) options.Set(kv.first, kv.second);
    JobInfo j;
    j.Initialize(options, "9");
    return j;
}

}  // namespace

// For every row: its lowest and highest code, the codes just outside, a code in
// its gap, a code that is not a number, and a code far beyond the int range. The
// job is double-sided so that the back-side rows are read on page 2.
TEST(JobOptionSources, KeywordValuesGiveThePpdSettings) {
    size_t count = 0;
    const JobOptionSpec* table = JobOptionTable(&count);
    ASSERT_EQ(count, (size_t)OPT_COUNT);
    for (int model : {510, 511, 720}) {
        EXPECT_EQ(Settings(FromMap(model, {})), Settings(FromPpd(model, {}))) << model;
        for (size_t i = 0; i < count; ++i) {
            const JobOptionSpec& row = table[i];
            std::vector<std::string> codes = {std::to_string(row.lo),
                                              std::to_string(row.hi),
                                              std::to_string(row.lo - 1),
                                              std::to_string(row.hi + 1),
                                              "True",
                                              "12abc",
                                              "99999999999"};
            if (row.gapLo <= row.gapHi) codes.push_back(std::to_string(row.gapLo));
            for (const std::string& code : codes) {
                std::map<std::string, std::string> set = {{"DualSidePrinting", "1"}};
                set[row.keyword] = code;
                EXPECT_EQ(Settings(FromMap(model, set)), Settings(FromPpd(model, set)))
                    << "model " << model << ", " << row.keyword << "=" << code;
            }
        }
    }
}

TEST(JobOptionSources, AbsentAndParsedCodes) {
    MapJobOptions options(720);
    EXPECT_EQ(options.Choice("Rbn"), -1);
    EXPECT_EQ(options.Choice(nullptr), -1);
    struct {
        const char* code;
        int value;
    } rows[] = {{"13", 13},
                {" +7", 7},
                {"-3x", -3},
                {"abc", 0},
                {"", 0},
                {"99999999999", 2147483647},
                {"-99999999999", -2147483647 - 1}};
    for (auto& r : rows) {
        options.Set("Rbn", r.code);
        EXPECT_EQ(options.Choice("Rbn"), r.value) << '"' << r.code << '"';
    }
    options.Erase("Rbn");
    EXPECT_EQ(options.Choice("Rbn"), -1);
    EXPECT_EQ(options.ModelNumber(), 720);
    EXPECT_EQ(PpdJobOptions(nullptr).Choice("Rbn"), -1);
    EXPECT_EQ(PpdJobOptions(nullptr).ModelNumber(), 0);
}

TEST(JobOptionTable, ResolveTakesOrFallsBack) {
    struct {
        JobOptionId id;
        int code;
        int resolved;
    } rows[] = {
        {OPT_RIBBON, 44, 4},
        {OPT_RIBBON, 3, 3},
        {OPT_RIBBON, -1, 4},
        {OPT_BRIGHTNESS_FRONT, 201, 100},
        {OPT_BRIGHTNESS_FRONT, 0, 0},
        {OPT_ERASE_VALUE_BACK, 33, 0},
        {OPT_ERASE_VALUE_BACK, 224, 224},
        {OPT_ERASE_WRITE_VALUE_FRONT, 300, 300},
        {OPT_ERASE_WRITE_VALUE_FRONT, -1, -1},
        {OPT_RESOLUTION_MONO, 5, 1},
        {OPT_CMS, 2, 1},
        {OPT_RW_CARD_TYPE, 3, 3},
        {OPT_CARD_KIND, 3, 0},
    };
    for (auto& r : rows)
        EXPECT_EQ(JobOptionRow(r.id).Resolve(r.code), r.resolved)
            << JobOptionRow(r.id).keyword << " " << r.code;
    EXPECT_EQ(FindJobOption("CardType")->id, OPT_CARD_KIND);
    EXPECT_EQ(FindJobOption("Missing"), nullptr);
    const JobOptionSpec& ribbon = JobOptionRow(OPT_RIBBON);
    ASSERT_NE(ribbon.FindChoice(13), nullptr);
    EXPECT_STREQ(ribbon.FindChoice(13)->keyword, "ymcko-half");
    EXPECT_EQ(ribbon.FindChoice("ymcko")->code, 4);
    EXPECT_EQ(ribbon.FindChoice(3), nullptr);
    EXPECT_EQ(ribbon.FindChoice("nothing"), nullptr);
}

// The shipped PPD files offer, for every option of the table, codes the table
// takes, their default choice is the row's preset, and a named row gives each
// choice the PPD's own text. (The option's PPD text may differ from the row's,
// as some models word it for their own use.)
TEST(JobOptionTable, MatchesTheShippedPpdFiles) {
    const std::string folder = std::string(TVCP_BINARY_DIR) + "/ppd/";
    const char* files[] = {"t510c.ppd",  "t510rw.ppd", "t510k.ppd",   "tc1580.ppd",
                           "tc3900.ppd", "tc4900.ppd", "roro8100.ppd"};
    if (access((folder + files[0]).c_str(), R_OK) != 0)
        GTEST_SKIP() << "PPD files not built (ppdc missing)";
    size_t count = 0;
    const JobOptionSpec* table = JobOptionTable(&count);
    for (const char* file : files) {
        ppd_file_t* ppd = ppdOpenFile((folder + file).c_str());
        ASSERT_NE(ppd, nullptr) << file;
        int seen = 0;
        for (size_t i = 0; i < count; ++i) {
            const JobOptionSpec& row = table[i];
            ppd_option_t* option = ppdFindOption(ppd, row.keyword);
            if (!option) continue;
            // "CardType" is the card kind on the retransfer models, else the rewritable card.
            bool retransfer = ppd->model_number == 720 || ppd->model_number == 721;
            if (row.id == OPT_CARD_KIND && !retransfer) continue;
            if (row.id == OPT_RW_CARD_TYPE && retransfer) continue;
            ++seen;
            SCOPED_TRACE(std::string(file) + " " + row.keyword);
            EXPECT_EQ(JobOptions::ParseCode(option->defchoice), row.preset);
            for (int c = 0; c < option->num_choices; ++c) {
                int code = JobOptions::ParseCode(option->choices[c].code);
                EXPECT_TRUE(row.Takes(code)) << code;
                if (row.kind == JobOptionKind::Named) {
                    const JobOptionChoice* named = row.FindChoice(code);
                    ASSERT_NE(named, nullptr) << code;
                    if (row.id != OPT_ROTATION || ppd->model_number != 511) {
                        EXPECT_STREQ(named->text, option->choices[c].text);
                    }
                }
            }
        }
        EXPECT_GT(seen, 10) << file;
        ppdClose(ppd);
    }
}
