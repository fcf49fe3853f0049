// Rewritable cards: the one-bit write image of the page and the erase image from the
// side's mask bitmap, sent as text commands on model 511 and as the "WrBitMap" and
// "ErBitMap" panels on model 8100.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Ribbon/RbnRW.h"
#include "Ribbon/RbnRW2.h"
#include "SpecialRibbonFixture.h"

namespace tvcp_test {
namespace {

const unsigned kRows = 1016;

// Exposes the prepared erase mask.
class ProbeRW : public RbnRW {
  public:
    using RbnRW::RbnRW;
    const xImage& EraseMask() const { return m_xImageErase; }
};

// One byte (0 or 1) per pixel of packed rows, most significant bit first.
std::vector<uint8_t> Unpack(const std::vector<uint8_t>& packed, unsigned width, unsigned rows) {
    const unsigned perRow = (width + 7) / 8;
    std::vector<uint8_t> bits((size_t)width * rows, 0);
    if (packed.size() < (size_t)perRow * rows) return {};
    for (unsigned y = 0; y < rows; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            bits[(size_t)y * width + x] = (packed[(size_t)y * perRow + x / 8] >> (7 - x % 8)) & 1;
        }
    }
    return bits;
}

::testing::AssertionResult BitsAre(const std::vector<uint8_t>& packed, unsigned width,
                                   const std::function<bool(unsigned, unsigned)>& set) {
    const size_t want = (size_t)(width + 7) / 8 * kRows;
    if (packed.size() != want) {
        return ::testing::AssertionFailure() << packed.size() << " bytes, expected " << want;
    }
    return BytesAre(Unpack(packed, width, kRows), width, kRows, width,
                    [&](unsigned x, unsigned y) { return set(x, y) ? 1 : 0; });
}

JobSpec Job511() {
    return JobSpec().Model(511).Raster(648, kRows).Opt("Halftone", "2");
}
JobSpec Job8100() {
    return JobSpec().Model(8100).Opt("Halftone", "2");
}

// A side of a rewritable card, prepared as the card printer prepares it.
template <class P>
struct Side : PreparedSide {
    Side(const JobSpec& settings, xImage* page) : PreparedSide(Make<P>, settings, page) {}
    P* operator->() { return &As<P>(); }
};

// 1-bit mask, `black(x, y)` in file rows; `whiteFirst` gives it the palette white,
// black, so that black pixels are 1 bits.
xImage OneBitMask(unsigned w, unsigned h, bool whiteFirst,
                  const std::function<bool(unsigned, unsigned)>& black) {
    xImage mask;
    mask.Create(w, h, 1);
    if (whiteFirst) {
        mask.SetPaletteColor(0, 255, 255, 255);
        mask.SetPaletteColor(1, 0, 0, 0);
    }
    const uint8_t blackBit = whiteFirst ? 1 : 0;
    for (unsigned y = 0; y < h; ++y) {
        unsigned char* row = mask.GetScanLine((int)y);
        for (unsigned x = 0; x < w; ++x) {
            const uint8_t bit = black(x, y) ? blackBit : 1 - blackBit;
            row[x / 8] = (uint8_t)((row[x / 8] & ~(0x80 >> (x % 8))) | (bit << (7 - x % 8)));
        }
    }
    return mask;
}

TEST(RbnRW, GetEraseMaskNamesEveryChoice) {
    const char* names[] = {"erasing_black.bmp",
                           "erasing_white.bmp",
                           "erasing_ISO.bmp",
                           "erasing_AFNOR.bmp",
                           "erasing_Magnetic.bmp",
                           "erasing_custom.bmp",
                           "erasing_custom_r.bmp",
                           "",
                           ""};
    const int values[] = {0, 1, 2, 3, 4, 5, 6, 7, -1};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(RbnRW::GetEraseMask((rw_erasing_e)values[i]), names[i]) << values[i];
    }
}

// The page is already the card's size, so its single pixels survive exactly: set bits
// are its dark pixels, rows in buffer order.
TEST(RbnRW, WriteImageOfACardSizedPage) {
    DriverRoot root;
    xImage* page = NewPage(648, kRows);
    FillRect(*page, 3, 5, 1, 1, {0, 0, 0});
    FillRect(*page, 16, 10, 16, 2, {40, 40, 40});
    FillRect(*page, 647, 1015, 1, 1, {0, 0, 0});
    Side<RbnRW> side(Job511(), page);
    EXPECT_EQ(side->PageImage()->GetWidth(), 648u);
    EXPECT_TRUE(BitsAre(side->ImageBytes(), 648, [](unsigned x, unsigned y) {
        return (x == 3 && y == 5) || (x >= 16 && x < 32 && (y == 10 || y == 11)) ||
               (x == 647 && y == 1015);
    }));
}

