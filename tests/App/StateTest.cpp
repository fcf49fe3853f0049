// The state file of tarvix-printer-app: a server killed at any moment (kill -9
// while printers are added and modified and jobs printed) is restarted with
// every printer it had confirmed, and a damaged state file is read as far as it
// is whole, with the rest taken from the previous state when there is one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "App/AppHarness.h"
#include "support/TestSupport.h"
#if TVCP_APP_LIBRARY
#include "StateFile.h"
#endif

using namespace app_test;
using namespace tvcp_test;

namespace {

const std::string kStateName = "tarvix-printer-app.state";

std::string HeaderValue(const std::string& line, const std::string& key) {
    size_t at = line.find(" " + key + "=\"");
    if (at == std::string::npos) return std::string();
    at += key.size() + 3;
    return line.substr(at, line.find('"', at) - at);
}

// The printers of a state file and the device URI of each.
std::map<std::string, std::string> PrinterUris(const std::string& state) {
    std::map<std::string, std::string> uris;
    for (const std::string& line : SplitLines(state))
        if (line.compare(0, 9, "<Printer ") == 0)
            uris[HeaderValue(line, "name")] = HeaderValue(line, "uri");
    return uris;
}

std::string Names(const std::map<std::string, std::string>& uris) {
    std::string names;
    for (const auto& u : uris) names += (names.empty() ? "" : ",") + u.first;
    return names;
}

#if TVCP_APP_LIBRARY

// A state file laid out the way PAPPL writes one: the system's settings, then
// the printers in the order of their names.
std::string PrinterBlock(const std::string& name, int id, int contrast, bool job = false) {
    return "<Printer did=\"MFG:TARVIX;MDL:T510C;\" driver=\"t510c\" id=\"" + std::to_string(id) +
           "\" name=\"" + name + "\" uri=\"file:///cards/" + name + "\">\nDNSSDName " + name +
           "\nMaxCompletedJobs 100\ntarvix-contrast-front-default " + std::to_string(contrast) +
           "\ntarvix-ribbon-default ymcko\n" +
           (job ? "Job created=\"1797642280\" format=\"image/png\" id=\"1\" name=\"card.png\" "
                  "state=\"9\" username=\"root\"\n"
                : "") +
           "</Printer>\n";
}

const std::string kSystem =
    "DNSSDName TARVIX Card Printers\nContact\nDefaultPrinterID 1\nNextPrinterID 6\n"
    "UUID urn:uuid:3fea6f10-bd01-3490-6242-ed055ff8dd8a\n";

// The current state: alpha, beta (with a job) and gamma. The previous save had
// beta's contrast at 90, and a printer "aaron" since deleted.
const std::string kState = kSystem + PrinterBlock("alpha", 2, 110) +
                           PrinterBlock("beta", 1, 120, true) + PrinterBlock("gamma", 3, 130);
const std::string kPrevious = kSystem + PrinterBlock("aaron", 5, 100) +
                              PrinterBlock("alpha", 2, 110) + PrinterBlock("beta", 1, 90, true) +
                              PrinterBlock("gamma", 3, 130);

// kState cut `extra` bytes after the start of `marker`.
std::string CutAt(const std::string& marker, size_t extra) {
    return kState.substr(0, kState.find(marker) + extra);
}

enum Previous { NONE, WHOLE, DAMAGED };

struct DamageCase {
    const char* what;
    std::string current;
    Previous previous;
    const char* problem;  // "" for a whole file
    const char* printers;
    std::vector<const char*> notes;   // each found in one of the notes
    std::vector<const char*> kept;    // lines the state to load has
    std::vector<const char*> absent;  // lines it must not have
};

TEST(StateFileTest, DamagedFilesAreReadAsFarAsTheyAreWhole) {
    const std::string garbage = kSystem + PrinterBlock("alpha", 2, 110) + "\x01\x7f\xfe garbage\n" +
                                PrinterBlock("beta", 1, 120, true) + PrinterBlock("gamma", 3, 130);
    const DamageCase cases[] = {
        {"whole",
         kState,
         WHOLE,
         "",
         "alpha,beta,gamma",
         {},
         {"tarvix-contrast-front-default 120"},
         {}},
        {"cut in a setting of beta, no previous state",
         CutAt("tarvix-contrast-front-default 120", 32),
         NONE,
         "in the middle of line",
         "alpha,beta",
         {"printer beta was cut off: it keeps its device (file:///cards/beta)",
          "any printers after beta are lost (there is no previous state)"},
         {"tarvix-contrast-front-default 110"},
         // The cut line read as it stands would give beta a contrast of 12.
         {"tarvix-contrast-front-default 12"}},
        {"cut in a setting of beta, previous state kept",
         CutAt("tarvix-contrast-front-default 120", 32),
         WHOLE,
         "in the middle of line",
         "alpha,beta,gamma",
         {"printer beta was cut off; it is restored as it was in the previous state",
          "printer gamma (file:///cards/gamma) is restored from the previous state"},
         {"tarvix-contrast-front-default 90", "tarvix-contrast-front-default 130"},
         {"tarvix-contrast-front-default 12", "DNSSDName aaron"}},
        {"cut at the end of a line of beta",
         CutAt("tarvix-ribbon-default ymcko\nJob", 0),
         NONE,
         "it ends inside the settings of printer beta",
         "alpha,beta",
         {"printer beta was cut off"},
         {"tarvix-contrast-front-default 120"},
         {}},
        {"cut in beta's first line, previous state kept",
         CutAt("<Printer did=\"MFG:TARVIX;MDL:T510C;\" driver=\"t510c\" id=\"1\" name=\"beta\"",
               60),
         WHOLE,
         "in the middle of line",
         "alpha,beta,gamma",
         {"printer beta (file:///cards/beta) is restored from the previous state"},
         {"tarvix-contrast-front-default 90"},
         {}},
        {"cut in beta's first line, no previous state",
         CutAt("<Printer did=\"MFG:TARVIX;MDL:T510C;\" driver=\"t510c\" id=\"1\" name=\"beta\"",
               80),
         NONE,
         "in the middle of line",
         "alpha",
         {"printer beta is lost (its first line was cut off)"},
         {},
         {}},
        {"empty, previous state kept",
         "",
         WHOLE,
         "it is empty",
         // Nothing read tells which printers the last save deleted.
         "aaron,alpha,beta,gamma",
         {"the settings of the system are restored from the previous state"},
         {"UUID urn:uuid:3fea6f10-bd01-3490-6242-ed055ff8dd8a"},
         {}},
        {"empty, no previous state",
         "",
         NONE,
         "it is empty",
         "",
         {"any printers in it are lost"},
         {},
         {}},
        {"unreadable bytes after alpha, no previous state",
         garbage,
         NONE,
         "is not text",
         "alpha",
         {"any printers after alpha are lost"},
         {},
         {}},
        {"cut in the system's settings, previous state kept",
         CutAt("NextPrinterID", 6),
         WHOLE,
         "in the middle of line",
         "aaron,alpha,beta,gamma",
         {"the settings of the system are restored from the previous state"},
         {"NextPrinterID 6", "UUID urn:uuid:3fea6f10-bd01-3490-6242-ed055ff8dd8a"},
         {"NextPr"}},
        {"previous state damaged too",
         CutAt("tarvix-contrast-front-default 120", 32),
         DAMAGED,
         "in the middle of line",
         "alpha,beta",
         {"(the previous state is damaged too)"},
         {},
         {}},
    };
    const std::string damagedPrevious = kPrevious.substr(0, kPrevious.find("DNSSDName alpha") + 3);
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string* previous = c.previous == WHOLE     ? &kPrevious
                                      : c.previous == DAMAGED ? &damagedPrevious
                                                              : nullptr;
        StateFile::Recovery r = StateFile::Recover(c.current, previous);
        EXPECT_EQ(r.damaged, *c.problem != 0);
        EXPECT_NE(r.problem.find(c.problem), std::string::npos) << r.problem;
        if (!r.damaged) {
            EXPECT_EQ(r.text, c.current);
        }
        // What is loaded is a whole state file, each printer with its own device.
        EXPECT_FALSE(StateFile::Recover(r.text, nullptr).damaged && !r.text.empty()) << r.text;
        std::map<std::string, std::string> uris = PrinterUris(r.text);
        EXPECT_EQ(Names(uris), c.printers) << r.text;
        for (const auto& u : uris) EXPECT_EQ(u.second, "file:///cards/" + u.first);
        std::string notes;
        for (const std::string& n : r.notes) notes += n + "\n";
        for (const char* n : c.notes) EXPECT_NE(notes.find(n), std::string::npos) << notes;
        std::vector<std::string> lines = SplitLines(r.text);
        for (const char* k : c.kept)
            EXPECT_NE(std::find(lines.begin(), lines.end(), k), lines.end()) << k << "\n" << r.text;
        for (const char* a : c.absent)
            EXPECT_EQ(std::find(lines.begin(), lines.end(), a), lines.end()) << a << "\n" << r.text;
    }
}

