// JobInfo read from real PPD files written with WritePpd and
// opened with ppdOpenFile, as the driver does it.
#include <cups/cups.h>
#include <cups/ppd.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Job/JobInfo.h"
#include "Log/Log.h"
#include "support/TestSupport.h"

using namespace tvcp_test;

namespace {

// Opens the PPD, marks its defaults and the job's options, reads the settings.
JobInfo Load(const PpdSpec& fixture, const std::string& options = "", const char* jobId = "7") {
    // The job returned from here is read after the PPD has been closed, so the getters used in
    // these tests must work from values that Initialize stored, never from the ppd pointer.
    TempDir dir;
    std::string path = dir.file("test.ppd");
    EXPECT_TRUE(WritePpd(path, fixture));
    ppd_file_t* ppd = ppdOpenFile(path.c_str());
    EXPECT_NE(ppd, nullptr) << "ppdOpenFile: " << ppdErrorString(ppdLastError(nullptr));
    JobInfo job;
    // ASSERT_NE cannot be used in a function that returns a value, so a PPD that fails to open is
    // recorded by the EXPECT above and the caller goes on with a default-constructed job instead
    // of passing null to CUPS.
    if (!ppd) return job;
    // Defaults are marked first and the job's options second. In the other order the defaults
    // would replace what the job asked for.
    ppdMarkDefaults(ppd);
    cups_option_t* opts = nullptr;
    // The parser allocates the array behind opts and returns its length. An empty string gives 0
    // and leaves opts null, which cupsFreeOptions accepts, so the free needs no condition.
    int n = cupsParseOptions(options.c_str(), 0, &opts);
    if (n) cupsMarkOptions(ppd, n, opts);
    cupsFreeOptions(n, opts);
    job.Initialize(ppd, jobId);
    ppdClose(ppd);
    return job;
}

// Puts a single code in as the PPD's default choice, with no job options, so the value read back
// comes from that code alone. LoadOption("Rbn", "44") therefore shows what the reader makes of a
// ribbon code of 44.
JobInfo LoadOption(const std::string& keyword, const std::string& code, int model = 510) {
    PpdSpec fixture;
    fixture.model = model;
    fixture.defaults[keyword] = code;
    return Load(fixture);
}

using Getter = std::function<int(const JobInfo&)>;

// One row of the range tables. A code from lo to hi is stored as code - bias, and one outside
// falls back to def. Note that def is a stored value and not a code: BrightnessF has bias 100, so
// 150 reads as 50, while 201 is out of range and reads as 0, the same as code 100.
struct OptionCase {
    const char* keyword;
    Getter get;
    int def;   // value with the option absent
    int lo;    // lowest accepted code
    int hi;    // highest accepted code
    int bias;  // stored value = code - bias
};

// Side-dependent values read as page 1 / page 2 of a duplex job.
int Front(const JobInfo& j, const Getter& g) {
    // SetPage changes the job, so the page is chosen on a copy. The caller's job keeps its own
    // page, which lets a single job be run through the whole table.
    JobInfo c = j;
    c.SetPage(1);
    return g(c);
}

// Holds the options that have one unbroken range starting at 0 and one fallback value, because the
// range test probes each row in the same way. Options with a gap, without limits or with
// model-dependent results have tests of their own. Rows that depend on the side go through Front,
// so the answer does not hang on the page the job is on.
const std::vector<OptionCase>& Cases() {
    // The two side flags of DualSidePrinting are folded back into the code 0, 1 or 2. Short edge
    // is asked first, so a job that reports both flags still counts as 2.
    static const std::vector<OptionCase> cases = {
        {"DualSidePrinting",
         [](const JobInfo& j) { return j.IsShortEdge() ? 2
                                       : j.IsDuplex()  ? 1
                                                       : 0; }, 0, 0, 2, 0},
        {"Rotation", [](const JobInfo& j) { return j.Rotate(); }, 0, 0, 3, 0},
        {"Rbn", [](const JobInfo& j) { return j.Ribbon(); }, 4, 0, 43, 0},
        {"SplitRibbon", [](const JobInfo& j) { return (int)j.IsNeedSplit(); }, 0, 0, 1, 0},
        {"TwiceTrans", [](const JobInfo& j) { return j.TwiceTransfer(); }, 0, 0, 2, 0},
        {"BackTwiceTrans", [](const JobInfo& j) { return j.BackTwiceTransfer(); }, 0, 0, 2, 0},
        {"CompressData", [](const JobInfo& j) { return (int)j.IsCompressData(); }, 0, 0, 1, 0},
        {"Sharpening", [](const JobInfo& j) { return j.SharpeningValue(); }, 0, 0, 10, 0},
        {"BlackVaildR", [](const JobInfo& j) { return j.BlackRValue(); }, 0, 0, 25, 0},
        {"BlackVaildG", [](const JobInfo& j) { return j.BlackGValue(); }, 0, 0, 25, 0},
        {"BlackVaildB", [](const JobInfo& j) { return j.BlackBValue(); }, 0, 0, 25, 0},
        {"BackBlackVaildR", [](const JobInfo& j) { return j.BackBlackRValue(); }, 0, 0, 25, 0},
        {"BackBlackVaildG", [](const JobInfo& j) { return j.BackBlackGValue(); }, 0, 0, 25, 0},
        {"BackBlackVaildB", [](const JobInfo& j) { return j.BackBlackBValue(); }, 0, 0, 25, 0},
        {"CMS", [](const JobInfo& j) { return (int)j.UsedCMS(); }, 1, 0, 1, 0},
        {"Bidi", [](const JobInfo& j) { return (int)j.Bidirection(); }, 0, 0, 1, 0},
        {"MonoPrint", [](const JobInfo& j) { return (int)j.IsMonoPrint(); }, 0, 0, 1, 0},
        {"CardInput", [](const JobInfo& j) { return j.RWCardInput(); }, 0, 0, 2, 0},
        {"CardOutput", [](const JobInfo& j) { return j.RWCardOutput(); }, 0, 0, 1, 0},
        {"PrintTemp", [](const JobInfo& j) { return j.RWPrtTemp(); }, 10, 0, 20, 0},
        {"Speed", [](const JobInfo& j) { return j.RWSpeed(); }, 10, 0, 20, 0},
        {"ErasingTemp", [](const JobInfo& j) { return j.RWEraseTemp(); }, 10, 0, 20, 0},
        {"Halftone", [](const JobInfo& j) { return j.Halftone(); }, 0, 0, 2, 0},
        {"Erase",
         [](const JobInfo& j) { return Front(j, [](const JobInfo& c) { return c.RWErasing(); }); },
         0, 0, 5, 0},
        {"PrintArea", [](const JobInfo& j) { return j.RW8100PrintArea(); }, 0, 0, 2, 0},
        {"PrintAreaB", [](const JobInfo& j) { return j.RW8100PrintAreaB(); }, 0, 0, 2, 0},
        {"MarginOfNonErasable",
         [](const JobInfo& j) {
             return Front(j, [](const JobInfo& c) { return c.RW8100MarginOfNonErasable(); });
         },
         2, 0, 30, 0},
        {"MarginOfErasable",
         [](const JobInfo& j) {
             return Front(j, [](const JobInfo& c) { return c.RW8100MarginOfErasable(); });
         },
         2, 0, 30, 0},
        {"HorOffsetOfErasable",
         [](const JobInfo& j) {
             return Front(j, [](const JobInfo& c) { return c.RW8100HorOffsetOfErasable(); });
         },
         0, 0, 60, 30},
        {"VerOffsetOfErasable",
         [](const JobInfo& j) {
             return Front(j, [](const JobInfo& c) { return c.RW8100VerOffsetOfErasable(); });
         },
         0, 0, 60, 30},
        {"BrightnessF",
         [](const JobInfo& j) {
             return Front(j, [](const JobInfo& c) { return c.BrightnessValue(); });
         },
         0, 0, 200, 100},
        {"ContrastF",
         [](const JobInfo& j) {
             return Front(j, [](const JobInfo& c) { return c.ContrastValue(); });
         },
         0, 0, 200, 100},
        {"SaturateF",
         [](const JobInfo& j) {
             return Front(j, [](const JobInfo& c) { return c.SaturateValue(); });
         },
         0, 0, 200, 100},
        {"PrintType", [](const JobInfo& j) { return j.EraseWritePrintType(); }, 0, 0, 2, 0},
        {"EraseValueF", [](const JobInfo& j) { return j.EraseValue(0); }, 0, 0, 255, 0},
    };
    return cases;
}

// Back-side settings: read on page 2 of a duplex job.
const std::vector<OptionCase>& BackCases() {
    // The getters are the same ones the front rows use. What makes them return the back value is
    // page 2 of a double-sided job, which BackValue sets up, so these rows cannot be run through
    // the plain LoadOption loop. Ranges may differ between sides: EraseBack goes up to 6, Erase to
    // 5.
    static const std::vector<OptionCase> cases = {
        {"EraseBack", [](const JobInfo& j) { return j.RWErasing(); }, 0, 0, 6, 0},
        {"MarginOfNonErasableB", [](const JobInfo& j) { return j.RW8100MarginOfNonErasable(); }, 2,
         0, 30, 0},
        {"MarginOfErasableB", [](const JobInfo& j) { return j.RW8100MarginOfErasable(); }, 2, 0, 30,
         0},
        {"HorOffsetOfErasableB", [](const JobInfo& j) { return j.RW8100HorOffsetOfErasable(); }, 0,
         0, 60, 30},
        {"VerOffsetOfErasableB", [](const JobInfo& j) { return j.RW8100VerOffsetOfErasable(); }, 0,
         0, 60, 30},
        {"BrightnessB", [](const JobInfo& j) { return j.BrightnessValue(); }, 0, 0, 200, 100},
        {"ContrastB", [](const JobInfo& j) { return j.ContrastValue(); }, 0, 0, 200, 100},
        {"SaturateB", [](const JobInfo& j) { return j.SaturateValue(); }, 0, 0, 200, 100},
    };
    return cases;
}

int BackValue(const std::string& keyword, const std::string& code, const Getter& get) {
    PpdSpec fixture;
    fixture.defaults[keyword] = code;
    // Without double-sided printing page 2 would be the front of a second card, and the getter
    // would return the front setting instead of the one under test.
    fixture.defaults["DualSidePrinting"] = "1";
    JobInfo j = Load(fixture);
    j.SetPage(2);
    return get(j);
}

}  // namespace