TEST(RbnRW, WriteImageOfALargerPageIsFittedToTheCard) {
    DriverRoot root;
    xImage* page = NewPage(1296, 2032);
    FillRect(*page, 0, 0, 648, 2032, {0, 0, 0});
    Side<RbnRW> side(Job511().Raster(1296, 2032), page);
    const std::vector<uint8_t> bits = Unpack(side->ImageBytes(), 648, kRows);
    ASSERT_EQ(side->ImageBytes().size(), 81u * kRows);
    for (unsigned y : {0u, 500u, 1015u}) {
        EXPECT_EQ(bits[y * 648 + 100], 1) << y;
        EXPECT_EQ(bits[y * 648 + 600], 0) << y;
    }
}

// A card-sized one-bit mask is taken at its own depth: one set bit per black pixel,
// whichever way its palette runs, rows flipped into card order.
TEST(RbnRW, CardSizedOneBitMaskGivesABitPerBlackPixel) {
    for (bool whiteFirst : {false, true}) {
        SCOPED_TRACE(whiteFirst ? "palette white, black" : "palette black, white");
        DriverRoot root;
        TestJob probe(Job511());
        auto black = [](unsigned x, unsigned y) { return x >= 8 && x < 21 && y >= 10 && y < 20; };
        ASSERT_TRUE(root.WriteMask(probe.info, "erasing_black.bmp",
                                   OneBitMask(648, kRows, whiteFirst, black)));
        Side<RbnRW> side(Job511(), NewPage(648, kRows));
        EXPECT_TRUE(BitsAre(side->EraseBytes(), 648,
                            [&](unsigned x, unsigned y) { return black(x, kRows - 1 - y); }));
        Sent sent = Capture([&] { return side->SendOnePage(); });
        EXPECT_TRUE(sent.ok);
        ASSERT_EQ(sent.commands.size(), 2u);
        EXPECT_EQ(sent.commands[0].kind, tvcp_decode::Kind::RWImage);
        EXPECT_EQ(sent.commands[0].data, side->ImageBytes());
        EXPECT_EQ(sent.commands[1].kind, tvcp_decode::Kind::RWErase);
        EXPECT_EQ(sent.commands[1].data, side->EraseBytes());
    }
}

// A card-sized gray mask is not resampled but still brought to one bit per pixel, so
// that the erase image has the size the printer expects.
TEST(RbnRW, CardSizedGrayMaskIsThresholdedToOneBit) {
    DriverRoot root;
    TestJob probe(Job511());
    auto black = [](unsigned x, unsigned y) { return x >= 3 && x < 7 && y >= 2 && y < 4; };
    ASSERT_TRUE(root.WriteMask(probe.info, "erasing_black.bmp", MakeMask(648, kRows, black)));
    Side<RbnRW> side(Job511(), NewPage(648, kRows));
    EXPECT_TRUE(BitsAre(side->EraseBytes(), 648,
                        [&](unsigned x, unsigned y) { return black(x, kRows - 1 - y); }));
}

// Without its mask file model 511 erases nothing.
TEST(RbnRW, MissingMaskErasesNothing) {
    DriverRoot root;
    LogCapture log;
    Side<RbnRW> side(Job511(), NewPage(648, kRows));
    Sent sent = Capture([&] { return side->SendOnePage(); });
    EXPECT_TRUE(sent.ok);
    ASSERT_EQ(sent.commands.size(), 2u);
    EXPECT_EQ(sent.commands[1].kind, tvcp_decode::Kind::RWErase);
    EXPECT_EQ(sent.commands[1].data, std::vector<uint8_t>(81 * kRows, 0));
    EXPECT_TRUE(log.Has("EraseMask is " + side.job.info.ConfigFolder() + "erasing_black.bmp"));
    EXPECT_TRUE(log.Has("Load EraseMask failed, Create: 1"));
}

// A landscape 8-bit mask at twice the size, black on its left half: turned upright,
// flipped, then halved and thresholded, the black ends up in the card's rows 508 on.
TEST(RbnRW, LandscapeMaskIsTurnedFlippedAndFitted) {
    DriverRoot root;
    TestJob probe(Job511());
    ASSERT_TRUE(
        root.WriteMask(probe.info, "erasing_black.bmp",
                       MakeMask(2032, 1296, [](unsigned x, unsigned) { return x < 1016; })));
    Side<RbnRW> side(Job511(), NewPage(648, kRows));
    EXPECT_TRUE(BitsAre(side->EraseBytes(), 648, [](unsigned, unsigned y) { return y >= 508; }));
}

