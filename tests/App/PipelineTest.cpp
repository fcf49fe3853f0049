// The Printer Application prints through the filter's card pipeline: for the same
// page and settings its device output is the filter's output byte for byte. Pages
// of other sizes are first made the card page (CardPage), which the filter is
// then given; JPEG and PNG files, which PAPPL itself renders to the card's IPP
// media size, come out as the same card within a small tolerance.
#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "App/AppHarness.h"
#include "Preview.h"
#include "StreamDecoder.h"
#include "support/CardMarks.h"
#include "support/DriverRoot.h"
#include "support/TestPdf.h"
#include "support/TestSupport.h"
#if TVCP_APP_LIBRARY
#include "CardPage.h"
#endif

using namespace app_test;
using namespace tvcp_test;
using tvcp_test::Describe;

namespace {

// Mean difference of panel levels (0-255) under which a card rendered by PAPPL
// from an image file counts as the filter's card of the same image: the two
// differ by PAPPL's scaling to its media size and the cover scaling back.
constexpr double kImageCardTolerance = 8.0;

std::string PpdPath(const std::string& driver) {
    return std::string(TVCP_BINARY_DIR) + "/ppd/" + driver + ".ppd";
}

// A page with an asymmetric mark (a dark block near the top left, a colour bar
// near the bottom), so that a turned or shifted card differs.
RasterPage MarkedPage(unsigned w, unsigned h, unsigned dpi, uint8_t tint) {
    RasterPage p = RasterPage::Solid(w, h, 250, 245, tint, dpi, dpi);
    p.FillRect(w / 10, h / 12, w / 4, h / 8, 20, 20, 20);
    p.FillRect(w / 5, h * 3 / 4, w / 2, h / 10, 200, 30, 60);
    p.header.cupsColorSpace = CUPS_CSPACE_SRGB;
    return p;
}

bool WritePwg(const std::string& path, std::vector<RasterPage> pages) {
    for (RasterPage& page : pages) {
        std::snprintf(page.header.MediaType, sizeof(page.header.MediaType), "cardstock");
        page.header.cupsInteger[0] = (unsigned)pages.size();  // PWG TotalPageCount
    }
    return WritePwgRaster(path, pages);
}

// At most ten lines on where two decoded streams differ.
std::string Differences(const std::vector<uint8_t>& app, const std::vector<uint8_t>& filter) {
    tvcp_decode::Decoded a = tvcp_decode::DecodeStream(app);
    tvcp_decode::Decoded f = tvcp_decode::DecodeStream(filter);
    std::ostringstream out;
    out << "application " << app.size() << " bytes, " << a.commands.size() << " commands; filter "
        << filter.size() << " bytes, " << f.commands.size() << " commands\n";
    int lines = 0;
    for (size_t i = 0; i < std::max(a.commands.size(), f.commands.size()) && lines < 10; ++i) {
        std::string da = i < a.commands.size() ? tvcp_decode::Describe(a.commands[i]) : "-";
        std::string df = i < f.commands.size() ? tvcp_decode::Describe(f.commands[i]) : "-";
        bool same = da == df && (i >= a.commands.size() || i >= f.commands.size() ||
                                 a.commands[i].data == f.commands[i].data);
        if (same) continue;
        out << "  #" << i << " app: " << da << "\n     filter: " << df << "\n";
        ++lines;
    }
    return out.str();
}

// Dots with ink in the resin black panels and in the dye panels of a stream.
struct InkedDots {
    long black = 0, dye = 0;
};
InkedDots InkedDotsOf(const tvcp_decode::Decoded& d) {
    InkedDots dots;
    for (const tvcp_decode::Command& cmd : d.commands) {
        if (cmd.kind != tvcp_decode::Kind::Panel) continue;
        long inked = 0;
        for (uint8_t v : cmd.data) inked += v != 0;
        if (cmd.name == "Black") dots.black += inked;
        if (cmd.name == "Yellow" || cmd.name == "Magenta" || cmd.name == "Cyan") dots.dye += inked;
    }
    return dots;
}

class PipelineTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!AppServer::Unavailable().empty()) return;
        s_app = new AppServer();
        mkdir(s_app->file("out").c_str(), 0700);
        s_ready = s_app->Start();
        for (const char* driver : {"t510c", "tc4900"})
            s_ready = s_ready && s_app->AddPrinter(std::string("p-") + driver, driver,
                                                   "file://" + s_app->file("out"));
    }
    static void TearDownTestSuite() {
        delete s_app;
        s_app = nullptr;
    }
    void SetUp() override {
        std::string why = AppServer::Unavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        if (access(PpdPath("t510c").c_str(), R_OK) != 0) GTEST_SKIP() << "PPD files not built";
        ASSERT_TRUE(s_ready) << s_app->Error() << s_app->Log();
    }

    // Prints a file on the driver's printer with the job attributes (ipptool lines)
    // and returns what the device received; the job must complete.
    static std::vector<uint8_t> Print(const std::string& driver, const std::string& name,
                                      const std::string& file, const std::string& format,
                                      const std::string& attributes,
                                      std::map<std::string, std::string>* done = nullptr) {
        const std::string printer = "p-" + driver;
        ProgramRun run =
            s_app->Ipp(printer, "Print-Job", PrintJobBody(name, format, attributes), file);
        EXPECT_EQ(run.status, 0) << run.out;
        std::map<std::string, std::string> attrs = Attributes(run.out);
        int id = std::atoi(attrs["job-id"].c_str());
        std::map<std::string, std::string> job;
        for (int i = 0; i < 600; ++i) {
            job = s_app->Job(printer, id);
            const std::string& state = job["job-state"];
            if (state == "completed" || state == "aborted" || state == "canceled") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(job["job-state"], "completed") << job["job-state-message"] << s_app->Log();
        if (done) *done = job;
        std::string bytes = ReadFile(FolderFile(s_app->file("out"), printer, id, name));
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }

    static FilterRun Filter(const std::string& driver, const std::string& raster,
                            const std::string& options) {
        FilterArgs a;
        a.ppdPath = PpdPath(driver);
        a.inputFile = raster;
        a.driverRoot = BuiltDriverRoot();
        a.args[4] = options;
        FilterRun r = RunFilter(a);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        return r;
    }

    static AppServer* s_app;
    static bool s_ready;
};

