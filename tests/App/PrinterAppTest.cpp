// tarvix-printer-app end to end: the application is started on a free local
// port with its own state folder (SNAP_COMMON; no TLS, no DNS-SD, nothing in the
// system folders), a printer of each model is added with a file:// device, and
// its IPP attributes are checked with ipptool against the model's PPD file. A
// job with values the model does not take is read the way the filter reads the
// same values from its PPD.
#include <cups/cups.h>
#include <cups/ppd.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "App/AppHarness.h"
#include "Job/JobInfo.h"
#include "Job/JobOptionTable.h"
#include "Job/JobOptions.h"
#include "support/TestSupport.h"

using namespace app_test;
using namespace tvcp_test;

namespace {

struct ModelCase {
    const char* driver;
    const char* ppd;
    const char* makeAndModel;
    const char* sides;
    const char* resolutions;
};

const ModelCase kModels[] = {
    {"t510c", "t510c.ppd", "TARVIX T510C", "one-sided,two-sided-long-edge,two-sided-short-edge",
     "300dpi,300x600dpi"},
    {"t510rw", "t510rw.ppd", "TARVIX T510RW", "one-sided", "300dpi"},
    {"t510k", "t510k.ppd", "TARVIX T510K", "one-sided,two-sided-long-edge,two-sided-short-edge",
     "300dpi,300x600dpi"},
    {"tc1580", "tc1580.ppd", "TARVIX TC1580", "one-sided,two-sided-long-edge,two-sided-short-edge",
     "300dpi"},
    {"tc3900", "tc3900.ppd", "TARVIX TC3900", "one-sided,two-sided-long-edge,two-sided-short-edge",
     "600dpi"},
    {"tc4900", "tc4900.ppd", "TARVIX TC4900", "one-sided,two-sided-long-edge,two-sided-short-edge",
     "600dpi"},
    {"roro8100", "roro8100.ppd", "TARVIX RORO8100",
     "one-sided,two-sided-long-edge,two-sided-short-edge", "300dpi,300x600dpi"},
};

// The option table row each vendor attribute stands for.
const std::map<std::string, JobOptionId>& VendorRows() {
    static const std::map<std::string, JobOptionId> rows = {
        {"tarvix-ribbon", OPT_RIBBON},
        {"tarvix-split-ribbon", OPT_SPLIT_RIBBON},
        {"tarvix-rotation", OPT_ROTATION},
        {"tarvix-print-type", OPT_PRINT_TYPE},
        {"tarvix-black-tolerance-front-red", OPT_BLACK_R},
        {"tarvix-black-tolerance-front-green", OPT_BLACK_G},
        {"tarvix-black-tolerance-front-blue", OPT_BLACK_B},
        {"tarvix-black-tolerance-back-red", OPT_BACK_BLACK_R},
        {"tarvix-black-tolerance-back-green", OPT_BACK_BLACK_G},
        {"tarvix-black-tolerance-back-blue", OPT_BACK_BLACK_B},
        {"tarvix-brightness-front", OPT_BRIGHTNESS_FRONT},
        {"tarvix-contrast-front", OPT_CONTRAST_FRONT},
        {"tarvix-saturation-front", OPT_SATURATE_FRONT},
        {"tarvix-brightness-back", OPT_BRIGHTNESS_BACK},
        {"tarvix-contrast-back", OPT_CONTRAST_BACK},
        {"tarvix-saturation-back", OPT_SATURATE_BACK},
        {"tarvix-sharpening", OPT_SHARPENING},
        {"tarvix-halftone", OPT_HALFTONE},
        {"tarvix-color-management", OPT_CMS},
        {"tarvix-bidi", OPT_BIDI},
        {"tarvix-compress-data", OPT_COMPRESS_DATA},
        {"tarvix-erase-level-front", OPT_ERASE_VALUE_FRONT},
        {"tarvix-erase-level-back", OPT_ERASE_VALUE_BACK},
        {"tarvix-erase-write-level-front", OPT_ERASE_WRITE_VALUE_FRONT},
        {"tarvix-erase-write-level-back", OPT_ERASE_WRITE_VALUE_BACK},
        {"tarvix-card-kind", OPT_CARD_KIND},
        {"tarvix-transfer-front", OPT_TWICE_TRANS},
        {"tarvix-transfer-back", OPT_BACK_TWICE_TRANS},
        {"tarvix-rewritable-card", OPT_RW_CARD_TYPE},
        {"tarvix-card-input", OPT_CARD_INPUT},
        {"tarvix-card-output", OPT_CARD_OUTPUT},
        {"tarvix-print-temperature", OPT_PRINT_TEMP},
        {"tarvix-print-speed", OPT_SPEED},
        {"tarvix-erasing-temperature", OPT_ERASING_TEMP},
        {"tarvix-erase-area-front", OPT_ERASE},
        {"tarvix-erase-area-back", OPT_ERASE_BACK},
        {"tarvix-print-area-front", OPT_PRINT_AREA},
        {"tarvix-print-area-back", OPT_PRINT_AREA_BACK},
    };
    return rows;
}

// A PPD choice code as the IPP value the application gives it.
std::string IppValue(const JobOptionSpec& row, int code) {
    if (row.kind == JobOptionKind::Switch) return code == 1 ? "true" : "false";
    if (row.kind == JobOptionKind::Named) {
        const JobOptionChoice* choice = row.FindChoice(code);
        return choice ? choice->keyword : "(no keyword for " + std::to_string(code) + ")";
    }
    return std::to_string(code);
}

// What the application should offer for a PPD option: keywords, "true", or the
// runs of codes as ranges ("0-32,224-255").
std::string IppSupported(const JobOptionSpec& row, ppd_option_t* option) {
    if (row.kind == JobOptionKind::Switch) return "true";
    std::vector<int> codes;
    for (int i = 0; i < option->num_choices; ++i)
        codes.push_back(JobOptions::ParseCode(option->choices[i].code));
    std::string out;
    if (row.kind == JobOptionKind::Named) {
        for (int c : codes) out += (out.empty() ? "" : ",") + IppValue(row, c);
        return out;
    }
    std::sort(codes.begin(), codes.end());
    for (size_t i = 0; i < codes.size();) {
        size_t j = i;
        while (j + 1 < codes.size() && codes[j + 1] == codes[j] + 1) ++j;
        out += (out.empty() ? "" : ",") + std::to_string(codes[i]) + "-" + std::to_string(codes[j]);
        i = j + 1;
    }
    return out;
}

// A one-page PWG raster card for Print-Job.
bool WritePwgCard(const std::string& path) {
    RasterPage page = RasterPage::Solid(64, 100, 200, 30, 30);
    page.header.cupsColorSpace = CUPS_CSPACE_SRGB;
    std::snprintf(page.header.MediaType, sizeof(page.header.MediaType), "cardstock");
    return WritePwgRaster(path, {page});
}

class PrinterApp : public ::testing::Test {
  protected:
    // One server for the suite, with a printer "card-<driver>" of each model on a
    // file:// device folder.
    static void SetUpTestSuite() {
        if (!AppServer::Unavailable().empty()) return;
        s_app = new AppServer();
        mkdir(s_app->file("out").c_str(), 0700);
        if (!s_app->Start()) return;
        for (const ModelCase& m : kModels)
            if (!s_app->AddPrinter(std::string("card-") + m.driver, m.driver,
                                   "file://" + s_app->file("out")))
                return;
        s_ready = true;
    }

