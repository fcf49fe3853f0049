// The printer's device in the Printer Application, end to end: the supply page
// the printer names answers; a printer whose socket:// device does not answer
// says why on its status page, in printer-state-reasons and in the waiting
// job's message, until it answers and the job prints; and "modify -v" moves a
// printer to another device with its settings, or says why it cannot; a file://
// folder keeps every job's card in a file of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "App/AppHarness.h"
#include "support/NetworkPrinter.h"
#include "support/TestSupport.h"

using namespace app_test;
using namespace tvcp_test;

namespace {

using Clock = std::chrono::steady_clock;

bool Has(const std::string& value, const std::string& part) {
    return value.find(part) != std::string::npos;
}

// A web page: its body and HTTP status ("" and 0 when curl failed).
struct Page {
    std::string body;
    int status = 0;
};

Page Fetch(const std::string& url, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {FindProgram("curl"), "-s", "-w", "\n%{http_code}"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(url);
    ProgramRun run = RunProgram(argv, {});
    Page page;
    size_t end = run.out.rfind('\n');
    if (run.status != 0 || end == std::string::npos) return page;
    page.body = run.out.substr(0, end);
    page.status = std::atoi(run.out.c_str() + end + 1);
    return page;
}

class DeviceTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!AppServer::Unavailable().empty()) return;
        s_app = new AppServer();
        s_ready = s_app->Start();
    }
    static void TearDownTestSuite() {
        delete s_app;
        s_app = nullptr;
    }
    void SetUp() override {
        std::string why = AppServer::Unavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        if (FindProgram("curl").empty()) GTEST_SKIP() << "curl is not installed";
        ASSERT_TRUE(s_ready) << s_app->Error();
    }

    // A folder for a file:// device.
    std::string Folder(const std::string& name) {
        std::string path = m_dir.file(name);
        mkdir(path.c_str(), 0700);
        return path;
    }

    // Sends the sample card as a PNG job (`held`: held until released); its id.
    static int Print(const std::string& printer, const std::string& name, bool held = false) {
        const std::string card = std::string(TVCP_SOURCE_DIR) + "/data/sample/card.png";
        ProgramRun run =
            s_app->Ipp(printer, "Print-Job",
                       PrintJobBody(name, "image/png",
                                    held ? "  ATTR keyword job-hold-until indefinite\n" : ""),
                       card);
        EXPECT_EQ(run.status, 0) << run.out;
        return std::atoi(Attributes(run.out)["job-id"].c_str());
    }

    static void Cancel(const std::string& printer, int id) {
        ProgramRun run =
            s_app->Ipp(printer, "Cancel-Job", "  ATTR integer job-id " + std::to_string(id) + "\n");
        EXPECT_EQ(run.status, 0) << run.out;
    }

    static std::string Reasons(const std::string& printer) {
        return s_app->Get(printer, {"printer-state-reasons"})["printer-state-reasons"];
    }

    // The printer's status page.
    static std::string StatusPage(const std::string& printer) {
        return Fetch(s_app->WebUrl("/" + printer + "/")).body;
    }

    // Polls (at most `seconds`) until `done` holds for the job's attributes; the
    // last attributes.
    static std::map<std::string, std::string> WaitForJob(
        const std::string& printer, int id, int seconds,
        const std::function<bool(std::map<std::string, std::string>&)>& done) {
        std::map<std::string, std::string> job;
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < deadline) {
            job = s_app->Job(printer, id);
            if (done(job)) return job;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return job;
    }
    static bool Ended(std::map<std::string, std::string>& job) {
        const std::string& state = job["job-state"];
        return state == "completed" || state == "aborted" || state == "canceled";
    }

    TempDir m_dir;
    static AppServer* s_app;
    static bool s_ready;
};

AppServer* DeviceTest::s_app = nullptr;
bool DeviceTest::s_ready = false;

