// Bidirectional jobs of the Printer Application against the printer emulator as a
// network printer (socket://127.0.0.1:PORT): what the printer reports while a job
// waits on it shows in printer-state-reasons, a printer that does not answer ends
// the job "aborted" with the reason, and a cancel ends a status wait. The waits
// are the protocol's real seconds, so every job is one card.
#include <cups/raster.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <thread>

#include "App/AppHarness.h"
#include "StreamDecoder.h"
#include "support/NetworkPrinter.h"
#include "support/TestSupport.h"

using namespace app_test;
using namespace tvcp_test;

namespace {

using Clock = std::chrono::steady_clock;

// The reply a printer gives for an "error" item of the emulator's status script,
// as the card pipeline reports it.
const char kErrorCode[] = "0x45000101";

// A card-size page (CR80 at 300 dpi) with a mark near one corner, as PWG raster.
bool WriteCardPage(const std::string& path) {
    RasterPage page = RasterPage::Solid(656, 1016, 240, 235, 90);
    page.FillRect(60, 80, 200, 120, 30, 30, 30);
    page.FillRect(120, 760, 400, 100, 190, 40, 70);
    page.header.cupsColorSpace = CUPS_CSPACE_SRGB;
    return WritePwgRaster(path, {page});
}

bool Has(const std::string& value, const std::string& part) {
    return value.find(part) != std::string::npos;
}

class EmulatorJobTest : public ::testing::Test {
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
        ASSERT_TRUE(s_ready) << s_app->Error();
        ASSERT_TRUE(WriteCardPage(m_dir.file("card.pwg")));
    }

    // A Print-Job request on a thread of its own, and its answer once joined.
    struct Submission {
        std::thread thread;
        ProgramRun answer;
        const ProgramRun& Join() {
            if (thread.joinable()) thread.join();
            return answer;
        }
    };

    void TearDown() override {
        m_submit.Join();
        m_other.Join();
    }

    // Adds a 510 printer on the emulator and sends it the card as a bidirectional
    // job; the job's id (0 on failure). PAPPL prints a raster document straight from
    // the request's connection and answers Print-Job once the job has ended, so the
    // request runs on a thread of its own (`into`, m_submit when not given).
    int PrintBidi(const std::string& printer, const NetworkPrinter& device) {
        return PrintBidi(printer, device, m_submit);
    }
    int PrintBidi(const std::string& printer, const NetworkPrinter& device, Submission& into) {
        EXPECT_GT(device.port(), 0) << device.Messages();
        if (!s_app->AddPrinter(printer, "t510c", device.uri())) {
            ADD_FAILURE() << s_app->Error();
            return 0;
        }
        const std::string body = "  ATTR name job-name " + printer +
                                 "\n  ATTR mimeMediaType document-format image/pwg-raster\n"
                                 "  GROUP job-attributes-tag\n"
                                 "  ATTR boolean tarvix-bidi true\n"
                                 "  FILE $filename\n";
        const std::string file = m_dir.file("card.pwg");
        Submission* to = &into;
        into.thread = std::thread([to, printer, body, file] {
            to->answer = s_app->Ipp(printer, "Print-Job", body, file);
        });
        for (int i = 0; i < 100; ++i) {
            std::vector<int> ids = s_app->JobIds(printer);
            if (!ids.empty()) return ids.front();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << "no job on " << printer << "\n" << s_app->Log();
        return 0;
    }
    // The answer to Print-Job, once the job has ended.
    const ProgramRun& Submitted() { return m_submit.Join(); }

    // Polls the job until it has ended (at most `seconds`), calling `watch` with the
    // printer's state reasons and the job's attributes at every turn; the job's
    // last attributes.
    std::map<std::string, std::string> WaitForEnd(
        const std::string& printer, int id, int seconds,
        const std::function<void(const std::string&, std::map<std::string, std::string>&)>& watch =
            nullptr) {
        std::map<std::string, std::string> job;
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < deadline) {
            const std::string reasons = Reasons(printer);
            job = s_app->Job(printer, id);
            if (watch) watch(reasons, job);
            const std::string& state = job["job-state"];
            if (state == "completed" || state == "aborted" || state == "canceled") return job;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ADD_FAILURE() << "job " << id << " still " << job["job-state"] << " after " << seconds
                      << " s: " << job["job-state-message"] << "\n"
                      << s_app->Log();
        return job;
    }

    static std::string Reasons(const std::string& printer) {
        return s_app->Get(printer, {"printer-state-reasons"})["printer-state-reasons"];
    }

    TempDir m_dir;
    Submission m_submit, m_other;
    static AppServer* s_app;
    static bool s_ready;
};

AppServer* EmulatorJobTest::s_app = nullptr;
bool EmulatorJobTest::s_ready = false;

// While the printer reports an error the job waits, the printer shows "other" in its
// state reasons and the job the error code; once the error clears the reason goes,
// the card prints, and the printer received what the filter sends to the same
// printer for the same page and settings.
TEST_F(EmulatorJobTest, PrinterErrorShowsWhileTheJobWaitsAndClears) {
    const std::vector<std::string> printerOptions = {"--bidi", "--model", "510", "--status",
                                                     "error:4,ready"};
    std::vector<std::string> options = printerOptions;
    options.insert(options.end(), {"--out", m_dir.file("app.prn")});
    NetworkPrinter device(m_dir, "error", options);
    const int id = PrintBidi("error-510", device);
    ASSERT_GT(id, 0);

    bool reasonShown = false, codeShown = false;
    std::map<std::string, std::string> job =
        WaitForEnd("error-510", id, 60, [&](const std::string& reasons, auto& attrs) {
            if (Has(reasons, "other")) reasonShown = true;
            if (Has(attrs["job-state-message"], kErrorCode)) codeShown = true;
        });
    EXPECT_EQ(job["job-state"], "completed") << job["job-state-message"] << s_app->Log();
    EXPECT_EQ(job["job-impressions-completed"], "1");
    EXPECT_EQ(Submitted().status, 0) << Submitted().out;
    EXPECT_TRUE(reasonShown) << s_app->Log();
    EXPECT_TRUE(codeShown) << s_app->Log();
    EXPECT_FALSE(Has(Reasons("error-510"), "other"));
    EXPECT_EQ(device.Finish(10), 0) << device.Messages();

    // The filter, under the emulator in child mode with the same status script.
    FilterArgs filter;
    filter.ppdPath = std::string(TVCP_BINARY_DIR) + "/ppd/t510c.ppd";
    filter.driverRoot = std::string(TVCP_BINARY_DIR) + "/data/";
    filter.inputFile = m_dir.file("card.pwg");
    filter.args[4] = "Bidi=1";
    filter.timeoutSeconds = 60;
    filter.wrapper = {TVCP_PRINTER_PATH};
    filter.wrapper.insert(filter.wrapper.end(), printerOptions.begin(), printerOptions.end());
    filter.wrapper.insert(filter.wrapper.end(), {"--out", m_dir.file("filter.prn"), "--"});
    FilterRun run = RunFilter(filter);
    ASSERT_EQ(run.exitStatus, 0) << run.err;

    const std::string app = ReadFile(m_dir.file("app.prn"));
    const std::string want = ReadFile(m_dir.file("filter.prn"));
    tvcp_decode::Decoded got =
        tvcp_decode::DecodeStream(std::vector<uint8_t>(app.begin(), app.end()));
    ASSERT_TRUE(got.ok) << got.error << " at " << got.errorOffset;
    std::vector<std::string> kinds;
    for (const tvcp_decode::Command& c : got.commands)
        kinds.push_back(tvcp_decode::KindName(c.kind));
    // Five polls (four errors, then ready) before the card is fed; it ends ejected.
    ASSERT_GT(kinds.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(kinds.begin(), kinds.begin() + 6),
              (std::vector<std::string>{"status", "status", "status", "status", "status", "feed"}));
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "eject"), kinds.end());
    EXPECT_FALSE(want.empty());
    EXPECT_TRUE(app == want) << "application " << app.size() << " bytes, filter " << want.size();
}