    static void TearDownTestSuite() {
        delete s_app;
        s_app = nullptr;
        s_ready = false;
    }

    void SetUp() override {
        std::string why = AppServer::Unavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(s_ready) << "the application did not start or take the printers\n"
                             << s_app->Error();
    }

    static ProgramRun Ipp(const char* driver, const std::string& operation, const std::string& body,
                          const std::string& file = "") {
        return s_app->Ipp(std::string("card-") + driver, operation, body, file);
    }

    static std::map<std::string, std::string> Get(const char* driver,
                                                  const std::vector<std::string>& names) {
        return s_app->Get(std::string("card-") + driver, names);
    }

    static AppServer* s_app;
    static bool s_ready;
};

AppServer* PrinterApp::s_app = nullptr;
bool PrinterApp::s_ready = false;

}  // namespace

TEST_F(PrinterApp, ModelAttributes) {
    for (const ModelCase& m : kModels) {
        SCOPED_TRACE(m.driver);
        auto attrs = Get(
            m.driver, {"printer-make-and-model", "sides-supported", "printer-resolution-supported",
                       "media-col-database", "print-color-mode-supported",
                       "identify-actions-supported", "orientation-requested-default"});
        EXPECT_EQ(attrs["printer-make-and-model"], m.makeAndModel);
        EXPECT_EQ(attrs["sides-supported"], m.sides);
        EXPECT_EQ(attrs["printer-resolution-supported"], m.resolutions);
        EXPECT_EQ(attrs["print-color-mode-supported"], "auto,color,monochrome");
        EXPECT_EQ(attrs["identify-actions-supported"], "display");
        EXPECT_EQ(attrs["orientation-requested-default"], "portrait");
        // A CR80 card, portrait and landscape, each borderless and with 3 mm margins.
        const std::string portrait =
            "media-size={x-dimension=5398 y-dimension=8560} "
            "media-size-name=iso_id-1_53.98x85.6mm";
        const std::string landscape =
            "media-size={x-dimension=8560 y-dimension=5398} "
            "media-size-name=custom_id-1-landscape_85.6x53.98mm";
        std::string db = attrs["media-col-database"];
        for (const std::string& size : {portrait, landscape}) {
            for (const char* margins : {"media-bottom-margin=0 media-left-margin=0 "
                                        "media-right-margin=0 ",
                                        "media-bottom-margin=300 media-left-margin=300 "
                                        "media-right-margin=300 "}) {
                std::string entry = std::string("{") + margins + size;
                EXPECT_NE(db.find(entry), std::string::npos) << entry << "\nin " << db;
            }
        }
        EXPECT_EQ(Split(db, '{').size(), 1u + 4u * 2u) << db;  // 4 entries, each with media-size
    }
}