// With none of the options in the PPD, each setting must have a fixed starting value. Several of
// these are not zero (ribbon 4, temperatures and speed 10, margins 2, CMS on), so zero-filling the
// members would not do.
TEST(JobInfoOptions, DefaultsWithoutOptions) {
    JobInfo j = Load(PpdSpec{});
    j.SetPage(1);
    EXPECT_EQ(j.ID(), 7);
    EXPECT_EQ(j.Printer(), 510);
    EXPECT_EQ(j.Ribbon(), 4);
    EXPECT_TRUE(j.UsedCMS());
    EXPECT_TRUE(j.IsSimplex());
    EXPECT_FALSE(j.Bidirection());
    EXPECT_EQ(j.RWPrtTemp(), 10);
    EXPECT_EQ(j.RWSpeed(), 10);
    EXPECT_EQ(j.RWEraseTemp(), 10);
    EXPECT_EQ(j.RW8100MarginOfNonErasable(), 2);
    EXPECT_EQ(j.RW8100MarginOfErasable(), 2);
    // The erase-write values start at -1 while the erase values start at 0. Index 0 is the front
    // and index 1 the back.
    EXPECT_EQ(j.EraseWriteValue(0), -1);
    EXPECT_EQ(j.EraseWriteValue(1), -1);
    EXPECT_EQ(j.EraseValue(0), 0);
    EXPECT_EQ(j.EraseValue(1), 0);
    EXPECT_EQ(j.ResColorX(), 300);
    EXPECT_EQ(j.ResColorY(), 300);
    EXPECT_EQ(j.ResMonoX(), 300);
    EXPECT_EQ(j.ResMonoY(), 300);
    EXPECT_EQ(j.DpiModeColor(), 1);
    EXPECT_EQ(j.DpiModeMono(), 1);
    EXPECT_EQ(j.CardType(), 0);
    EXPECT_EQ(j.RWCardType(), 0);
    EXPECT_EQ(j.Header(), nullptr);
    for (const OptionCase& c : Cases()) EXPECT_EQ(c.get(j), c.def) << c.keyword;
    // A default-constructed JobInfo has the same defined values.
    JobInfo d;
    // Load returns such a job when the PPD does not open, and callers may read a job before
    // Initialize, so its members must be defined as well.
    for (const OptionCase& c : Cases()) EXPECT_EQ(c.get(d), c.def) << c.keyword;
    EXPECT_EQ(d.EraseWriteValue(0), -1);
    EXPECT_EQ(d.Printer(), 510);
}

