// A private CUPS scheduler (its own configuration in a temporary folder, listening
// only on a local socket) with a queue made by lpadmin from the T510C PPD and a
// file device: jobs sent with lp go through CUPS's filters and this filter, and
// the file holds the printer stream of the card.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "Cups/CupsHelpers.h"

using namespace cups_test;

namespace {

class CupsdTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "a private cupsd needs root";
        for (const char* p : {"cupsd", "lpadmin", "lp", "lpstat"}) {
            if (!HaveProgram(p)) GTEST_SKIP() << p << " is not installed";
        }
        passwd* lp = getpwnam("lp");
        if (lp == nullptr) GTEST_SKIP() << "no user lp";
        const std::string ppd = PpdPath("t510c.ppd");
        if (!HaveProgram("ppdc")) GTEST_SKIP() << "ppdc is not installed: no PPD files";
        ASSERT_EQ(access(ppd.c_str(), R_OK), 0) << ppd << " was not built";

        // Filters run as lp: it must reach the ServerBin, write the log folder (its
        // own, as the filter wants) and the output folder.
        const std::string d = m_tmp.path();
        ASSERT_EQ(chmod(d.c_str(), 0755), 0);
        for (const char* sub :
             {"root", "spool", "cache", "state", "tmp", "log", "out", "tvcplog"}) {
            ASSERT_EQ(mkdir((d + "/" + sub).c_str(), 0755), 0) << sub;
        }
        ASSERT_EQ(chown((d + "/tvcplog").c_str(), lp->pw_uid, lp->pw_gid), 0);
        ASSERT_EQ(chmod((d + "/out").c_str(), 0777), 0);
        ASSERT_EQ(chmod((d + "/tmp").c_str(), 01777), 0);
        std::string error;
        ASSERT_TRUE(MakeServerBin(d + "/sb", d + "/tvcplog", &error, {"T510CDriver"})) << error;

        m_socket = d + "/cups.sock";
        const std::string files =
            "ServerRoot " + d + "/root\nRequestRoot " + d + "/spool\nCacheDir " + d +
            "/cache\nStateDir " + d + "/state\nTempDir " + d + "/tmp\nErrorLog " + d +
            "/log/error_log\nAccessLog " + d + "/log/access_log\nPageLog " + d +
            "/log/page_log\nFileDevice Yes\nUser lp\nGroup lp\n"
            "DataDir /usr/share/cups\nServerBin " +
            d + "/sb\n";
        const std::string conf = "Listen " + m_socket +
                                 "\nLogLevel debug\nMaxLogSize 0\nBrowsing No\nWebInterface No\n"
                                 "DefaultAuthType None\n"
                                 "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                 "<Location /admin>\n  Order allow,deny\n  Allow all\n"
                                 "</Location>\n";
        ASSERT_TRUE(tvcp_test::WriteFile(d + "/cups-files.conf", files));
        ASSERT_TRUE(tvcp_test::WriteFile(d + "/cupsd.conf", conf));
        ASSERT_TRUE(tvcp_test::WriteFile(d + "/root/cupsd.conf", conf));
        ASSERT_TRUE(tvcp_test::WriteFile(d + "/root/cups-files.conf", files));