#endif  // TVCP_APP_LIBRARY

// --- end to end ------------------------------------------------------------

// One ipptool request; true when it ended successful-ok.
bool Request(const std::string& folder, const std::string& uri, const std::string& operation,
             const std::string& target, const std::string& body, const std::string& file = "") {
    static std::atomic<int> count{0};
    std::string test = folder + "/state-request" + std::to_string(++count) + ".test";
    WriteFile(test, "{\n  OPERATION " + operation +
                        "\n  GROUP operation-attributes-tag\n"
                        "  ATTR charset attributes-charset utf-8\n"
                        "  ATTR naturalLanguage attributes-natural-language en\n"
                        "  ATTR uri " +
                        target +
                        " $uri\n"
                        "  ATTR name requesting-user-name test\n" +
                        body + "  STATUS successful-ok\n}\n");
    std::vector<std::string> argv = {FindProgram("ipptool"), "-q", "-T", "30"};
    if (!file.empty()) argv.insert(argv.end(), {"-f", file});
    argv.insert(argv.end(), {uri, test});
    bool ok = RunProgram(argv, {}).status == 0;
    unlink(test.c_str());
    return ok;
}

// What the test knows of a printer it added: its device and the contrast
// values it asked for, the last confirmed one at `confirmed`.
struct AddedPrinter {
    std::string uri;
    std::vector<int> contrasts;
    int confirmed = -1;
};

