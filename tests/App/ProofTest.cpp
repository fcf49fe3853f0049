// Card proofs of the running application: a held job is rendered into the bytes
// the printer would receive and served as pictures while nothing reaches the
// printer; "Print" sends exactly those bytes, which are also what the same job
// prints without a proof, and the pictures are tvcp-decode's previews of them;
// "Cancel" prints nothing; copies and multi-card jobs show each distinct card
// once with its count; the printer setting holds every job; the "proof"
// sub-command writes the same pictures; the proof page renders with its pictures
// in a real browser; and a bidirectional proof drives the printer emulator
// through the same status waits as the normal path.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "App/AppHarness.h"
#include "App/Browser.h"
#include "Preview.h"
#include "StreamDecoder.h"
#include "support/CardMarks.h"
#include "support/NetworkPrinter.h"
#include "support/TestPdf.h"
#include "support/TestSupport.h"

using namespace app_test;
using namespace tvcp_test;

namespace {

using Clock = std::chrono::steady_clock;

const char* const kPrinter = "proof-t510c";

std::string SampleCard() {
    return std::string(TVCP_SOURCE_DIR) + "/data/sample/card.png";
}

// A picture as RGB, the way ReadPng reads a PNG (gray made three equal channels).
tvcp_decode::Picture AsRgb(const tvcp_decode::Picture& p) {
    if (p.channels == 3) return p;
    tvcp_decode::Picture rgb(p.width, p.height, 3, 0);
    for (size_t i = 0; i < p.pixels.size(); ++i)
        for (int c = 0; c < 3; ++c) rgb.pixels[i * 3 + c] = p.pixels[i];
    return rgb;
}

// The decoder's previews of a stream, by the file names tvcp-decode --png gives.
std::map<std::string, tvcp_decode::Picture> Previews(const std::string& stream) {
    tvcp_decode::Decoded d =
        tvcp_decode::DecodeStream(std::vector<uint8_t>(stream.begin(), stream.end()));
    EXPECT_TRUE(d.ok) << d.error << " at " << d.errorOffset;
    TempDir dir;
    std::vector<std::string> names;
    std::string error;
    std::vector<tvcp_decode::SidePreview> previews = tvcp_decode::BuildPreviews(d.commands);
    EXPECT_TRUE(tvcp_decode::WritePreviews(previews, dir.path(), &names, &error)) << error;
    std::map<std::string, tvcp_decode::Picture> out;
    for (const std::string& name : names)
        EXPECT_TRUE(tvcp_decode::ReadPng(dir.file(name), out[name]));
    return out;
}

// A proof as /proof/list gives it.
struct ProofList {
    std::string state;
    int cards = 0;
    std::vector<int> counts;         // per distinct card
    std::vector<std::string> files;  // every picture
    std::string text;
};

class Proofs : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!WebTestsMissing(false).empty()) return;
        s_app = new AppServer();
        s_ready = s_app->Start();
    }
    static void TearDownTestSuite() {
        delete s_app;
        s_app = nullptr;
        s_ready = false;
    }
    void SetUp() override {
        const std::string why = WebTestsMissing(false);
        if (!why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(s_ready) << s_app->Error();
    }

    // A printer of its own for each test, on a file:// folder that starts empty.
    std::string AddFilePrinter(const std::string& name, const std::string& driver = "t510c") {
        const std::string out = m_dir.file(name + "-out");
        mkdir(out.c_str(), 0700);
        EXPECT_TRUE(s_app->AddPrinter(name, driver, "file://" + out)) << s_app->Error();
        m_outs[name] = out;
        return out;
    }

    // Print-Job of `file` with the further job attributes (ipptool lines); its id.
    static int Submit(const std::string& printer, const std::string& file,
                      const std::string& format, const std::string& jobName,
                      const std::string& jobAttributes) {
        ProgramRun run =
            s_app->Ipp(printer, "Print-Job", PrintJobBody(jobName, format, jobAttributes), file);
        EXPECT_EQ(run.status, 0) << run.out;
        return std::atoi(Attributes(run.out)["job-id"].c_str());
    }
    static int SubmitHeld(const std::string& printer, const std::string& file,
                          const std::string& format, const std::string& jobName,
                          const std::string& more = "") {
        return Submit(printer, file, format, jobName,
                      "  ATTR keyword job-hold-until indefinite\n" + more);
    }

    // GET of a page or picture: its HTTP status, type and body.
    struct Fetched {
        int status = 0;
        std::string type, body;
    };
    Fetched Get(const std::string& path) {
        const std::string file = m_dir.file("fetched" + std::to_string(++m_fetches));
        ProgramRun run = RunProgram({FindProgram("curl"), "-s", "-o", file, "-w",
                                     "%{http_code} %{content_type}", s_app->WebUrl(path)},
                                    {});
        Fetched f;
        std::istringstream words(run.out);
        words >> f.status >> f.type;
        f.body = ReadFile(file);
        return f;
    }

    // Waits (at most a minute) for the proof to be made.
    ProofList WaitForProof(const std::string& printerId, int jobId) {
        const std::string path =
            "/proof/list?printer=" + printerId + "&job=" + std::to_string(jobId);
        ProofList list;
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < deadline) {
            Fetched f = Get(path);
            if (f.status == 200 && f.body.rfind("state waiting", 0) != 0 &&
                f.body.rfind("state being made", 0) != 0) {
                list.text = f.body;
                std::istringstream lines(f.body);
                std::string line;
                while (std::getline(lines, line)) {
                    std::istringstream w(line);
                    std::string kind, a, b;
                    w >> kind >> a;
                    std::getline(w, b);
                    if (kind == "state") list.state = line.substr(6);
                    if (kind == "cards") list.cards = std::atoi(a.c_str());
                    if (kind == "card") list.counts.push_back(std::atoi(b.c_str()));
                    if (kind == "file") list.files.push_back(b.substr(1));
                }
                return list;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ADD_FAILURE() << "no proof of job " << jobId << "\n" << s_app->Log();
        return list;
    }

    static std::map<std::string, std::string> WaitForEnd(const std::string& printer, int id) {
        std::map<std::string, std::string> job;
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < deadline) {
            job = s_app->Job(printer, id);
            const std::string& state = job["job-state"];
            if (state == "completed" || state == "aborted" || state == "canceled") return job;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ADD_FAILURE() << "job " << id << " still " << job["job-state"] << "\n" << s_app->Log();
        return job;
    }

    // Posts the proof page's form with `action` ("print" or "cancel"), with the
    // session field PAPPL put in the page; the HTTP status.
    int Act(const std::string& printerId, int jobId, const std::string& action) {
        const std::string path = "/proof?printer=" + printerId + "&job=" + std::to_string(jobId);
        const std::string session = FormSession(Get(path).body);
        EXPECT_FALSE(session.empty());
        ProgramRun run =
            RunProgram({FindProgram("curl"), "-s", "-o", "/dev/null", "-w", "%{http_code}", "-d",
                        "session=" + session + "&action=" + action, s_app->WebUrl(path)},
                       {});
        return std::atoi(run.out.c_str());
    }

    // The one file a printer's device folder has (its job's bytes), then emptied.
    std::string TakePrinted(const std::string& printer) {
        std::vector<std::string> files = FilesIn(m_outs[printer]);
        EXPECT_EQ(files.size(), 1u);
        if (files.empty()) return "";
        const std::string path = m_outs[printer] + "/" + files[0];
        std::string bytes = ReadFile(path);
        unlink(path.c_str());
        return bytes;
    }

    std::string ImagePath(const std::string& printerId, int jobId, const std::string& file) {
        return "/proof/image?printer=" + printerId + "&job=" + std::to_string(jobId) +
               "&file=" + file;
    }

    TempDir m_dir;
    std::map<std::string, std::string> m_outs;
    int m_fetches = 0;
    static AppServer* s_app;
    static bool s_ready;
};

AppServer* Proofs::s_app = nullptr;
bool Proofs::s_ready = false;

}  // namespace

