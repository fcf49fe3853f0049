// Printing from CUPS without a driver: a private cupsd with a driverless queue
// ("lpadmin -m everywhere") pointing at tarvix-printer-app, which writes each
// job to a file device folder. A text file and a PDF queued with lp go through
// CUPS's own filters to PWG raster, over IPP to the application and through the
// card pipeline: the file holds one card per page, of the model's card size.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "App/AppHarness.h"
#include "Preview.h"
#include "StreamDecoder.h"
#include "support/TestPdf.h"
#include "support/TestSupport.h"

using namespace app_test;

namespace {

// Whether the scheduler has one of CUPS's filters ("texttopdf", ...).
bool HaveCupsFilter(const std::string& name) {
    return access((tvcp_test::CupsServerBin() + "/filter/" + name).c_str(), X_OK) == 0;
}

// The T510C: 300 dpi, both sides; its colour panels are 656 x 1016 dots.
constexpr int kCardWidth = 656, kCardHeight = 1016;

class DriverlessQueue : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why = AppServer::Unavailable();
        if (why.empty()) why = PrivateCupsd::Unavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(m_app.Start()) << m_app.Error();
        // The backend runs as lp and the application writes the folder.
        m_out = m_app.file("out");
        ASSERT_EQ(mkdir(m_out.c_str(), 0755), 0);
        ASSERT_TRUE(m_app.AddPrinter("card-t510c", "t510c", "file://" + m_out)) << m_app.Error();
        ASSERT_TRUE(m_cupsd.Start()) << m_cupsd.Error();
        ASSERT_FALSE(m_cupsd.AddDriverlessQueue("cards", m_app.PrinterUri("card-t510c")).empty())
            << m_cupsd.Error();
    }

    // Queues a file with lp, waits (at most 120 s) until the scheduler is done
    // with it (the IPP backend waits for the application to finish the job) and
    // returns what the application's device got for it.
    std::string Print(const std::string& file) {
        const std::vector<std::string> before = OutputFiles();
        ProgramRun lp = m_cupsd.Client("lp", {"-d", "cards", file});
        EXPECT_EQ(lp.status, 0) << lp.out;
        bool done = false;
        for (int i = 0; i < 240 && !done; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            ProgramRun queue = m_cupsd.Client("lpstat", {"-o", "cards"});
            done = queue.status == 0 && queue.out.empty();
        }
        EXPECT_TRUE(done) << "the job did not leave the queue\n" << Logs();
        std::vector<std::string> added;
        for (const std::string& name : OutputFiles())
            if (std::find(before.begin(), before.end(), name) == before.end())
                added.push_back(name);
        EXPECT_EQ(added.size(), 1u) << "files written by the application\n" << Logs();
        return added.empty() ? std::string() : tvcp_test::ReadFile(m_out + "/" + added[0]);
    }

    std::vector<std::string> OutputFiles() const { return FilesIn(m_out); }

    // The scheduler's job lines and the application's log.
    std::string Logs() const {
        std::string lines;
        for (const std::string& line : tvcp_test::SplitLines(m_cupsd.ErrorLog()))
            if (line.find("[Job ") != std::string::npos &&
                line.find("] DEBUG") == std::string::npos)
                lines += line + "\n";
        return "cupsd:\n" + lines + "application:\n" + m_app.Log();
    }

    // What a panel carries: dots set and the rows they span.
    struct Ink {
        size_t dots = 0;
        int rows = 0;  // from the first row with a dot to the last one
    };
    // Decodes the stream and checks that it is cards of the model's size, one
    // feed and one eject each; returns each card's panels by name.
    static std::vector<std::map<std::string, Ink>> Cards(const std::string& bytes) {
        tvcp_decode::Decoded d =
            tvcp_decode::DecodeStream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        EXPECT_TRUE(d.ok) << d.error;
        std::vector<std::map<std::string, Ink>> cards;
        int ejects = 0;
        for (const tvcp_decode::Command& c : d.commands) {
            if (c.kind == tvcp_decode::Kind::Feed) cards.emplace_back();
            ejects += c.kind == tvcp_decode::Kind::Eject;
            if (c.kind != tvcp_decode::Kind::Panel || cards.empty()) continue;
            EXPECT_EQ(c.width, kCardWidth) << c.name;
            EXPECT_EQ(c.height, kCardHeight) << c.name;
            const size_t pitch = size_t(c.width + 3) / 4 * 4;
            EXPECT_EQ(c.data.size(), pitch * size_t(c.height)) << c.name;
            Ink ink;
            int first = -1, last = -1;
            for (size_t y = 0; y * pitch < c.data.size(); ++y) {
                size_t n = (size_t)std::count_if(c.data.begin() + y * pitch,
                                                 c.data.begin() + (y + 1) * pitch,
                                                 [](uint8_t v) { return v != 0; });
                if (n == 0) continue;
                ink.dots += n;
                if (first < 0) first = (int)y;
                last = (int)y;
            }
            ink.rows = first < 0 ? 0 : last - first + 1;
            cards.back()[c.name] = ink;
        }
        EXPECT_EQ(ejects, (int)cards.size());
        return cards;
    }

    // The leftmost column with black ink on the first card's front, as the card
    // comes out (the decoder's upright preview); -1 when it has none.
    static int LeftmostBlack(const std::string& bytes) {
        tvcp_decode::Decoded d =
            tvcp_decode::DecodeStream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        for (const tvcp_decode::SidePreview& side : tvcp_decode::BuildPreviews(d.commands)) {
            if (side.card != 1 || side.side != 0) continue;
            for (const tvcp_decode::PanelPicture& panel : side.panels) {
                if (panel.name != "Black") continue;
                const tvcp_decode::Picture& p = panel.picture;
                for (int x = 0; x < p.width; ++x)
                    for (int y = 0; y < p.height; ++y)
                        if (p.At(x, y)[0] < 128) return x;
            }
        }
        return -1;
    }

    AppServer m_app;
    PrivateCupsd m_cupsd;
    std::string m_out;
};

}  // namespace

