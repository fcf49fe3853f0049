// Card previews of decoded streams: panels placed upright on the card by each
// model family's row order, sides and cards told apart by turn-over and eject,
// the colour composite, and the files tvcp-decode --png writes.
#include <gtest/gtest.h>

#include "Cups/CupsHelpers.h"
#include "Preview.h"

using namespace tvcp_decode;

namespace {

// Builds a panel whose rows each hold one level from edge to edge, so a pixel's value tells which
// row it came from. rowLevels needs at least height entries.
Command Panel(const std::string& name, int width, int height, int top,
              const std::vector<uint8_t>& rowLevels) {
    Command c;
    c.kind = Kind::Panel;
    c.name = name;
    c.width = width;
    c.height = height;
    c.top = top;
    // Rows are padded to a multiple of four bytes: a width of 5 would take 8, while the widths 4,
    // 8 and 1324 used here need no padding. The padding carries the row's level too.
    const int pitch = (width + 3) / 4 * 4;
    for (int y = 0; y < height; ++y)
        c.data.insert(c.data.end(), size_t(pitch), rowLevels[size_t(y)]);
    return c;
}

Command Simple(Kind kind, int mode = 0) {
    Command c;
    c.kind = kind;
    c.mode = mode;
    c.dpiMode = 1;
    return c;
}

// Both streams put a three-row band at top 2, so it covers card rows 2 to 4 either way. Only the
// order inside the band differs: the first row sent lands on row 4 on the direct model and on row
// 2 on the retransfer one.
TEST(Preview, BandsArePlacedUprightByTheModelsRowOrder) {
    struct Case {
        const char* what;
        bool retransfer;
        int width, cardRows;
        std::vector<int> rowsOfBand;  // card row (from the top) of each band row
    };
    const Case cases[] = {
        {"direct model: bottom row first", false, 8, 1016, {4, 3, 2}},
        {"retransfer model: top row first", true, 1324, 2112, {2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Command> cmds = {Simple(Kind::Feed)};
        // Apart from the panel width, this command is all that sets the retransfer stream apart
        // from the direct one.
        if (c.retransfer) cmds.push_back(Simple(Kind::CardType));
        cmds.push_back(Simple(Kind::AreaK));
        cmds.push_back(Panel("Black", c.width, 3, 2, {10, 20, 30}));
        std::vector<SidePreview> p = BuildPreviews(cmds);
        ASSERT_EQ(p.size(), 1u);
        ASSERT_EQ(p[0].panels.size(), 1u);
        const Picture& pic = p[0].panels[0].picture;
        EXPECT_EQ(pic.width, c.width);
        EXPECT_EQ(pic.height, c.cardRows);
        const int levels[] = {10, 20, 30};
        // The picture holds brightness, not ink: level 10 reads back as 245.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(*pic.At(1, c.rowsOfBand[size_t(i)]), 255 - levels[i]);
        // Rows 0 and 5 lie outside the band and must stay paper white, which catches a band that
        // is placed too high, too low or stretched.
        EXPECT_EQ(*pic.At(1, 0), 255);
        EXPECT_EQ(*pic.At(1, 5), 255);
    }
}

// Three panels must give three sides. Cards count from 1 and sides from 0; only a Reverse of mode
// 0 opens the back, and the final Eject leaves no empty preview behind.
TEST(Preview, SidesAndCardsFollowTurnOverAndEject) {
    std::vector<uint8_t> ink(1016, 255);
    std::vector<Command> cmds = {Simple(Kind::Feed),
                                 Panel("Yellow", 4, 1016, 0, ink),
                                 Simple(Kind::Reverse, 1),  // film turn: same side
                                 Simple(Kind::Reverse, 0),
                                 Panel("Black", 4, 1016, 0, ink),
                                 Simple(Kind::Eject),
                                 Simple(Kind::Feed),
                                 Panel("Black", 4, 1016, 0, ink),
                                 Simple(Kind::Eject)};
    std::vector<SidePreview> p = BuildPreviews(cmds);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(std::make_pair(p[0].card, p[0].side), std::make_pair(1, 0));
    EXPECT_EQ(std::make_pair(p[1].card, p[1].side), std::make_pair(1, 1));
    EXPECT_EQ(std::make_pair(p[2].card, p[2].side), std::make_pair(2, 0));
}

// Each panel is one even level, so a single pixel stands for the whole card. Ink is subtracted
// from white: cyan at 128 leaves 255 - 128 = 127 of the red and does not touch green or blue.
TEST(Preview, CompositeTakesDyeAndBlackAway) {
    std::vector<uint8_t> full(1016, 255), half(1016, 128), none(1016, 0);
    struct Case {
        const char* what;
        std::vector<Command> panels;
        uint8_t r, g, b;
    };
    const Case cases[] = {
        {"cyan only", {Panel("Cyan", 4, 1016, 0, full)}, 0, 255, 255},
        {"yellow and magenta",
         {Panel("Yellow", 4, 1016, 0, full), Panel("Magenta", 4, 1016, 0, full)},
         255,
         0,
         0},
        {"half cyan", {Panel("Cyan", 4, 1016, 0, half)}, 127, 255, 255},
        {"black over white dye",
         {Panel("Yellow", 4, 1016, 0, none), Panel("Black", 4, 1016, 0, full)},
         0,
         0,
         0},
        {"overlay is clear",
         {Panel("Magenta", 4, 1016, 0, none), Panel("OverCort", 4, 1016, 0, full)},
         255,
         255,
         255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Command> cmds = {Simple(Kind::Feed)};
        cmds.insert(cmds.end(), c.panels.begin(), c.panels.end());
        std::vector<SidePreview> p = BuildPreviews(cmds);
        ASSERT_EQ(p.size(), 1u);
        const Picture& rgb = p[0].composite;
        // The shape is asserted first because the pixel read below goes straight into the
        // picture's memory.
        ASSERT_EQ(rgb.channels, 3);
        ASSERT_EQ(rgb.width, 4);
        ASSERT_EQ(rgb.height, 1016);
        const uint8_t* px = rgb.At(2, 500);
        EXPECT_EQ(px[0], c.r);
        EXPECT_EQ(px[1], c.g);
        EXPECT_EQ(px[2], c.b);
    }
}

TEST(Preview, RewritableImagesAreOneBitTopRowFirst) {
    Command image;
    image.kind = Kind::RWImage;
    // A row is 81 bytes of eight dots, which gives the width of 648 expected below. The highest
    // bit is the leftmost dot, so 0x80 sets x = 0 and 0x01 sets x = 7.
    image.data.assign(81 * 1016, 0);
    image.data[0] = 0x80;          // first dot of the top row
    image.data[81 * 1015] = 0x01;  // 8th dot of the bottom row
    std::vector<SidePreview> p = BuildPreviews({image, Simple(Kind::RWCardOut)});
    ASSERT_EQ(p.size(), 1u);
    const Picture& pic = p[0].panels[0].picture;
    EXPECT_EQ(pic.width, 648);
    EXPECT_EQ(pic.height, 1016);
    EXPECT_EQ(*pic.At(0, 0), 0);
    EXPECT_EQ(*pic.At(1, 0), 255);
    EXPECT_EQ(*pic.At(7, 1015), 0);
    // The write image is the side's ink: the composite shows its dots.
    ASSERT_EQ(p[0].composite.width, 648);
    EXPECT_EQ(p[0].composite.At(0, 0)[0], 0);
    EXPECT_EQ(p[0].composite.At(1, 0)[0], 255);
}

TEST(Preview, WritesNamedPngFilesThatReadBack) {
    std::vector<uint8_t> ink(1016, 200);
    Command erase = Panel("Black", 4, 1016, 0, ink);
    // An erase panel is listed and written like the others, but gets its own file name ending.
    erase.eraseMode = 1;
    std::vector<SidePreview> p = BuildPreviews(
        {Simple(Kind::Feed), Panel("Cyan", 4, 1016, 0, ink), erase, Simple(Kind::Eject)});
    tvcp_test::TempDir dir;
    std::vector<std::string> written;
    std::string error;
    ASSERT_TRUE(WritePreviews(p, dir.path(), &written, &error)) << error;
    EXPECT_EQ(written, (std::vector<std::string>{"card1-front.png", "card1-front-1-Cyan.png",
                                                 "card1-front-2-Black-erase.png"}));
    Picture back;
    ASSERT_TRUE(ReadPng(dir.file("card1-front.png"), back));
    EXPECT_EQ(back.width, 4);
    EXPECT_EQ(back.height, 1016);
    EXPECT_EQ(back.At(0, 0)[0], 55);  // cyan at level 200 leaves 55 of the red
    // Black ink would darken green as well, so 255 shows that the erase panel adds no ink to the
    // composite.
    EXPECT_EQ(back.At(0, 0)[1], 255);
    // The folder does not exist, so writing must report failure; the list of written names may be
    // left out.
    EXPECT_FALSE(WritePreviews(p, dir.file("missing"), nullptr, &error));
}

}  // namespace