// While held, the job's pictures are served at the card's size and the printer's
// folder stays empty; "Print" sends bytes whose decoder previews are the served
// pictures pixel for pixel, and the same job sent without a hold prints the same
// bytes.
TEST_F(Proofs, PrintSendsWhatTheProofShowsAndWhatTheJobPrintsWithoutIt) {
    AddFilePrinter(kPrinter);
    const std::string printerId = kPrinter;
    const int jobId = SubmitHeld(kPrinter, SampleCard(), "image/png", "proofed");
    ASSERT_GT(jobId, 0);
    ProofList list = WaitForProof(printerId, jobId);
    ASSERT_EQ(list.state, "ready") << list.text << s_app->Log();
    EXPECT_EQ(list.cards, 1);
    EXPECT_EQ(list.counts, std::vector<int>{1});
    EXPECT_EQ(s_app->Job(kPrinter, jobId)["job-state"], "pending-held");
    // The t510c's card at 300 dpi; every panel covers the card too.
    std::map<std::string, tvcp_decode::Picture> served;
    ASSERT_FALSE(list.files.empty());
    for (const std::string& file : list.files) {
        Fetched f = Get(ImagePath(printerId, jobId, file));
        ASSERT_EQ(f.status, 200) << file;
        EXPECT_EQ(f.type, "image/png") << file;
        const std::string path = m_dir.file("served-" + file);
        ASSERT_TRUE(WriteFile(path, f.body));
        ASSERT_TRUE(tvcp_decode::ReadPng(path, served[file])) << file;
        EXPECT_EQ(served[file].width, 656) << file;
        EXPECT_EQ(served[file].height, 1016) << file;
    }
    EXPECT_TRUE(served.count("card1-front.png"));
    EXPECT_TRUE(FilesIn(m_outs[kPrinter]).empty()) << "a held job wrote to the printer";

    ASSERT_EQ(Act(printerId, jobId, "print"), 303);
    std::map<std::string, std::string> job = WaitForEnd(kPrinter, jobId);
    EXPECT_EQ(job["job-state"], "completed") << job["job-state-message"];
    EXPECT_EQ(job["job-impressions-completed"], "1");
    const std::string proofed = TakePrinted(kPrinter);
    ASSERT_FALSE(proofed.empty());
    std::map<std::string, tvcp_decode::Picture> previews = Previews(proofed);
    ASSERT_EQ(previews.size(), served.size());
    for (const auto& p : previews) {
        ASSERT_TRUE(served.count(p.first)) << p.first;
        const tvcp_decode::Picture& s = served[p.first];
        EXPECT_EQ(s.width, p.second.width) << p.first;
        EXPECT_EQ(s.height, p.second.height) << p.first;
        EXPECT_TRUE(s.pixels == AsRgb(p.second).pixels) << p.first << " differs";
    }

    const int plainId = Submit(kPrinter, SampleCard(), "image/png", "plain", "");
    EXPECT_EQ(WaitForEnd(kPrinter, plainId)["job-state"], "completed");
    const std::string plain = TakePrinted(kPrinter);
    EXPECT_EQ(plain.size(), proofed.size());
    EXPECT_TRUE(plain == proofed) << "the proofed job printed other bytes than the plain one";

    // The printer's last card is that card, linked from the printer's status page.
    EXPECT_NE(Get("/" + std::string(kPrinter) + "/").body.find("/proofs?printer=" + printerId),
              std::string::npos);
    Fetched proofs = Get("/proofs?printer=" + printerId);
    EXPECT_NE(proofs.body.find(ImagePath(printerId, 0, "card1-front.png").substr(0, 30)),
              std::string::npos);
    Fetched last = Get(ImagePath(printerId, 0, "card1-front.png"));
    ASSERT_EQ(last.status, 200);
    ASSERT_TRUE(WriteFile(m_dir.file("last.png"), last.body));
    tvcp_decode::Picture lastCard;
    ASSERT_TRUE(tvcp_decode::ReadPng(m_dir.file("last.png"), lastCard));
    EXPECT_TRUE(lastCard.pixels == served["card1-front.png"].pixels);
}

