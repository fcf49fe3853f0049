// Mask bitmaps shape the panels they are meant for on every model, through the real
// filter with the project's own driver folders (generated into <build>/data): the
// overlay of model 721 keeps off the contact chip, the colour side of model 8100
// keeps off the erasable area at every colour resolution, and each special panel
// lies where its mask is black. The masks are drawn at the page size of their
// model while overlay and special planes have fixed sizes of their own, so these
// jobs fail when a mask is fitted to the page instead of to its plane.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "PrinterTestUtil.h"

using namespace printer_test;

namespace {

const tvcp_decode::Command* FindPanel(const JobResult& r, const std::string& name) {
    for (const tvcp_decode::Command& c : r.decoded.commands)
        if (c.kind == tvcp_decode::Kind::Panel && c.name == name) return &c;
    return nullptr;
}

int At(const tvcp_decode::Command& c, double x, double y) {
    const size_t i = (size_t)std::lround(y) * (size_t)c.width + (size_t)std::lround(x);
    return i < c.data.size() ? c.data[i] : -1;
}

// A point of the upright portrait card picture in millimetres (x from the left, y
// from the top), as a pixel of a page of the model's size with the card centred,
// the way the driver-data generator draws its masks.
struct Pixel {
    double x, y;
};
Pixel OnPage(double xMm, double yMm, int width, int height, int dpi) {
    const double perMm = dpi / 25.4;
    return {(width - 53.98 * perMm) / 2 + xMm * perMm, (height - 85.60 * perMm) / 2 + yMm * perMm};
}

// Centre of the ISO chip module and a point in the middle of the card (portrait).
const double kChipX = 53.98 - 24.0, kChipY = 15.0;
const double kMiddleX = 20.0, kMiddleY = 55.0;

bool Retransfer(int model) {
    return model == 720 || model == 721;
}

TEST(MaskPanel, Model721OverlayKeepsTheChipFree) {
    DriverRoot root(721);
    root.CopyBuilt(721, {"oValid.bmp"});
    Job job;
    job.model = 721;
    job.driver = &root;
    job.pages = {CardPage(721)};
    JobResult r = RunJob(job);
    ExpectCleanExit(r);
    EXPECT_TRUE(r.Log("does not fit").empty()) << r.run.log;
    const tvcp_decode::Command* o = FindPanel(r, "OverCort");
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->width, 656);
    ASSERT_EQ(o->height, 1016);
    ASSERT_EQ(o->data.size(), 656u * 1016u);
    // The 1324 x 2112 mask brought to the overlay; row 0 is the card's top on 721.
    const auto overlay = [](double xMm, double yMm) {
        const Pixel p = OnPage(xMm, yMm, 1324, 2112, 600);
        return Pixel{p.x * 656 / 1324, p.y * 1016 / 2112};
    };
    const Pixel chip = overlay(kChipX, kChipY), middle = overlay(kMiddleX, kMiddleY);
    // The whole contact area (ISO 7816-2: 10.25..19.87 mm from the left edge of the
    // landscape card, 19.23..28.55 mm from its top) is free of overlay.
    for (double lx = 10.25; lx <= 19.87; lx += 0.5) {
        for (double ly = 19.23; ly <= 28.55; ly += 0.5) {
            const Pixel p = overlay(53.98 - ly, lx);
            ASSERT_EQ(At(*o, p.x, p.y), 0) << "contact point " << lx << "," << ly << " mm";
        }
    }
    EXPECT_EQ(At(*o, chip.x, 1015 - chip.y), 200) << "the chip's place seen upside down";
    EXPECT_EQ(At(*o, middle.x, middle.y), 200);
}

// Model 8100 whitens the page where the erase mask is black before the colour
// panels are made: with the ISO mask (erase everything but the chip) a coloured
// page keeps its colour only over the chip. The overlay mask spares the chip.
class Model8100Colour : public ::testing::TestWithParam<const char*> {};