// Probes both ends of each range, where the code must be taken, and the neighbours just outside,
// where the default must come back. For Rbn, 0 and 43 are kept and 44 and -1 both give 4. The
// fixed -1 is the lower neighbour only because lo is 0 in each row; a row starting elsewhere would
// need lo - 1.
TEST(JobInfoOptions, RangesOfEveryOption) {
    for (const OptionCase& c : Cases()) {
        SCOPED_TRACE(c.keyword);
        EXPECT_EQ(c.get(LoadOption(c.keyword, std::to_string(c.lo))), c.lo - c.bias);
        EXPECT_EQ(c.get(LoadOption(c.keyword, std::to_string(c.hi))), c.hi - c.bias);
        EXPECT_EQ(c.get(LoadOption(c.keyword, std::to_string(c.hi + 1))), c.def);
        EXPECT_EQ(c.get(LoadOption(c.keyword, "-1")), c.def);
        // A middle code is tried only if one lies strictly between the ends. A 0 to 1 switch has
        // none, 0 to 2 gives 1, and 0 to 43 gives 21 after integer division.
        if (c.hi > c.lo + 1) {
            int mid = (c.lo + c.hi) / 2;
            EXPECT_EQ(c.get(LoadOption(c.keyword, std::to_string(mid))), mid - c.bias);
        }
    }
}

// Same probes as for the front rows, but each value passes through BackValue, which loads a new
// double-sided job per code.
TEST(JobInfoOptions, RangesOfBackSideOptions) {
    for (const OptionCase& c : BackCases()) {
        SCOPED_TRACE(c.keyword);
        EXPECT_EQ(BackValue(c.keyword, std::to_string(c.lo), c.get), c.lo - c.bias);
        EXPECT_EQ(BackValue(c.keyword, std::to_string(c.hi), c.get), c.hi - c.bias);
        EXPECT_EQ(BackValue(c.keyword, std::to_string(c.hi + 1), c.get), c.def);
        EXPECT_EQ(BackValue(c.keyword, "-1", c.get), c.def);
    }
}

