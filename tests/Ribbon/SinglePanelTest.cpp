// Single-panel ribbons (K, K2 plastic, K3 paper, silver, white): every side goes the
// monochrome way and only the band of rows holding ink is sent, under the ribbon's
// panel name, with its distance from the card's top edge.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Ribbon/RbnK.h"
#include "Ribbon/RbnK2Plastic.h"
#include "Ribbon/RbnK3Paper.h"
#include "Ribbon/RbnS.h"
#include "Ribbon/RbnW.h"
#include "SpecialRibbonFixture.h"

namespace tvcp_test {
namespace {

using BandSender = bool (*)(RbnType&, const tagXRECT&);
template <class P, bool (P::*Print)(const tagXRECT&)>
bool SendBand(RbnType& producer, const tagXRECT& band) {
    return (static_cast<P&>(producer).*Print)(band);
}

struct Single {
    const char* name;
    Maker make;
    const char* panel;
    BandSender print;  // the producer's band operation
};

const Single kSingles[] = {
    {"RbnK", Make<RbnK>, "Black", SendBand<RbnType, &RbnType::PrintK>},
    {"RbnK2Plastic", Make<RbnK2Plastic>, "BlackPl",
     SendBand<RbnK2Plastic, &RbnK2Plastic::PrintK2Plastic>},
    {"RbnK3Paper", Make<RbnK3Paper>, "BlackPa", SendBand<RbnK3Paper, &RbnK3Paper::PrintK3Paper>},
    {"RbnS", Make<RbnS>, "Silver", SendBand<RbnS, &RbnS::PrintS>},
    {"RbnW", Make<RbnW>, "White", SendBand<RbnW, &RbnW::PrintW>},
};

const int kModels[] = {510, 720, 721};

// A white page of the job's raster size with black rows, prepared for one side.
struct Side : PreparedSide {
    Side(const Single& s, const JobSpec& settings, const std::vector<unsigned>& blackRows)
        : PreparedSide(s.make, settings, PageWithBlackRows(settings, blackRows)) {}
    static xImage* PageWithBlackRows(const JobSpec& settings, const std::vector<unsigned>& rows) {
        const bool big = IsRetransfer(settings.model);
        const unsigned w = big ? 1324 : 656, h = big ? 2112 : 1016;
        xImage* page = NewPage(w, h);
        for (unsigned row : rows) FillRect(*page, 0, row, w, 1, {0, 0, 0});
        return page;
    }
};

std::vector<unsigned> Rows(unsigned first, unsigned last) {
    std::vector<unsigned> rows;
    for (unsigned r = first; r <= last; ++r) rows.push_back(r);
    return rows;
}

std::string Label(const Single& s, int model) {
    return std::string(s.name) + " on " + std::to_string(model);
}

TEST(SinglePanel, SideWithoutInkSendsNothing) {
    DriverRoot root;
    for (const Single& s : kSingles) {
        for (int model : kModels) {
            SCOPED_TRACE(Label(s, model));
            Side side(s, JobSpec().Model(model), {});
            Sent sent = side.SendOne();
            EXPECT_TRUE(sent.ok);
            EXPECT_TRUE(sent.commands.empty()) << ::testing::PrintToString(Briefs(sent.commands));
        }
    }
}

// Ink in buffer rows 100 to 199: on the direct models buffer row 0 is the card's
// bottom, so the band lies 816 rows below the top of a 1016-row card and is announced
// by a print area; the retransfer models count from row 0 and take no print area.
TEST(SinglePanel, InkedRowsGiveTheBandAndItsData) {
    DriverRoot root;
    for (const Single& s : kSingles) {
        for (int model : kModels) {
            SCOPED_TRACE(Label(s, model));
            Side side(s, JobSpec().Model(model), Rows(100, 199));
            const unsigned w = side.producer->PlaneK().GetWidth();
            Sent sent = side.SendOne();
            EXPECT_TRUE(sent.ok);
            const std::string panel = std::string(s.panel) + " " + std::to_string(w) + "x100 top" +
                                      (IsRetransfer(model) ? "100" : "816") + " pt0 lzo0 erase0/0";
            std::vector<std::string> want;
            if (!IsRetransfer(model))
                want.push_back("area-k 0,816 " + std::to_string(w) + "x100 dpi1");
            want.push_back(panel);
            EXPECT_EQ(Briefs(sent.commands), want);
            const tvcp_decode::Command* c = FindPanel(sent.commands, s.panel);
            ASSERT_NE(c, nullptr);
            const unsigned pitch = side.producer->PlaneK().GetPitch();
            EXPECT_EQ(c->data.size(), (size_t)pitch * 100);
            EXPECT_TRUE(BytesAre(c->data, w, 100, pitch, [](unsigned, unsigned) { return 255; }));
        }
    }
}

TEST(SinglePanel, InkInFirstAndLastRowsSendsTheWholeHeight) {
    DriverRoot root;
    for (const Single& s : kSingles) {
        for (int model : {510, 720}) {
            SCOPED_TRACE(Label(s, model));
            const unsigned h = IsRetransfer(model) ? 2112 : 1016;
            Side side(s, JobSpec().Model(model), {0, h - 1});
            const xImage& k = side.producer->PlaneK();
            Sent sent = side.SendOne();
            EXPECT_TRUE(sent.ok);
            const tvcp_decode::Command* c = FindPanel(sent.commands, s.panel);
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->top, 0);
            EXPECT_EQ(c->width, (int)k.GetWidth());
            EXPECT_EQ(c->height, (int)h);
            EXPECT_TRUE(BytesAre(c->data, k.GetWidth(), h, k.GetPitch(), [h](unsigned, unsigned y) {
                return (y == 0 || y == h - 1) ? 255 : 0;
            }));
        }
    }
}

// A band whose rows do not all lie in the plane is refused before anything is sent,
// rather than read past the plane's buffer.
TEST(SinglePanel, BandOutsideThePlaneIsRefused) {
    DriverRoot root;
    for (const Single& s : kSingles) {
        for (int model : {510, 720}) {
            SCOPED_TRACE(Label(s, model));
            Side side(s, JobSpec().Model(model), Rows(100, 199));
            const int h = (int)side.producer->PlaneK().GetHeight();
            const int w = (int)side.producer->PlaneK().GetWidth();
            for (const tagXRECT band : {tagXRECT{0, h - 50, w, 100}, tagXRECT{0, -1, w, 100}}) {
                Sent sent = Capture([&] { return s.print(*side.producer, band); });
                EXPECT_FALSE(sent.ok) << "top " << band.top;
                EXPECT_TRUE(sent.commands.empty())
                    << ::testing::PrintToString(Briefs(sent.commands));
            }
        }
    }
}

// Only the black ribbon takes compressed bands; the others always go raw.
TEST(SinglePanel, OnlyTheBlackRibbonCompresses) {
    DriverRoot root;
    for (const Single& s : kSingles) {
        SCOPED_TRACE(s.name);
        Side side(s, JobSpec().Model(510).Opt("CompressData", "1"), Rows(100, 199));
        Sent sent = side.SendOne();
        EXPECT_TRUE(sent.ok);
        const tvcp_decode::Command* c = FindPanel(sent.commands, s.panel);
        ASSERT_NE(c, nullptr);
        const bool isK = std::string(s.panel) == "Black";
        EXPECT_EQ(c->compressed, isK);
        if (isK) {
            EXPECT_LT(c->dataLength, c->data.size());
        }
        EXPECT_TRUE(BytesAre(c->data, 656, 100, 656, [](unsigned, unsigned) { return 255; }));
    }
}

// On a split ribbon the front is sent through the first half and the back through the
// second; each carries its complete side, with the ordinary print type.
TEST(SinglePanel, SplitHalvesEachSendTheirWholeSide) {
    DriverRoot root;
    for (const Single& s : kSingles) {
        SCOPED_TRACE(s.name);
        for (int page : {1, 2}) {
            JobSpec settings = JobSpec()
                                   .Model(510)
                                   .Opt("DualSidePrinting", "1")
                                   .Opt("SplitRibbon", "1")
                                   .Page(page);
            Side side(s, settings, Rows(100, 199));
            Sent sent = Capture([&] {
                return page == 1 ? side.producer->SendSplitFirstPart()
                                 : side.producer->SendSplitSecondPart();
            });
            EXPECT_TRUE(sent.ok);
            EXPECT_EQ(Briefs(sent.commands),
                      (std::vector<std::string>{
                          "area-k 0,816 656x100 dpi1",
                          std::string(s.panel) + " 656x100 top816 pt0 lzo0 erase0/0"}));
        }
    }
}

// A colour job on a single-panel ribbon is still prepared as a monochrome side: the ink
// goes to the black plane, the dye planes stay empty.
TEST(SinglePanel, ColourJobIsPreparedMonochrome) {
    DriverRoot root;
    for (const Single& s : kSingles) {
        SCOPED_TRACE(s.name);
        TestJob job(JobSpec().Model(510).Opt("MonoPrint", "0"));
        xImage* page = NewPage(656, 1016, {200, 40, 40});
        std::unique_ptr<RbnType> producer(s.make(job.info, page));
        producer->SetJobInfo(job.info);
        producer->CreatePage();
        EXPECT_TRUE(producer->PlaneY().IsEmpty());
        EXPECT_TRUE(producer->PlaneM().IsEmpty());
        EXPECT_TRUE(producer->PlaneC().IsEmpty());
        EXPECT_EQ(producer->PlaneK().GetWidth(), 656u);
        EXPECT_FALSE(RbnType::IsWhite(const_cast<xImage*>(&producer->PlaneK())));
    }
}

}  // namespace
}  // namespace tvcp_test
