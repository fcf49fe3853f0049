// The demo's chain (scripts/demo.sh): the bundled sample card through cupsfilter
// with the T510C PPD and this filter, then tvcp-decode --png. The front composite
// must show the sample: the same size and, allowing for the printer profile and
// the dye model, roughly the same colours.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "Cups/CupsHelpers.h"
#include "Preview.h"

using namespace cups_test;

namespace {

TEST(Demo, FrontPreviewShowsTheSampleCard) {
    if (geteuid() != 0) GTEST_SKIP() << "cupsfilter needs a root-owned ServerBin";
    if (!HaveProgram("cupsfilter")) GTEST_SKIP() << "cupsfilter is not installed";
    if (!HaveProgram("ppdc")) GTEST_SKIP() << "ppdc is not installed: no PPD files";
    tvcp_test::TempDir tmp;
    std::string error;
    ASSERT_TRUE(MakeServerBin(tmp.file("sb"), tmp.path(), &error)) << error;
    ASSERT_TRUE(
        tvcp_test::WriteFile(tmp.file("cups-files.conf"), "ServerBin " + tmp.file("sb") + "\n"));
    FilterChain run =
        Cupsfilter(tmp.file("cups-files.conf"), PpdPath("t510c.ppd"), SamplePng(), {});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(tvcp_test::WriteFile(tmp.file("card.prn"), run.out));

    ASSERT_EQ(mkdir(tmp.file("previews").c_str(), 0755), 0);
    Shell decode = RunShell(Quote(TVCP_DECODE_PATH) + " --png " + Quote(tmp.file("previews")) +
                            " " + Quote(tmp.file("card.prn")));
    ASSERT_EQ(decode.status, 0) << decode.out;
    EXPECT_NE(decode.out.find("OverCort"), std::string::npos) << decode.out;
    for (const char* f :
         {"card1-front-1-Yellow.png", "card1-front-4-Black.png", "card1-front-5-OverCort.png"}) {
        EXPECT_EQ(access(tmp.file(std::string("previews/") + f).c_str(), R_OK), 0) << f;
    }

    // The overlay is laid (level 200, shown as 55) everywhere but over the chip,
    // which the front's oValid mask spares near the top of the upright card.
    tvcp_decode::Picture overlay;
    ASSERT_TRUE(tvcp_decode::ReadPng(tmp.file("previews/card1-front-5-OverCort.png"), overlay));
    EXPECT_EQ(overlay.At(363, 180)[0], 255) << "chip";
    EXPECT_EQ(overlay.At(245, 652)[0], 55) << "middle of the card";
    EXPECT_EQ(overlay.At(363, 1016 - 1 - 180)[0], 55) << "chip mirrored to the bottom";

    tvcp_decode::Picture sample, front;
    ASSERT_TRUE(tvcp_decode::ReadPng(SamplePng(), sample));
    ASSERT_TRUE(tvcp_decode::ReadPng(tmp.file("previews/card1-front.png"), front));
    ASSERT_EQ(front.width, sample.width);
    ASSERT_EQ(front.height, sample.height);

    // Whole picture: small mean difference per channel.
    double diff = 0;
    for (size_t i = 0; i < sample.pixels.size(); ++i) {
        diff += std::abs(int(sample.pixels[i]) - int(front.pixels[i]));
    }
    EXPECT_LT(diff / double(sample.pixels.size()), 12.0);
    // Each colour patch keeps its colour (a wrong row order, side or channel order
    // would move or swap them): every channel within 60 of the sample's.
    struct Spot {
        int x, y;
    };
    const Spot spots[] = {{79, 720},  {177, 720}, {275, 720}, {373, 720}, {471, 720}, {569, 720},
                          {328, 430}, {20, 100},  {620, 150}, {300, 800}, {20, 1000}};
    for (const Spot& s : spots) {
        SCOPED_TRACE(std::to_string(s.x) + "," + std::to_string(s.y));
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_NEAR(front.At(s.x, s.y)[ch], sample.At(s.x, s.y)[ch], 60) << "channel " << ch;
        }
    }
}

}  // namespace
