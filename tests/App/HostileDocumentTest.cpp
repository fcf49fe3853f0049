// Documents that would stop a Printer Application: images whose header claims
// billions of pixels, files cut short, a PDF sent as a PNG, raster pages whose
// data ends early or that are millions of rows tall. Each ends its own job
// (aborted with a reason a person understands, or printed when it is a real
// image) while the server keeps answering and prints the next job; Cancel-Job
// ends a job that is busy decoding a huge image.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "../../fuzz/ImageWriters.h"
#include "App/AppHarness.h"
#include "StreamDecoder.h"
#include "support/TestSupport.h"

using namespace app_test;
using namespace tvcp_test;

namespace {

using Bytes = std::vector<uint8_t>;

using tvcp_fuzz::ImageSpec;
using tvcp_fuzz::MakeJpeg;
using tvcp_fuzz::MakePng;
using tvcp_fuzz::Spec;

Bytes Cut(Bytes bytes, double fraction) {
    bytes.resize((size_t)(bytes.size() * fraction));
    return bytes;
}

// A photo-like design: a dark block at the top left and a red bar at the bottom
// on a sky-blue ground, so that a turned, shifted or blank card differs.
void Design(unsigned w, unsigned h, unsigned x, unsigned y, uint8_t* rgb) {
    rgb[0] = 120, rgb[1] = 180, rgb[2] = 230;
    if (x >= w / 10 && x < w / 10 + w / 4 && y >= h / 12 && y < h / 12 + h / 8)
        rgb[0] = rgb[1] = rgb[2] = 20;
    if (x >= w / 5 && x < w / 5 + w / 2 && y >= h * 3 / 4 && y < h * 3 / 4 + h / 10)
        rgb[0] = 200, rgb[1] = 30, rgb[2] = 60;
}

// The design as rows of 8-bit RGB.
ImageSpec DesignSpec(unsigned w, unsigned h) {
    ImageSpec s = Spec(w, h, h);
    s.rows = [w, h](unsigned y, uint8_t* row, size_t) {
        for (unsigned x = 0; x < w; ++x) Design(w, h, x, y, row + (size_t)x * 3);
    };
    return s;
}

ImageSpec Progressive(ImageSpec s) {
    s.progressive = true;
    return s;
}

class HostileDocumentTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!AppServer::Unavailable().empty()) return;
        s_app = new AppServer();
        mkdir(s_app->file("out").c_str(), 0700);
        s_ready =
            s_app->Start() && s_app->AddPrinter("card", "t510c", "file://" + s_app->file("out"));
    }
    static void TearDownTestSuite() {
        delete s_app;
        s_app = nullptr;
    }
    void SetUp() override {
        std::string why = AppServer::Unavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(s_ready) << s_app->Error() << s_app->Log();
    }

    // Sends Print-Job with the bytes as `format`; the job's id (0 when refused).
    // `contentLength` sends the request with a Content-Length rather than chunked.
    static int Submit(const std::string& name, const Bytes& bytes, const std::string& format,
                      bool contentLength = false) {
        const std::string file = s_app->file(name);
        EXPECT_TRUE(WriteFile(file, bytes));
        const std::string body = "  ATTR name job-name " + name +
                                 "\n  ATTR mimeMediaType document-format " + format +
                                 "\n  FILE $filename\n";
        ProgramRun run;
        if (contentLength) {
            const std::string test = s_app->file(name + ".test");
            WriteFile(test,
                      "{\n  OPERATION Print-Job\n  GROUP operation-attributes-tag\n"
                      "  ATTR charset attributes-charset utf-8\n"
                      "  ATTR naturalLanguage attributes-natural-language en\n"
                      "  ATTR uri printer-uri $uri\n  ATTR name requesting-user-name test\n" +
                          body + "}\n");
            run = RunProgram(
                {FindProgram("ipptool"), "-L", "-tv", "-f", file, s_app->PrinterUri("card"), test},
                {});
        } else {
            run = s_app->Ipp("card", "Print-Job", body, file);
        }
        EXPECT_NE(run.out.find("RECEIVED:"), std::string::npos) << "no response\n" << run.out;
        return std::atoi(Attributes(run.out)["job-id"].c_str());
    }

    // The job's attributes once it has ended (or after `seconds`).
    static std::map<std::string, std::string> WaitForEnd(int id, int seconds = 120) {
        std::map<std::string, std::string> job;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            job = s_app->Job("card", id);
            const std::string& state = job["job-state"];
            if (state == "completed" || state == "aborted" || state == "canceled") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return job;
    }

    // Prints the image and returns the printer stream (the job must complete).
    static std::string PrintCard(const std::string& name, const Bytes& image,
                                 const std::string& format) {
        const int id = Submit(name, image, format);
        EXPECT_GT(id, 0);
        std::map<std::string, std::string> job = WaitForEnd(id);
        EXPECT_EQ(job["job-state"], "completed") << job["job-state-message"];
        return ReadFile(FolderFile(s_app->file("out"), "card", id, name));
    }

    // The server answers and prints a small card after whatever came before.
    static void PrintsTheNextJob(const std::string& after) {
        std::string why;
        ASSERT_TRUE(s_app->Alive(&why)) << why;
        const int id =
            Submit("next-after-" + after + ".png", MakePng(DesignSpec(656, 1016)), "image/png");
        ASSERT_GT(id, 0);
        std::map<std::string, std::string> job = WaitForEnd(id);
        EXPECT_EQ(job["job-state"], "completed") << job["job-state-message"];
    }

    static AppServer* s_app;
    static bool s_ready;
};