// Every vendor attribute stands for an option of the model's PPD, with the PPD's
// default choice as its default and the PPD's choices as its supported values.
TEST_F(PrinterApp, VendorAttributesFollowThePpd) {
    const std::string folder = std::string(TVCP_BINARY_DIR) + "/ppd/";
    if (access((folder + "t510c.ppd").c_str(), R_OK) != 0)
        GTEST_SKIP() << "PPD files not built (ppdc missing)";
    for (const ModelCase& m : kModels) {
        SCOPED_TRACE(m.driver);
        auto created = Get(m.driver, {"job-creation-attributes-supported"});
        std::vector<std::string> vendor;
        // "Hold jobs for proof" is the application's own setting, no PPD option.
        for (const std::string& name : Split(created["job-creation-attributes-supported"], ','))
            if (name.rfind("tarvix-", 0) == 0 && name != "tarvix-hold-for-proof")
                vendor.push_back(name);
        EXPECT_LE(vendor.size(), 32u);
        EXPECT_GE(vendor.size(), 13u);
        std::vector<std::string> names;
        for (const std::string& v : vendor) {
            names.push_back(v + "-default");
            names.push_back(v + "-supported");
        }
        auto attrs = Get(m.driver, names);
        ppd_file_t* ppd = ppdOpenFile((folder + m.ppd).c_str());
        ASSERT_NE(ppd, nullptr);
        for (const std::string& v : vendor) {
            SCOPED_TRACE(v);
            auto row = VendorRows().find(v);
            ASSERT_NE(row, VendorRows().end()) << "vendor attribute not known to the test";
            const JobOptionSpec& spec = JobOptionRow(row->second);
            ppd_option_t* option = ppdFindOption(ppd, spec.keyword);
            ASSERT_NE(option, nullptr) << "no " << spec.keyword << " in " << m.ppd;
            EXPECT_EQ(attrs[v + "-default"],
                      IppValue(spec, JobOptions::ParseCode(option->defchoice)));
            EXPECT_EQ(attrs[v + "-supported"], IppSupported(spec, option));
        }
        ppdClose(ppd);
        bool rewritableOnly = std::string(m.driver) == "t510rw";
        EXPECT_EQ(std::count(vendor.begin(), vendor.end(), "tarvix-ribbon"),
                  rewritableOnly ? 0 : 1);
        EXPECT_EQ(std::count(vendor.begin(), vendor.end(), "tarvix-rewritable-card"),
                  rewritableOnly || std::string(m.driver) == "roro8100" ? 1 : 0);
    }
}