// A printer that never answers: the first reply wait gives up, the job is aborted
// with the reason, and the printer is "offline" until it answers again, in the
// next job (the same address, now a printer that answers).
TEST_F(EmulatorJobTest, SilentPrinterAbortsTheJobAndIsOfflineUntilItAnswers) {
    int port = 0;
    {
        NetworkPrinter device(m_dir, "silent", {"--bidi", "--model", "510", "--silent"});
        port = device.port();
        const int id = PrintBidi("silent-510", device);
        ASSERT_GT(id, 0);
        bool offlineShown = false;
        std::map<std::string, std::string> job =
            WaitForEnd("silent-510", id, 60, [&](const std::string& reasons, auto&) {
                if (Has(reasons, "offline")) offlineShown = true;
            });
        if (Has(Reasons("silent-510"), "offline")) offlineShown = true;
        EXPECT_EQ(job["job-state"], "aborted") << s_app->Log();
        EXPECT_TRUE(Has(job["job-state-message"], "The printer did not answer for 15 seconds"))
            << job["job-state-message"];
        EXPECT_TRUE(offlineShown) << s_app->Log();
        Submitted();
    }

    NetworkPrinter device(m_dir, "answers", {"--bidi", "--model", "510"}, port);
    ASSERT_EQ(device.port(), port) << device.Messages();
    const std::string body =
        "  ATTR name job-name again\n"
        "  ATTR mimeMediaType document-format image/pwg-raster\n"
        "  GROUP job-attributes-tag\n"
        "  ATTR boolean tarvix-bidi true\n"
        "  FILE $filename\n";
    ProgramRun again = s_app->Ipp("silent-510", "Print-Job", body, m_dir.file("card.pwg"));
    ASSERT_EQ(again.status, 0) << again.out;
    const int id = std::atoi(Attributes(again.out)["job-id"].c_str());
    std::map<std::string, std::string> job = WaitForEnd("silent-510", id, 30);
    EXPECT_EQ(job["job-state"], "completed") << job["job-state-message"] << s_app->Log();
    // The "offline" the last job left is taken back by this job's first reply.
    EXPECT_EQ(Reasons("silent-510"), "none") << s_app->Log();
    EXPECT_EQ(device.Finish(10), 0) << device.Messages();
}

