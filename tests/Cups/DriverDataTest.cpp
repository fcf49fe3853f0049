// The generated driver folders (build/data): each model has the masks its
// producers load, at its page size, readable by the filter's own BMP reader, with
// the chip and stripe zones where the folder's README puts them; the profiles open
// in Little CMS and behave as a printer model should.
#include <dirent.h>
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <set>

#include "Cups/CupsHelpers.h"
#include "Image/ximage.h"

using namespace cups_test;

namespace {

struct Folder {
    int model;
    const char* name;
    int width, height, dpi;
    bool ribbon, rewritable;
};

const Folder kFolders[] = {
    {510, "T510CDriver", 656, 1016, 300, true, false},
    {511, "T510RWDriver", 648, 1016, 300, false, true},
    {512, "T510KDriver", 656, 1016, 300, true, false},
    {513, "TC1580Driver", 656, 1016, 300, true, false},
    {720, "TC3900Driver", 1324, 2112, 600, true, false},
    {721, "TC4900Driver", 1324, 2112, 600, true, false},
    {8100, "RORO8100Driver", 656, 1016, 300, true, true},
};

const char* const kRibbonMasks[] = {"kValid", "oValid", "eValid", "fValid",
                                    "hValid", "iValid", "sValid", "wValid"};
const char* const kEraseMasks[] = {"erasing_black",   "erasing_white",    "erasing_ISO",
                                   "erasing_AFNOR",   "erasing_Magnetic", "erasing_custom",
                                   "erasing_custom_r"};

std::string Dir(const Folder& f) {
    return tvcp_test::BuiltDriverRoot() + f.name + "/Filter/";
}

// Whether the mask is black at a point given in millimetres on the portrait
// card picture (x from the left, y from the top), the card centred on the page.
bool BlackAt(const xImage& mask, const Folder& f, double xMm, double yMm) {
    const double perMm = f.dpi / 25.4;
    const int x = int(std::lround((f.width - 53.98 * perMm) / 2 + xMm * perMm));
    const int y = int(std::lround((f.height - 85.60 * perMm) / 2 + yMm * perMm));
    const unsigned char* row = mask.GetScanLine(int(mask.GetHeight()) - 1 - y);  // bottom-up
    const int index = mask.GetBpp() == 8 ? row[x] : (row[x / 8] >> (7 - x % 8)) & 1;
    const RGBQUAD c = mask.GetPaletteColor(unsigned(index));
    return c.rgbRed == 0 && c.rgbGreen == 0 && c.rgbBlue == 0;
}

// Points of the portrait picture: the ISO chip module centre (landscape 15 mm from
// the left, 24 mm from the top), the AFNOR one (12.6 mm from the top), a point in
// the stripe as seen on the back (landscape 8 mm from the top), and the middle.
struct Point {
    double x, y;
};
const Point kIso = {53.98 - 24.0, 15.0};
const Point kAfnor = {53.98 - 12.6, 15.0};
const Point kStripeBack = {53.98 - 8.0, 60.0};
const Point kMiddle = {20.0, 55.0};

class DriverDataTest : public ::testing::TestWithParam<Folder> {
  protected:
    xImage Load(const std::string& name) {
        xImage mask;
        const std::string path = Dir(GetParam()) + name + ".bmp";
        EXPECT_TRUE(mask.Load(path.c_str())) << path;
        return mask;
    }
};

TEST_P(DriverDataTest, FolderHoldsWhatTheModelReads) {
    const Folder& f = GetParam();
    std::set<std::string> expected, found;
    if (f.ribbon) {
        for (const char* m : kRibbonMasks) {
            expected.insert(std::string(m) + ".bmp");
            expected.insert(std::string(m) + "R.bmp");
        }
        expected.insert("sRGB.icc");
        expected.insert("cms.icc");
    }
    if (f.rewritable) {
        for (const char* m : kEraseMasks) expected.insert(std::string(m) + ".bmp");
    }
    DIR* d = opendir(Dir(f).c_str());
    ASSERT_NE(d, nullptr) << Dir(f) << " was not generated";
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') found.insert(e->d_name);
    }
    closedir(d);
    EXPECT_EQ(found, expected);

    for (const std::string& file : found) {
        if (file.find(".bmp") == std::string::npos) continue;
        SCOPED_TRACE(file);
        xImage mask = Load(file.substr(0, file.size() - 4));
        EXPECT_EQ(int(mask.GetWidth()), f.width);
        EXPECT_EQ(int(mask.GetHeight()), f.height);
        // Ribbon masks are gray, erase masks one bit deep (the rewritable-only model
        // sends a mask of the card's size as it is); both with black first.
        EXPECT_EQ(mask.GetBpp(), file.rfind("erasing_", 0) == 0 ? 1u : 8u);
        EXPECT_EQ(mask.GetColorType(), 1);
    }
}