TEST_P(Model8100Colour, StaysOffTheErasableArea) {
    DriverRoot root(8100);
    root.CopyBuilt(8100, {"erasing_ISO.bmp", "oValid.bmp"});
    Job job;
    job.model = 8100;
    job.driver = &root;
    job.options = {{"Erase", "2"}, {"ResolutionColor", GetParam()}, {"CMS", "0"}};
    job.pages = {tvcp_test::RasterPage::Solid(656, 1016, 40, 120, 200)};
    JobResult r = RunJob(job);
    ExpectCleanExit(r);
    EXPECT_TRUE(r.Log("does not fit").empty()) << r.run.log;
    const int rows = std::string(GetParam()) == "2" ? 2032 : 1016;
    const Pixel chip = OnPage(kChipX, kChipY, 656, 1016, 300);
    const Pixel middle = OnPage(kMiddleX, kMiddleY, 656, 1016, 300);
    const double scale = rows / 1016.0;
    for (const char* dye : {"Yellow", "Magenta", "Cyan"}) {
        SCOPED_TRACE(dye);
        const tvcp_decode::Command* c = FindPanel(r, dye);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(c->height, rows);
        // The colour side is sent with row 0 at the card's bottom.
        EXPECT_GT(At(*c, chip.x, (1015 - chip.y) * scale), 0) << "colour over the chip";
        EXPECT_EQ(At(*c, chip.x, chip.y * scale), 0) << "the chip's place seen upside down";
        EXPECT_EQ(At(*c, middle.x, (1015 - middle.y) * scale), 0);
        EXPECT_EQ(At(*c, 5, 5), 0);
    }
    // The overlay (YMCKO, the default ribbon) is made after the page was brought to
    // the colour output size; its mask is still fitted to the 656 x 1016 overlay.
    const tvcp_decode::Command* o = FindPanel(r, "OverCort");
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->data.size(), 656u * 1016u);
    EXPECT_EQ(At(*o, chip.x, 1015 - chip.y), 0) << "overlay over the chip";
    EXPECT_EQ(At(*o, middle.x, 1015 - middle.y), 200);
}

INSTANTIATE_TEST_SUITE_P(ResolutionColor, Model8100Colour, ::testing::Values("0", "1", "2"));

// Each special panel follows its mask on every model that prints ribbons: the
// project's front masks spare the chip, the interval mask marks only the chip.
class SpecialPanels : public ::testing::TestWithParam<int> {};

TEST_P(SpecialPanels, FollowTheirMasks) {
    const int model = GetParam();
    struct Ribbon {
        const char* code;
        const char* mask;
        const char* panel;
        int fill;
        bool onChip;  // panel laid over the chip (and not in the middle)
    };
    const Ribbon ribbons[] = {
        {"6", "fValid.bmp", "Fluor", 180, false},   {"5", "hValid.bmp", "HeatSeal", 255, false},
        {"32", "wValid.bmp", "White", 255, false},  {"24", "sValid.bmp", "Silver", 255, false},
        {"7", "iValid.bmp", "Interval", 255, true},
    };
    const int w = Retransfer(model) ? 1324 : 656, h = Retransfer(model) ? 2112 : 1016;
    const int dpi = Retransfer(model) ? 600 : 300;
    // Mask pixels to plane pixels: buffer row 0 is the card's top on 720/721 (the
    // mask is flipped there) and its bottom elsewhere.
    const auto plane = [&](double xMm, double yMm) {
        Pixel p = OnPage(xMm, yMm, w, h, dpi);
        if (!Retransfer(model)) p.y = h - 1 - p.y;
        return Pixel{p.x * 1324 / w, p.y * 2112 / h};
    };
    const Pixel chip = plane(kChipX, kChipY), middle = plane(kMiddleX, kMiddleY);
    for (const Ribbon& rb : ribbons) {
        SCOPED_TRACE(rb.panel);
        DriverRoot root(model);
        root.CopyBuilt(model, {rb.mask});
        Job job;
        job.model = model;
        job.driver = &root;
        job.options = {{"Rbn", rb.code}, {"CMS", "0"}};
        if (model == 8100) {
            // Nothing erasable, so that the colour side is printed at all.
            root.CopyBuilt(model, {"erasing_white.bmp"});
            job.options["Erase"] = "1";
        }
        job.pages = {CardPage(model)};
        JobResult r = RunJob(job);
        ExpectCleanExit(r);
        EXPECT_TRUE(r.Log("does not fit").empty()) << r.run.log;
        const tvcp_decode::Command* c = FindPanel(r, rb.panel);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(c->width, 1324);
        ASSERT_EQ(c->height, 2112);
        EXPECT_EQ(At(*c, chip.x, chip.y), rb.onChip ? rb.fill : 0) << "over the chip";
        EXPECT_EQ(At(*c, middle.x, middle.y), rb.onChip ? 0 : rb.fill) << "in the middle";
    }
}

INSTANTIATE_TEST_SUITE_P(Models, SpecialPanels, ::testing::Values(510, 512, 513, 720, 721, 8100));

}  // namespace