// An erase choice outside the table names no file, so even with the other masks
// present the mask is the all-white one of a missing file.
TEST(RbnRW, UnknownEraseChoiceTakesTheMissingFilePath) {
    DriverRoot root;
    LogCapture log;
    TestJob job(Job511());
    ASSERT_TRUE(
        root.WriteMask(job.info, "erasing_black.bmp",
                       OneBitMask(648, kRows, false, [](unsigned, unsigned) { return true; })));
    ProbeRW rw(job.info, NewPage(648, kRows));
    rw.FormatEraseMask(job.info.ConfigFolder() + RbnRW::GetEraseMask((rw_erasing_e)7));
    const xImage& mask = rw.EraseMask();
    ASSERT_EQ(mask.GetWidth(), 648u);
    ASSERT_EQ(mask.GetHeight(), kRows);
    ASSERT_EQ(mask.GetBpp(), 1u);
    std::vector<uint8_t> bytes(mask.GetBits(), mask.GetBits() + mask.GetDataSize());
    EXPECT_TRUE(
        BytesAre(bytes, 81, kRows, mask.GetPitch(), [](unsigned, unsigned) { return 0xFF; }));
    EXPECT_TRUE(log.Has("Load EraseMask failed, Create: 1"));
}

TEST(RbnRW, SplitHalvesSendNothing) {
    DriverRoot root;
    Side<RbnRW> rw(Job511(), NewPage(648, kRows));
    Side<RbnRW2> rw2(Job8100(), NewPage(656, kRows));
    for (RbnType* p : {rw.producer.get(), rw2.producer.get()}) {
        Sent first = Capture([&] { return p->SendSplitFirstPart(); });
        Sent second = Capture([&] { return p->SendSplitSecondPart(); });
        EXPECT_TRUE(first.ok);
        EXPECT_TRUE(second.ok);
        EXPECT_TRUE(first.commands.empty());
        EXPECT_TRUE(second.commands.empty());
    }
}

// Model 8100 without a mask file erases the whole card; both images go as panels of
// 656 x 1016 with ribbon code 0 and print type 0, whatever the job's ribbon.
TEST(RbnRW2, MissingMaskErasesEverything) {
    DriverRoot root;
    LogCapture log;
    xImage* page = NewPage(656, kRows);
    FillRect(*page, 0, 0, 8, 1, {0, 0, 0});
    Side<RbnRW2> side(Job8100().Opt("Rbn", "0"), page);
    Sent sent = Capture([&] { return side->SendOnePage(); });
    EXPECT_TRUE(sent.ok);
    EXPECT_EQ(Briefs(sent.commands),
              (std::vector<std::string>{"WrBitMap 656x1016 top0 pt0 lzo0 erase0/0",
                                        "ErBitMap 656x1016 top0 pt0 lzo0 erase0/0"}));
    ASSERT_EQ(sent.commands.size(), 2u);
    for (const auto& c : sent.commands) EXPECT_EQ(c.rbnType, 0) << c.name;
    EXPECT_TRUE(BitsAre(sent.commands[0].data, 656,
                        [](unsigned x, unsigned y) { return y == 0 && x < 8; }));
    EXPECT_EQ(sent.commands[1].data, std::vector<uint8_t>(82 * kRows, 0xFF));
    EXPECT_TRUE(log.Has("Color type is 1"));
}

// Offsets move the mask right and down before it is flipped (uncovered pixels are
// kept); the margin then grows the kept area into the erased one.
TEST(RbnRW2, OffsetsMoveAndMarginShrinksTheErasedArea) {
    struct Case {
        const char* margin;
        unsigned keptColumns;  // columns 0 .. keptColumns - 1 are not erased
        unsigned keptFromRow;  // nor rows keptFromRow .. 1015
    };
    const Case cases[] = {{"0", 10, 1011}, {"3", 13, 1008}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("margin ") + c.margin);
        DriverRoot root;
        Side<RbnRW2> side(Job8100()
                              .Opt("HorOffsetOfErasable", "40")
                              .Opt("VerOffsetOfErasable", "35")
                              .Opt("MarginOfErasable", c.margin),
                          NewPage(656, kRows));
        EXPECT_TRUE(BitsAre(side->EraseBytes(), 656, [&](unsigned x, unsigned y) {
            return x >= c.keptColumns && y < c.keptFromRow;
        }));
    }
}

// The shared loader: offsets apply in the file's own orientation, before the turn.
TEST(RbnRW2, LoadAndFormatMaskOffsetsBeforeTurning) {
    DriverRoot root;
    TestJob job(Job8100());
    ASSERT_TRUE(root.WriteMask(job.info, "erasing_black.bmp",
                               MakeMask(1016, 656, [](unsigned, unsigned) { return true; })));
    EXPECT_FALSE(RbnRW2::LoadAndFormatMask(job.info.ConfigFolder() + "erasing_black.bmp", nullptr,
                                           656, kRows, 0, 0));
    xImage mask;
    ASSERT_TRUE(RbnRW2::LoadAndFormatMask(job.info.ConfigFolder() + "erasing_black.bmp", &mask, 656,
                                          kRows, -10, 0));
    ASSERT_EQ(mask.GetWidth(), 656u);
    ASSERT_EQ(mask.GetHeight(), kRows);
    // The turn takes column 0 from the file's first pixel, which stays black.
    EXPECT_TRUE(PlaneIs(mask, [](unsigned x, unsigned y) { return y < 10 && x > 0 ? 255 : 0; }));
}

}  // namespace
}  // namespace tvcp_test
