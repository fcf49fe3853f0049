// The filter run by CUPS's own cupsfilter with each model's PPD, on a PNG (the
// sample card, through imagetoraster) and on a PDF made from it (through
// pdftopdf and Ghostscript): the stream must hold the panels of the model's
// default ribbon (YMCKO) or its rewritable images, at the model's output sizes.
#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "Cups/CupsHelpers.h"
#include "Preview.h"

using namespace cups_test;
using tvcp_decode::Kind;

namespace {

// A ServerBin with the filter under test and a cups-files.conf naming it.
class CupsChain : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string why = CupsfilterUnavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        std::string error;
        ASSERT_TRUE(MakeCupsfilterConf(m_tmp, &error)) << error;
    }

    tvcp_test::TempDir m_tmp;
};

class CupsFilterTest : public CupsChain,
                       public ::testing::WithParamInterface<std::tuple<ModelCase, bool>> {};

// Panels of the default ribbon (or the rewritable images) per model.
std::vector<std::string> ExpectedPanels(int model) {
    switch (model) {
        case 511:
            return {"rw-image", "rw-erase-image"};
        case 720:  // the TC3900 sends no overlay
            return {"Yellow", "Magenta", "Cyan", "Black"};
        case 8100:
            // The default erase mask makes the whole card rewritable, and the colour
            // side is printed only outside the erasable area: nothing is left for it.
            return {"WrBitMap", "ErBitMap"};
        default:
            return {"Yellow", "Magenta", "Cyan", "Black", "OverCort"};
    }
}

TEST_P(CupsFilterTest, DefaultRibbonPanelsAtOutputSize) {
    const ModelCase m = std::get<0>(GetParam());
    const bool pdf = std::get<1>(GetParam());
    const std::string ppd = PpdPath(m.ppd);
    if (!HaveProgram("ppdc")) GTEST_SKIP() << "ppdc is not installed: no PPD files";
    ASSERT_EQ(access(ppd.c_str(), R_OK), 0) << ppd << " was not built";
    std::string input = SamplePng();
    if (pdf) {
        // A PDF of the sample card made by CUPS itself (imagetopdf) for this PPD.
        FilterChain made =
            Cupsfilter(m_tmp.file("cups-files.conf"), ppd, input, {}, "application/pdf");
        ASSERT_EQ(made.status, 0) << made.err;
        input = m_tmp.file("card.pdf");
        ASSERT_TRUE(tvcp_test::WriteFile(input, made.out));
    }
    FilterChain run = Cupsfilter(m_tmp.file("cups-files.conf"), ppd, input, {});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_NE(run.err.find("rastertotarvcp"), std::string::npos) << run.err;

    tvcp_decode::Decoded d = tvcp_decode::DecodeStream(run.out);
    ASSERT_TRUE(d.ok) << d.error << " at " << d.errorOffset;
    EXPECT_EQ(PanelNames(d.commands), ExpectedPanels(m.model));
    for (const tvcp_decode::Command& c : d.commands) {
        SCOPED_TRACE(tvcp_decode::Describe(c));
        if (c.kind == Kind::Panel) {
            const bool overlayOrRw =
                c.name == "OverCort" || c.name == "WrBitMap" || c.name == "ErBitMap";
            EXPECT_EQ(c.width, overlayOrRw ? 656 : m.width);
            EXPECT_EQ(c.height, overlayOrRw ? 1016 : m.height);
            EXPECT_EQ(c.top, 0);
            if (c.name == "WrBitMap" || c.name == "ErBitMap") {
                EXPECT_EQ(c.data.size(), 82u * 1016u);
            } else {
                EXPECT_EQ(c.data.size(), size_t((c.width + 3) / 4 * 4) * size_t(c.height));
            }
        }
        if (c.kind == Kind::RWImage || c.kind == Kind::RWErase) {
            EXPECT_EQ(c.data.size(), 81u * 1016u);  // 648 x 1016 one-bit rows
        }
    }
    // The card is fed (except on the rewritable-only model) and ends with its eject.
    std::vector<std::string> kinds = KindNames(d);
    ASSERT_FALSE(kinds.empty());
    if (m.model == 511) {
        EXPECT_EQ(kinds.back(), "rw-card-out");
    } else {
        EXPECT_EQ(kinds.front(), "feed");
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "eject"), 1);
    }
}

// On the colour printer with a rewritable layer, an erase mask that spares the
// whole card ("Erase" 1) leaves the whole card to the colour panels.
TEST_F(CupsChain, ColourAndRewritableLayerOnModel8100) {
    FilterChain run = Cupsfilter(m_tmp.file("cups-files.conf"), PpdPath("roro8100.ppd"),
                                 SamplePng(), {"Erase=1"});
    ASSERT_EQ(run.status, 0) << run.err;
    tvcp_decode::Decoded d = tvcp_decode::DecodeStream(run.out);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(PanelNames(d.commands),
              (std::vector<std::string>{"Yellow", "Magenta", "Cyan", "Black", "OverCort",
                                        "WrBitMap", "ErBitMap"}));
    for (const tvcp_decode::Command& c : d.commands) {
        if (c.kind == Kind::Panel && c.name == "ErBitMap") {
            EXPECT_EQ(std::count(c.data.begin(), c.data.end(), 0), long(c.data.size()))
                << "nothing to erase";
        }
    }
}