        m_cupsd = fork();
        ASSERT_GE(m_cupsd, 0);
        if (m_cupsd == 0) {
            const std::string c = d + "/cupsd.conf", s = d + "/cups-files.conf";
            execlp("cupsd", "cupsd", "-f", "-c", c.c_str(), "-s", s.c_str(), (char*)nullptr);
            execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", c.c_str(), "-s", s.c_str(),
                  (char*)nullptr);
            _exit(127);
        }
        bool up = false;
        for (int i = 0; i < 100 && !up; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            up = access(m_socket.c_str(), F_OK) == 0;
        }
        ASSERT_TRUE(up) << "cupsd did not start:\n" << tvcp_test::ReadFile(d + "/log/error_log");
        Shell add =
            RunShell("lpadmin -h " + Quote(m_socket) + " -p card -E -v " +
                     Quote("file://" + d + "/out/card.prn") + " -P " + Quote(ppd) + " 2>&1");
        ASSERT_EQ(add.status, 0) << add.out;
    }

    void TearDown() override {
        if (m_cupsd > 0) {
            kill(m_cupsd, SIGTERM);
            int status;
            for (int i = 0; i < 50 && waitpid(m_cupsd, &status, WNOHANG) == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (waitpid(m_cupsd, &status, WNOHANG) == 0) {
                kill(m_cupsd, SIGKILL);
                waitpid(m_cupsd, &status, 0);
            }
        }
    }

    // Submits the file with the options (and further lp arguments such as "-n 3"),
    // waits until the queue is empty and returns the decoded output file.
    tvcp_decode::Decoded Print(const std::string& file, const std::vector<std::string>& options,
                               const std::string& lpArgs = "") {
        const std::string out = m_tmp.path() + "/out/card.prn";
        Submit(file, options, lpArgs);
        const std::string bytes = tvcp_test::ReadFile(out);
        tvcp_decode::Decoded d =
            tvcp_decode::DecodeStream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        EXPECT_FALSE(bytes.empty()) << JobLines();
        EXPECT_TRUE(d.ok) << d.error;
        return d;
    }

    void Submit(const std::string& file, const std::vector<std::string>& options,
                const std::string& lpArgs, int waitSeconds = 120) {
        const std::string out = m_tmp.path() + "/out/card.prn";
        unlink(out.c_str());
        std::string cmd = "lp -h " + Quote(m_socket) + " -d card " + lpArgs;
        for (const std::string& o : options) cmd += " -o " + Quote(o);
        Shell sent = RunShell(cmd + " " + Quote(file) + " 2>&1");
        EXPECT_EQ(sent.status, 0) << sent.out;
        bool done = false;
        for (int i = 0; i < 2 * waitSeconds && !done; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            Shell queue = RunShell("lpstat -h " + Quote(m_socket) + " -o card 2>/dev/null");
            done = queue.status == 0 && queue.out.empty();
        }
        EXPECT_TRUE(done || waitSeconds == 0)
            << "job did not finish\n"
            << Lpstat("-l -o card") << Lpstat("-l -p card") << JobLines();
    }

    std::string Lpstat(const std::string& args) {
        return RunShell("lpstat -h " + Quote(m_socket) + " " + args + " 2>&1").out;
    }

    // The page count of each finished job in the page log (CUPS adds up the
    // filter's PAGE messages into one "total" line per job).
    std::vector<int> PageTotals() const {
        std::vector<int> totals;
        for (const std::string& line :
             tvcp_test::SplitLines(tvcp_test::ReadFile(m_tmp.path() + "/log/page_log"))) {
            size_t at = line.find(" total ");
            if (at != std::string::npos) totals.push_back(atoi(line.c_str() + at + 7));
        }
        return totals;
    }

    // The scheduler's lines about jobs and its warnings and errors: the debug lines
    // of the status polls would bury them.
    std::string JobLines() const {
        std::string lines;
        for (const std::string& line :
             tvcp_test::SplitLines(tvcp_test::ReadFile(m_tmp.path() + "/log/error_log"))) {
            // Not the filter's own DEBUG lines: they repeat its log.
            if (line.find(" LOG_") != std::string::npos) continue;
            if (line.find("[Job ") != std::string::npos || line.rfind("E ", 0) == 0 ||
                line.rfind("W ", 0) == 0) {
                lines += line + "\n";
            }
        }
        return lines;
    }

    tvcp_test::TempDir m_tmp;
    std::string m_socket;
    pid_t m_cupsd = -1;
};

TEST_F(CupsdTest, PrintsCardsQueuedWithLp) {
    // A simplex YMCKO card from the sample PNG.
    {
        SCOPED_TRACE("simplex YMCKO");
        tvcp_decode::Decoded d = Print(SamplePng(), {"Rbn=4"});
        EXPECT_EQ(PanelNames(d.commands),
                  (std::vector<std::string>{"Yellow", "Magenta", "Cyan", "Black", "OverCort"}));
        std::vector<std::string> kinds = KindNames(d);
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "feed"), 1);
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "reverse"), 0);
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "eject"), 1);
    }
    // A duplex card: a two-page PDF, front red and back blue, each with a black bar.
    const std::string pdf = m_tmp.path() + "/out/two-sides.pdf";
    ASSERT_TRUE(tvcp_test::WriteFile(pdf, MakePdf({{1, 0, 0}, {0, 0, 1}}, 157.5, 243.9)));
    {
        SCOPED_TRACE("duplex");
        tvcp_decode::Decoded d = Print(pdf, {"DualSidePrinting=1"});
        std::vector<std::string> kinds = KindNames(d);
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "feed"), 1);
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "reverse"), 1);
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "eject"), 1);
        // Red front: yellow and magenta; blue back: magenta and cyan; black bars.
        EXPECT_EQ(PanelNames(d.commands),
                  (std::vector<std::string>{"Yellow", "Magenta", "Black", "OverCort", "Magenta",
                                            "Cyan", "Black", "OverCort"}));
        const auto reverse = std::find(kinds.begin(), kinds.end(), "reverse");
        EXPECT_LT(std::find(kinds.begin(), kinds.end(), "panel"), reverse);
        EXPECT_NE(std::find(reverse, kinds.end(), "panel"), kinds.end());
    }
    // A monochrome card: the black panel and the overlay only.
    {
        SCOPED_TRACE("monochrome");
        tvcp_decode::Decoded d = Print(SamplePng(), {"MonoPrint=1"});
        EXPECT_EQ(PanelNames(d.commands), (std::vector<std::string>{"Black", "OverCort"}));
    }
}