// Copies and multi-card jobs: each distinct card once with its count, front and
// back of every two-sided card; "Cancel" prints nothing and the proof's pictures
// go when PAPPL forgets the job (not before).
TEST_F(Proofs, DistinctCardsWithTheirCountsAndCancelPrintsNothing) {
    const std::string pdf = m_dir.file("four.pdf");
    ASSERT_TRUE(WriteFile(
        pdf, MakePdf({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}}, kCardShortPt, kCardLongPt)));
    struct Case {
        const char* name;
        std::string file, format, attributes;
        int cards;
        std::vector<int> counts;
        std::vector<std::string> composites;
    } cases[] = {
        {"copies",
         SampleCard(),
         "image/png",
         "  ATTR integer copies 3\n",
         3,
         {3},
         {"card1-front.png"}},
        {"duplex",
         pdf,
         "application/pdf",
         "  ATTR keyword sides two-sided-long-edge\n",
         2,
         {1, 1},
         {"card1-front.png", "card1-back.png", "card2-front.png", "card2-back.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string printer = std::string("proof-") + c.name;
        AddFilePrinter(printer);
        const std::string printerId = printer;
        const int jobId = SubmitHeld(printer, c.file, c.format, c.name, c.attributes);
        ProofList list = WaitForProof(printerId, jobId);
        ASSERT_EQ(list.state, "ready") << list.text << s_app->Log();
        EXPECT_EQ(list.cards, c.cards);
        EXPECT_EQ(list.counts, c.counts);
        for (const std::string& composite : c.composites) {
            EXPECT_NE(std::find(list.files.begin(), list.files.end(), composite), list.files.end())
                << composite << " in\n"
                << list.text;
            EXPECT_EQ(Get(ImagePath(printerId, jobId, composite)).status, 200) << composite;
        }
        EXPECT_EQ(Get(ImagePath(printerId, jobId, "../four.pdf")).status, 404);

        ASSERT_EQ(Act(printerId, jobId, "cancel"), 303);
        EXPECT_EQ(WaitForEnd(printer, jobId)["job-state"], "canceled");
        // The timer that removes the proof's bytes has had its turn.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_TRUE(FilesIn(m_outs[printer]).empty()) << "a cancelled proof printed";
        EXPECT_EQ(Get(ImagePath(printerId, jobId, c.composites[0])).status, 200)
            << "the pictures of a job PAPPL still lists are kept";
    }
}

// "Hold jobs for proof": every job waits with a proof, one that asks for none
// prints at once, and turning the setting off leaves the waiting proof held.
TEST_F(Proofs, PrinterSettingHoldsEveryJob) {
    const std::string printer = "proof-setting";
    AddFilePrinter(printer);
    const std::string printerId = printer;
    // On the printer's Printing Defaults page, under its name.
    const std::string defaults = Get("/" + printer + "/printing").body;
    EXPECT_NE(defaults.find("Hold jobs for proof"), std::string::npos) << defaults;
    EXPECT_NE(defaults.find("type=\"checkbox\" name=\"tarvix-hold-for-proof\""), std::string::npos)
        << defaults;
    ProgramRun set = s_app->Command({"modify", "-d", printer, "-o", "tarvix-hold-for-proof=true"});
    ASSERT_EQ(set.status, 0) << set.out;
    EXPECT_EQ(
        s_app->Get(printer, {"tarvix-hold-for-proof-default"})["tarvix-hold-for-proof-default"],
        "true");
    // The timer carries the setting out within a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const int held = Submit(printer, SampleCard(), "image/png", "held", "");
    EXPECT_EQ(WaitForProof(printerId, held).state, "ready");
    EXPECT_EQ(s_app->Job(printer, held)["job-state"], "pending-held");
    const int unheld = Submit(printer, SampleCard(), "image/png", "unheld",
                              "  ATTR boolean tarvix-hold-for-proof false\n");
    EXPECT_EQ(WaitForEnd(printer, unheld)["job-state"], "completed");
    EXPECT_FALSE(TakePrinted(printer).empty());

    set = s_app->Command({"modify", "-d", printer, "-o", "tarvix-hold-for-proof=false"});
    ASSERT_EQ(set.status, 0) << set.out;
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(s_app->Job(printer, held)["job-state"], "pending-held");
    EXPECT_TRUE(FilesIn(m_outs[printer]).empty());
    ASSERT_EQ(Act(printerId, held, "print"), 303);
    EXPECT_EQ(WaitForEnd(printer, held)["job-state"], "completed");
    EXPECT_FALSE(TakePrinted(printer).empty());
}

// "proof -d PRINTER -o FOLDER FILE" writes the pictures tvcp-decode makes of the
// bytes the printer receives for the file, and nothing is printed.
TEST_F(Proofs, CommandWritesTheDecoderPicturesAndPrintsNothing) {
    const std::string printer = "proof-command";
    AddFilePrinter(printer);
    const std::string folder = m_dir.file("pictures");
    ProgramRun run = s_app->Command({"proof", "-d", printer, "-o", folder, SampleCard()});
    ASSERT_EQ(run.status, 0) << run.out << s_app->Log();
    EXPECT_NE(run.out.find("card 1: 1 copy"), std::string::npos) << run.out;
    EXPECT_TRUE(FilesIn(m_outs[printer]).empty()) << "the proof's job printed";

    const int plainId = Submit(printer, SampleCard(), "image/png", "plain", "");
    EXPECT_EQ(WaitForEnd(printer, plainId)["job-state"], "completed");
    std::map<std::string, tvcp_decode::Picture> previews = Previews(TakePrinted(printer));
    std::vector<std::string> written = FilesIn(folder);
    EXPECT_EQ(written.size(), previews.size());
    for (const auto& p : previews) {
        tvcp_decode::Picture got;
        ASSERT_TRUE(tvcp_decode::ReadPng(folder + "/" + p.first, got)) << p.first;
        EXPECT_TRUE(got.pixels == AsRgb(p.second).pixels) << p.first;
    }

    ProgramRun unknown = s_app->Command({"proof", "-d", "no-such", "-o", folder, SampleCard()});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.out.find("No printer named"), std::string::npos) << unknown.out;
}