// Values the model does not take, in the job and among the printer's defaults,
// are read as the filter reads the same values marked on its PPD: a job value
// that is not offered leaves the printer's default, a default that is not
// offered leaves the PPD's default choice.
TEST_F(PrinterApp, ValuesNotTakenFallBackAsInTheFilter) {
    const std::string ppdPath = std::string(TVCP_BINARY_DIR) + "/ppd/t510c.ppd";
    if (access(ppdPath.c_str(), R_OK) != 0) GTEST_SKIP() << "PPD files not built (ppdc missing)";
    ProgramRun set = Ipp("t510c", "Set-Printer-Attributes",
                         "  GROUP printer-attributes-tag\n"
                         "  ATTR integer tarvix-sharpening-default 50\n"
                         "  ATTR integer tarvix-contrast-front-default 120\n");
    ASSERT_EQ(set.status, 0) << set.out;
    std::string card = s_app->file("card.pwg");
    ASSERT_TRUE(WritePwgCard(card));
    ProgramRun job = Ipp("t510c", "Print-Job",
                         "  ATTR mimeMediaType document-format image/pwg-raster\n"
                         "  GROUP job-attributes-tag\n"
                         "  ATTR keyword tarvix-ribbon ymcfk\n"             // a 600-dpi ribbon
                         "  ATTR integer tarvix-brightness-front 201\n"     // out of range
                         "  ATTR integer tarvix-saturation-front 150\n"     // taken
                         "  ATTR integer tarvix-erase-level-back 100\n"     // in the gap
                         "  ATTR keyword tarvix-halftone no-such-screen\n"  // unknown keyword
                         "  ATTR boolean tarvix-bidi true\n"                // taken
                         "  FILE $filename\n",
                         card);
    ASSERT_EQ(job.status, 0) << job.out;
    std::string jobId = Attributes(job.out)["job-id"];
    ASSERT_FALSE(jobId.empty()) << job.out;

    // The application logs the job's option choices when the job starts.
    std::string line;
    ASSERT_TRUE(s_app->WaitForLog("[Job " + jobId + "] Job options: ", &line)) << s_app->Log();
    MapJobOptions app(510);
    for (const std::string& pair : Split(line, ' ')) {
        size_t eq = pair.find('=');
        ASSERT_NE(eq, std::string::npos) << pair;
        app.Set(pair.substr(0, eq), pair.substr(eq + 1));
    }
    EXPECT_EQ(app.Choice("Rbn"), 4);
    EXPECT_EQ(app.Choice("BrightnessF"), 100);
    EXPECT_EQ(app.Choice("SaturateF"), 150);
    EXPECT_EQ(app.Choice("EraseValueB"), 0);
    EXPECT_EQ(app.Choice("Halftone"), 0);
    EXPECT_EQ(app.Choice("Bidi"), 1);
    EXPECT_EQ(app.Choice("Sharpening"), 0);
    EXPECT_EQ(app.Choice("ContrastF"), 120);

    // The filter: the same values as job options on the model's PPD, with the
    // printer defaults as PPD defaults.
    ppd_file_t* ppd = ppdOpenFile(ppdPath.c_str());
    ASSERT_NE(ppd, nullptr);
    ppdMarkDefaults(ppd);
    cups_option_t* options = nullptr;
    int n = cupsParseOptions(
        "Sharpening=50 ContrastF=120 Rbn=6 BrightnessF=201 SaturateF=150 EraseValueB=100 "
        "Halftone=no-such-screen Bidi=1",
        0, &options);
    cupsMarkOptions(ppd, n, options);
    cupsFreeOptions(n, options);
    JobInfo filter;
    filter.Initialize(ppd, "1");
    ppdClose(ppd);
    JobInfo fromApp;
    fromApp.Initialize(app, "1");
    for (JobInfo* j : {&filter, &fromApp}) j->SetPage(1);
    EXPECT_EQ(fromApp.Ribbon(), filter.Ribbon());
    EXPECT_EQ(fromApp.BrightnessValue(), filter.BrightnessValue());
    EXPECT_EQ(fromApp.SaturateValue(), filter.SaturateValue());
    EXPECT_EQ(fromApp.ContrastValue(), filter.ContrastValue());
    EXPECT_EQ(fromApp.EraseValue(1), filter.EraseValue(1));
    EXPECT_EQ(fromApp.Halftone(), filter.Halftone());
    EXPECT_EQ(fromApp.Bidirection(), filter.Bidirection());
    EXPECT_EQ(fromApp.SharpeningValue(), filter.SharpeningValue());
    EXPECT_EQ(fromApp.EraseWriteValue(0), filter.EraseWriteValue(0));
    EXPECT_EQ(fromApp.ResColorY(), filter.ResColorY());
}