// The table's rules spelled out with literal numbers, so that a wrong bias or limit in a row
// cannot hide behind its own arithmetic. Code 0 is a real choice and must not be taken for an
// absent option: ribbon 0 stays 0 and brightness 0 becomes -100.
TEST(JobInfoOptions, WorkedValues) {
    EXPECT_EQ(LoadOption("Rbn", "44").Ribbon(), 4);
    EXPECT_EQ(LoadOption("Rbn", "0").Ribbon(), 0);
    JobInfo b = LoadOption("BrightnessF", "150");
    b.SetPage(1);
    EXPECT_EQ(b.BrightnessValue(), 50);
    // One above the limit of 200. The result is the neutral 0, neither 101 nor a value clamped to
    // 100.
    b = LoadOption("BrightnessF", "201");
    b.SetPage(1);
    EXPECT_EQ(b.BrightnessValue(), 0);
    b = LoadOption("BrightnessF", "0");
    b.SetPage(1);
    EXPECT_EQ(b.BrightnessValue(), -100);
    JobInfo h = LoadOption("HorOffsetOfErasable", "0");
    h.SetPage(1);
    EXPECT_EQ(h.RW8100HorOffsetOfErasable(), -30);
    h = LoadOption("HorOffsetOfErasable", "61");
    h.SetPage(1);
    EXPECT_EQ(h.RW8100HorOffsetOfErasable(), 0);
}

// One keyword feeds two settings with different limits. CardType() takes 0 and 1 and turns other
// codes into 0, while RWCardType() keeps codes up to 5. Code 2 thus gives 0 and 2, and code 6
// gives 0 for both.
TEST(JobInfoOptions, CardTypeIsReadTwice) {
    struct {
        const char* code;
        int kind, rw;
    } rows[] = {{"0", 0, 0}, {"1", 1, 1}, {"2", 0, 2}, {"3", 0, 3},
                {"5", 0, 5}, {"6", 0, 0}, {"-1", 0, 0}};
    for (auto& r : rows) {
        JobInfo j = LoadOption("CardType", r.code);
        EXPECT_EQ(j.CardType(), r.kind) << r.code;
        EXPECT_EQ(j.RWCardType(), r.rw) << r.code;
    }
}

// The back erase value accepts 0 to 32 and 224 to 255; a code between the two bands reads as 0.
// The rows sit on both edges of the gap: 32 and 224 are kept, 33 and 223 are not. The front value
// has no gap, so 100 is kept there.
TEST(JobInfoOptions, EraseValueBackHasAGap) {
    struct {
        const char* code;
        int value;
    } rows[] = {{"0", 0},     {"32", 32},   {"33", 0},    {"100", 0}, {"223", 0},
                {"224", 224}, {"240", 240}, {"255", 255}, {"256", 0}, {"-3", 0}};
    for (auto& r : rows)
        EXPECT_EQ(LoadOption("EraseValueB", r.code).EraseValue(1), r.value) << r.code;
    EXPECT_EQ(LoadOption("EraseValueF", "100").EraseValue(0), 100);
    EXPECT_EQ(LoadOption("EraseValueF", "256").EraseValue(0), 0);
}

// No range is applied here, so 300 and -7 come back unchanged. It follows that a code of -1 looks
// the same as an absent option. The sides are independent: setting the back to 12 leaves the front
// at -1.
TEST(JobInfoOptions, EraseWriteValuesAreStoredAsRead) {
    EXPECT_EQ(LoadOption("EraseWriteValueF", "0").EraseWriteValue(0), 0);
    EXPECT_EQ(LoadOption("EraseWriteValueF", "300").EraseWriteValue(0), 300);
    EXPECT_EQ(LoadOption("EraseWriteValueF", "-7").EraseWriteValue(0), -7);
    EXPECT_EQ(LoadOption("EraseWriteValueB", "12").EraseWriteValue(1), 12);
    EXPECT_EQ(LoadOption("EraseWriteValueB", "12").EraseWriteValue(0), -1);
}

// Codes are read the way atoi does it: an optional sign, leading digits, then stop. "12abc" gives
// 12 and a word gives 0. That 0 is then an ordinary code within range, so "True" sets the ribbon
// to 0 instead of its default 4, and "False" switches CMS off although its default is on.
TEST(JobInfoOptions, NonNumericCodesReadAsZero) {
    EXPECT_EQ(LoadOption("Rbn", "True").Ribbon(), 0);
    EXPECT_EQ(LoadOption("PrintTemp", "High").RWPrtTemp(), 0);
    EXPECT_EQ(LoadOption("CMS", "False").UsedCMS(), false);
    EXPECT_EQ(LoadOption("Rbn", "12abc").Ribbon(), 12);
    EXPECT_EQ(LoadOption("Rbn", "+7").Ribbon(), 7);
}

// Despite the name, the result is the number in the choice's code and not its position in the
// list. Choice "13" is third in the Rbn list and yields 13. An option the PPD does not have yields
// -1, which can be told apart from a word such as "True", which yields 0.
TEST(JobInfoOptions, GetOptionChoiceIndex) {
    TempDir dir;
    PpdSpec fixture;
    fixture.defaults["Rbn"] = "4";
    fixture.choices["Rbn"] = {"0", "4", "13"};
    fixture.defaults["Word"] = "True";
    ASSERT_TRUE(WritePpd(dir.file("a.ppd"), fixture));
    ppd_file_t* ppd = ppdOpenFile(dir.file("a.ppd").c_str());
    ASSERT_NE(ppd, nullptr);
    // Nothing marked yet: the default choice.
    EXPECT_EQ(JobInfo::GetOptionChoiceIndex("Rbn", ppd), 4);
    EXPECT_EQ(JobInfo::GetOptionChoiceIndex("Word", ppd), 0);
    EXPECT_EQ(JobInfo::GetOptionChoiceIndex("Missing", ppd), -1);
    ppdMarkDefaults(ppd);
    // Marking comes after the defaults, and the marked choice must win over the default choice 4.
    ppdMarkOption(ppd, "Rbn", "13");
    EXPECT_EQ(JobInfo::GetOptionChoiceIndex("Rbn", ppd), 13);
    ppdClose(ppd);
}