// The proof page in a real browser: a screenshot shows the card's colours where
// the pictures are (the page itself is black, grey and white).
TEST_F(Proofs, PageRendersWithItsPicturesInABrowser) {
    const std::string why = WebTestsMissing(true);
    if (!why.empty()) GTEST_SKIP() << why;
    const std::string printer = "proof-browser";
    AddFilePrinter(printer);
    const std::string printerId = printer;
    const int jobId = SubmitHeld(printer, SampleCard(), "image/png", "browser");
    ASSERT_EQ(WaitForProof(printerId, jobId).state, "ready");
    auto screenshot = [&](const std::string& path, const std::string& png) {
        ProgramRun run =
            RunBrowser(*s_app, path, {"--window-size=1200,1000", "--screenshot=" + png});
        EXPECT_EQ(run.status, 0) << run.out;
        tvcp_decode::Picture shot;
        EXPECT_TRUE(tvcp_decode::ReadPng(png, shot)) << run.out;
        return shot;
    };
    // Strongly coloured pixels: the sample card's blue-magenta band, its colour
    // patches and its photo.
    auto coloured = [](const tvcp_decode::Picture& shot, int x0, int x1) {
        long n = 0;
        for (int y = 0; y < shot.height; ++y)
            for (int x = std::max(0, x0); x < std::min(shot.width, x1); ++x) {
                const uint8_t* p = shot.At(x, y);
                const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
                if (hi - lo > 100) ++n;
            }
        return n;
    };
    tvcp_decode::Picture page = screenshot(
        "/proof?printer=" + printerId + "&job=" + std::to_string(jobId), m_dir.file("proof.png"));
    ASSERT_GT(page.width, 0);
    // The page of a printer that printed nothing has the page's own few coloured
    // pixels (the printer's icon); the front, the first picture on the left, adds
    // its colours there, and the panels beside it are gray.
    tvcp_decode::Picture empty =
        screenshot("/proofs?printer=" + printerId, m_dir.file("proofs.png"));
    ASSERT_EQ(empty.width, page.width);
    const int quarter = page.width / 4;
    EXPECT_GT(coloured(page, 0, quarter), coloured(empty, 0, quarter) + 10000);
    EXPECT_LT(coloured(page, quarter, page.width), 200);
    EXPECT_EQ(Act(printerId, jobId, "cancel"), 303);
}

