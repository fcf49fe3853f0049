// The printer's job queue in the running application: jobs queued behind a
// printing job start oldest first and each once, documents the printers do not
// print end with a reason without taking the server down.
//
// The printing job is kept printing by a printer that takes its connection but
// reads nothing until the test lets it (the card data fills the socket's
// buffers), so the other jobs are surely queued behind it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "App/AppHarness.h"
#include "support/TestSupport.h"

using namespace app_test;
using namespace tvcp_test;

namespace {

// A socket printer that accepts connections and reads (and drops) their data only
// once Open() was called.
class GatedPrinter {
  public:
    GatedPrinter() {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
            listen(m_fd, 8) == 0 &&
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~GatedPrinter() {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }
    std::string Uri() const { return "socket://127.0.0.1:" + std::to_string(m_port); }
    void Open() { m_open = true; }
    int Connections() const { return m_connections; }

  private:
    void Serve() {
        std::vector<int> clients;
        char buffer[65536];
        while (!m_stop) {
            pollfd pfd = {m_fd, POLLIN, 0};
            if (poll(&pfd, 1, 50) > 0) {
                int c = accept(m_fd, nullptr, nullptr);
                if (c >= 0) {
                    clients.push_back(c);
                    ++m_connections;
                }
            }
            if (!m_open) continue;
            for (size_t i = 0; i < clients.size();) {
                pollfd cp = {clients[i], POLLIN, 0};
                if (poll(&cp, 1, 0) > 0) {
                    ssize_t n = read(clients[i], buffer, sizeof(buffer));
                    if (n <= 0) {
                        close(clients[i]);
                        clients.erase(clients.begin() + (long)i);
                        continue;
                    }
                }
                ++i;
            }
        }
        for (int c : clients) close(c);
    }

    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_open{false};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

class JobQueueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!AppServer::Unavailable().empty()) GTEST_SKIP() << AppServer::Unavailable();
        ASSERT_TRUE(server.Start()) << server.Error();
    }

    // Sends a document; the new job's id (0 when the request failed).
    int Submit(const std::string& printer, const std::string& name, const std::string& format,
               const std::string& file) {
        ProgramRun run = server.Ipp(printer, "Print-Job",
                                    "  ATTR name job-name \"" + name +
                                        "\"\n  ATTR mimeMediaType document-format " + format +
                                        "\n  FILE $filename\n",
                                    file);
        std::smatch m;
        static const std::regex id("job-id \\(integer\\) = ([0-9]+)");
        return std::regex_search(run.out, m, id) ? std::stoi(m[1]) : 0;
    }

    std::string State(const std::string& printer, int job) {
        return server.Job(printer, job)["job-state"];
    }