// What CUPS learns from the filter: copies made by the filter and counted in the
// page log, sides mapped from IPP, and a failed job's reason.
TEST_F(CupsdTest, CopiesSidesPageCountsAndFailures) {
    auto count = [](const std::vector<std::string>& v, const char* what) {
        return std::count(v.begin(), v.end(), what);
    };
    {
        SCOPED_TRACE("lp -n 3");
        tvcp_decode::Decoded d = Print(SamplePng(), {}, "-n 3");
        EXPECT_EQ(3, count(KindNames(d), "feed")) << JobLines();
        EXPECT_EQ(3, count(KindNames(d), "eject"));
        EXPECT_EQ(std::vector<int>{3}, PageTotals());
    }
    const std::string pdf = m_tmp.path() + "/out/two-sides.pdf";
    ASSERT_TRUE(tvcp_test::WriteFile(pdf, MakePdf({{1, 0, 0}, {0, 0, 1}}, 157.5, 243.9)));
    // Red front: yellow and magenta; blue back: magenta and cyan.
    const std::vector<std::string> card = {"Yellow",  "Magenta", "Black", "OverCort",
                                           "Magenta", "Cyan",    "Black", "OverCort"};
    {
        SCOPED_TRACE("double-sided, two copies");
        tvcp_decode::Decoded d = Print(pdf, {"DualSidePrinting=1"}, "-n 2");
        EXPECT_EQ(2, count(KindNames(d), "feed")) << JobLines();
        EXPECT_EQ(2, count(KindNames(d), "reverse"));
        std::vector<std::string> both = card;
        both.insert(both.end(), card.begin(), card.end());
        EXPECT_EQ(both, PanelNames(d.commands));
    }
    {
        SCOPED_TRACE("sides=two-sided-long-edge");
        tvcp_decode::Decoded d = Print(pdf, {"sides=two-sided-long-edge"});
        EXPECT_EQ(1, count(KindNames(d), "feed")) << JobLines();
        EXPECT_EQ(1, count(KindNames(d), "reverse"));
        EXPECT_EQ(card, PanelNames(d.commands));
    }
    EXPECT_EQ(std::vector<int>({3, 4, 2}), PageTotals());
    {
        SCOPED_TRACE("a raster that ends in the middle of its page");
        const std::string bad = m_tmp.path() + "/out/truncated.ras";
        std::vector<uint8_t> bytes =
            tvcp_test::RasterBytes({tvcp_test::RasterPage::Solid(64, 32, 1, 2, 3)});
        bytes.resize(bytes.size() - 100);
        ASSERT_TRUE(tvcp_test::WriteFile(bad, bytes));
        // The scheduler stops a job whose filter failed (it stays in the queue, not
        // completed) and shows the filter's reason as the job's and printer's state.
        Submit(bad, {"document-format=application/vnd.cups-raster"}, "", 0);
        const std::string reason = "The print data ends in the middle of page 1";
        std::string jobs;
        for (int i = 0; i < 60 && jobs.find("Status: " + reason) == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            jobs = Lpstat("-l -o card");
        }
        EXPECT_NE(std::string::npos, jobs.find("Status: " + reason)) << jobs << JobLines();
        EXPECT_NE(std::string::npos, Lpstat("-l -p card").find(reason));
        EXPECT_EQ(std::string::npos, Lpstat("-W completed -o card").find("card-4"));
        EXPECT_NE(std::string::npos, jobs.find("card-4"));
    }
}

}  // namespace