// A bidirectional proof on the printer emulator: "Print" waits for every reply
// where the normal path waits and polls a busy printer as it does, so the printer
// receives the same stream as from the same job without a proof.
TEST_F(Proofs, BidirectionalProofWaitsWhereTheNormalPathWaits) {
    if (std::string(TVCP_PRINTER_PATH).empty()) GTEST_SKIP() << "no printer emulator";
    const std::vector<std::string> script = {"--bidi", "--model", "510", "--status",
                                             "busy:2,ready"};
    std::string streams[2];
    for (int proofed = 0; proofed < 2; ++proofed) {
        SCOPED_TRACE(proofed ? "proofed" : "plain");
        std::vector<std::string> options = script;
        const std::string out = m_dir.file("bidi" + std::to_string(proofed) + ".prn");
        options.insert(options.end(), {"--out", out});
        NetworkPrinter device(m_dir, "bidi" + std::to_string(proofed), options);
        const std::string printer = "proof-bidi" + std::to_string(proofed);
        ASSERT_TRUE(s_app->AddPrinter(printer, "t510c", device.uri())) << s_app->Error();
        const std::string bidi = "  ATTR boolean tarvix-bidi true\n";
        int jobId = 0;
        if (proofed) {
            jobId = SubmitHeld(printer, SampleCard(), "image/png", "bidi", bidi);
            ASSERT_EQ(WaitForProof(printer, jobId).state, "ready");
            EXPECT_TRUE(device.Commands().empty()) << device.Listing();
            ASSERT_EQ(Act(printer, jobId, "print"), 303);
        } else {
            jobId = Submit(printer, SampleCard(), "image/png", "bidi", bidi);
        }
        std::map<std::string, std::string> job = WaitForEnd(printer, jobId);
        EXPECT_EQ(job["job-state"], "completed") << job["job-state-message"] << s_app->Log();
        EXPECT_EQ(device.Finish(10), 0) << device.Messages();
        streams[proofed] = ReadFile(out);
    }
    ASSERT_FALSE(streams[0].empty());
    tvcp_decode::Decoded d =
        tvcp_decode::DecodeStream(std::vector<uint8_t>(streams[1].begin(), streams[1].end()));
    ASSERT_TRUE(d.ok) << d.error;
    // Three polls (busy twice, then ready) before the card is fed.
    ASSERT_GT(d.commands.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(d.commands[(size_t)i].kind, tvcp_decode::Kind::Status);
    EXPECT_EQ(d.commands[3].kind, tvcp_decode::Kind::Feed);
    EXPECT_TRUE(streams[0] == streams[1])
        << "plain " << streams[0].size() << " bytes, proofed " << streams[1].size();
}