// printer-supply-info-uri names a page that answers and shows the ribbon.
TEST_F(DeviceTest, SupplyPageShowsTheRibbon) {
    ASSERT_TRUE(s_app->AddPrinter("supplies", "t510c", "file://" + Folder("supplies")))
        << s_app->Error();
    std::map<std::string, std::string> attrs =
        s_app->Get("supplies", {"printer-supply-info-uri", "printer-supply-description"});
    const std::string uri = attrs["printer-supply-info-uri"];
    ASSERT_FALSE(uri.empty());
    EXPECT_EQ(attrs["printer-supply-description"], "Ribbon");
    // PAPPL names the page with the host and port the request came to.
    Page page = Fetch(uri);
    EXPECT_EQ(page.status, 200) << uri;
    EXPECT_TRUE(Has(page.body, "<th>Ribbon</th>")) << page.body;
}

// A printer whose device refuses the connection: while the job waits, the
// status page, printer-state-reasons and the job's message say so; once a printer
// listens on that port the job prints there and all of it is taken back.
TEST_F(DeviceTest, UnreachablePrinterSaysWhyUntilItAnswers) {
    const int port = FreePort();
    ASSERT_GT(port, 0);
    ASSERT_TRUE(s_app->AddPrinter("refused", "t510c", "socket://127.0.0.1:" + std::to_string(port)))
        << s_app->Error();
    const int id = Print("refused", "refused-card");
    ASSERT_GT(id, 0);
    const std::string reason =
        "Waiting for the printer at 127.0.0.1:" + std::to_string(port) + ": connection refused";

    bool shown = false;
    std::string reasons, page;
    std::map<std::string, std::string> job =
        WaitForJob("refused", id, 30, [&](std::map<std::string, std::string>& attrs) {
            reasons = Reasons("refused");
            page = StatusPage("refused");
            shown = attrs["job-state-message"] == reason && Has(reasons, "offline") &&
                    Has(page, reason);
            return shown || Ended(attrs);
        });
    ASSERT_TRUE(shown) << job["job-state"] << ": " << job["job-state-message"] << "\n"
                       << reasons << "\n"
                       << page << s_app->Log();
    EXPECT_EQ(job["job-state"], "processing");

    // It takes two connections: the device watch's own connect may come before the
    // job's.
    NetworkPrinter device(m_dir, "emulator", {"--jobs", "2", "--model", "510"}, port);
    job = WaitForJob("refused", id, 60, Ended);
    EXPECT_EQ(job["job-state"], "completed") << job["job-state-message"] << s_app->Log();
    EXPECT_FALSE(Has(job["job-state-message"], "Waiting for the printer"));
    EXPECT_TRUE(Has(device.Listing(), "panel")) << device.Listing();
    // The watch takes its reason and its line back at its next look.
    for (int i = 0; i < 100 && (Has(Reasons("refused"), "offline") ||
                                Has(StatusPage("refused"), "Waiting for the printer"));
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Reasons("refused"), "none");
    EXPECT_FALSE(Has(StatusPage("refused"), "Waiting for the printer"));
}

// Each kind of unreachable socket:// printer gets its own reason; a cancel ends
// the wait, the job keeps the reason as its message and the printer's state
// reasons and status page are clear again.
TEST_F(DeviceTest, CancelledWaitKeepsTheReason) {
    const int port = FreePort();
    ASSERT_GT(port, 0);
    const struct {
        const char* printer;
        std::string uri;
        std::string where;  // the host and port in the message
        const char* why;    // the reason in the message; null: the resolver's words
    } cases[] = {
        {"closed-port", "socket://127.0.0.1:" + std::to_string(port),
         "127.0.0.1:" + std::to_string(port), "connection refused"},
        // The .invalid domain never resolves.
        {"unknown-host", "socket://printer.invalid", "printer.invalid:9100", nullptr},
    };
    std::map<std::string, int> ids;
    for (const auto& c : cases) {
        ASSERT_TRUE(s_app->AddPrinter(c.printer, "t510c", c.uri)) << s_app->Error();
        ids[c.printer] = Print(c.printer, std::string(c.printer) + "-card");
        ASSERT_GT(ids[c.printer], 0);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printer);
        const int id = ids[c.printer];
        const std::string start = "Waiting for the printer at " + c.where + ": ";
        std::map<std::string, std::string> job =
            WaitForJob(c.printer, id, 30, [&](std::map<std::string, std::string>& attrs) {
                return attrs["job-state-message"].rfind(start, 0) == 0 || Ended(attrs);
            });
        const std::string message = job["job-state-message"];
        ASSERT_EQ(message.rfind(start, 0), 0u) << message << s_app->Log();
        if (c.why)
            EXPECT_EQ(message, start + c.why);
        else
            EXPECT_GT(message.size(), start.size());
        EXPECT_TRUE(Has(Reasons(c.printer), "offline"));
        EXPECT_TRUE(Has(StatusPage(c.printer), message));

        Cancel(c.printer, id);
        // PAPPL sees the cancel at its next try to open the device (5 s).
        job = WaitForJob(c.printer, id, 30, Ended);
        EXPECT_EQ(job["job-state"], "canceled") << s_app->Log();
        EXPECT_EQ(job["job-state-message"], message);
        std::string reasons;
        for (int i = 0; i < 100 && (reasons = Reasons(c.printer)) != "none"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(reasons, "none");
        EXPECT_FALSE(Has(StatusPage(c.printer), "Waiting for the printer"));
    }
}