// Adds printers, changes their settings and prints to them, one request after
// the other, against whatever server the port leads to; pauses on request.
class Activity {
  public:
    Activity(const std::string& folder, int port) : m_folder(folder), m_port(port) {
        mkdir((folder + "/out").c_str(), 0700);
        m_thread = std::thread([this] { Run(); });
    }
    ~Activity() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    // Waits until `count` more printers were added (at most `seconds`).
    bool WaitForAdds(int count, int seconds) {
        std::unique_lock<std::mutex> lock(m_mutex);
        size_t want = m_added.size() + (size_t)count;
        return m_changed.wait_for(lock, std::chrono::seconds(seconds),
                                  [&] { return m_added.size() >= want; });
    }
    // Stops sending after the request under way and waits for that (at most `seconds`).
    bool Pause(int seconds) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_paused = true;
        return m_changed.wait_for(lock, std::chrono::seconds(seconds), [&] { return m_idle; });
    }
    void Resume(int port) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_port = port;
        m_paused = false;
        m_changed.notify_all();
    }
    // While paused.
    std::map<std::string, AddedPrinter>& added() { return m_added; }

  private:
    void Run() {
        std::mt19937 random(std::random_device{}());
        const std::string card = std::string(TVCP_SOURCE_DIR) + "/data/sample/card.png";
        for (unsigned n = 0;; ++n) {
            std::string printer;
            int port;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                if (m_paused) {
                    m_idle = true;
                    m_changed.notify_all();
                    m_changed.wait(lock, [&] { return !m_paused || m_stop; });
                    m_idle = false;
                }
                if (m_stop) return;
                port = m_port;
                if (!m_names.empty()) printer = m_names[random() % m_names.size()];
            }
            const std::string base = "ipp://localhost:" + std::to_string(port);
            bool ok = false;
            if (n % 4 == 0 || printer.empty()) {
                std::string name = "card-" + std::to_string(m_next++);
                std::string folder = m_folder + "/out/" + name;
                mkdir(folder.c_str(), 0700);
                ok = Request(m_folder, base + "/ipp/system", "Create-Printer", "system-uri",
                             "  ATTR keyword printer-service-type print\n"
                             "  ATTR keyword smi55357-driver t510c\n"
                             "  ATTR uri smi55357-device-uri file://" +
                                 folder +
                                 "\n"
                                 "  GROUP printer-attributes-tag\n"
                                 "  ATTR name printer-name " +
                                 name + "\n");
                if (ok) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_added[name].uri = "file://" + folder;
                    m_names.push_back(name);
                    m_changed.notify_all();
                }
            } else if (n % 4 == 2) {
                ok = Request(m_folder, base + "/ipp/print/" + printer, "Print-Job", "printer-uri",
                             "  ATTR mimeMediaType document-format image/png\n"
                             "  FILE $filename\n",
                             card);
            } else {
                int value = (int)(n % 200);
                size_t index;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_added[printer].contrasts.push_back(value);
                    index = m_added[printer].contrasts.size() - 1;
                }
                ok = Request(m_folder, base + "/ipp/print/" + printer, "Set-Printer-Attributes",
                             "printer-uri",
                             "  GROUP printer-attributes-tag\n"
                             "  ATTR integer tarvix-contrast-front-default " +
                                 std::to_string(value) + "\n");
                if (ok) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_added[printer].confirmed = (int)index;
                }
            }
            // Paced while the server is down.
            if (!ok) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::string m_folder;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_paused = false, m_idle = false, m_stop = false;
    int m_port;
    int m_next = 1;
    std::map<std::string, AddedPrinter> m_added;
    std::vector<std::string> m_names;
};