// The choices are listed explicitly because CUPS can mark only a choice that the PPD offers. Both
// defaults differ from the requested values, so a job string that was ignored would show up.
TEST(JobInfoOptions, JobOptionsOverrideDefaults) {
    PpdSpec fixture;
    fixture.defaults["Rbn"] = "4";
    fixture.choices["Rbn"] = {"0", "4", "13"};
    fixture.defaults["DualSidePrinting"] = "0";
    fixture.choices["DualSidePrinting"] = {"0", "1"};
    JobInfo j = Load(fixture, "Rbn=13 DualSidePrinting=1");
    EXPECT_EQ(j.Ribbon(), 13);
    EXPECT_TRUE(j.IsDuplex());
}

// A job id that is not a number becomes 0 and raises no error.
TEST(JobInfoOptions, JobIdIsParsedWithAtoi) {
    EXPECT_EQ(Load(PpdSpec{}, "", "123").ID(), 123);
    EXPECT_EQ(Load(PpdSpec{}, "", "abc").ID(), 0);
}

TEST(JobInfoModels, ModelNumbers) {
    for (int m : {510, 511, 512, 513, 720, 721, 8100}) {
        PpdSpec fixture;
        fixture.model = m;
        EXPECT_EQ(Load(fixture).Printer(), m);
    }
    // A model number that is not known is treated as a 510, so Printer() does not return the raw
    // 999.
    PpdSpec other;
    other.model = 999;
    EXPECT_EQ(Load(other).Printer(), 510);
}

// Colour code 2 means 600 dpi down the card, and mono codes 1 to 4 mean 300, 600, 900 and 1200;
// unknown codes fall back to 300. The width stays at 300 dpi throughout. The mode is not simply
// the resolution divided by 300: 900 dpi has mode 1, whereas 600 has 2 and 1200 has 4.
TEST(JobInfoModels, Resolutions) {
    struct Row {
        int model;
        const char* color;
        const char* mono;
        int colorY, monoY, modeColor, modeMono;
    };
    // Models 511 and 513 ignore the codes and stay at 300. So does 999, even though Printer()
    // reports it as 510: a real 510 would turn "2" and "4" into 600 and 1200. The resolution
    // choice therefore has to look at the PPD's own model number and not at the fallback.
    Row rows[] = {
        {510, "1", "1", 300, 300, 1, 1},  {510, "2", "1", 600, 300, 2, 1},
        {510, "1", "2", 300, 600, 1, 2},  {510, "1", "3", 300, 900, 1, 1},
        {510, "1", "4", 300, 1200, 1, 4}, {510, "3", "5", 300, 300, 1, 1},
        {512, "2", "4", 600, 1200, 2, 4}, {8100, "2", "2", 600, 600, 2, 2},
        {511, "2", "4", 300, 300, 1, 1},  {513, "2", "4", 300, 300, 1, 1},
        {999, "2", "4", 300, 300, 1, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.model) + " " + r.color + " " + r.mono);
        PpdSpec fixture;
        fixture.model = r.model;
        fixture.defaults["ResolutionColor"] = r.color;
        fixture.defaults["ResolutionMono"] = r.mono;
        JobInfo j = Load(fixture);
        EXPECT_EQ(j.ResColorX(), 300);
        EXPECT_EQ(j.ResColorY(), r.colorY);
        EXPECT_EQ(j.ResMonoX(), 300);
        EXPECT_EQ(j.ResMonoY(), r.monoY);
        EXPECT_EQ(j.DpiModeColor(), r.modeColor);
        EXPECT_EQ(j.DpiModeMono(), r.modeMono);
    }
    // These two models run at 600 dpi both ways with mode 0, whatever the resolution options say.
    for (int m : {720, 721}) {
        PpdSpec fixture;
        fixture.model = m;
        fixture.defaults["ResolutionColor"] = "2";
        fixture.defaults["ResolutionMono"] = "4";
        JobInfo j = Load(fixture);
        EXPECT_EQ(j.ResColorX(), 600);
        EXPECT_EQ(j.ResColorY(), 600);
        EXPECT_EQ(j.ResMonoX(), 600);
        EXPECT_EQ(j.ResMonoY(), 600);
        EXPECT_EQ(j.DpiModeColor(), 0);
        EXPECT_EQ(j.DpiModeMono(), 0);
    }
}