// The printer's attributes that change whatever is done to it.
bool Volatile(const std::string& name) {
    static const char* const kNames[] = {
        "printer-up-time", "printer-current-time", "printer-state-change-time",
        "printer-state-change-date-time", "printer-config-change-time",
        "printer-config-change-date-time",
        // PAPPL answers 0 for a printer made by Create-Printer, and the id for one
        // made with its id (after a restart too).
        "printer-id"};
    for (const char* n : kNames)
        if (name == n) return true;
    return false;
}

// A file:// folder takes one file per job, named after the printer, the job id
// and the job: two jobs of one name keep both cards; a name that cannot be a
// file there ends its job cancelled with the reason, and the next job prints;
// nothing else is left in the folder (PAPPL's own device makes an empty file
// after the job's name as it came).
TEST_F(DeviceTest, FolderKeepsEveryJobsCardUnderANameOfItsOwn) {
    const std::string folder = Folder("named");
    ASSERT_TRUE(s_app->AddPrinter("named", "t510c", "file://" + folder)) << s_app->Error();
    const int first = Print("named", "badge"), second = Print("named", "badge");
    const int odd = Print("named", "\"a/b \xc3\xa9\"");
    const int tooLong = Print("named", std::string(255, 'n'));  // IPP's longest name
    const int after = Print("named", "after");
    for (int id : {first, second, odd, after})
        EXPECT_EQ(WaitForJob("named", id, 120, Ended)["job-state"], "completed") << s_app->Log();
    std::map<std::string, std::string> cut = WaitForJob("named", tooLong, 30, Ended);
    EXPECT_EQ(cut["job-state"], "canceled") << s_app->Log();
    EXPECT_TRUE(Has(cut["job-state-message"], "The job's name is too long for a file in " + folder))
        << cut["job-state-message"];

    const std::string card = ReadFile(FolderFile(folder, "named", first, "badge"));
    EXPECT_FALSE(card.empty());
    EXPECT_TRUE(card == ReadFile(FolderFile(folder, "named", second, "badge")));
    EXPECT_TRUE(card == ReadFile(FolderFile(folder, "named", odd, "a_b __")));
    EXPECT_TRUE(card == ReadFile(FolderFile(folder, "named", after, "after")));
    const std::vector<std::string> files = FilesIn(folder);
    EXPECT_EQ(files.size(), 4u) << ::testing::PrintToString(files);
}

