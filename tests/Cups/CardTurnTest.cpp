// Which way up a card comes out of CUPS's own chain (cupsfilter with the shipped
// PPD files): a landscape design gives the same card whether the job names the
// portrait card size (CUPS's filters turn the page onto it) or the landscape one
// (the filter turns it), and the back of a two-sided card is turned by 180 degrees
// for a design made for turning over the short edge.
#include <gtest/gtest.h>
#include <unistd.h>

#include "Cups/CupsHelpers.h"
#include "Preview.h"
#include "support/CardMarks.h"

using namespace cups_test;
using tvcp_test::ExpectedLandscapeMark;
using tvcp_test::FindMark;
using tvcp_test::Mark;

namespace {

// How far, in fractions of the card, a mark may land from where it is expected:
// the routes rasterize and scale the page differently by a few dots.
constexpr double kMarkTolerance = 0.03;

class CardTurnTest : public ::testing::TestWithParam<ModelCase> {
  protected:
    void SetUp() override {
        const std::string why = CupsfilterUnavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        std::string error;
        ASSERT_TRUE(MakeCupsfilterConf(m_tmp, &error)) << error;
    }

    // The previews of the design printed with `options`.
    std::vector<tvcp_decode::SidePreview> Print(int pages,
                                                const std::vector<std::string>& options) {
        const std::string pdf = m_tmp.file("design.pdf");
        EXPECT_TRUE(tvcp_test::WriteFile(pdf, tvcp_test::LandscapeMarkPdf(pages)));
        FilterChain run =
            Cupsfilter(m_tmp.file("cups-files.conf"), PpdPath(GetParam().ppd), pdf, options);
        EXPECT_EQ(run.status, 0) << run.err;
        tvcp_decode::Decoded d = tvcp_decode::DecodeStream(run.out);
        EXPECT_TRUE(d.ok) << d.error;
        return tvcp_decode::BuildPreviews(d.commands);
    }

    tvcp_test::TempDir m_tmp;
};

TEST_P(CardTurnTest, LandscapeDesignGivesTheSameCardAtEitherCardSize) {
    for (const char* size : {"PageSize=CR80", "PageSize=CR80Landscape"}) {
        SCOPED_TRACE(size);
        const Mark m = FindMark(Print(1, {size}), 1, 0);
        EXPECT_TRUE(tvcp_test::SamePlace(m, ExpectedLandscapeMark(false), kMarkTolerance))
            << tvcp_test::Describe(m) << ", expected "
            << tvcp_test::Describe(ExpectedLandscapeMark(false));
    }
}

// The printer turns the card over its long edge: a long-edge back arrives the same
// way up as its front; a short-edge back arrives turned by 180 degrees, so that it
// reads right when the card is turned over its short edge.
TEST_P(CardTurnTest, ShortEdgeBacksArriveTurnedAgainstLongEdgeBacks) {
    struct Case {
        const char* sides;
        bool backTurned;
    } cases[] = {{"sides=two-sided-long-edge", false},
                 {"sides=two-sided-short-edge", true},
                 {"Duplex=DuplexTumble", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sides);
        std::vector<tvcp_decode::SidePreview> previews = Print(2, {"PageSize=CR80", c.sides});
        const Mark front = FindMark(previews, 1, 0), back = FindMark(previews, 1, 1);
        EXPECT_TRUE(tvcp_test::SamePlace(front, ExpectedLandscapeMark(false), kMarkTolerance))
            << "front: " << tvcp_test::Describe(front);
        EXPECT_TRUE(tvcp_test::SamePlace(back, ExpectedLandscapeMark(c.backTurned), kMarkTolerance))
            << "back: " << tvcp_test::Describe(back);
        EXPECT_EQ(FindMark(previews, 2, 0).pixels, 0) << "both pages are one card";
    }
}

// The two-sided models at both resolutions and both row orders.
INSTANTIATE_TEST_SUITE_P(TwoSidedModels, CardTurnTest,
                         ::testing::Values(Models()[0], Models()[4], Models()[5]),
                         [](const ::testing::TestParamInfo<ModelCase>& info) {
                             return "Model" + std::to_string(info.param.model);
                         });

}  // namespace