    // Waits (at most `seconds`) until the job is in one of the states.
    bool WaitFor(const std::string& printer, int job, const std::vector<std::string>& states,
                 int seconds = 120) {
        for (int i = 0; i < seconds * 5; ++i) {
            std::string s = State(printer, job);
            for (const std::string& w : states)
                if (s == w) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }

    // The job ids in the order PAPPL started them ("Starting print job." lines).
    std::vector<int> Starts() const {
        std::vector<int> ids;
        static const std::regex start("\\[Job ([0-9]+)\\] Starting print job\\.");
        for (const std::string& line : SplitLines(server.Log())) {
            std::smatch m;
            if (std::regex_search(line, m, start)) ids.push_back(std::stoi(m[1]));
        }
        return ids;
    }

    // Adds `printer` as "gated" and sends it the sample card, whose job (`first`)
    // then prints until the printer is opened.
    void StartKeptPrinting(GatedPrinter& printer, const std::string& card, int* first) {
        ASSERT_TRUE(server.AddPrinter("gated", "t510c", printer.Uri())) << server.Error();
        *first = Submit("gated", "first", "image/png", card);
        ASSERT_GT(*first, 0);
        ASSERT_TRUE(WaitFor("gated", *first, {"processing"})) << server.Log();
    }

    AppServer server;
};

TEST_F(JobQueueTest, QueuedJobsStartOldestFirstAndOnce) {
    GatedPrinter printer;
    const std::string card = std::string(TVCP_SOURCE_DIR) + "/data/sample/card.png";
    int first = 0;
    ASSERT_NO_FATAL_FAILURE(StartKeptPrinting(printer, card, &first));

    // Five more from five clients at once while the first one cannot finish.
    std::vector<int> queued(5, 0);
    std::vector<std::thread> clients;
    for (size_t i = 0; i < queued.size(); ++i)
        clients.emplace_back([&, i] {
            queued[i] = Submit("gated", "queued" + std::to_string(i), "image/png", card);
        });
    for (std::thread& t : clients) t.join();
    for (int id : queued) ASSERT_GT(id, 0);
    EXPECT_EQ(State("gated", first), "processing") << "the gated printer let the first job end";

    printer.Open();
    std::vector<int> all = {first};
    all.insert(all.end(), queued.begin(), queued.end());
    for (int id : all) EXPECT_TRUE(WaitFor("gated", id, {"completed"})) << id << server.Log();
    std::sort(all.begin(), all.end());
    EXPECT_EQ(Starts(), all) << server.Log();
}

// The queue pauses the printer itself for the moment between two jobs; a pause of
// its user made while a job prints must outlast that job all the same.
TEST_F(JobQueueTest, PauseDuringAJobIsKeptAfterIt) {
    GatedPrinter printer;
    const std::string card = std::string(TVCP_SOURCE_DIR) + "/data/sample/card.png";
    int first = 0;
    ASSERT_NO_FATAL_FAILURE(StartKeptPrinting(printer, card, &first));
    const int second = Submit("gated", "second", "image/png", card);
    ASSERT_GT(second, 0);
    ProgramRun pause = server.Command({"pause", "-d", "gated"});
    ASSERT_EQ(pause.status, 0) << pause.out << pause.err;

    printer.Open();
    ASSERT_TRUE(WaitFor("gated", first, {"completed"})) << server.Log();
    // Long enough for the queue's look at the printer (once a second) to have
    // come round several times.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(server.Get("gated", {"printer-state"})["printer-state"], "stopped");
    const std::string waiting = State("gated", second);
    EXPECT_TRUE(waiting == "pending" || waiting == "pending-held") << waiting;

    ProgramRun resume = server.Command({"resume", "-d", "gated"});
    ASSERT_EQ(resume.status, 0) << resume.out << resume.err;
    EXPECT_TRUE(WaitFor("gated", second, {"completed"})) << server.Log();
}

TEST_F(JobQueueTest, DocumentsThePrinterCannotPrintEndWithAReason) {
    const std::string out = server.file("out");
    ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
    ASSERT_TRUE(server.AddPrinter("cards", "t510c", "file://" + out)) << server.Error();
    const std::string text = server.file("note.txt");
    WriteFile(text, "A note, not a card.\n");
    const struct { const char* format; } cases[] = {{"text/plain"}, {"application/octet-stream"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        int job = Submit("cards", c.format, c.format, text);
        ASSERT_GT(job, 0);
        EXPECT_TRUE(WaitFor("cards", job, {"aborted"})) << server.Log();
        EXPECT_FALSE(server.Job("cards", job)["job-state-message"].empty());
    }
    // The server is still there and prints the next card.
    int card = Submit("cards", "card", "image/png",
                      std::string(TVCP_SOURCE_DIR) + "/data/sample/card.png");
    ASSERT_GT(card, 0);
    EXPECT_TRUE(WaitFor("cards", card, {"completed"})) << server.Log();
}

}  // namespace

namespace {

// An idle server ends soon after "shutdown" (PAPPL's main loop used to notice it
// only at its next wake-up, up to a minute later).
TEST_F(JobQueueTest, IdleServerEndsOnShutdown) {
    const std::string out = server.file("out");
    ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
    ASSERT_TRUE(server.AddPrinter("cards", "t510c", "file://" + out)) << server.Error();
    // (The client's own exit status is not looked at: under the leak checker the
    // sub-command reports what PAPPL's client code leaves allocated.)
    ProgramRun shutdown = server.Command({"shutdown"});
    bool ended = false;
    for (int i = 0; i < 150 && !ended; ++i) {
        int status = 0;
        ended = waitpid(server.pid(), &status, WNOHANG) == server.pid();
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(ended) << "the server still runs 15 s after shutdown\n"
                       << shutdown.out << server.Log();
}

}  // namespace
