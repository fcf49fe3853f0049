// A private CUPS scheduler (its own configuration in a temporary folder, listening
// only on a local socket) with a queue made by lpadmin from the T510C PPD and a
// file device: jobs sent with lp go through CUPS's filters and this filter, and
// the file holds the printer stream of the card.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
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
        const std::string why = tvcp_test::PrivateCupsd::Unavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        const std::string ppd = PpdPath("t510c.ppd");
        if (!HaveProgram("ppdc")) GTEST_SKIP() << "ppdc is not installed: no PPD files";
        ASSERT_EQ(access(ppd.c_str(), R_OK), 0) << ppd << " was not built";

        // Filters run as lp: it must reach the ServerBin, write the log folder (its
        // own, as the filter wants) and the output folder.
        passwd* lp = getpwnam("lp");
        for (const char* sub : {"out", "tvcplog"}) {
            ASSERT_EQ(mkdir(m_cupsd.file(sub).c_str(), 0755), 0) << sub;
        }
        ASSERT_EQ(chown(m_cupsd.file("tvcplog").c_str(), lp->pw_uid, lp->pw_gid), 0);
        ASSERT_EQ(chmod(m_cupsd.file("out").c_str(), 0777), 0);
        std::string error;
        ASSERT_TRUE(
            MakeServerBin(m_cupsd.file("sb"), m_cupsd.file("tvcplog"), &error, {"T510CDriver"}))
            << error;
        ASSERT_TRUE(m_cupsd.Start(m_cupsd.file("sb"))) << m_cupsd.Error();
        Shell add = RunShell("lpadmin -h " + Quote(m_cupsd.socket()) + " -p card -E -v " +
                             Quote("file://" + m_cupsd.file("out/card.prn")) + " -P " + Quote(ppd) +
                             " 2>&1");
        ASSERT_EQ(add.status, 0) << add.out;
    }

    // Submits the file with the options (and further lp arguments such as "-n 3"),
    // waits until the queue is empty and returns the decoded output file.
    tvcp_decode::Decoded Print(const std::string& file, const std::vector<std::string>& options,
                               const std::string& lpArgs = "") {
        const std::string out = m_cupsd.file("out/card.prn");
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
        const std::string out = m_cupsd.file("out/card.prn");
        unlink(out.c_str());
        std::string cmd = "lp -h " + Quote(m_cupsd.socket()) + " -d card " + lpArgs;
        for (const std::string& o : options) cmd += " -o " + Quote(o);
        Shell sent = RunShell(cmd + " " + Quote(file) + " 2>&1");
        EXPECT_EQ(sent.status, 0) << sent.out;
        bool done = false;
        for (int i = 0; i < 2 * waitSeconds && !done; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            Shell queue = RunShell("lpstat -h " + Quote(m_cupsd.socket()) + " -o card 2>/dev/null");
            done = queue.status == 0 && queue.out.empty();
        }
        EXPECT_TRUE(done || waitSeconds == 0)
            << "job did not finish\n"
            << Lpstat("-l -o card") << Lpstat("-l -p card") << JobLines();
    }

    std::string Lpstat(const std::string& args) {
        return RunShell("lpstat -h " + Quote(m_cupsd.socket()) + " " + args + " 2>&1").out;
    }

    // The page count of each finished job in the page log (CUPS adds up the
    // filter's PAGE messages into one "total" line per job).
    std::vector<int> PageTotals() const {
        std::vector<int> totals;
        for (const std::string& line :
             tvcp_test::SplitLines(tvcp_test::ReadFile(m_cupsd.file("log/page_log")))) {
            size_t at = line.find(" total ");
            if (at != std::string::npos) totals.push_back(atoi(line.c_str() + at + 7));
        }
        return totals;
    }

    // The scheduler's lines about jobs and its warnings and errors: the debug lines
    // of the status polls would bury them.
    std::string JobLines() const {
        std::string lines;
        for (const std::string& line : tvcp_test::SplitLines(m_cupsd.ErrorLog())) {
            // Not the filter's own DEBUG lines: they repeat its log.
            if (line.find(" LOG_") != std::string::npos) continue;
            if (line.find("[Job ") != std::string::npos || line.rfind("E ", 0) == 0 ||
                line.rfind("W ", 0) == 0) {
                lines += line + "\n";
            }
        }
        return lines;
    }

    tvcp_test::PrivateCupsd m_cupsd;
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
    const std::string pdf = m_cupsd.file("out/two-sides.pdf");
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
    const std::string pdf = m_cupsd.file("out/two-sides.pdf");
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
        const std::string bad = m_cupsd.file("out/truncated.ras");
        std::vector<uint8_t> bytes =
            tvcp_test::RasterBytes({tvcp_test::RasterPage::Solid(64, 32, 1, 2, 3)});
        bytes.resize(bytes.size() - 100);
        ASSERT_TRUE(tvcp_test::WriteFile(bad, bytes));
        // The scheduler stops a job whose filter failed (it stays in the queue, not
        // completed) and shows the filter's reason as the job's and printer's state.
        Submit(bad, {"document-format=application/vnd.cups-raster"}, "", 0);
        // The job's status shows the reason until the filter has exited; then the
        // scheduler may put its own "Filter failed" there (a poll on a busy
        // machine can come after that). The reason stays in the job's log.
        const std::string reason = "The print data ends in the middle of page 1";
        std::string jobs;
        for (int i = 0; i < 60 && jobs.find("Status: " + reason) == std::string::npos &&
                        jobs.find("Status: Filter failed") == std::string::npos;
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            jobs = Lpstat("-l -o card");
        }
        EXPECT_TRUE(jobs.find("Status: " + reason) != std::string::npos ||
                    jobs.find("Status: Filter failed") != std::string::npos)
            << jobs << JobLines();
        EXPECT_NE(std::string::npos, JobLines().find("[Job 4] " + reason)) << JobLines();
        EXPECT_NE(std::string::npos, Lpstat("-l -p card").find(reason));
        EXPECT_EQ(std::string::npos, Lpstat("-W completed -o card").find("card-4"));
        EXPECT_NE(std::string::npos, jobs.find("card-4"));
    }
}

}  // namespace