// A text file: with the plain card as the queue's default page size, CUPS lays
// the text out on the card within the printer's 3 mm margins, and the
// application sets it again in 8-point type. Three lines 9.6 points apart span
// about 113 rows at 300 dpi (CUPS's own 12-point lines would span 150; laid out on
// Letter and shrunk to the card, 40), and no dot comes nearer than 3 mm (35
// dots) to the card's left edge.
TEST_F(DriverlessQueue, TextFileLandsOnTheCard) {
    if (!HaveCupsFilter("texttopdf")) GTEST_SKIP() << "CUPS's texttopdf is missing (cups-filters)";
    const std::string text = m_app.file("card.txt");
    ASSERT_TRUE(tvcp_test::WriteFile(text, "TARVIX card\nMember 0042\nValid to 12/2030\n"));
    const std::string bytes = Print(text);
    ASSERT_FALSE(bytes.empty()) << Logs();
    auto cards = Cards(bytes);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_GT(cards[0]["Black"].rows, 95) << "the text is not set for the card";
    EXPECT_LT(cards[0]["Black"].rows, 135);
    const int left = LeftmostBlack(bytes);
    EXPECT_GE(left, 33) << "the text is nearer the card's edge than 3 mm";
    EXPECT_LT(left, 60) << "the text does not start at the margin";
}

// A two-page PDF of card size, a red page and a blue one, each with a black bar
// 20 points (83 rows) tall: two cards (one side each, the queue's default), the
// red one on the yellow and magenta panels, the blue one on magenta and cyan.
TEST_F(DriverlessQueue, PdfPagesBecomeCards) {
    if (!HaveCupsFilter("pdftopdf") ||
        (!HaveCupsFilter("gstoraster") && !HaveCupsFilter("pdftoraster")))
        GTEST_SKIP() << "CUPS's PDF filters are missing (cups-filters)";
    const std::string pdf = m_app.file("cards.pdf");
    ASSERT_TRUE(tvcp_test::WriteFile(pdf, tvcp_test::MakePdf({{1, 0, 0}, {0, 0, 1}}, 153, 242.6)));
    const std::string bytes = Print(pdf);
    ASSERT_FALSE(bytes.empty()) << Logs();
    auto cards = Cards(bytes);
    ASSERT_EQ(cards.size(), 2u);
    const size_t area = size_t(kCardWidth) * kCardHeight;
    const char* const kEmpty[] = {"Cyan", "Yellow"};  // red, then blue
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE("card " + std::to_string(i + 1));
        EXPECT_GT(cards[i]["Magenta"].dots, area * 3 / 4);
        EXPECT_GT(cards[i][i == 0 ? "Yellow" : "Cyan"].dots, area * 3 / 4);
        EXPECT_LT(cards[i][kEmpty[i]].dots, area / 100);
        EXPECT_NEAR(cards[i]["Black"].rows, 83, 6);
    }
}