// Pins the wording and order of the log lines that Initialize writes. The logger is one instance
// for the whole process, so pointing it at the temporary directory is enough to catch what Load
// triggers.
TEST(JobInfoLog, LinesInOrder) {
    TempDir dir;
    log4z::ILog4zManager* log = log4z::ILog4zManager::getInstance();
    log->setLoggerPath(0, dir.path().c_str());
    log->start();
    PpdSpec fixture;
    fixture.defaults["Rbn"] = "13";
    fixture.defaults["ResolutionMono"] = "3";
    Load(fixture, "", "42");
    // The logger writes from its own thread, so it is stopped before the file is read; otherwise
    // the last lines might not be there yet.
    log->stop();
    std::string text = ReadFile(dir.file("cp.log"));
    // The number after "idx" is the code as read, -1 for an absent option, and the second number
    // is the setting made from it. Mono code 3 shows as 900 dpi, yet dpiModeMono is 1. The first
    // entry stops before the pointer value, which changes from run to run.
    const char* expected[] = {
        "jobinfo Initialize in, ppd: ",
        "Job id is:42",
        "Duplex idx:-1, duplex:0",
        "Rotation idx:-1, rotate:0",
        "Printer idx:510, printer:510",
        "dpiModeColor :1, dpiModeMono: 1",
        "ResolutionColor idx:-1, HWResColor[0]:300, HWResColor[1]:300",
        "ResolutionMono idx:3, HWResMono[0]:300, HWResMono[1]:900",
        "rbnType idx:13, rbnType:13",
        "split :0,",
        "twiceTransfer :0,",
        "twiceTransfer_back :0,",
        "cardType :0",
        "compressData :0",
        "sharpening :0",
        "blackvaildR :0",
        "blackvaildG :0",
        "blackvaildB :0",
        "BackblackvaildR :0",
        "BackblackvaildG :0",
        "BackblackvaildB :0",
        "CMS idx:-1, cms:1",
        "Bidirection idx:-1, bidi:0",
        "Monochrome Print idx:-1, MonoPrint:0",
        "Card Type idx:-1, rwCardType:0",
        "Card Input idx:-1, rwCardInput:0",
        "Card Output idx:-1, rwCardOutput:0",
        "Printing Temperature idx:-1, rwPtrTemp:10",
        "Speed idx:-1, rwSpeed:10",
        "Erasing Temperature idx:-1, rwEraseTemp:10",
        "RW halftone idx:-1, rwHalftone:0",
        "RW erasing front idx:-1, rwErasing:0",
        "RW erasing back idx:-1, rwErasingR:0",
        "RW8100 PrintArea idx:-1, rw8100PrintArea:0",
        "RW8100 PrintArea Back idx:-1, rw8100PrintAreaB:0",
        "MarginOfNonErasable front idx:-1, rw8100MarginOfNonErasable:2",
        "MarginOfNonErasable back idx:-1, rw8100MarginOfNonErasable:2",
        "MarginOfErasable front idx:-1, rw8100MarginOfErasable:2",
        "MarginOfErasable back idx:-1, rw8100MarginOfErasable:2",
        "HorOffsetOfErasable front idx:-1, rw8100HorOffsetOfErasable:0",
        "HorOffsetOfErasable back idx:-1, rw8100HorOffsetOfErasable:0",
        "VerOffsetOfErasable front idx:-1, rw8100VerOffsetOfErasable:0",
        "VerOffsetOfErasable back idx:-1, rw8100VerOffsetOfErasable:0",
        "Front Brightness idx:-1, m_brightness:0",
        "Front Contrast idx:-1, m_contrast:0",
        "Front Saturate idx:-1, m_saturate:0",
        "Back Brightness idx:-1, m_brightness:0",
        "Back Contrast idx:-1, m_contrast:0",
        "Back Saturate idx:-1, m_saturate:0",
        "Print Type idx:-1, m_eraseWritePrintType:0",
        "Erase Front value idx:-1, m_eraseValue:0",
        "Erase back value idx:-1, m_eraseValue:0",
        "Erase write front value idx:-1, m_eraseWriteValue:-1",
        "Erase write back value idx:-1, m_eraseWriteValue:-1",
    };
    // Each search begins where the previous entry was found, so a line that comes too early counts
    // as not found, while unrelated lines in between are allowed. As pos stays on the start of the
    // match, an entry must not be a prefix of the one before it, or both would match the same
    // line.
    size_t pos = 0;
    for (const char* e : expected) {
        size_t at = text.find(std::string("LOG_DEBUG ") + e, pos);
        ASSERT_NE(at, std::string::npos) << "missing or out of order: " << e;
        pos = at;
    }
}

// --- pages --------------------------------------------------------------

namespace {

// Starts from the header of a one-pixel page so that the other fields are filled in, then replaces
// just the size in pixels and the two resolutions that the size calculation is tested with.
cups_page_header2_t Header(unsigned w, unsigned h, unsigned xdpi, unsigned ydpi) {
    cups_page_header2_t hd = RasterPage::Solid(1, 1, 0, 0, 0).header;
    hd.cupsWidth = w;
    hd.cupsHeight = h;
    hd.HWResolution[0] = xdpi;
    hd.HWResolution[1] = ydpi;
    return hd;
}

// Writes the duplex code out in both cases, "1" or "0", so the page tests do not lean on the
// default for an absent option.
JobInfo Job(int model, bool duplex, int rotation = 0) {
    PpdSpec fixture;
    fixture.model = model;
    fixture.defaults["DualSidePrinting"] = duplex ? "1" : "0";
    fixture.defaults["Rotation"] = std::to_string(rotation);
    return Load(fixture);
}

}  // namespace