// "modify -v" moves the printer to the new device: every attribute of the printer
// but the clocks stays (its defaults, ready media, names and contact), and the
// next job lands at the new device.
TEST_F(DeviceTest, ModifyMovesThePrinterToTheNewDevice) {
    const std::string before = Folder("before"), after = Folder("after");
    ASSERT_TRUE(s_app->AddPrinter("moved", "t510c", "file://" + before)) << s_app->Error();
    ProgramRun set = s_app->Command(
        {"modify", "-d", "moved", "-o", "tarvix-ribbon=k", "-o", "tarvix-split-ribbon=true", "-o",
         "tarvix-brightness-front=7", "-o", "print-quality=high", "-o",
         "print-color-mode=monochrome", "-o", "printer-geo-location=geo:51.5,-0.1"});
    ASSERT_EQ(set.status, 0) << set.out;
    // The names and the contact are set on the printer's configuration page.
    const std::string config = s_app->WebUrl("/moved/config");
    Page form = Fetch(config);
    ASSERT_EQ(form.status, 200);
    Page posted = Fetch(config, {"-d", "session=" + FormSession(form.body) +
                                           "&dns_sd_name=Card+desk&location=Front+desk"
                                           "&geo_location_lat=51.5&geo_location_lon=-0.1"
                                           "&organization=Cards&organizational_unit=Badges"
                                           "&contact_name=Ann&contact_email=ann%40example.com"
                                           "&contact_telephone=555"});
    ASSERT_EQ(posted.status, 200);
    std::map<std::string, std::string> was = s_app->Get("moved", {"all"});
    ASSERT_EQ(was["printer-location"], "Front desk");
    ASSERT_EQ(was["tarvix-ribbon-default"], "k");

    ProgramRun modify = s_app->Command({"modify", "-d", "moved", "-v", "file://" + after});
    ASSERT_EQ(modify.status, 0) << modify.out;
    std::map<std::string, std::string> now = s_app->Get("moved", {"all"});
    for (const auto& a : was) {
        if (Volatile(a.first)) continue;
        EXPECT_EQ(now[a.first], a.second) << a.first;
    }
    for (const auto& a : now) EXPECT_TRUE(was.count(a.first)) << a.first << " is new";

    const int id = Print("moved", "moved-card");
    std::map<std::string, std::string> job = WaitForJob("moved", id, 60, Ended);
    EXPECT_EQ(job["job-state"], "completed") << job["job-state-message"] << s_app->Log();
    EXPECT_FALSE(ReadFile(FolderFile(after, "moved", id, "moved-card")).empty()) << s_app->Log();
    EXPECT_TRUE(ReadFile(FolderFile(before, "moved", id, "moved-card")).empty());
}

// While the printer has an active job "modify -v" exits 1 with the reason and
// the printer stays on its device: a job held by its client, and a job waiting
// for a device that refuses the connection.
TEST_F(DeviceTest, ModifyIsRefusedWhileAJobIsActive) {
    const int port = FreePort();
    ASSERT_GT(port, 0);
    const struct {
        const char* printer;
        std::string uri;
        bool held;
    } cases[] = {
        {"held-job", "file://" + Folder("held"), true},
        {"waiting-job", "socket://127.0.0.1:" + std::to_string(port), false},
    };
    const std::string elsewhere = "file://" + Folder("elsewhere");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printer);
        ASSERT_TRUE(s_app->AddPrinter(c.printer, "t510c", c.uri)) << s_app->Error();
        const int id = Print(c.printer, std::string(c.printer) + "-card", c.held);
        ASSERT_GT(id, 0);
        const std::string state = c.held ? "pending-held" : "processing";
        std::map<std::string, std::string> job =
            WaitForJob(c.printer, id, 30, [&](std::map<std::string, std::string>& attrs) {
                return attrs["job-state"] == state || Ended(attrs);
            });
        ASSERT_EQ(job["job-state"], state) << job["job-state-message"];

        ProgramRun modify = s_app->Command({"modify", "-d", c.printer, "-v", elsewhere});
        EXPECT_EQ(modify.status, 1) << modify.out;
        EXPECT_TRUE(Has(modify.out, "cannot be changed while it has jobs queued or printing"))
            << modify.out;
        EXPECT_EQ(s_app->Get(c.printer, {"printer-is-accepting-jobs"})["printer-is-accepting-jobs"],
                  "true");
        EXPECT_EQ(s_app->Job(c.printer, id)["job-state"], state);
        Cancel(c.printer, id);
        EXPECT_EQ(WaitForJob(c.printer, id, 30, Ended)["job-state"], "canceled");
    }
    // The file printer still prints into its own folder.
    const int id = Print("held-job", "after-refusal");
    EXPECT_EQ(WaitForJob("held-job", id, 60, Ended)["job-state"], "completed") << s_app->Log();
    EXPECT_FALSE(ReadFile(FolderFile(m_dir.file("held"), "held-job", id, "after-refusal")).empty());
    EXPECT_TRUE(
        ReadFile(FolderFile(m_dir.file("elsewhere"), "held-job", id, "after-refusal")).empty());
}

}  // namespace