class RibbonFolderTest : public DriverDataTest {};
class RewritableFolderTest : public DriverDataTest {};

TEST_P(RibbonFolderTest, MasksSpareTheChipAndTheStripe) {
    const Folder& f = GetParam();
    for (const char* name : {"oValid", "eValid", "fValid", "hValid", "sValid", "wValid"}) {
        for (bool back : {false, true}) {
            SCOPED_TRACE(std::string(name) + (back ? "R" : ""));
            xImage mask = Load(std::string(name) + (back ? "R" : ""));
            EXPECT_EQ(BlackAt(mask, f, kIso.x, kIso.y), back);  // the front spares the chip
            EXPECT_EQ(BlackAt(mask, f, kStripeBack.x, kStripeBack.y),
                      !back);  // the back the stripe
            EXPECT_TRUE(BlackAt(mask, f, kMiddle.x, kMiddle.y));
        }
    }
    xImage k = Load("kValid"), i = Load("iValid"), iBack = Load("iValidR");
    EXPECT_TRUE(BlackAt(k, f, kIso.x, kIso.y));
    EXPECT_TRUE(BlackAt(k, f, kMiddle.x, kMiddle.y));
    EXPECT_TRUE(BlackAt(i, f, kIso.x, kIso.y));
    EXPECT_FALSE(BlackAt(i, f, kMiddle.x, kMiddle.y));
    EXPECT_TRUE(BlackAt(iBack, f, kStripeBack.x, kStripeBack.y));
    EXPECT_FALSE(BlackAt(iBack, f, kMiddle.x, kMiddle.y));
}

TEST_P(RewritableFolderTest, EraseMasksEraseWhatTheirNamesSay) {
    const Folder& f = GetParam();
    struct Case {
        const char* mask;
        bool iso, afnor, stripe, middle;  // black (erased) there
    };
    const Case cases[] = {
        {"erasing_black", true, true, true, true},
        {"erasing_white", false, false, false, false},
        {"erasing_ISO", false, true, true, true},
        {"erasing_AFNOR", true, false, true, true},
        // the AFNOR position overlaps the stripe zone (why the ISO position is lower)
        {"erasing_Magnetic", true, false, false, true},
        {"erasing_custom", false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        xImage m = Load(c.mask);
        EXPECT_EQ(BlackAt(m, f, kIso.x, kIso.y), c.iso);
        EXPECT_EQ(BlackAt(m, f, kAfnor.x, kAfnor.y), c.afnor);
        EXPECT_EQ(BlackAt(m, f, kStripeBack.x, kStripeBack.y), c.stripe);
        EXPECT_EQ(BlackAt(m, f, kMiddle.x, kMiddle.y), c.middle);
    }
}

// sRGB -> printer as the filter runs it: white stays white (nothing printed on an
// empty card), black stays black, mid-tones come out lighter (dye dots spread),
// and colours keep their hue.
TEST_P(RibbonFolderTest, ProfilesMakeAPrinterTransform) {
    const Folder& f = GetParam();
    cmsHPROFILE in = cmsOpenProfileFromFile((Dir(f) + "sRGB.icc").c_str(), "r");
    cmsHPROFILE out = cmsOpenProfileFromFile((Dir(f) + "cms.icc").c_str(), "r");
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_BGR_8, out, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    ASSERT_NE(t, nullptr);
    const unsigned char src[5][3] = {
        {255, 255, 255}, {0, 0, 0}, {128, 128, 128}, {40, 40, 220}, {200, 60, 30}};
    unsigned char dst[5][3];
    cmsDoTransform(t, src, dst, 5);
    cmsDeleteTransform(t);
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_GE(dst[0][ch], 254) << "white";
        EXPECT_LE(dst[1][ch], 1) << "black";
        EXPECT_GT(dst[2][ch], 128) << "mid gray";
        EXPECT_LT(dst[2][ch], 170) << "mid gray";
    }
    EXPECT_GT(dst[3][2], dst[3][1] + 100) << "red stays red (BGR order)";
    EXPECT_GT(dst[4][0], dst[4][2] + 100) << "blue stays blue";
}

std::string FolderName(const ::testing::TestParamInfo<Folder>& info) {
    return "Model" + std::to_string(info.param.model);
}
std::vector<Folder> FoldersWith(bool Folder::*feature) {
    std::vector<Folder> out;
    for (const Folder& f : kFolders) {
        if (f.*feature) out.push_back(f);
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(AllModels, DriverDataTest, ::testing::ValuesIn(kFolders), FolderName);
INSTANTIATE_TEST_SUITE_P(RibbonModels, RibbonFolderTest,
                         ::testing::ValuesIn(FoldersWith(&Folder::ribbon)), FolderName);
INSTANTIATE_TEST_SUITE_P(RewritableModels, RewritableFolderTest,
                         ::testing::ValuesIn(FoldersWith(&Folder::rewritable)), FolderName);

}  // namespace