// Pages count from 1. In a double-sided job odd pages are fronts (side 0) and even pages are backs
// (side 1), and a card is finished on its back. Page 3 is thus the front of the second card and
// does not end it.
TEST(JobInfoPages, DuplexSidesAndCardEnds) {
    JobInfo j = Job(510, true);
    int sides[] = {0, 1, 0, 1};
    bool ends[] = {false, true, false, true};
    for (int p = 1; p <= 4; ++p) {
        j.SetPage(p);
        EXPECT_EQ(j.CurrentPage(), p);
        EXPECT_EQ(j.Side(), sides[p - 1]) << p;
        EXPECT_EQ(j.IsCardEndPage(), ends[p - 1]) << p;
        EXPECT_EQ(j.IsOddPage(), p % 2 == 1);
        EXPECT_EQ(j.IsEvenPage(), p % 2 == 0);
        EXPECT_FALSE(j.IsFrontToBack());
        EXPECT_FALSE(j.IsBackToFront());
    }
}

// In a single-sided job the page number does not affect the side: page 2 is again side 0 and
// completes a card by itself.
TEST(JobInfoPages, SimplexEveryPageIsAFrontAndACard) {
    JobInfo j = Job(510, false);
    for (int p = 1; p <= 4; ++p) {
        j.SetPage(p);
        EXPECT_EQ(j.Side(), 0);
        EXPECT_TRUE(j.IsCardEndPage());
    }
}

// The rotation code acts like two bits: 1 turns fronts, 2 turns backs and 3 turns both. A
// single-sided job has only fronts, so rotation 2 turns none of its pages, while on a double-sided
// job it turns pages 2 and 4.
TEST(JobInfoPages, TurningByRotation) {
    // rotation -> pages 1..4 turned, duplex
    bool duplex[4][4] = {{false, false, false, false},
                         {true, false, true, false},
                         {false, true, false, true},
                         {true, true, true, true}};
    for (int r = 0; r < 4; ++r) {
        JobInfo d = Job(510, true, r);
        JobInfo s = Job(510, false, r);
        for (int p = 1; p <= 4; ++p) {
            d.SetPage(p);
            s.SetPage(p);
            EXPECT_EQ(d.NeedRotate(), duplex[r][p - 1]) << "rotation " << r << " page " << p;
            EXPECT_EQ(s.NeedRotate(), r == 1 || r == 3)
                << "simplex rotation " << r << " page " << p;
        }
    }
}

// Code 120 on the back is stored as 120 - 100 = 20. The same job must report no brightness change
// on page 1 and one on page 2, so the tone has to be asked for again after each SetPage.
TEST(JobInfoPages, SideDependentTone) {
    PpdSpec fixture;
    fixture.defaults["DualSidePrinting"] = "1";
    fixture.defaults["BrightnessB"] = "120";
    JobInfo j = Load(fixture);
    j.SetPage(1);
    EXPECT_FALSE(j.NeedSetBrightness());
    EXPECT_EQ(j.BrightnessValue(), 0);
    j.SetPage(2);
    EXPECT_TRUE(j.NeedSetBrightness());
    EXPECT_EQ(j.BrightnessValue(), 20);
    EXPECT_FALSE(j.NeedSetContrast());
    EXPECT_FALSE(j.NeedSetSaturate());
}

// The base size, 656 x 1016 at 300 dpi or 1324 x 2112 at 600, is multiplied by whole factors of
// dpi / base dpi, rounded down: 450 dpi counts as 1 and 200 dpi gives 0. The result is always
// upright, so for a page wider than high the resolutions swap. 1016 x 656 at 300 x 600 gives 656 *
// 2 = 1312 by 1016 * 1 = 1016.
TEST(JobInfoPages, StandardInputSizes) {
    struct Row {
        int model;
        unsigned w, h, xdpi, ydpi;
        int sw, sh;
    } rows[] = {
        {510, 656, 1016, 300, 300, 656, 1016},    {510, 1016, 656, 300, 600, 1312, 1016},
        {510, 656, 1016, 450, 450, 656, 1016},    {510, 1312, 2032, 600, 600, 1312, 2032},
        {510, 100, 100, 200, 200, 0, 0},          {511, 648, 1016, 300, 300, 648, 1016},
        {512, 656, 1016, 300, 600, 656, 2032},    {720, 1324, 2112, 600, 600, 1324, 2112},
        {721, 1324, 2112, 600, 600, 1324, 2112},  {720, 656, 1016, 300, 300, 0, 0},
        {721, 2112, 1324, 1200, 600, 1324, 4224},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.model) + " " + std::to_string(r.w) + "x" +
                     std::to_string(r.h) + " @" + std::to_string(r.xdpi) + "x" +
                     std::to_string(r.ydpi));
        JobInfo j = Job(r.model, false);
        // The job keeps the pointer and not a copy, as the check on Header() shows, so the header
        // has to stay alive while the sizes are read.
        cups_page_header2_t h = Header(r.w, r.h, r.xdpi, r.ydpi);
        j.SetPage(1);
        j.SetHeader(&h);
        EXPECT_EQ(j.Header(), &h);
        EXPECT_EQ(j.StdInputWidth(), r.sw);
        EXPECT_EQ(j.StdInputHeight(), r.sh);
    }
    // Without a header both resolutions are 300.
    JobInfo j = Job(510, false);
    EXPECT_EQ(j.StdInputWidth(), 656);
    EXPECT_EQ(j.StdInputHeight(), 1016);
    JobInfo rw = Job(511, false);
    EXPECT_EQ(rw.StdInputWidth(), 648);
    // The base here is 600 dpi, and 300 / 600 rounds down to 0, so without a header the width is
    // 0.
    JobInfo v = Job(720, false);
    EXPECT_EQ(v.StdInputWidth(), 0);
}