int Contrast(const AppServer& server, const std::string& printer, bool* found) {
    ProgramRun run =
        server.Ipp(printer, "Get-Printer-Attributes",
                   "  ATTR keyword requested-attributes tarvix-contrast-front-default\n");
    *found = run.status == 0;
    std::map<std::string, std::string> attrs = Attributes(run.out);
    auto at = attrs.find("tarvix-contrast-front-default");
    return at == attrs.end() ? -1 : std::atoi(at->second.c_str());
}

TEST(StateFileTest, KillNineKeepsEveryConfirmedPrinter) {
    std::string why = AppServer::Unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    AppServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    std::mt19937 random(std::random_device{}());
    Activity activity(server.folder(), server.port());
    const int kDefaultContrast = 100;
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE("kill " + std::to_string(round));
        // Killed at a random moment while printers are added, changed and printed to.
        ASSERT_TRUE(activity.WaitForAdds(2, 120)) << server.Log();
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 700));
        server.Kill9();
        ASSERT_TRUE(activity.Pause(120));
        ASSERT_TRUE(server.Start()) << server.Error();

        std::map<std::string, AddedPrinter>& added = activity.added();
        for (auto& a : added) {
            SCOPED_TRACE(a.first);
            bool found = false;
            int contrast = Contrast(server, a.first, &found);
            EXPECT_TRUE(found) << "the printer was added before the kill and is gone";
            // The last confirmed change, or one asked for after it that the server
            // had made when it was killed.
            const std::vector<int>& asked = a.second.contrasts;
            auto from = asked.begin() + std::max(a.second.confirmed, 0);
            bool expected = std::find(from, asked.end(), contrast) != asked.end() ||
                            (a.second.confirmed < 0 && contrast == kDefaultContrast);
            EXPECT_TRUE(expected) << "contrast " << contrast << " after " << asked.size()
                                  << " changes";
        }
        // A change saves the state before it is answered: the restarted server's
        // state file then holds each printer with its device.
        AddedPrinter& first = added.begin()->second;
        first.contrasts.push_back(round);
        ASSERT_EQ(server
                      .Ipp(added.begin()->first, "Set-Printer-Attributes",
                           "  GROUP printer-attributes-tag\n"
                           "  ATTR integer tarvix-contrast-front-default " +
                               std::to_string(round) + "\n")
                      .status,
                  0);
        first.confirmed = (int)first.contrasts.size() - 1;
        std::map<std::string, std::string> saved = PrinterUris(ReadFile(server.file(kStateName)));
        for (const auto& a : added) EXPECT_EQ(saved[a.first], a.second.uri) << a.first;
        // Every save was whole: no restart found a damaged state file.
        EXPECT_EQ(server.Log().find("is damaged"), std::string::npos) << server.Log();
        if (HasFailure()) break;
        activity.Resume(server.port());
    }
}

// A state file cut in the middle of a line of the second printer: the server
// starts, says the state was damaged, and has the printers before the cut; with
// the previous state kept it has the rest too.
TEST(StateFileTest, CutStateFileStillStarts) {
    std::string why = AppServer::Unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    struct {
        bool previousKept;
        std::vector<std::string> present, gone;
    } cases[] = {{false, {"card-a", "card-b"}, {"card-c"}},
                 {true, {"card-a", "card-b", "card-c"}, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.previousKept ? "previous state kept" : "no previous state");
        AppServer server;
        ASSERT_TRUE(server.Start()) << server.Error();
        for (const char* name : {"card-a", "card-b", "card-c"})
            ASSERT_TRUE(server.AddPrinter(name, "t510c", "file://" + server.folder()))
                << server.Error();
        server.Stop();
        const std::string path = server.file(kStateName);
        const std::string whole = ReadFile(path);
        ASSERT_EQ(Names(PrinterUris(whole)), "card-a,card-b,card-c") << whole;
        size_t header = whole.find("<Printer", whole.find("name=\"card-a\""));
        size_t cut = whole.find('\n', header) + 6;
        ASSERT_NE(header, std::string::npos);
        WriteFile(path, whole.substr(0, cut));
        if (c.previousKept)
            WriteFile(path + ".bak", whole);
        else
            unlink((path + ".bak").c_str());

        ASSERT_TRUE(server.Start()) << server.Error();
        EXPECT_TRUE(server.WaitForLog("is damaged")) << server.Log();
        EXPECT_EQ(ReadFile(path + ".damaged"), whole.substr(0, cut));
        for (const std::string& p : c.present)
            EXPECT_EQ(server.Ipp(p, "Get-Printer-Attributes", "").status, 0) << p;
        for (const std::string& p : c.gone)
            EXPECT_NE(server.Ipp(p, "Get-Printer-Attributes", "").status, 0) << p;
        // The state file is whole again, ready for the next start.
        std::map<std::string, std::string> loaded = PrinterUris(ReadFile(path));
        EXPECT_EQ(loaded.size(), c.present.size());
    }
}

}  // namespace