AppServer* PipelineTest::s_app = nullptr;
bool PipelineTest::s_ready = false;

struct SameBytesCase {
    const char* name;
    const char* driver;
    unsigned width, height, dpi;
    int pages;
    const char* ipp;     // job attributes, ipptool lines
    const char* filter;  // the same settings as filter options
};

const SameBytesCase kSameBytes[] = {
    {"simplex-510", "t510c", 656, 1016, 300, 1, "", ""},
    {"duplex-510", "t510c", 656, 1016, 300, 2, "  ATTR keyword sides two-sided-long-edge\n",
     "sides=two-sided-long-edge"},
    {"mono-510", "t510c", 656, 1016, 300, 1, "  ATTR keyword print-color-mode monochrome\n",
     "print-color-mode=monochrome"},
    {"landscape-510", "t510c", 1016, 656, 300, 1, "", ""},
    {"ribbon-510", "t510c", 656, 1016, 300, 1, "  ATTR keyword tarvix-ribbon ymcko-half\n",
     "Rbn=13"},
    {"duplex-721", "tc4900", 1324, 2112, 600, 2, "  ATTR keyword sides two-sided-long-edge\n",
     "sides=two-sided-long-edge"},
    {"short-edge-510", "t510c", 656, 1016, 300, 2, "  ATTR keyword sides two-sided-short-edge\n",
     "sides=two-sided-short-edge"},
    {"short-edge-721", "tc4900", 1324, 2112, 600, 2, "  ATTR keyword sides two-sided-short-edge\n",
     "sides=two-sided-short-edge"},
};