AppServer* HostileDocumentTest::s_app = nullptr;
bool HostileDocumentTest::s_ready = false;

TEST_F(HostileDocumentTest, DamagedAndHugeImagesEndTheirJobWithAReason) {
    const Bytes png = MakePng(DesignSpec(656, 1016));
    const Bytes jpeg = MakeJpeg(DesignSpec(656, 1016));
    struct Case {
        const char* name;
        const char* format;
        Bytes bytes;
        const char* message;  // in job-state-message
    } cases[] = {
        {"png-60000x60000", "image/png", MakePng(Spec(60000, 60000, 2)),
         "the PNG image is too large (60000 x 60000 pixels"},
        {"png-1x16777216", "image/png", MakePng(Spec(1, 1u << 24, 2)),
         "the PNG image is too large (1 x 16777216 pixels"},
        {"png-20000x20000", "image/png", MakePng(Spec(20000, 20000, 1)),
         "the PNG image is too large (20000 x 20000 pixels"},
        {"jpeg-60000x60000", "image/jpeg", MakeJpeg(Spec(60000, 60000, 16)),
         "the JPEG image is too large (60000 x 60000 pixels"},
        // All of its coefficients would be kept: 144 MB.
        {"jpeg-progressive-8000x6000", "image/jpeg", MakeJpeg(Progressive(DesignSpec(8000, 6000))),
         "the JPEG image needs more memory than one image is given"},
        {"png-cut", "image/png", Cut(png, 0.5), "the PNG file is damaged (it ends early)"},
        {"png-rows-missing", "image/png", MakePng(Spec(656, 1016, 100)),
         "the PNG file is damaged ("},
        {"jpeg-cut", "image/jpeg", Cut(jpeg, 0.5), "the JPEG file is damaged ("},
        {"pdf-as-png", "image/png", Bytes{'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n'},
         "the document is not a PNG image, though it was sent as image/png"},
        {"png-as-jpeg", "image/jpeg", png,
         "the document is not a JPEG image, though it was sent as image/jpeg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty()) << "the test file was not made";
        const int id = Submit(c.name, c.bytes, c.format);
        ASSERT_GT(id, 0);
        std::map<std::string, std::string> job = WaitForEnd(id);
        EXPECT_EQ(job["job-state"], "aborted");
        const std::string& message = job["job-state-message"];
        EXPECT_EQ(message.find("The document cannot be printed: "), 0u) << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        PrintsTheNextJob(c.name);
    }
    // Nothing of libpng's or libjpeg's reached the server's standard error.
    const std::string err = ReadFile(s_app->file("app.stderr"));
    EXPECT_EQ(err.find("libpng"), std::string::npos) << err.substr(0, 2000);
    EXPECT_EQ(err.find("JPEG"), std::string::npos) << err.substr(0, 2000);
}

// Mean difference of panel levels (0-255) under which two cards count as the
// same card: the photo's is reduced from 48 megapixels, the other's from a
// twentieth of that, each with the rounding and JPEG losses of its own size.
constexpr double kSameCardTolerance = 8.0;

// How far apart the panels of two printer streams are; "" when they are the
// same card within kSameCardTolerance.
std::string CardDifference(const std::string& a, const std::string& b) {
    tvcp_decode::Decoded da = tvcp_decode::DecodeStream(Bytes(a.begin(), a.end()));
    tvcp_decode::Decoded db = tvcp_decode::DecodeStream(Bytes(b.begin(), b.end()));
    if (!da.ok || !db.ok) return "not decoded: " + da.error + db.error;
    if (da.commands.size() != db.commands.size()) return "different command counts";
    std::string out;
    for (size_t i = 0; i < da.commands.size(); ++i) {
        const auto& ca = da.commands[i];
        const auto& cb = db.commands[i];
        if (ca.kind != tvcp_decode::Kind::Panel) continue;
        if (ca.data.size() != cb.data.size()) return ca.name + ": different sizes";
        double sum = 0;
        for (size_t k = 0; k < ca.data.size(); ++k)
            sum += std::abs((int)ca.data[k] - (int)cb.data[k]);
        const double mean = sum / (double)ca.data.size();
        if (mean > kSameCardTolerance)
            out += ca.name + " differs by " + std::to_string(mean) + "\n";
    }
    return out;
}

// Whether a printer stream puts ink on the card (any panel dot set).
bool Inked(const std::string& stream) {
    tvcp_decode::Decoded d = tvcp_decode::DecodeStream(Bytes(stream.begin(), stream.end()));
    for (const tvcp_decode::Command& c : d.commands)
        if (c.kind == tvcp_decode::Kind::Panel)
            for (uint8_t v : c.data)
                if (v != 0) return true;
    return false;
}

// A 48-megapixel photo (4:3, so it fits on the card rather than covering it)
// prints the card that the same design at a twentieth of its pixels prints.
TEST_F(HostileDocumentTest, LargePhotosPrintTheSameCardAsSmallOnes) {
    struct Case {
        const char* name;
        const char* format;
        std::function<Bytes(const ImageSpec&)> make;
    } cases[] = {{"photo-png", "image/png", MakePng}, {"photo-jpeg", "image/jpeg", MakeJpeg}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        const std::string large =
            PrintCard(name + "-8000", c.make(DesignSpec(8000, 6000)), c.format);
        const std::string small =
            PrintCard(name + "-1600", c.make(DesignSpec(1600, 1200)), c.format);
        EXPECT_TRUE(Inked(large));
        EXPECT_EQ(CardDifference(large, small), "");
    }
}

// PNG files of every layout print the card of the same design in 8-bit RGB:
// 16-bit samples, interlaced rows, an opaque alpha channel; a fully
// transparent image prints the white card.
TEST_F(HostileDocumentTest, PngLayoutsPrintTheSameCard) {
    const unsigned w = 656, h = 1016;
    const ImageSpec rgb = DesignSpec(w, h);
    auto layout = [&](int colourType, int depth, bool interlaced, uint8_t alpha) {
        ImageSpec s = Spec(w, h, h);
        s.pngColourType = colourType;
        s.bitDepth = depth;
        s.interlaced = interlaced;
        const size_t samples = colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3;
        const size_t bytes = (size_t)depth / 8;
        s.rows = [=](unsigned y, uint8_t* row, size_t) {
            for (unsigned x = 0; x < w; ++x) {
                uint8_t px[4] = {0, 0, 0, alpha};
                Design(w, h, x, y, px);
                for (size_t k = 0; k < samples; ++k)
                    std::memset(row + (x * samples + k) * bytes, px[k], bytes);
            }
        };
        return MakePng(s);
    };
    const std::string want = PrintCard("layout-rgb8", MakePng(rgb), "image/png");
    ASSERT_TRUE(Inked(want));
    struct Case {
        const char* name;
        Bytes png;
        bool white;  // the white card rather than the design
    } cases[] = {
        {"layout-rgb16", layout(PNG_COLOR_TYPE_RGB, 16, false, 255), false},
        {"layout-interlaced", layout(PNG_COLOR_TYPE_RGB, 8, true, 255), false},
        {"layout-rgba-opaque", layout(PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 255), false},
        {"layout-rgba-transparent", layout(PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 0), true},
    };
    ImageSpec white = Spec(w, h, h);
    white.rows = [](unsigned, uint8_t* row, size_t bytes) { std::memset(row, 255, bytes); };
    const std::string blank = PrintCard("layout-white", MakePng(white), "image/png");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CardDifference(PrintCard(c.name, c.png, "image/png"), c.white ? blank : want),
                  "");
    }
}

