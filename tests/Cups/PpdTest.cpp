// The compiled PPD files: cupstestppd accepts them, each model offers exactly the
// options its filter code reads, with the filter's ranges and defaults, choice
// keywords equal to the integer the filter reads, and choice codes that are
// harmless PostScript.
#include <cups/ppd.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <sstream>

#include "Cups/CupsHelpers.h"
#include "Job/JobInfo.h"

using namespace cups_test;

namespace {

// Which models offer an option.
enum Offering { All, Duplex, Ribbon, OutRes, Transfer, Rewritable, Only511, Only8100 };

// The groups overlap: model 8100 is in Duplex, Ribbon, OutRes, Rewritable and Only8100 as well as
// All. The switch has no default label, so a compiler that checks enum switches can point out a
// new Offering without a case here.
bool Offers(Offering who, int model) {
    switch (who) {
        case All:
            return true;
        case Duplex:
        // Both groups are defined by exclusion, so a newly added model number counts as two-sided
        // and ribbon-printing unless this line is changed.
        case Ribbon:
            return model != 511;
        case OutRes:
            return model == 510 || model == 512 || model == 8100;
        case Transfer:
            return model == 720 || model == 721;
        case Rewritable:
            return model == 511 || model == 8100;
        case Only511:
            return model == 511;
        case Only8100:
            return model == 8100;
    }
    return false;
}

// A keyword may have several rows when models give it different ranges, but the groups of those
// rows must not share a model. "CardType" does this: Transfer covers 720 and 721 with 0..1,
// Rewritable covers 511 and 8100 with 0..5.
struct Rule {
    const char* keyword;
    Offering who;
    // Both ends are inclusive.
    int lo, hi;  // the filter's accepted values
    int def;     // default choice
};

// "EraseValueB" accepts 0..32 and 224..255 only; every other option a range.
bool Accepted(const Rule& r, int v) {
    // The row for this option says 0..255, which is wider than what is accepted, so the gap has to
    // be cut out here: 32 and 240 pass, 100 does not.
    if (std::string(r.keyword) == "EraseValueB")
        return (v >= 0 && v <= 32) || (v >= 224 && v <= 255);
    return v >= r.lo && v <= r.hi;
}

const std::vector<Rule>& Rules() {
    static const std::vector<Rule> rules = {
        {"DualSidePrinting", Duplex, 0, 2, 0},
        {"Rotation", All, 0, 3, 0},
        {"ResolutionColor", OutRes, 1, 2, 1},
        {"ResolutionMono", OutRes, 1, 4, 1},
        {"Rbn", Ribbon, 0, 43, 4},
        {"SplitRibbon", Ribbon, 0, 1, 0},
        {"TwiceTrans", Transfer, 0, 2, 0},
        {"BackTwiceTrans", Transfer, 0, 2, 0},
        {"CardType", Transfer, 0, 1, 0},
        {"CardType", Rewritable, 0, 5, 0},
        {"CompressData", Ribbon, 0, 1, 0},
        {"Sharpening", Ribbon, 0, 10, 0},
        {"BlackVaildR", Ribbon, 0, 25, 0},
        {"BlackVaildG", Ribbon, 0, 25, 0},
        {"BlackVaildB", Ribbon, 0, 25, 0},
        {"BackBlackVaildR", Ribbon, 0, 25, 0},
        {"BackBlackVaildG", Ribbon, 0, 25, 0},
        {"BackBlackVaildB", Ribbon, 0, 25, 0},
        {"CMS", Ribbon, 0, 1, 1},
        {"Bidi", All, 0, 1, 0},
        {"MonoPrint", Ribbon, 0, 1, 0},
        {"CardInput", Only511, 0, 2, 0},
        {"CardOutput", Only511, 0, 1, 0},
        {"PrintTemp", Rewritable, 0, 20, 10},
        {"Speed", Rewritable, 0, 20, 10},
        {"ErasingTemp", Rewritable, 0, 20, 10},
        {"Halftone", All, 0, 2, 0},
        {"Erase", Rewritable, 0, 5, 0},
        {"EraseBack", Only8100, 0, 6, 0},
        {"PrintArea", Only8100, 0, 2, 0},
        {"PrintAreaB", Only8100, 0, 2, 0},
        {"MarginOfNonErasable", Only8100, 0, 30, 2},
        {"MarginOfNonErasableB", Only8100, 0, 30, 2},
        {"MarginOfErasable", Only8100, 0, 30, 2},
        {"MarginOfErasableB", Only8100, 0, 30, 2},
        {"HorOffsetOfErasable", Only8100, 0, 60, 30},
        {"HorOffsetOfErasableB", Only8100, 0, 60, 30},
        {"VerOffsetOfErasable", Only8100, 0, 60, 30},
        {"VerOffsetOfErasableB", Only8100, 0, 60, 30},
        {"BrightnessF", All, 0, 200, 100},
        {"ContrastF", All, 0, 200, 100},
        {"SaturateF", All, 0, 200, 100},
        {"BrightnessB", Duplex, 0, 200, 100},
        {"ContrastB", Duplex, 0, 200, 100},
        {"SaturateB", Duplex, 0, 200, 100},
        {"PrintType", Ribbon, 0, 2, 0},
        {"EraseValueF", Ribbon, 0, 255, 0},
        {"EraseValueB", Ribbon, 0, 255, 0},
        {"EraseWriteValueF", Ribbon, 0, 255, 0},
        {"EraseWriteValueB", Ribbon, 0, 255, 0},
    };
    return rules;
}

// Options of the rasterizer, and CUPS's own "Duplex" (which the filter reads only
// as a stand-in for "DualSidePrinting"): not in the table of the filter's options.
const std::set<std::string> kPageOptions = {"PageSize", "PageRegion", "ColorModel", "Resolution",
                                            "Duplex"};

class PpdTest : public ::testing::TestWithParam<ModelCase> {
  protected:
    // A skip or a failed ASSERT here keeps the test body from running, so the bodies can open
    // m_path without checking that it exists. The ppdc check comes before the access check so that
    // a machine without the compiler skips instead of failing.
    void SetUp() override {
        m_path = PpdPath(GetParam().ppd);
        if (!HaveProgram("ppdc")) GTEST_SKIP() << "ppdc is not installed: no PPD files";
        ASSERT_EQ(access(m_path.c_str(), R_OK), 0) << m_path << " was not built";
    }
    std::string m_path;
};

TEST_P(PpdTest, CupstestppdFindsNoFailure) {
    if (!HaveProgram("cupstestppd")) GTEST_SKIP() << "cupstestppd is not installed";
    // The filter named by *cupsFilter must exist under the root cupstestppd is given.
    tvcp_test::TempDir root;
    std::string dir = root.path();
    // mkdir makes one level at a time, so the path is split at the slashes and built up piece by
    // piece. A server folder such as /usr/lib/cups would give usr, usr/lib, usr/lib/cups and then
    // usr/lib/cups/filter under the temporary root.
    for (const std::string& part : {CupsServerBin(), std::string("/filter")}) {
        std::stringstream parts(part);
        std::string name;
        while (std::getline(parts, name, '/')) {
            // A leading slash makes the first piece empty.
            if (name.empty()) continue;
            dir += "/" + name;
            ASSERT_TRUE(mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST) << dir;
        }
    }
    // A link under the name the PPD uses is enough, so the built filter need not be copied.
    ASSERT_EQ(symlink(tvcp_test::FilterPath().c_str(), (dir + "/rastertotarvcp").c_str()), 0);
    Shell s = RunShell("cupstestppd -R " + Quote(root.path()) + " " + Quote(m_path) + " 2>&1");
    EXPECT_EQ(s.status, 0) << s.out;
    EXPECT_EQ(s.out.find("FAIL"), std::string::npos) << s.out;
    EXPECT_NE(s.out.find(": PASS"), std::string::npos) << s.out;
}

TEST_P(PpdTest, OffersTheModelsOptionsWithTheFiltersRangesAndDefaults) {
    const int model = GetParam().model;
    ppd_file_t* ppd = ppdOpenFile(m_path.c_str());
    ASSERT_NE(ppd, nullptr) << ppdErrorString(ppdLastError(nullptr));
    EXPECT_EQ(ppd->model_number, model);

    // Comparing the two sets at the end catches an option the PPD lacks; one it should not offer
    // already stops the loop at the missing rule.
    std::set<std::string> expected, found;
    for (const Rule& r : Rules()) {
        if (Offers(r.who, model)) expected.insert(r.keyword);
    }
    for (int g = 0; g < ppd->num_groups; ++g) {
        for (int o = 0; o < ppd->groups[g].num_options; ++o) {
            ppd_option_t* opt = &ppd->groups[g].options[o];
            if (kPageOptions.count(opt->keyword)) continue;
            SCOPED_TRACE(opt->keyword);
            found.insert(opt->keyword);
            const Rule* rule = nullptr;
            for (const Rule& r : Rules()) {
                // The model has to match along with the keyword, or 720 could be checked against
                // the "CardType" row meant for 511 and 8100.
                if (opt->keyword == std::string(r.keyword) && Offers(r.who, model)) rule = &r;
            }
            ASSERT_NE(rule, nullptr) << "offered but not used by this model";
            EXPECT_EQ(atoi(opt->defchoice), rule->def);
            for (int c = 0; c < opt->num_choices; ++c) {
                const ppd_choice_t& ch = opt->choices[c];
                // The number is read from the code, then both strings are rebuilt from it and
                // compared whole. "4 pop" gives 4 and demands the keyword "4"; a code such as "04
                // pop" or one with no number fails, although atoi returns a value for it.
                const int v = atoi(ch.code);
                EXPECT_EQ(std::string(ch.choice), std::to_string(v)) << "choice keyword";
                EXPECT_EQ(std::string(ch.code), std::to_string(v) + " pop") << "choice code";
                // This checks that each offered value is allowed, not that every allowed value is
                // offered.
                EXPECT_TRUE(Accepted(*rule, v)) << v;
            }
        }
    }
    EXPECT_EQ(found, expected);

    // With the PPD's defaults the filter's settings are its documented defaults.
    ppdMarkDefaults(ppd);
    JobInfo info;
    info.Initialize(ppd, "7");
    EXPECT_EQ(info.Printer(), model);
    // Model 511 has no "Rbn", "CMS" or "DualSidePrinting" option, yet the same values are expected
    // of it, so JobInfo must hold them when the PPD is silent. The same goes for the three
    // rewritable settings below on models without those options.
    EXPECT_EQ(info.Ribbon(), 4);
    EXPECT_TRUE(info.UsedCMS());
    EXPECT_FALSE(info.IsDuplex());
    EXPECT_FALSE(info.IsMonoPrint());
    EXPECT_EQ(info.RWPrtTemp(), 10);
    EXPECT_EQ(info.RWSpeed(), 10);
    EXPECT_EQ(info.RWEraseTemp(), 10);
    EXPECT_EQ(info.ResColorY(), (model == 720 || model == 721) ? 600 : 300);
    EXPECT_EQ(info.ResMonoY(), (model == 720 || model == 721) ? 600 : 300);
    ppdClose(ppd);
}

// The options CUPS maps from IPP "sides" and "print-color-mode", with the choice
// names CUPS looks for: two-sided, over the long and the short edge, where the model
// prints both sides, and gray pages on every model. Landscape pages that CUPS's
// filters place on the portrait card are turned clockwise, as the filter turns them.
TEST_P(PpdTest, OffersTheStandardOptionsCupsMaps) {
    ppd_file_t* ppd = ppdOpenFile(m_path.c_str());
    ASSERT_NE(ppd, nullptr);
    auto choices = [&](const char* keyword) {
        std::vector<std::string> names;
        if (ppd_option_t* o = ppdFindOption(ppd, keyword))
            for (int c = 0; c < o->num_choices; ++c) names.push_back(o->choices[c].choice);
        return names;
    };
    const bool duplex = ppdFindOption(ppd, "DualSidePrinting") != nullptr;
    EXPECT_EQ(duplex, GetParam().model != 511);
    EXPECT_EQ(duplex ? std::vector<std::string>({"None", "DuplexNoTumble", "DuplexTumble"})
                     : std::vector<std::string>(),
              choices("Duplex"));
    if (duplex) {
        EXPECT_STREQ("None", ppdFindOption(ppd, "Duplex")->defchoice);
    }
    EXPECT_EQ(std::vector<std::string>({"RGB", "Gray"}), choices("ColorModel"));
    EXPECT_EQ(ppd->landscape, -90);
    ppdClose(ppd);
}

INSTANTIATE_TEST_SUITE_P(AllModels, PpdTest, ::testing::ValuesIn(Models()),
                         [](const ::testing::TestParamInfo<ModelCase>& info) {
                             // GoogleTest needs these names to be unique, so no two entries of
                             // Models() may share a model number.
                             return "Model" + std::to_string(info.param.model);
                         });

// Every choice code of every PPD runs in Ghostscript without an error and leaves
// the operand stack as it found it, so PostScript rasterizers that execute option
// code (and the PostScript queues of the PPDs) are not disturbed.
TEST(PpdCodes, AreHarmlessPostScript) {
    if (!HaveProgram("gs")) GTEST_SKIP() << "Ghostscript is not installed";
    if (!HaveProgram("ppdc")) GTEST_SKIP() << "ppdc is not installed: no PPD files";
    // Many options share codes such as "0 pop"; the set runs each distinct one once.
    std::set<std::string> codes;
    for (const ModelCase& m : Models()) {
        ppd_file_t* ppd = ppdOpenFile(PpdPath(m.ppd).c_str());
        ASSERT_NE(ppd, nullptr) << m.ppd;
        for (int g = 0; g < ppd->num_groups; ++g) {
            for (int o = 0; o < ppd->groups[g].num_options; ++o) {
                ppd_option_t* opt = &ppd->groups[g].options[o];
                if (kPageOptions.count(opt->keyword)) continue;
                for (int c = 0; c < opt->num_choices; ++c) codes.insert(opt->choices[c].code);
            }
        }
        ppdClose(ppd);
    }
    // With no codes the script would still print its last line and the test would pass without
    // checking anything.
    ASSERT_FALSE(codes.empty());
    std::string ps = "%!PS\n";
    for (const std::string& code : codes) {
        // After "4 pop" the stack is empty, count gives 0 and the block is skipped. Otherwise the
        // message names the code, and clear empties the stack so that later codes are not blamed
        // for it.
        ps += code + "\ncount 0 ne { (stack changed by: " + code + ") = clear } if\n";
    }
    ps += "(all codes ran) =\n";
    tvcp_test::TempDir tmp;
    ASSERT_TRUE(tvcp_test::WriteFile(tmp.file("codes.ps"), ps));
    // The output is compared whole, so -q has to silence the banner, and 2>&1 brings error text
    // into the comparison. -dBATCH makes gs exit after the file instead of waiting at its prompt.
    Shell s = RunShell("gs -q -dNODISPLAY -dSAFER -dBATCH -dNOPAUSE " +
                       Quote(tmp.file("codes.ps")) + " 2>&1");
    EXPECT_EQ(s.status, 0) << s.out;
    EXPECT_EQ(s.out, "all codes ran\n");
}

}  // namespace