TEST_F(PipelineTest, CardPagesGiveTheFiltersBytes) {
    for (const SameBytesCase& c : kSameBytes) {
        SCOPED_TRACE(c.name);
        std::vector<RasterPage> pages;
        for (int i = 0; i < c.pages; ++i)
            pages.push_back(MarkedPage(c.width, c.height, c.dpi, (uint8_t)(40 + 100 * i)));
        const std::string file = s_app->file(std::string(c.name) + ".pwg");
        ASSERT_TRUE(WritePwg(file, pages));
        std::vector<uint8_t> app = Print(c.driver, c.name, file, "image/pwg-raster", c.ipp);
        FilterRun filter = Filter(c.driver, file, c.filter);
        ASSERT_FALSE(filter.out.empty());
        EXPECT_TRUE(app == filter.out) << Differences(app, filter.out);
    }
}

// Copies: the pipeline makes them (PAPPL hands a raster page over once), and
// job-impressions-completed counts each card side once.
TEST_F(PipelineTest, CopiesAreTheFiltersCopiesCountedOnce) {
    struct Case {
        const char* name;
        int pages;
        const char* sides;
        const char* impressions;
    } cases[] = {{"copies-simplex", 1, "one-sided", "3"},
                 {"copies-duplex", 2, "two-sided-long-edge", "6"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RasterPage> pages;
        for (int i = 0; i < c.pages; ++i)
            pages.push_back(MarkedPage(656, 1016, 300, (uint8_t)(70 * i)));
        const std::string file = s_app->file(std::string(c.name) + ".pwg");
        ASSERT_TRUE(WritePwg(file, pages));
        std::map<std::string, std::string> job;
        std::vector<uint8_t> app = Print(
            "t510c", c.name, file, "image/pwg-raster",
            std::string("  ATTR integer copies 3\n  ATTR keyword sides ") + c.sides + "\n", &job);
        EXPECT_EQ(job["job-impressions-completed"], c.impressions);
        // CUPS gives the filter the copies in the page header.
        for (RasterPage& p : pages) p.header.NumCopies = 3;
        ASSERT_TRUE(WriteRaster(s_app->file(std::string(c.name) + ".ras"), pages));
        FilterRun filter = Filter("t510c", s_app->file(std::string(c.name) + ".ras"),
                                  std::string("sides=") + c.sides);
        EXPECT_TRUE(app == filter.out) << Differences(app, filter.out);
    }
}

#if TVCP_APP_LIBRARY
// An A4 page is fitted onto the card; the filter, given that card page, sends the
// same bytes.
TEST_F(PipelineTest, OtherPageSizesAreTheFittedCard) {
    RasterPage a4 = MarkedPage(2480, 3508, 300, 90);
    const std::string file = s_app->file("a4.pwg");
    ASSERT_TRUE(WritePwg(file, {a4}));
    std::vector<uint8_t> app = Print("t510c", "a4", file, "image/pwg-raster", "");

    CardPage card;
    std::string reason;
    ASSERT_TRUE(card.Start(510, 300, 300, a4.header, &reason)) << reason;
    for (unsigned y = 0; y < a4.header.cupsHeight; ++y)
        card.AddRow(y, a4.pixels.data() + (size_t)y * a4.header.cupsBytesPerLine);
    card.Finish();
    EXPECT_EQ(card.header.cupsWidth, 656u);
    EXPECT_EQ(card.header.cupsHeight, 1016u);
    RasterPage fitted;
    fitted.header = card.header;
    fitted.pixels = card.pixels;
    ASSERT_TRUE(WriteRaster(s_app->file("a4-card.ras"), {fitted}));
    FilterRun filter = Filter("t510c", s_app->file("a4-card.ras"), "");
    EXPECT_TRUE(app == filter.out) << Differences(app, filter.out);
}
#endif

// PNG and JPEG: PAPPL renders the file to the IPP card size; the card printed is
// the filter's card of the same image within kImageCardTolerance per panel.
TEST_F(PipelineTest, ImageFilesPrintTheSameCard) {
    const std::string convert = FindProgram("convert");
    if (convert.empty()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    RasterPage page = MarkedPage(656, 1016, 300, 60);
    const std::string raw = s_app->file("image.rgb");
    ASSERT_TRUE(WriteFile(raw, page.pixels));
    const std::string png = s_app->file("image.png"), jpg = s_app->file("image.jpg");
    ASSERT_EQ(
        RunProgram({convert, "-size", "656x1016", "-depth", "8", "rgb:" + raw, png}, {}).status, 0);
    ASSERT_EQ(RunProgram({convert, png, "-quality", "95", jpg}, {}).status, 0);
    ASSERT_TRUE(WriteRaster(s_app->file("image.ras"), {page}));
    FilterRun filter = Filter("t510c", s_app->file("image.ras"), "");
    tvcp_decode::Decoded want = tvcp_decode::DecodeStream(filter.out);
    ASSERT_TRUE(want.ok);

    for (const auto& f : {std::make_pair(png, "image/png"), std::make_pair(jpg, "image/jpeg")}) {
        SCOPED_TRACE(f.second);
        std::vector<uint8_t> app =
            Print("t510c", std::string("image-") + (f.second + 6), f.first, f.second, "");
        tvcp_decode::Decoded got = tvcp_decode::DecodeStream(app);
        ASSERT_TRUE(got.ok) << got.error;
        ASSERT_EQ(got.commands.size(), want.commands.size()) << Differences(app, filter.out);
        for (size_t i = 0; i < got.commands.size(); ++i) {
            const auto& g = got.commands[i];
            const auto& w = want.commands[i];
            EXPECT_EQ(g.kind, w.kind);
            EXPECT_EQ(g.name, w.name);
            EXPECT_EQ(g.width, w.width);
            EXPECT_EQ(g.height, w.height);
            if (g.kind != tvcp_decode::Kind::Panel || g.data.size() != w.data.size()) continue;
            double sum = 0;
            for (size_t k = 0; k < g.data.size(); ++k)
                sum += std::abs((int)g.data[k] - (int)w.data[k]);
            EXPECT_LE(sum / (double)g.data.size(), kImageCardTolerance) << g.name;
        }
    }
}

// PDF pages are rendered at the card's size: an A4 page fits on the card centred
// on white, a card-sized page covers it; two pages with two sides make one card.
TEST_F(PipelineTest, PdfPagesArePlacedOnTheCard) {
    if (FindProgram("pdftoppm").empty()) GTEST_SKIP() << "poppler-utils is not installed";
    struct Case {
        const char* name;
        double widthPt, heightPt;
        int pages;
        const char* sides;
        bool covers;   // the page's colour reaches the card's corners
        int barFirst;  // rows of the black bar on the front, +-kRows
    } cases[] = {
        {"pdf-a4", 595, 842, 2, "two-sided-long-edge", false, 928},
        {"pdf-card", 153, 243, 1, "one-sided", true, 857},
    };
    const int kRows = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<double>> colours(c.pages, {0.0, 0.0, 1.0});
        const std::string file = s_app->file(std::string(c.name) + ".pdf");
        ASSERT_TRUE(WriteFile(file, MakePdf(colours, c.widthPt, c.heightPt)));
        std::map<std::string, std::string> job;
        std::vector<uint8_t> app =
            Print("t510c", c.name, file, "application/pdf",
                  std::string("  ATTR keyword sides ") + c.sides + "\n", &job);
        EXPECT_EQ(job["job-impressions-completed"], std::to_string(c.pages));
        tvcp_decode::Decoded d = tvcp_decode::DecodeStream(app);
        ASSERT_TRUE(d.ok) << d.error;
        std::vector<tvcp_decode::SidePreview> sides = tvcp_decode::BuildPreviews(d.commands);
        ASSERT_EQ(sides.size(), (size_t)c.pages);
        EXPECT_EQ(sides.back().card, 1);  // one card, both sides
        const tvcp_decode::Picture& front = sides[0].composite;
        ASSERT_EQ(front.width, 656);
        ASSERT_EQ(front.height, 1016);
        auto dark = [&](int x, int y) { return front.At(x, y)[0] < 60 && front.At(x, y)[2] < 60; };
        auto white = [&](int x, int y) {
            const uint8_t* p = front.At(x, y);
            return p[0] > 230 && p[1] > 230 && p[2] > 230;
        };
        EXPECT_EQ(white(2, 2), !c.covers);
        EXPECT_EQ(white(653, 1013), !c.covers);
        int first = -1;
        for (int y = 0; y < front.height && first < 0; ++y)
            if (dark(front.width / 2, y)) first = y;
        EXPECT_NEAR(first, c.barFirst, kRows);
    }
}

// A gray PWG page with tones prints them, in the dye panels, as the filter prints
// the same page; a black-only job halftones them into the black panel.
TEST_F(PipelineTest, GrayPagesPrintTheirTones) {
    RasterPage page = RasterPage::Gray(656, 1016, 255);
    page.FillRect(60, 100, 500, 300, 128, 128, 128);  // mid grey
    page.FillRect(60, 600, 500, 100, 0, 0, 0);        // pure black
    page.header.cupsColorSpace = CUPS_CSPACE_SW;
    const std::string file = s_app->file("gray.pwg");
    ASSERT_TRUE(WritePwg(file, {page}));
    struct Case {
        const char* name;
        const char* ipp;
        const char* filter;
        bool dye;
    } cases[] = {
        {"gray-color", "", "", true},
        {"gray-mono", "  ATTR keyword print-color-mode monochrome\n", "print-color-mode=monochrome",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> app = Print("t510c", c.name, file, "image/pwg-raster", c.ipp);
        FilterRun filter = Filter("t510c", file, c.filter);
        EXPECT_TRUE(app == filter.out) << Differences(app, filter.out);
        tvcp_decode::Decoded d = tvcp_decode::DecodeStream(app);
        ASSERT_TRUE(d.ok) << d.error;
        const InkedDots inked = InkedDotsOf(d);
        const long dye = inked.dye, black = inked.black;
        // The grey block is 150 000 dots, the black bar 50 000.
        EXPECT_EQ(dye > 100000, c.dye) << dye << " dye dots";
        EXPECT_GT(black, c.dye ? 45000 : 80000) << "black dots";
    }
}

// A job at 300 x 600 dpi (printer-resolution, or print-quality high) on a model
// with that mode prints its panels at 300 x 600 dpi; a normal job at 300 x 300.
TEST_F(PipelineTest, FinerResolutionPrintsFinerPanels) {
    const std::string png = std::string(TVCP_SOURCE_DIR) + "/data/sample/card.png";
    struct Case {
        const char* name;
        const char* ipp;
        int rows;  // of the dye and black panels
    } cases[] = {
        {"res-normal", "", 1016},
        {"res-quality-high", "  ATTR enum print-quality 5\n", 2032},  // high
        {"res-300x600", "  ATTR resolution printer-resolution 300x600dpi\n", 2032},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> app = Print("t510c", c.name, png, "image/png", c.ipp);
        tvcp_decode::Decoded d = tvcp_decode::DecodeStream(app);
        ASSERT_TRUE(d.ok) << d.error;
        int panels = 0;
        for (const tvcp_decode::Command& cmd : d.commands) {
            if (cmd.kind != tvcp_decode::Kind::Panel || cmd.name == "OverCort") continue;
            EXPECT_EQ(cmd.height, c.rows) << cmd.name;
            ++panels;
        }
        EXPECT_EQ(panels, 4);
    }
}

// Card option values the printer does not take print with the printer's defaults
// (the card is the default job's), and the job's log names them.
TEST_F(PipelineTest, UnsupportedOptionValuesPrintWithTheDefaultsAndAreLogged) {
    const std::string png = std::string(TVCP_SOURCE_DIR) + "/data/sample/card.png";
    std::vector<uint8_t> plain = Print("t510c", "values-default", png, "image/png", "");
    std::vector<uint8_t> bad = Print("t510c", "values-refused", png, "image/png",
                                     "  ATTR integer tarvix-brightness-front 250\n"
                                     "  ATTR keyword tarvix-ribbon no-such-ribbon\n");
    EXPECT_TRUE(bad == plain) << Differences(bad, plain);
    const std::string log = s_app->Log();
    EXPECT_NE(log.find("Values not supported, printed with the printer's defaults: "
                       "tarvix-ribbon no-such-ribbon, tarvix-brightness-front 250"),
              std::string::npos)
        << log;
}

// A landscape design lands on the card as it does under CUPS with the project's
// PPD files (tests/Cups/CardTurnTest.cpp checks the same places): turned
// clockwise, and a short-edge back turned by 180 degrees against a long-edge back.
TEST_F(PipelineTest, LandscapePdfCardsTurnAsUnderCups) {
    if (FindProgram("pdftoppm").empty()) GTEST_SKIP() << "poppler-utils is not installed";
    const double kMarkTolerance = 0.03;  // fractions of the card
    struct Case {
        const char* name;
        const char* driver;
        int pages;
        const char* sides;
        bool backTurned;
    } cases[] = {
        {"landscape-simplex", "t510c", 1, "one-sided", false},
        {"landscape-long-edge", "t510c", 2, "two-sided-long-edge", false},
        {"landscape-short-edge", "t510c", 2, "two-sided-short-edge", true},
        {"landscape-short-edge-721", "tc4900", 2, "two-sided-short-edge", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = s_app->file(std::string(c.name) + ".pdf");
        ASSERT_TRUE(WriteFile(file, LandscapeMarkPdf(c.pages)));
        std::vector<uint8_t> app = Print(c.driver, c.name, file, "application/pdf",
                                         std::string("  ATTR keyword sides ") + c.sides + "\n");
        tvcp_decode::Decoded d = tvcp_decode::DecodeStream(app);
        ASSERT_TRUE(d.ok) << d.error;
        const std::vector<tvcp_decode::SidePreview> previews =
            tvcp_decode::BuildPreviews(d.commands);
        const Mark front = FindMark(previews, 1, 0);
        EXPECT_TRUE(SamePlace(front, ExpectedLandscapeMark(false), kMarkTolerance))
            << "front: " << Describe(front);
        if (c.pages == 2) {
            const Mark back = FindMark(previews, 1, 1);
            EXPECT_TRUE(SamePlace(back, ExpectedLandscapeMark(c.backTurned), kMarkTolerance))
                << "back: " << Describe(back);
        }
    }
}

// orientation-requested decides which way a PDF or image page goes onto the card:
// landscape (and none, for a landscape page) turns it clockwise as the PPD's
// Minus90 does, reverse-landscape the other way, portrait puts it upright and
// fitted, reverse-portrait upside down.
TEST_F(PipelineTest, OrientationRequestedTurnsRenderedPages) {
    if (FindProgram("pdftoppm").empty()) GTEST_SKIP() << "poppler-utils is not installed";
    const double kMarkTolerance = 0.03;  // fractions of the card
    const std::string pdf = s_app->file("orientation.pdf");
    const std::string png = s_app->file("orientation.png");
    ASSERT_TRUE(WriteFile(pdf, LandscapeMarkPdf(1)));
    ASSERT_TRUE(WriteLandscapeMarkPng(png, 1012, 653));
    struct Case {
        const char* name;
        bool image;
        int orientation;
        Mark expected;
    } cases[] = {
        {"orient-none", false, 7, ExpectedLandscapeMark(false)},
        {"orient-landscape", false, 4, ExpectedLandscapeMark(false)},
        {"orient-reverse-landscape", false, 5, ExpectedLandscapeMark(true)},
        {"orient-portrait", false, 3, ExpectedUprightLandscapeMark(false)},
        {"orient-reverse-portrait", false, 6, ExpectedUprightLandscapeMark(true)},
        {"orient-png-reverse-landscape", true, 5, ExpectedLandscapeMark(true)},
        {"orient-png-portrait", true, 3, ExpectedUprightLandscapeMark(false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> app =
            Print("t510c", c.name, c.image ? png : pdf, c.image ? "image/png" : "application/pdf",
                  "  ATTR enum orientation-requested " + std::to_string(c.orientation) + "\n");
        tvcp_decode::Decoded d = tvcp_decode::DecodeStream(app);
        ASSERT_TRUE(d.ok) << d.error;
        const Mark front = FindMark(tvcp_decode::BuildPreviews(d.commands), 1, 0);
        EXPECT_TRUE(SamePlace(front, c.expected, kMarkTolerance))
            << Describe(front) << ", expected " << Describe(c.expected);
    }
}

// The pages of a PDF are rendered several at a time; each card still gets its
// own page, in order, and page-ranges picks the pages: ten pages in red, green
// and blue turn, pages 2 to 10 printed, into nine cards whose dye is the page's.
TEST_F(PipelineTest, PdfPagesPrintInOrderWithinTheirRange) {
    if (FindProgram("pdftoppm").empty()) GTEST_SKIP() << "poppler-utils is not installed";
    const std::vector<std::vector<double>> colours = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::vector<std::vector<double>> pages;
    for (int i = 0; i < 10; ++i) pages.push_back(colours[(size_t)i % 3]);
    const std::string file = s_app->file("ten-pages.pdf");
    ASSERT_TRUE(WriteFile(file, MakePdf(pages, kCardShortPt, kCardLongPt)));
    std::vector<uint8_t> app = Print("t510c", "ten-pages", file, "application/pdf",
                                     "  ATTR rangeOfInteger page-ranges 2-10\n");
    tvcp_decode::Decoded d = tvcp_decode::DecodeStream(app);
    ASSERT_TRUE(d.ok) << d.error;
    // Per card, the dye panel that carries the most: red takes yellow and magenta,
    // green yellow and cyan, blue magenta and cyan; the one left out names it.
    std::vector<std::map<std::string, long>> cards;
    for (const tvcp_decode::Command& c : d.commands) {
        if (c.kind == tvcp_decode::Kind::Feed) cards.emplace_back();
        if (c.kind != tvcp_decode::Kind::Panel || cards.empty()) continue;
        long inked = 0;
        for (uint8_t v : c.data) inked += v > 128;
        cards.back()[c.name] += inked;
    }
    ASSERT_EQ(cards.size(), 9u);
    const char* const kEmptyPanel[] = {"Cyan", "Magenta", "Yellow"};  // red, green, blue
    for (size_t i = 0; i < cards.size(); ++i) {
        SCOPED_TRACE("card " + std::to_string(i + 1));
        const char* empty = kEmptyPanel[(i + 1) % 3];
        for (const char* panel : {"Yellow", "Magenta", "Cyan"}) {
            if (std::string(panel) == empty)
                EXPECT_LT(cards[i][panel], 1000) << panel;
            else
                EXPECT_GT(cards[i][panel], 100000) << panel;
        }
    }
}

// Black text and line art of a PDF are drawn without anti-aliasing, as CUPS's
// rasterizer draws them: every dot is black or white, so all of it prints in resin
// black and the dye panels carry nothing.
TEST_F(PipelineTest, PdfTextAndLinesPrintInResinBlackOnly) {
    if (FindProgram("pdftoppm").empty()) GTEST_SKIP() << "poppler-utils is not installed";
    const std::string content =
        "0 0 0 rg BT /F1 6 Tf 12 200 Td (Thin text: membership 0123456789) Tj ET "
        "BT /F1 11 Tf 12 170 Td (Jane Q. Cardholder) Tj ET "
        "0 0 0 RG 0.4 w 10 20 m 140 150 l S 1 w 20 60 m 130 110 l S "
        "10 30 0.6 25 re f 12.3 30 1.1 25 re f 15.1 30 0.5 25 re f";
    const std::string file = s_app->file("pdf-text.pdf");
    ASSERT_TRUE(WriteFile(file, MakePdfPages({content}, 153, 243)));
    std::vector<uint8_t> app = Print("t510c", "pdf-text", file, "application/pdf", "");
    tvcp_decode::Decoded d = tvcp_decode::DecodeStream(app);
    ASSERT_TRUE(d.ok) << d.error;
    const InkedDots inked = InkedDotsOf(d);
    const long black = inked.black, dye = inked.dye;
    EXPECT_GT(black, 2000) << "the text and lines are on the card";
    EXPECT_EQ(dye, 0) << "dots of the text or lines in the dye panels";
}

}  // namespace