// Cancel-Job ends a job that is decoding a huge image (16000 x 16000 pixels of
// 16-bit RGBA, 2 GB of samples from a 2 MB file) within seconds: the cancel flag
// is looked at between the image's rows.
TEST_F(HostileDocumentTest, CancelEndsAJobOnAHugeImage) {
    ImageSpec huge = Spec(16000, 16000, 16000);
    huge.pngColourType = PNG_COLOR_TYPE_RGB_ALPHA;
    huge.bitDepth = 16;
    const int id = Submit("huge-16bit.png", MakePng(huge), "image/png");
    ASSERT_GT(id, 0);
    std::map<std::string, std::string> job;
    for (int i = 0; i < 300 && job["job-state"] != "processing"; ++i) {
        job = s_app->Job("card", id);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(job["job-state"], "processing") << job["job-state-message"];
    ProgramRun cancel =
        s_app->Ipp("card", "Cancel-Job", "  ATTR integer job-id " + std::to_string(id) + "\n");
    EXPECT_EQ(cancel.status, 0) << cancel.out;
    job = WaitForEnd(id, 20);
    EXPECT_EQ(job["job-state"], "canceled") << job["job-state-message"];
    PrintsTheNextJob("cancel");
}

// PWG raster pages (which PAPPL streams to the job as they arrive): a page whose
// data ends early aborts the job with the filter's reason, and the client gets
// its answer; a page of 1 x 16777216 gray pixels prints in a card's memory.
TEST_F(HostileDocumentTest, RasterPagesCutShortOrVeryTall) {
    auto pwg = [](std::vector<RasterPage> pages) {
        for (RasterPage& page : pages) {
            std::snprintf(page.header.MediaType, sizeof(page.header.MediaType), "cardstock");
            page.header.cupsInteger[0] = (unsigned)pages.size();  // PWG TotalPageCount
        }
        return RasterBytes(pages);
    };
    auto cut = [](RasterPage page, unsigned rows) {
        page.pixels.resize((size_t)rows * page.header.cupsBytesPerLine);
        return page;
    };
    const RasterPage card = RasterPage::Solid(656, 1012, 200, 120, 40);
    RasterPage tall = RasterPage::Gray(1, 1u << 24, 90);
    tall.header.cupsColorSpace = CUPS_CSPACE_SW;
    struct Case {
        const char* name;
        std::vector<RasterPage> pages;
        const char* state;
        const char* message;
    } cases[] = {
        {"pwg-cut-page-1",
         {cut(card, 10)},
         "aborted",
         "The print data ends in the middle of page 1"},
        {"pwg-cut-page-2",
         {card, cut(card, 500)},
         "aborted",
         "The print data ends in the middle of page 2"},
        {"pwg-1x16777216", {tall}, "completed", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sent with a Content-Length: PAPPL reads a chunked request on past its end
        // while rows are missing, until the client gives up.
        const int id = Submit(c.name, pwg(c.pages), "image/pwg-raster", true);
        ASSERT_GT(id, 0);
        std::map<std::string, std::string> job = WaitForEnd(id);
        EXPECT_EQ(job["job-state"], c.state) << job["job-state-message"];
        EXPECT_NE(job["job-state-message"].find(c.message), std::string::npos)
            << job["job-state-message"];
        PrintsTheNextJob(c.name);
    }
}

// Documents PAPPL's own code ends before the application sees them (raster data
// its raster reader cannot read, bytes of no format it can tell) end with a
// reason a person can act on, not PAPPL's bare "Job aborted.".
TEST_F(HostileDocumentTest, DocumentsPapplAbortsSayWhy) {
    Bytes noise(5000);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = (uint8_t)((i * 2654435761u) >> 13);
    Bytes rasterNoise = {'R', 'a', 'S', '2'};
    rasterNoise.insert(rasterNoise.end(), noise.begin(), noise.begin() + 3000);
    struct Case {
        const char* name;
        Bytes bytes;
        const char* format;
        const char* message;
    } cases[] = {
        {"noise-as-pwg", noise, "image/pwg-raster", "its raster data is damaged"},
        {"pwg-header-noise", rasterNoise, "image/pwg-raster", "its raster data is damaged"},
        {"noise-as-urf", noise, "image/urf", "its raster data is damaged"},
        {"noise-auto-typed", noise, "application/octet-stream",
         "its format is not one the printer takes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int id = Submit(c.name, c.bytes, c.format, true);
        ASSERT_GT(id, 0);
        std::map<std::string, std::string> job = WaitForEnd(id);
        EXPECT_EQ(job["job-state"], "aborted") << job["job-state-message"];
        EXPECT_NE(job["job-state-message"].find(c.message), std::string::npos)
            << job["job-state-message"];
        PrintsTheNextJob(c.name);
    }
}

}  // namespace