// A cancel ends either wait of a bidirectional job: the wait for a printer error
// to clear (a status poll a second), and the wait for a printer that does not
// answer, which notices the cancel when PAPPL's device read gives up (10 s). The
// job is "canceled", not failed, nothing of the card was sent, and the printer's
// state reasons are taken back.
TEST_F(EmulatorJobTest, CancelEndsEveryPrinterWait) {
    const struct {
        const char* name;
        std::vector<std::string> printer;
        const char* reasonWhileWaiting;  // null: none to wait for
    } cases[] = {
        {"error-wait", {"--status", "error:100000"}, "other"},
        {"silent-wait", {"--silent"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options = {"--bidi", "--model", "510", "--out",
                                            m_dir.file(std::string(c.name) + ".prn")};
        options.insert(options.end(), c.printer.begin(), c.printer.end());
        NetworkPrinter device(m_dir, c.name, options);
        const std::string printer = std::string("cancel-") + c.name;
        const int id = PrintBidi(printer, device);
        ASSERT_GT(id, 0);
        // Waiting: the first status request has reached the printer (and, for an
        // error, the printer shows it).
        bool waiting = false;
        for (int i = 0; i < 150 && !waiting; ++i) {
            waiting = Has(device.Listing(), "status") &&
                      (!c.reasonWhileWaiting || Has(Reasons(printer), c.reasonWhileWaiting));
            if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ASSERT_TRUE(waiting) << s_app->Log();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));

        ProgramRun cancel =
            s_app->Ipp(printer, "Cancel-Job", "  ATTR integer job-id " + std::to_string(id) + "\n");
        EXPECT_EQ(cancel.status, 0) << cancel.out;
        std::map<std::string, std::string> job = WaitForEnd(printer, id, 15);
        EXPECT_EQ(job["job-state"], "canceled") << job["job-state-message"] << s_app->Log();
        EXPECT_EQ(Reasons(printer), "none") << s_app->Log();
        Submitted();
        // The emulator's job ends with the connection; it got status requests only.
        EXPECT_EQ(device.Finish(10), 0) << device.Messages();
        const std::string sent = ReadFile(m_dir.file(std::string(c.name) + ".prn"));
        tvcp_decode::Decoded got =
            tvcp_decode::DecodeStream(std::vector<uint8_t>(sent.begin(), sent.end()));
        EXPECT_TRUE(got.ok) << got.error;
        EXPECT_FALSE(got.commands.empty());
        for (const tvcp_decode::Command& cmd : got.commands)
            EXPECT_EQ(cmd.kind, tvcp_decode::Kind::Status) << tvcp_decode::Describe(cmd);
    }
}

// Printers print side by side: while a job waits for its printer's error to clear
// (the first printer reports one on every poll until the job is cancelled), a job
// of another printer prints its card and completes, and the first printer's error
// never shows in the second job or on the second printer.
TEST_F(EmulatorJobTest, PrintersPrintWhileAnotherPrinterWaits) {
    NetworkPrinter first(m_dir, "first", {"--bidi", "--model", "510", "--status", "error:100000"});
    NetworkPrinter second(m_dir, "second", {"--bidi", "--model", "510"});
    const int firstId = PrintBidi("side-first", first);
    ASSERT_GT(firstId, 0);
    bool waiting = false;
    for (int i = 0; i < 150 && !waiting; ++i) {
        waiting = Has(Reasons("side-first"), "other");
        if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(waiting) << s_app->Log();
    const std::string firstMessage = s_app->Job("side-first", firstId)["job-state-message"];

    const int secondId = PrintBidi("side-second", second, m_other);
    ASSERT_GT(secondId, 0);
    bool othersError = false;
    std::map<std::string, std::string> job = WaitForEnd(
        "side-second", secondId, 60,
        [&](const std::string& reasons, std::map<std::string, std::string>& j) {
            othersError = othersError || Has(reasons, "other") ||
                          (!firstMessage.empty() && j["job-state-message"] == firstMessage);
        });
    EXPECT_EQ(job["job-state"], "completed") << job["job-state-message"] << s_app->Log();
    EXPECT_FALSE(othersError) << "the first printer's error reached the second";
    // The card went out while the first job was still waiting for its printer.
    EXPECT_EQ(s_app->Job("side-first", firstId)["job-state"], "processing");
    EXPECT_TRUE(Has(Reasons("side-first"), "other"));
    EXPECT_EQ(second.Finish(10), 0) << second.Messages();
    EXPECT_TRUE(Has(second.Listing(), "eject")) << second.Listing();

    ProgramRun cancel = s_app->Ipp("side-first", "Cancel-Job",
                                   "  ATTR integer job-id " + std::to_string(firstId) + "\n");
    EXPECT_EQ(cancel.status, 0) << cancel.out;
    std::map<std::string, std::string> ended = WaitForEnd("side-first", firstId, 15);
    EXPECT_EQ(ended["job-state"], "canceled") << ended["job-state-message"] << s_app->Log();
}

}  // namespace