// Job options reach the filter through the PDF chain (pdftopdf, Ghostscript),
// which runs the choice codes of the marked options as PostScript.
TEST_F(CupsChain, OptionsReachTheFilterThroughThePdfChain) {
    const std::string pdf = m_tmp.file("card.pdf");
    ASSERT_TRUE(tvcp_test::WriteFile(pdf, MakePdf({{0.3, 0.5, 0.6}}, 157.5, 243.9)));
    FilterChain run = Cupsfilter(m_tmp.file("cups-files.conf"), PpdPath("t510c.ppd"), pdf,
                                 {"Rbn=0", "BrightnessF=150", "Sharpening=5"});
    ASSERT_EQ(run.status, 0) << run.err;
    tvcp_decode::Decoded d = tvcp_decode::DecodeStream(run.out);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(PanelNames(d.commands),
              (std::vector<std::string>{"Yellow", "Magenta", "Cyan", "Black"}));
    const std::string log = tvcp_test::ReadFile(m_tmp.file("cp.log"));
    EXPECT_EQ(tvcp_test::LogLinesWith(log, "rbnType idx:0, rbnType:0").size(), 1u) << log;
    EXPECT_EQ(tvcp_test::LogLinesWith(log, "Front Brightness idx:150, m_brightness:50").size(), 1u);
    EXPECT_EQ(tvcp_test::LogLinesWith(log, "sharpening :5").size(), 1u);
}

// The rasterizers CUPS picks for each input deliver pages of exactly the model's
// standard size: 8-bit RGB at the model's resolution, portrait or landscape.
class RasterSizeTest : public CupsFilterTest {};

TEST_P(RasterSizeTest, PagesOfTheStandardSize) {
    const ModelCase m = std::get<0>(GetParam());
    const bool landscape = std::get<1>(GetParam());
    const int dpi = m.width == 1324 ? 600 : 300;
    // A PDF whose page is the card in points, and a PNG of the card's size in dots
    // (portrait only).
    const double wPt = m.width * 72.0 / dpi, hPt = m.height * 72.0 / dpi;
    const std::string png = m_tmp.file("card.png");
    ASSERT_TRUE(tvcp_decode::WritePng(png, tvcp_decode::Picture(m.width, m.height, 3, 90), dpi));
    std::vector<std::pair<std::string, std::string>> inputs;  // file, media option
    const std::string pdf = m_tmp.file("card.pdf");
    ASSERT_TRUE(tvcp_test::WriteFile(pdf, landscape ? MakePdf({{0.2, 0.5, 0.9}}, hPt, wPt)
                                                    : MakePdf({{0.2, 0.5, 0.9}}, wPt, hPt)));
    inputs.push_back({pdf, landscape ? "media=CR80Landscape" : "media=CR80"});
    if (!landscape) inputs.push_back({png, "media=CR80"});
    for (const auto& in : inputs) {
        SCOPED_TRACE(in.first);
        FilterChain run = Cupsfilter(m_tmp.file("cups-files.conf"), PpdPath(m.ppd), in.first,
                                     {in.second}, "application/vnd.cups-raster");
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_TRUE(tvcp_test::WriteFile(m_tmp.file("page.ras"), run.out));
        int fd = open(m_tmp.file("page.ras").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_READ);
        cups_page_header2_t h;
        const bool have = r != nullptr && cupsRasterReadHeader2(r, &h);
        if (r != nullptr) cupsRasterClose(r);
        close(fd);
        ASSERT_TRUE(have);
        EXPECT_EQ(h.cupsWidth, unsigned(landscape ? m.height : m.width));
        EXPECT_EQ(h.cupsHeight, unsigned(landscape ? m.width : m.height));
        EXPECT_EQ(h.HWResolution[0], unsigned(dpi));
        EXPECT_EQ(h.HWResolution[1], unsigned(dpi));
        EXPECT_EQ(h.cupsBitsPerColor, 8u);
        EXPECT_EQ(h.cupsBitsPerPixel, 24u);
        EXPECT_EQ(h.cupsColorSpace, CUPS_CSPACE_RGB);
    }
}

// "Model510Png", "Model720Landscape", ...: the bool parameter named by `labels`.
template <const char* const* labels>
std::string CaseName(const ::testing::TestParamInfo<std::tuple<ModelCase, bool>>& info) {
    return "Model" + std::to_string(std::get<0>(info.param).model) +
           labels[std::get<1>(info.param)];
}
const char* const kInputs[] = {"Png", "Pdf"};
const char* const kOrientations[] = {"Portrait", "Landscape"};

INSTANTIATE_TEST_SUITE_P(AllModels, CupsFilterTest,
                         ::testing::Combine(::testing::ValuesIn(Models()), ::testing::Bool()),
                         CaseName<kInputs>);
INSTANTIATE_TEST_SUITE_P(AllModels, RasterSizeTest,
                         ::testing::Combine(::testing::ValuesIn(Models()), ::testing::Bool()),
                         CaseName<kOrientations>);

}  // namespace
