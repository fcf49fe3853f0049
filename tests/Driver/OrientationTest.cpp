// Where a picture lands on the card, model by model: a page with two off-centre
// marks (a black block for the resin black panel, a dark gray block for the dye
// planes) goes through the real filter with the model's driver folder, and the
// decoded panels must hold each mark where the person who drew the page put it.
//
// What the printer expects, row by row (see data/README.md, "Geometry and
// orientation"):
// - 510, 512, 513 and the colour side of 8100 take their colour and black panels
//   bottom row of the card first (the print head starts at the card's bottom edge);
// - 720 and 721 take them top row first;
// - rewritable write images (511, and the rewritable layer of 8100) are top row
//   first.
// A landscape page is turned a quarter turn clockwise, so its left edge becomes the
// top of the card; a back page is drawn as seen from the back and lands on the back
// the same way; "Rotation" turns the chosen sides by 180 degrees on the card.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "StreamDecoder.h"
#include "support/TestSupport.h"

using namespace tvcp_test;

namespace {

// A rectangle in fractions of the card's width and height, portrait, top row first.
struct Rect {
    double x0, y0, x1, y1;
};

// Mark positions on a portrait page. The front and back marks differ, so a back
// that took the front's place (or the other way round) is seen too.
const Rect kFrontBlack = {0.08, 0.06, 0.30, 0.20};  // near the top-left corner
const Rect kFrontGray = {0.58, 0.66, 0.86, 0.78};   // lower right, off-centre
const Rect kBackBlack = {0.62, 0.72, 0.90, 0.88};   // near the bottom-right corner
const Rect kBackGray = {0.12, 0.30, 0.40, 0.42};    // upper left, off-centre

// The same marks drawn on a landscape page (fractions of the landscape width and
// height) so that after the clockwise quarter turn they land where the portrait
// marks are: landscape (u, v) -> portrait (1 - v, u).
Rect LandscapeOf(const Rect& r) {
    return {r.y0, 1.0 - r.x1, r.y1, 1.0 - r.x0};
}

Rect Turned180(const Rect& r) {
    return {1.0 - r.x1, 1.0 - r.y1, 1.0 - r.x0, 1.0 - r.y0};
}

enum RowOrder { kBottomFirst, kTopFirst };

struct Family {
    int model;
    unsigned width, height, dpi;  // the model's standard portrait page
    RowOrder colourRows;          // row order of colour and black panels on the wire
};

const Family k510 = {510, 656, 1016, 300, kBottomFirst};
const Family k512 = {512, 656, 1016, 300, kBottomFirst};
const Family k513 = {513, 656, 1016, 300, kBottomFirst};
const Family k511 = {511, 648, 1016, 300, kTopFirst};
const Family k720 = {720, 1324, 2112, 600, kTopFirst};
const Family k721 = {721, 1324, 2112, 600, kTopFirst};
const Family k8100 = {8100, 656, 1016, 300, kBottomFirst};

// A card side as the decoded stream shows it: per panel, ink levels (0 none, 255
// full) in card order, top row first.
struct SidePanel {
    int side = 0;
    std::string name;
    int width = 0, height = 0;
    std::vector<uint8_t> ink;
};

struct Case {
    const char* name;
    Family family;
    bool landscape;
    bool duplex;
    std::string options;  // job options, "Keyword=Choice ...", the PPD's defaults
    bool turnFront, turnBack;
    // Panels that must carry the marks ("Black" = resin black, dye planes, write image).
    std::vector<std::string> blackPanels, grayPanels;
};

const std::vector<std::string> kDye = {"Yellow", "Magenta", "Cyan"};
const std::vector<std::string> kBlack = {"Black"};
// The write image takes every dark pixel, black or gray.
const std::vector<std::string> kWrite511 = {"rw-image"};
const std::vector<std::string> kWrite8100 = {"WrBitMap"};

const std::vector<Case>& Cases() {
    // 8100: "Erase=1" / "EraseBack=1" erase nothing, so the colour side keeps the
    // whole page (colour is kept off the erasable area).
    static const std::vector<Case> cases = {
        {"T510C_Portrait", k510, false, false, "CMS=0", false, false, kBlack, kDye},
        {"T510C_Landscape", k510, true, false, "CMS=0", false, false, kBlack, kDye},
        {"T510C_DuplexBack", k510, false, true, "CMS=0 DualSidePrinting=1", false, false, kBlack,
         kDye},
        {"T510C_DuplexTurnedBothSides", k510, false, true, "CMS=0 DualSidePrinting=1 Rotation=3",
         true, true, kBlack, kDye},
        {"T510C_ColourManagedLandscapeBack", k510, true, true, "DualSidePrinting=1", false, false,
         kBlack, kDye},
        {"T510K_Portrait", k512, false, false, "CMS=0", false, false, kBlack, kDye},
        {"TC1580_DuplexBack", k513, false, true, "CMS=0 DualSidePrinting=1", false, false, kBlack,
         kDye},
        {"T510RW_Portrait", k511, false, false, "", false, false, {}, {}},
        {"T510RW_LandscapeTurned", k511, true, false, "Rotation=1", true, false, {}, {}},
        {"TC3900_Portrait", k720, false, false, "CMS=0", false, false, kBlack, kDye},
        {"TC3900_Landscape", k720, true, false, "CMS=0", false, false, kBlack, kDye},
        {"TC3900_DuplexBackTurned", k720, false, true, "CMS=0 DualSidePrinting=1 Rotation=2", false,
         true, kBlack, kDye},
        {"TC4900_Portrait", k721, false, false, "CMS=0", false, false, kBlack, kDye},
        {"TC4900_DuplexBack", k721, false, true, "CMS=0 DualSidePrinting=1", false, false, kBlack,
         kDye},
        {"RORO8100_Portrait", k8100, false, false, "CMS=0 Erase=1", false, false, kBlack, kDye},
        {"RORO8100_DuplexBack", k8100, false, true, "CMS=0 DualSidePrinting=1 Erase=1 EraseBack=1",
         false, false, kBlack, kDye},
    };
    return cases;
}

// The write image of a rewritable card takes both marks.
std::vector<std::string> WritePanels(const Case& c) {
    if (c.family.model == 511) return kWrite511;
    if (c.family.model == 8100) return kWrite8100;
    return {};
}

void FillMark(RasterPage& page, const Rect& r, uint8_t level) {
    const unsigned w = page.header.cupsWidth, h = page.header.cupsHeight;
    const unsigned x0 = unsigned(r.x0 * w), x1 = unsigned(r.x1 * w);
    const unsigned y0 = unsigned(r.y0 * h), y1 = unsigned(r.y1 * h);
    page.FillRect(x0, y0, x1 - x0, y1 - y0, level, level, level);
}

RasterPage MarkedPage(const Family& f, bool landscape, const Rect& black, const Rect& gray) {
    const unsigned w = landscape ? f.height : f.width, h = landscape ? f.width : f.height;
    RasterPage page = RasterPage::Solid(w, h, 255, 255, 255, f.dpi, f.dpi);
    FillMark(page, landscape ? LandscapeOf(black) : black, 0);
    FillMark(page, landscape ? LandscapeOf(gray) : gray, 60);
    return page;
}

// Decoded panels and write images in card order. Sides follow the turn-over
// commands (mode 1 is the film's blank-transfer turn, not a side change).
std::vector<SidePanel> CardPanels(const std::vector<tvcp_decode::Command>& commands,
                                  RowOrder colourRows) {
    using tvcp_decode::Kind;
    std::vector<SidePanel> out;
    int side = 0;
    for (const tvcp_decode::Command& c : commands) {
        if (c.kind == Kind::Reverse && c.mode == 0) side = 1 - side;
        if (c.kind == Kind::Eject || c.kind == Kind::RWCardOut) side = 0;
        SidePanel p;
        p.side = side;
        const bool bits = c.kind == Kind::RWImage || c.kind == Kind::RWErase ||
                          (c.kind == Kind::Panel && (c.name == "WrBitMap" || c.name == "ErBitMap"));
        if (bits) {
            // 1016 rows of packed bits, most significant bit first, set = a dot.
            p.name = c.kind == Kind::Panel ? c.name : tvcp_decode::KindName(c.kind);
            p.height = 1016;
            if (c.data.empty() || c.data.size() % 1016 != 0) continue;
            const size_t perRow = c.data.size() / 1016;
            p.width = c.kind == Kind::Panel ? c.width : int(perRow * 8);
            if (perRow * 8 < size_t(p.width)) continue;
            p.ink.assign(size_t(p.width) * 1016, 0);
            for (int y = 0; y < 1016; ++y)
                for (int x = 0; x < p.width; ++x)
                    if (c.data[size_t(y) * perRow + size_t(x / 8)] & (0x80 >> (x % 8)))
                        p.ink[size_t(y) * size_t(p.width) + size_t(x)] = 255;
        } else if (c.kind == Kind::Panel && c.eraseMode == 0) {
            // A whole-plane band: `height` rows of pitch bytes.
            if (c.top != 0 || c.height <= 0 || c.data.size() % size_t(c.height) != 0) continue;
            const size_t pitch = c.data.size() / size_t(c.height);
            if (pitch < size_t(c.width)) continue;
            p.name = c.name;
            p.width = c.width;
            p.height = c.height;
            p.ink.resize(size_t(p.width) * size_t(p.height));
            for (int i = 0; i < c.height; ++i) {
                const int row = colourRows == kTopFirst ? i : c.height - 1 - i;
                std::copy_n(&c.data[size_t(i) * pitch], size_t(c.width),
                            &p.ink[size_t(row) * size_t(p.width)]);
            }
        } else {
            continue;
        }
        out.push_back(std::move(p));
    }
    return out;
}

// Mean ink (0..1) inside a rectangle of the card, and the share of inked pixels
// outside a set of rectangles grown by a margin.
struct Coverage {
    double inside = 0;
    double outside = 0;
};

Coverage Measure(const SidePanel& p, const std::vector<Rect>& marks, const Rect& probe) {
    const double margin = 0.03;
    auto in = [&](const Rect& r, double fx, double fy, double m) {
        return fx >= r.x0 - m && fx < r.x1 + m && fy >= r.y0 - m && fy < r.y1 + m;
    };
    double inkIn = 0;
    size_t nIn = 0, nOut = 0, inkedOut = 0;
    for (int y = 0; y < p.height; ++y) {
        const double fy = (y + 0.5) / p.height;
        for (int x = 0; x < p.width; ++x) {
            const double fx = (x + 0.5) / p.width;
            const uint8_t v = p.ink[size_t(y) * size_t(p.width) + size_t(x)];
            if (in(probe, fx, fy, -margin)) {
                inkIn += v / 255.0;
                ++nIn;
            }
            bool nearMark = false;
            for (const Rect& r : marks) nearMark = nearMark || in(r, fx, fy, margin);
            if (!nearMark) {
                ++nOut;
                if (v > 96) ++inkedOut;
            }
        }
    }
    Coverage c;
    c.inside = nIn ? inkIn / double(nIn) : 0;
    c.outside = nOut ? double(inkedOut) / double(nOut) : 1;
    return c;
}

std::string Show(const Rect& r) {
    std::ostringstream s;
    s << "[" << r.x0 << "," << r.y0 << " - " << r.x1 << "," << r.y1 << "]";
    return s.str();
}

// Where the ink of a panel is, for failure messages: the bounding box of the 16 x 16
// cells that are more than half inked, in fractions of the card.
std::string InkBox(const SidePanel& p) {
    const int cell = 16;
    int x0 = p.width, y0 = p.height, x1 = -1, y1 = -1;
    for (int cy = 0; cy + cell <= p.height; cy += cell) {
        for (int cx = 0; cx + cell <= p.width; cx += cell) {
            unsigned sum = 0;
            for (int y = cy; y < cy + cell; ++y)
                for (int x = cx; x < cx + cell; ++x)
                    sum += p.ink[size_t(y) * size_t(p.width) + size_t(x)];
            if (sum * 2 <= 255u * cell * cell) continue;
            x0 = std::min(x0, cx);
            y0 = std::min(y0, cy);
            x1 = std::max(x1, cx + cell);
            y1 = std::max(y1, cy + cell);
        }
    }
    if (x1 < 0) return "no inked area";
    return "inked area " + Show({double(x0) / p.width, double(y0) / p.height, double(x1) / p.width,
                                 double(y1) / p.height});
}

std::string Listing(const std::vector<SidePanel>& panels) {
    std::string s;
    for (const SidePanel& p : panels)
        s += " side " + std::to_string(p.side) + " " + p.name + ": " + InkBox(p) + ";";
    return s;
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class OrientationTest : public ::testing::TestWithParam<Case> {};

TEST_P(OrientationTest, MarksLandWhereThePageHasThem) {
    const Case& c = GetParam();
    const std::string driverRoot = std::string(TVCP_BINARY_DIR) + "/data/";
    TempDir dir;
    PpdSpec ppd;
    ppd.model = c.family.model;
    std::istringstream options(c.options);
    for (std::string kv; options >> kv;)
        ppd.defaults[kv.substr(0, kv.find('='))] = kv.substr(kv.find('=') + 1);
    ASSERT_TRUE(WritePpd(dir.file("card.ppd"), ppd));

    std::vector<RasterPage> pages = {MarkedPage(c.family, c.landscape, kFrontBlack, kFrontGray)};
    if (c.duplex) pages.push_back(MarkedPage(c.family, c.landscape, kBackBlack, kBackGray));
    ASSERT_TRUE(WriteRaster(dir.file("job.ras"), pages));

    FilterArgs a;
    a.ppdPath = dir.file("card.ppd");
    a.inputFile = dir.file("job.ras");
    a.driverRoot = driverRoot;
    FilterRun r = RunFilter(a);
    ASSERT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.log.find("] LOG_ERROR "), std::string::npos) << r.log;
    tvcp_decode::Decoded d = tvcp_decode::DecodeStream(r.out);
    ASSERT_TRUE(d.ok) << d.error << " at " << d.errorOffset;
    const std::vector<SidePanel> panels = CardPanels(d.commands, c.family.colourRows);

    for (int side = 0; side < (c.duplex ? 2 : 1); ++side) {
        const bool turned = side == 0 ? c.turnFront : c.turnBack;
        Rect black = side == 0 ? kFrontBlack : kBackBlack;
        Rect gray = side == 0 ? kFrontGray : kBackGray;
        if (turned) {
            black = Turned180(black);
            gray = Turned180(gray);
        }
        struct Want {
            std::vector<std::string> names;
            std::vector<Rect> marks;
        };
        const std::vector<Want> wants = {
            {c.blackPanels, {black}}, {c.grayPanels, {gray}}, {WritePanels(c), {black, gray}}};
        for (const Want& want : wants) {
            for (const std::string& name : want.names) {
                const SidePanel* p = nullptr;
                for (const SidePanel& s : panels)
                    if (s.side == side && s.name == name && !p) p = &s;
                ASSERT_NE(p, nullptr)
                    << name << " panel missing on side " << side << ";" << Listing(panels);
                for (const Rect& mark : want.marks) {
                    Coverage cov = Measure(*p, want.marks, mark);
                    EXPECT_GT(cov.inside, 0.6)
                        << name << " on side " << side << ": the mark " << Show(mark)
                        << " is not where it belongs (ink " << cov.inside << "), " << InkBox(*p);
                    EXPECT_LT(cov.outside, 0.01)
                        << name << " on side " << side << ": ink away from " << Show(mark) << " ("
                        << cov.outside * 100 << "% of the card)";
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Models, OrientationTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