// Without the Avahi daemon PAPPL's device list would stop the program: the
// "devices" sub-command and the "Add Printer" page say why instead.
TEST_F(PrinterApp, WithoutAvahiTheDeviceListSaysWhy) {
    if (access("/run/avahi-daemon/socket", F_OK) == 0) GTEST_SKIP() << "the Avahi daemon runs";
    ProgramRun devices = s_app->Command({"devices"});
    EXPECT_EQ(devices.status, 1);
    EXPECT_NE(devices.out.find("DNS-SD is not available"), std::string::npos) << devices.out;
    std::string curl = FindProgram("curl");
    if (curl.empty()) return;
    ProgramRun page = RunProgram({curl, "-s", s_app->WebUrl("/addprinter")}, {});
    EXPECT_NE(page.out.find("DNS-SD is not available"), std::string::npos) << page.out;
    EXPECT_TRUE(Answers(s_app->port()));
}

// The web pages are served (PAPPL 1.3 stops on every page without a footer), and
// the printing defaults page names the vendor attributes and their choices as the
// PPD does.
TEST_F(PrinterApp, WebPagesNameTheChoices) {
    std::string curl = FindProgram("curl");
    if (curl.empty()) GTEST_SKIP() << "curl is not installed";
    ProgramRun root = RunProgram({curl, "-s", "-f", s_app->WebUrl("/")}, {});
    EXPECT_EQ(root.status, 0);
    EXPECT_NE(root.out.find("TARVIX card printers"), std::string::npos);
    ProgramRun page = RunProgram({curl, "-s", "-f", s_app->WebUrl("/card-tc3900/printing")}, {});
    EXPECT_EQ(page.status, 0);
    for (const char* text : {"Ribbon", "YMCFK (fluorescent)", "Front brightness",
                             "Blank transfer before the image", "Colour management"})
        EXPECT_NE(page.out.find(text), std::string::npos) << text;
    EXPECT_TRUE(Answers(s_app->port()));
}

// CUPS's driverless queue ("lpadmin -m everywhere") makes its PPD file from the
// printer's media: with the borderless card alone it would fall back to Letter,
// so every model offers the card with small margins too, and that plain card is
// the PPD's default page size.
TEST_F(PrinterApp, DriverlessQueueDefaultsToThePlainCard) {
    std::string why = PrivateCupsd::Unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    PrivateCupsd cupsd;
    ASSERT_TRUE(cupsd.Start()) << cupsd.Error();
    for (const ModelCase& m : kModels) {
        SCOPED_TRACE(m.driver);
        const std::string queue = std::string("card-") + m.driver;
        std::string path = cupsd.AddDriverlessQueue(queue, s_app->PrinterUri(queue));
        ASSERT_FALSE(path.empty()) << cupsd.Error();
        ppd_file_t* ppd = ppdOpenFile(path.c_str());
        ASSERT_NE(ppd, nullptr) << ReadFile(path);
        ppd_option_t* sizes = ppdFindOption(ppd, "PageSize");
        ASSERT_NE(sizes, nullptr);
        std::set<std::string> choices;
        for (int i = 0; i < sizes->num_choices; ++i) choices.insert(sizes->choices[i].choice);
        EXPECT_EQ(choices, (std::set<std::string>{"53.98x85.6mm", "53.98x85.6mm.Borderless",
                                                  "85.6x53.98mm", "85.6x53.98mm.Borderless"}));
        EXPECT_STREQ(sizes->defchoice, "53.98x85.6mm");
        // 53.98 x 85.6 mm in points, printable to 3 mm (8.50 points) of each edge.
        ppd_size_t* card = ppdPageSize(ppd, "53.98x85.6mm");
        ASSERT_NE(card, nullptr);
        EXPECT_NEAR(card->width, 153.01, 0.01);
        EXPECT_NEAR(card->length, 242.65, 0.01);
        EXPECT_NEAR(card->left, 8.50, 0.01);
        EXPECT_NEAR(card->bottom, 8.50, 0.01);
        EXPECT_NEAR(card->right, 153.01 - 8.50, 0.01);
        EXPECT_NEAR(card->top, 242.65 - 8.50, 0.01);
        ppdClose(ppd);
    }
}