// Output sizes follow the resolution options and not a page header; none is set here. Only the
// height grows: 1016 * 600 / 300 = 2032 for colour and 1016 * 1200 / 300 = 4064 for mono, with the
// width left at 656.
TEST(JobInfoPages, OutputSizes) {
    PpdSpec fixture;
    fixture.defaults["ResolutionColor"] = "2";
    fixture.defaults["ResolutionMono"] = "4";
    JobInfo j = Load(fixture);
    EXPECT_EQ(j.OutputColorWidth(), 656);
    EXPECT_EQ(j.OutputColorHeight(), 2032);
    EXPECT_EQ(j.OutputMonoWidth(), 656);
    EXPECT_EQ(j.OutputMonoHeight(), 4064);
    JobInfo rw = Job(511, false);
    EXPECT_EQ(rw.OutputColorWidth(), 648);
    EXPECT_EQ(rw.OutputColorHeight(), 1016);
    EXPECT_EQ(rw.OutputMonoWidth(), 648);
    EXPECT_EQ(rw.OutputMonoHeight(), 1016);
    for (int m : {720, 721}) {
        JobInfo v = Job(m, false);
        EXPECT_EQ(v.OutputColorWidth(), 1324);
        EXPECT_EQ(v.OutputColorHeight(), 2112);
        EXPECT_EQ(v.OutputMonoWidth(), 1324);
        EXPECT_EQ(v.OutputMonoHeight(), 2112);
    }
}

TEST(JobInfoPages, FoldersAndMaskPaths) {
    struct Row {
        int model;
        const char* folder;
    } rows[] = {{510, "T510CDriver/Filter/"},    {511, "T510RWDriver/Filter/"},
                {512, "T510KDriver/Filter/"},    {513, "TC1580Driver/Filter/"},
                {720, "TC3900Driver/Filter/"},   {721, "TC4900Driver/Filter/"},
                {8100, "RORO8100Driver/Filter/"}};
    // Cleared first so that DriverRoot returns its built-in path, which serves as the base for the
    // comparisons below. A value inherited from the environment would change it.
    unsetenv("TVCP_DRIVER_ROOT");
    std::string root = JobInfo::DriverRoot();
    EXPECT_EQ(root.back(), '/');
    EXPECT_EQ(root.front(), '/');
    for (const Row& r : rows) {
        JobInfo j = Job(r.model, true);
        j.SetPage(1);
        EXPECT_EQ(j.ConfigFolder(), root + r.folder);
        EXPECT_EQ(j.KValidMaskPath(), root + r.folder + "kValid.bmp");
        j.SetPage(2);
        EXPECT_EQ(j.KValidMaskPath(), root + r.folder + "kValidR.bmp");
        // Page 2 of a single-sided job is a front, so it takes the front mask and not kValidR.bmp.
        JobInfo s = Job(r.model, false);
        s.SetPage(2);
        EXPECT_EQ(s.KValidMaskPath(), root + r.folder + "kValid.bmp");
    }
    // A root given without a closing slash gets one, and one that already has it is not doubled,
    // because folder names are appended directly. An empty value counts as unset and gives the
    // built-in root again.
    setenv("TVCP_DRIVER_ROOT", "/opt/tarvix", 1);
    EXPECT_EQ(JobInfo::DriverRoot(), "/opt/tarvix/");
    JobInfo j = Job(721, false);
    j.SetPage(1);
    EXPECT_EQ(j.ConfigFolder(), "/opt/tarvix/TC4900Driver/Filter/");
    EXPECT_EQ(j.KValidMaskPath(), "/opt/tarvix/TC4900Driver/Filter/kValid.bmp");
    setenv("TVCP_DRIVER_ROOT", "/opt/tarvix/", 1);
    EXPECT_EQ(JobInfo::DriverRoot(), "/opt/tarvix/");
    setenv("TVCP_DRIVER_ROOT", "", 1);
    EXPECT_EQ(JobInfo::DriverRoot(), root);
    // The variable belongs to the process, so it is removed to keep later tests on the built-in
    // root.
    unsetenv("TVCP_DRIVER_ROOT");
}

// Jobs are copied and returned by value throughout these tests, so a copy must carry the options,
// the per-side arrays and the current page. Values away from their defaults are used, since a
// member left out of the copy would otherwise go unnoticed.
TEST(JobInfoPages, CopiesAreWhole) {
    PpdSpec fixture;
    fixture.model = 8100;
    fixture.defaults["Rbn"] = "13";
    fixture.defaults["EraseWriteValueB"] = "77";
    JobInfo a = Load(fixture);
    a.SetPage(3);
    JobInfo b = a;
    EXPECT_EQ(b.Printer(), 8100);
    EXPECT_EQ(b.Ribbon(), 13);
    EXPECT_EQ(b.EraseWriteValue(1), 77);
    EXPECT_EQ(b.CurrentPage(), 3);
    EXPECT_EQ(b.KValidMaskPath(), a.KValidMaskPath());
}