// The "Print Test Page" button of the printer's web page queues the bundled
// sample card as a job. PAPPL removes a job's file once the job is done when the
// file lies in its spool folder, so the sample card is put there: each job must
// get a copy of its own and the sample stay, also for two test pages in a row.
TEST(TestPage, ButtonPrintsACopyOfTheSampleCard) {
    std::string why = AppServer::Unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    std::string curl = FindProgram("curl");
    if (curl.empty()) GTEST_SKIP() << "curl is not installed";
    const std::string png = ReadFile(std::string(TVCP_SOURCE_DIR) + "/data/sample/card.png");
    ASSERT_GE(png.size(), 24u);
    auto be32 = [&](size_t at) {
        return ((unsigned)(unsigned char)png[at] << 24) |
               ((unsigned)(unsigned char)png[at + 1] << 16) |
               ((unsigned)(unsigned char)png[at + 2] << 8) | (unsigned)(unsigned char)png[at + 3];
    };
    const std::string dimensions =
        std::to_string(be32(16)) + "x" + std::to_string(be32(20));  // IHDR

    AppServer app;
    const std::string spool = app.file("tarvix-printer-app.d"), sample = spool + "/card.png";
    ASSERT_EQ(mkdir(spool.c_str(), 0700), 0);
    ASSERT_TRUE(WriteFile(sample, png));
    ASSERT_EQ(mkdir(app.file("out").c_str(), 0700), 0);
    app.AddEnv("TARVIX_APP_DATADIR=" + spool);
    ASSERT_TRUE(app.Start()) << app.Error();
    const std::string printer = "card-tc1580";
    ASSERT_TRUE(app.AddPrinter(printer, "tc1580", "file://" + app.file("out"))) << app.Error();

    ProgramRun page = RunProgram({curl, "-s", "-f", app.WebUrl("/" + printer + "/")}, {});
    ASSERT_EQ(page.status, 0);
    ASSERT_NE(page.out.find("value=\"print-test-page\""), std::string::npos) << page.out;
    std::string session = FormSession(page.out);
    ASSERT_FALSE(session.empty()) << page.out;
    for (int press = 0; press < 2; ++press) {
        ProgramRun post =
            RunProgram({curl, "-s", "-f", "-d", "session=" + session + "&action=print-test-page",
                        app.WebUrl("/" + printer + "/")},
                       {});
        ASSERT_EQ(post.status, 0);
        EXPECT_NE(post.out.find("Test page printed."), std::string::npos) << post.out;
    }

    std::vector<int> ids = app.JobIds(printer);
    ASSERT_EQ(ids.size(), 2u);
    for (int id : ids) {
        SCOPED_TRACE("job " + std::to_string(id));
        std::map<std::string, std::string> job;
        for (int i = 0; i < 600; ++i) {
            job = app.Job(printer, id);
            const std::string& state = job["job-state"];
            if (state == "completed" || state == "aborted" || state == "canceled") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(job["job-name"], "Test Page");
        // The application's image filter reads the card and logs its size.
        EXPECT_TRUE(app.WaitForLog("[Job " + std::to_string(id) + "] PNG image of " + dimensions +
                                   " pixels"))
            << app.Log();
        EXPECT_EQ(job["job-state"], "completed") << job["job-state-message"];
        EXPECT_FALSE(ReadFile(FolderFile(app.file("out"), printer, id, "Test Page")).empty());
    }
    EXPECT_TRUE(ReadFile(sample) == png) << "the test page removed or changed the sample card";
}
