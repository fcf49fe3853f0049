// Many clients printing at once to the Printer Application. Three clients send
// one-card jobs to a printer at the same time, every 4th job is cancelled as soon
// as it is created and every 7th while it prints, three rounds of 30 jobs on one
// server: first to a file:// printer, then to two network printers (the printer
// emulator) that receive jobs at the same time. The documents are the sample card
// (PNG), a PWG raster card and a PDF card. PNG and PDF go by Print-Job, raster by
// Create-Job and Send-Document (PAPPL prints raster while it arrives, so only that
// way does the client learn the job's id before it prints); a raster job answered
// "busy" is sent again as a new job once the printer is idle, as CUPS retries.
//
// What must hold: the server answers throughout; every job it took ends completed
// or cancelled, none aborted and none left waiting; a printer's jobs send their
// cards one at a time, each job one card, each client's jobs in the order it sent
// them; each card the printer got is whole and has the decoded commands of its
// document printed alone, one for each job that counted a printed card, in the
// order the jobs sent them; a job refused as busy never starts. (PAPPL's own
// threads of the jobs may start beside each other: they wait for the pipeline.)
//
// The order is read from the server's log ("[Job N] Starting print job.",
// "Printing card 1", "Done with the printer.", "Completed,
// job-impressions-completed=1."). Those lines do not name the printer and job
// ids are counted per printer, so the second network printer's ids are moved
// past the first's before the rounds. A file:// printer
// writes one file per job, named after it; a network printer's connection stays
// open from job to job while jobs wait, so the emulator's streams are read as one
// sequence of cards.
//
// Every printed card takes the pipeline's one-second pause and the pipeline takes
// one job at a time for all printers, so a round lasts about as many seconds as
// its printers print cards (3 x 30 jobs: 59 cards per printer).
#include <cups/cups.h>
#include <cups/raster.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "App/AppHarness.h"
#include "StreamDecoder.h"
#include "support/NetworkPrinter.h"
#include "support/TestPdf.h"
#include "support/TestSupport.h"

using namespace app_test;
using namespace tvcp_test;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 3;
constexpr int kJobsPerRound = 30;
constexpr int kClients = 3;
// A round whose jobs stop ending for this long has a job stuck.
constexpr int kStuckSeconds = 90;

enum Format { kPng, kRaster, kPdf, kFormats };
const char* const kMime[kFormats] = {"image/png", "image/pwg-raster", "application/pdf"};
const char* const kFormatName[kFormats] = {"png", "raster", "pdf"};

enum class Cancel { kNone, kAtCreation, kWhilePrinting };

// The n-th job sent to a printer, from 1: its document and when it is cancelled.
// The cycles of 5, 4 and 7 meet every document with every kind of cancel.
struct PlannedJob {
    int number;
    Format format;
    Cancel cancel;
    std::string Name() const { return "stress-" + std::to_string(number); }
};

PlannedJob Plan(int number) {
    const Format format = number % 5 == 2 ? kRaster : number % 5 == 4 ? kPdf : kPng;
    const Cancel cancel = number % 4 == 0   ? Cancel::kAtCreation
                          : number % 7 == 0 ? Cancel::kWhilePrinting
                                            : Cancel::kNone;
    return {number, format, cancel};
}

// A card-size page (CR80 at 300 dpi) with marks near the corners, as PWG raster.
bool WriteRasterCard(const std::string& path) {
    RasterPage page = RasterPage::Solid(656, 1016, 235, 240, 90);
    page.FillRect(60, 80, 200, 120, 30, 30, 30);
    page.FillRect(120, 760, 400, 100, 40, 70, 190);
    page.header.cupsColorSpace = CUPS_CSPACE_SRGB;
    return WritePwgRaster(path, {page});
}

// --- what was printed ------------------------------------------------------

// One card a printer got, as the project's decoder reads it: its commands from the
// feed to the eject; `error` says why it is not a whole card.
struct Card {
    std::vector<tvcp_decode::Command> commands;
    std::string error;
    std::string where;  // the file or connection it came in
};

// The cards of a printer stream, in order. Commands outside a card, a card cut
// off and an undecodable stream each end up as a card with its error.
std::vector<Card> SplitCards(const std::string& bytes, const std::string& where) {
    tvcp_decode::Decoded d =
        tvcp_decode::DecodeStream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    std::vector<Card> cards;
    bool open = false;
    for (tvcp_decode::Command& c : d.commands) {
        if (c.kind == tvcp_decode::Kind::Feed || !open) {
            if (open) cards.back().error = where + ": a card without its eject";
            cards.emplace_back();
            if (c.kind != tvcp_decode::Kind::Feed)
                cards.back().error = where + ": " + tvcp_decode::Describe(c) + " outside a card";
            open = true;
        }
        if (c.kind == tvcp_decode::Kind::Eject) open = false;
        cards.back().commands.push_back(std::move(c));
    }
    if (open) cards.back().error = where + ": a card without its eject";
    if (!d.ok)
        cards.push_back(
            {{},
             where + ": undecodable at byte " + std::to_string(d.errorOffset) + ": " + d.error,
             where});
    for (Card& card : cards) card.where = where;
    return cards;
}

// A command as the decoder lists it, without its place in the stream.
std::string Listing(const tvcp_decode::Command& c) {
    const std::string line = tvcp_decode::Describe(c);
    const size_t at = line.find_first_not_of(" 0123456789");
    return at == std::string::npos ? line : line.substr(at);
}

// "" when `got` has the commands of `want`, panel data included; else the first
// difference.
std::string Difference(const Card& want, const Card& got) {
    if (!got.error.empty()) return got.error;
    for (size_t i = 0; i < std::max(want.commands.size(), got.commands.size()); ++i) {
        if (i >= got.commands.size())
            return "missing from command " + std::to_string(i) + ": " + Listing(want.commands[i]);
        if (i >= want.commands.size())
            return "more commands from " + std::to_string(i) + ": " + Listing(got.commands[i]);
        const std::string w = Listing(want.commands[i]);
        const std::string g = Listing(got.commands[i]);
        if (w != g) return "command " + std::to_string(i) + " is " + g + ", not " + w;
        if (want.commands[i].data != got.commands[i].data)
            return "command " + std::to_string(i) + " (" + g + ") carries other data";
    }
    return std::string();
}

// --- IPP -------------------------------------------------------------------

// One client's connection to the server, held the way a program printing through
// libcups holds it. A request left unanswered for 30 s is given up.
class Client {
  public:
    explicit Client(int port)
        : m_http(httpConnect2("localhost", port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1,
                              30000, nullptr)) {
        if (m_http)
            httpSetTimeout(
                m_http, 30, [](http_t*, void*) { return 0; }, nullptr);
    }
    ~Client() {
        if (m_http) httpClose(m_http);
    }
    Client(Client const&) = delete;
    Client& operator=(Client const&) = delete;

    // Sends the request (which it frees) with a document file; the response, null
    // when none came.
    ipp_t* Send(ipp_t* request, const std::string& resource, const char* file = nullptr) {
        if (!m_http) {
            ippDelete(request);
            return nullptr;
        }
        return cupsDoFileRequest(m_http, request, resource.c_str(), file);
    }

  private:
    http_t* m_http;
};

// The response of a request; `answered` false when none came.
struct Answer {
    bool answered = false;
    ipp_status_t status = IPP_STATUS_ERROR_INTERNAL;
    int jobId = 0;
    std::string state;  // job-state as a keyword, when the response has one
    std::string text;   // what to say about it
};

Answer Read(ipp_t* response, const char* operation) {
    Answer a;
    a.text = operation;
    if (!response) {
        a.text += std::string(": no answer (") + cupsLastErrorString() + ")";
        return a;
    }
    a.answered = true;
    a.status = ippGetStatusCode(response);
    a.text += std::string(": ") + ippErrorString(a.status);
    if (ipp_attribute_t* id = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER))
        a.jobId = ippGetInteger(id, 0);
    if (ipp_attribute_t* state = ippFindAttribute(response, "job-state", IPP_TAG_ENUM))
        a.state = ippEnumString("job-state", ippGetInteger(state, 0));
    ippDelete(response);
    return a;
}

bool Ended(const std::string& state) {
    return state == "completed" || state == "canceled" || state == "aborted";
}

// --- one printer under stress ----------------------------------------------

// A job the server made for a planned job.
struct JobRecord {
    int id = 0;
    PlannedJob plan{0, kPng, Cancel::kNone};
    int client = 0;                // the client that sent it (each sends one job after another)
    bool refused = false;          // answered server-error-busy; the client sent the job again
    int cancelStatus = -1;         // the answer to Cancel-Job (ipp_status_t); -1: none sent
    bool printTimeCancel = false;  // cancelled by the watcher, seen processing
    std::string state, message;    // at the end of its round
    std::string Name() const {
        return plan.number ? plan.Name() : "reference-" + std::string(kFormatName[plan.format]);
    }
};

// What the server's log says about a printer's jobs, in order.
struct JobEvents {
    std::vector<int> starts;          // "Starting print job." (PAPPL's thread of the job)
    std::vector<int> cards;           // "Printing card": the job sends its card
    std::map<int, int> impressions;   // job-impressions-completed at the job's end
    std::vector<std::string> faults;  // a second card, a card while another job's
    std::vector<std::string> beside;  // PAPPL started a thread beside another, or twice
    std::string lines;                // the log lines read
};

// The events of the jobs in `ids` (the printer's own).
JobEvents ReadEvents(const std::string& log, const std::set<int>& ids) {
    static const std::regex event(
        "\\[Job ([0-9]+)\\] (Starting print job\\.|Printing card|Done with the printer\\.|"
        "(Completed|Canceled|Aborted), job-impressions-completed=([0-9]+))");
    JobEvents e;
    std::set<int> running;   // PAPPL's thread started, the job not yet ended
    std::set<int> printing;  // sent its card, not yet ended
    for (const std::string& line : SplitLines(log)) {
        std::smatch m;
        if (!std::regex_search(line, m, event)) continue;
        const int id = std::stoi(m[1]);
        if (!ids.count(id)) continue;
        const std::string job = "job " + std::to_string(id);
        e.lines += line + "\n";
        if (m[2] == "Starting print job.") {
            if (std::count(e.starts.begin(), e.starts.end(), id))
                e.beside.push_back(job + " started a second time");
            for (int other : running)
                if (other != id)
                    e.beside.push_back(job + " started while job " + std::to_string(other) +
                                       " ran");
            e.starts.push_back(id);
            running.insert(id);
        } else if (m[2] == "Printing card") {
            if (std::count(e.cards.begin(), e.cards.end(), id))
                e.faults.push_back(job + " sent a second card");
            for (int other : printing)
                e.faults.push_back(job + " sent its card while job " + std::to_string(other) +
                                   " printed");
            e.cards.push_back(id);
            printing.insert(id);
        } else if (m[2] == "Done with the printer.") {
            printing.erase(id);
        } else {
            running.erase(id);
            printing.erase(id);
            e.impressions[id] = std::stoi(m[4]);
        }
    }
    return e;
}

class StressPrinter {
  public:
    // `output` gives the cards the printer got for the jobs that printed one, given
    // in the order they sent them.
    using Output = std::function<std::vector<Card>(const std::vector<const JobRecord*>& printed)>;

    // `lost` is set, for every printer of the server, once a request goes
    // unanswered: the round then ends at once.
    StressPrinter(const AppServer& app, LogRecorder& log, std::atomic<bool>& lost, std::string name,
                  const std::string (&docs)[kFormats], Output output)
        : m_app(app),
          m_log(log),
          m_lost(lost),
          m_name(std::move(name)),
          m_docs(docs),
          m_output(std::move(output)),
          m_resource("/ipp/print/" + m_name),
          m_uri("ipp://localhost:" + std::to_string(app.port()) + m_resource) {}

    // Prints each document alone and keeps its card as what every later job of that
    // document must print.
    void PrintReferences() {
        Client client(m_app.port());
        std::vector<const JobRecord*> printed;
        m_jobs.reserve(kFormats);  // `printed` points into it
        for (int f = 0; f < kFormats; ++f) {
            JobRecord job;
            job.plan = {0, (Format)f, Cancel::kNone};
            Answer a = PrintJob(client, job.plan, job.Name());
            ASSERT_EQ(a.status, IPP_STATUS_OK) << a.text;
            job.id = a.jobId;
            job.state = WaitForState(client, job.id, 60);
            ASSERT_EQ(job.state, "completed") << kFormatName[f] << " alone\n" << m_log.Text();
            m_jobs.push_back(job);
            printed.push_back(&m_jobs.back());
            // The emulator saves a stream as it arrives: its last card may take a moment.
            std::vector<Card> cards;
            for (int i = 0; i < 100; ++i) {
                cards = m_output(printed);
                if (cards.size() == printed.size() && cards.back().error.empty()) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            ASSERT_EQ(cards.size(), printed.size()) << kFormatName[f] << " alone";
            ASSERT_EQ(cards.back().error, "") << kFormatName[f] << " alone";
            m_references[f] = cards.back();
        }
    }

    // Moves the printer's job ids on by `count`: jobs created and cancelled at once.
    void SkipJobIds(int count) {
        Client client(m_app.port());
        for (int i = 0; i < count; ++i) {
            Answer a = Read(client.Send(Request(IPP_OP_CREATE_JOB), m_resource), "Create-Job");
            ASSERT_EQ(a.status, IPP_STATUS_OK) << a.text;
            Answer c = CancelJob(client, a.jobId);
            ASSERT_EQ(c.status, IPP_STATUS_OK) << c.text;
        }
    }

    // The printer's job ids, lowest and highest.
    std::pair<int, int> IdRange() const {
        std::pair<int, int> range{INT32_MAX, 0};
        for (const JobRecord& j : m_jobs)
            range = {std::min(range.first, j.id), std::max(range.second, j.id)};
        return range;
    }

    // Starts the round's clients and the watcher that cancels jobs while they print.
    void StartRound(int round) {
        m_next = 0;
        m_round = round;
        m_stop = false;
        m_firstOfRound = m_jobs.size();
        for (int c = 0; c < kClients; ++c) m_threads.emplace_back([this, c] { RunClient(c); });
        m_watcher = std::thread([this] { Watch(); });
    }

    // Waits for the round's clients, then for every job they sent to end (a round
    // whose jobs stop ending for kStuckSeconds fails), and checks how each ended.
    void FinishRound() {
        for (std::thread& t : m_threads) t.join();
        m_threads.clear();
        std::vector<int> ids;  // the clients have ended: no more jobs are added
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (size_t i = m_firstOfRound; i < m_jobs.size(); ++i) ids.push_back(m_jobs[i].id);
        }
        Client client(m_app.port());
        std::map<int, std::pair<std::string, std::string>> states;
        auto lastProgress = Clock::now();
        for (size_t ended = 0;;) {
            states = States(client);
            const size_t now = (size_t)std::count_if(
                ids.begin(), ids.end(), [&](int id) { return Ended(states[id].first); });
            if (now == ids.size() || m_lost) break;
            if (now > ended) lastProgress = Clock::now();
            ended = now;
            if (Clock::now() - lastProgress > std::chrono::seconds(kStuckSeconds)) {
                Fault(m_name + ": no job ended for " + std::to_string(kStuckSeconds) + " s");
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        m_stop = true;
        m_watcher.join();
        std::vector<std::string> faults;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (size_t i = m_firstOfRound; i < m_jobs.size(); ++i) {
                JobRecord& j = m_jobs[i];
                std::tie(j.state, j.message) = states[j.id];
                faults.push_back(CheckEnd(j));
            }
        }
        for (const std::string& f : faults) Fault(f);
    }

    // The printer's order of work in the log, and the cards it got.
    void CheckLogAndOutputs() {
        std::set<int> ids;
        std::map<int, const JobRecord*> byId;
        for (const JobRecord& j : m_jobs) {
            ids.insert(j.id);
            byId[j.id] = &j;
        }
        const JobEvents events = ReadEvents(m_log.Text(), ids);
        std::vector<std::string> faults = events.faults;
        // Each client sends a job once its previous one was answered (its document
        // had arrived, or a raster job had printed): its jobs print in that order.
        std::map<int, int> lastOfClient;
        for (int id : events.cards) {
            int& last = lastOfClient[byId[id]->client];
            if (id < last)
                faults.push_back("job " + std::to_string(id) + " printed after job " +
                                 std::to_string(last) + ", which its client sent later");
            last = std::max(last, id);
        }
        for (const std::string& f : faults) ADD_FAILURE() << m_name << ": " << f;
        if (!faults.empty()) std::cout << m_name << "'s jobs in the log:\n" << events.lines;
        // PAPPL 1.3.1 starts a job's thread beside another's, and at times twice;
        // such a thread waits for the card pipeline, and a second one prints nothing.
        std::cout << m_name << ": " << events.beside.size()
                  << " job threads PAPPL started beside another or twice\n";
        m_started.clear();
        for (int id : events.starts) m_started.insert(byId[id]->Name());
        for (const JobRecord& j : m_jobs) {
            const bool started = std::count(events.starts.begin(), events.starts.end(), j.id) > 0;
            const auto counted = events.impressions.find(j.id);
            if (j.refused) {
                EXPECT_FALSE(started) << What(j) << " was refused as busy but started";
            } else if (j.state == "completed") {
                EXPECT_TRUE(counted != events.impressions.end() && counted->second == 1)
                    << What(j) << " completed without counting its card";
            }
        }
        // The jobs that counted a printed card, in the order they sent it.
        std::vector<const JobRecord*> printed;
        for (int id : events.cards) {
            const auto counted = events.impressions.find(id);
            if (counted != events.impressions.end() && counted->second > 0)
                printed.push_back(byId[id]);
        }
        const std::vector<Card> cards = m_output(printed);
        // Each counted card whole, in that order. A job cancelled while it sent its
        // card counts none, and what of the card went out is cut off: it ends its
        // file or connection (a printer drops a card whose connection ends), so
        // no part of it runs into the next card.
        size_t next = 0;
        for (int id : events.cards) {
            const JobRecord& j = *byId[id];
            const auto counted = events.impressions.find(id);
            if (counted != events.impressions.end() && counted->second > 0) {
                if (next >= cards.size()) {
                    ADD_FAILURE() << m_name << ": no card received for " << What(j);
                    break;
                }
                EXPECT_EQ(Difference(m_references[j.plan.format], cards[next]), "")
                    << m_name << " card " << next + 1 << ", of " << What(j);
                ++next;
                continue;
            }
            if (j.state != "canceled") continue;
            const size_t cut = next;
            while (next < cards.size() && !cards[next].error.empty() &&
                   cards[next].where == cards[cut].where)
                ++next;
            if (next > cut && next < cards.size()) {
                EXPECT_NE(cards[next].where, cards[cut].where)
                    << m_name << ": the card after the one " << What(j) << " cut off follows it in "
                    << cards[cut].where;
            }
        }
        EXPECT_EQ(next, cards.size()) << m_name << ": cards received beyond those accounted for";
        std::cout << m_name << ": " << printed.size() << " cards counted, " << cards.size()
                  << " received (" << cards.size() - std::min(next, cards.size())
                  << " unaccounted)\n";
    }

    // The names of the jobs that started.
    const std::set<std::string>& Started() const { return m_started; }

    // "" or what went wrong with the server during the rounds.
    std::vector<std::string> TakeFaults() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> f;
        f.swap(m_faults);
        return f;
    }

    void Summary(const char* when) const {
        int byState[3] = {0, 0, 0}, refused = 0, atCreation = 0, printing = 0, late = 0;
        for (const JobRecord& j : m_jobs) {
            if (j.plan.number == 0) continue;
            if (j.refused) {
                ++refused;
                continue;
            }
            byState[0] += j.state == "completed";
            byState[1] += j.state == "canceled";
            byState[2] += j.state == "aborted";
            atCreation += j.plan.cancel == Cancel::kAtCreation;
            printing += j.printTimeCancel;
            late += j.plan.cancel == Cancel::kWhilePrinting && !j.printTimeCancel;
        }
        std::cout << m_name << " " << when << ": " << byState[0] << " completed, " << byState[1]
                  << " canceled (" << atCreation << " at creation, " << printing
                  << " while printing, " << late << " print-time cancels too late), " << byState[2]
                  << " aborted, " << refused << " raster requests refused as busy\n";
    }

    int PrintTimeCancels() const {
        return (int)std::count_if(m_jobs.begin(), m_jobs.end(),
                                  [](const JobRecord& j) { return j.printTimeCancel; });
    }

  private:
    ipp_t* Request(ipp_op_t op) const {
        ipp_t* r = ippNewRequest(op);
        ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, m_uri.c_str());
        ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "stress");
        return r;
    }
    ipp_t* JobRequest(ipp_op_t op, int id) const {
        ipp_t* r = Request(op);
        ippAddInteger(r, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
        return r;
    }

    // Print-Job of a PNG or PDF document.
    Answer PrintJob(Client& client, const PlannedJob& plan, const std::string& name) {
        if (plan.format == kRaster) return CreateAndSend(client, plan, name);
        ipp_t* r = Request(IPP_OP_PRINT_JOB);
        ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, name.c_str());
        ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                     kMime[plan.format]);
        return Read(client.Send(r, m_resource, m_docs[plan.format].c_str()), "Print-Job");
    }

    // Create-Job, then (unless `afterCreate` says no) Send-Document. `afterCreate`
    // sees the new job's id first.
    Answer CreateAndSend(Client& client, const PlannedJob& plan, const std::string& name,
                         const std::function<bool(int)>& afterCreate = nullptr) {
        ipp_t* r = Request(IPP_OP_CREATE_JOB);
        ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, name.c_str());
        Answer created = Read(client.Send(r, m_resource), "Create-Job");
        if (created.status != IPP_STATUS_OK || !created.jobId) return created;
        if (afterCreate && !afterCreate(created.jobId)) return created;
        r = JobRequest(IPP_OP_SEND_DOCUMENT, created.jobId);
        ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                     kMime[plan.format]);
        ippAddBoolean(r, IPP_TAG_OPERATION, "last-document", 1);
        Answer sent =
            Read(client.Send(r, m_resource, m_docs[plan.format].c_str()), "Send-Document");
        sent.jobId = created.jobId;
        return sent;
    }

    Answer CancelJob(Client& client, int id) {
        return Read(client.Send(JobRequest(IPP_OP_CANCEL_JOB, id), m_resource), "Cancel-Job");
    }

    // The job's state ("" when the server did not answer).
    std::string State(Client& client, int id) {
        ipp_t* r = JobRequest(IPP_OP_GET_JOB_ATTRIBUTES, id);
        ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                     "job-state");
        Answer a = Read(client.Send(r, m_resource), "Get-Job-Attributes");
        if (!a.answered) NoAnswer(a.text);
        return a.state;
    }

    // Waits until the printer is idle (printer-state 3), polling five times a second,
    // at most until `end`.
    void WaitUntilIdle(Client& client, Clock::time_point end) {
        while (Clock::now() < end && !m_lost) {
            ipp_t* r = Request(IPP_OP_GET_PRINTER_ATTRIBUTES);
            ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                         "printer-state");
            ipp_t* response = client.Send(r, m_resource);
            ipp_attribute_t* state =
                response ? ippFindAttribute(response, "printer-state", IPP_TAG_ENUM) : nullptr;
            const bool idle = state && ippGetInteger(state, 0) == IPP_PSTATE_IDLE;
            if (!response) NoAnswer("Get-Printer-Attributes: no answer");
            ippDelete(response);
            if (idle || !response) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    // Polls the job until it has ended, at most `seconds`; its last state.
    std::string WaitForState(Client& client, int id, int seconds) {
        std::string state;
        for (auto end = Clock::now() + std::chrono::seconds(seconds); Clock::now() < end;) {
            state = State(client, id);
            if (Ended(state)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return state;
    }

    // Every job of the printer: id -> (job-state, job-state-message).
    std::map<int, std::pair<std::string, std::string>> States(Client& client) {
        ipp_t* r = Request(IPP_OP_GET_JOBS);
        ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
        static const char* const names[] = {"job-id", "job-state", "job-state-message"};
        ippAddStrings(r, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr,
                      names);
        ipp_t* response = client.Send(r, m_resource);
        std::map<int, std::pair<std::string, std::string>> jobs;
        if (!response) {
            NoAnswer(std::string("Get-Jobs: no answer (") + cupsLastErrorString() + ")");
            return jobs;
        }
        int id = 0;
        std::pair<std::string, std::string> state;
        auto commit = [&] {
            if (id) jobs[id] = state;
            id = 0;
            state = {};
        };
        for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
            const char* name = ippGetName(a);
            if (!name) {
                commit();
            } else if (ippGetGroupTag(a) != IPP_TAG_JOB) {
                continue;
            } else if (!std::strcmp(name, "job-id")) {
                id = ippGetInteger(a, 0);
            } else if (!std::strcmp(name, "job-state")) {
                state.first = ippEnumString("job-state", ippGetInteger(a, 0));
            } else if (!std::strcmp(name, "job-state-message")) {
                state.second = ippGetString(a, 0, nullptr);
            }
        }
        commit();
        ippDelete(response);
        return jobs;
    }

    // One client: takes the round's next planned job until there are none left.
    void RunClient(int number) {
        Client client(m_app.port());
        for (int i; !m_lost && (i = m_next++) < kJobsPerRound;)
            Submit(client, number, Plan(m_round * kJobsPerRound + i + 1));
    }

    size_t Add(const JobRecord& job) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(job);
        return m_jobs.size() - 1;
    }

    void Submit(Client& client, int number, const PlannedJob& plan) {
        const auto giveUp = Clock::now() + std::chrono::seconds(300);
        while (!m_lost) {
            // The job is recorded (and watched, for a cancel while it prints) as soon
            // as it exists: after Create-Job, or once Print-Job is answered. A raster
            // job to be cancelled at creation gets no document.
            size_t at = SIZE_MAX;
            auto created = [&](int id) {
                JobRecord job;
                job.id = id;
                job.plan = plan;
                job.client = number;
                at = Add(job);
                if (plan.cancel == Cancel::kWhilePrinting) Watch(id, at);
                return plan.cancel != Cancel::kAtCreation;
            };
            Answer a = plan.format == kRaster ? CreateAndSend(client, plan, plan.Name(), created)
                                              : PrintJob(client, plan, plan.Name());
            if (!a.answered) return NoAnswer(plan.Name() + ": " + a.text);
            if (!a.jobId) return Fault(m_name + " " + plan.Name() + ": " + a.text);
            if (at == SIZE_MAX) created(a.jobId);
            if (a.status == IPP_STATUS_ERROR_BUSY) {
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_jobs[at].refused = true;
                }
                if (Clock::now() > giveUp) {
                    Fault(m_name + " " + plan.Name() + ": refused as busy for 300 s");
                    return;
                }
                WaitUntilIdle(client, giveUp);
                continue;
            }
            // Send-Document of a raster job cancelled while it arrives may answer
            // otherwise; what counts then is how the job ends.
            if (a.status != IPP_STATUS_OK && plan.cancel == Cancel::kNone)
                Fault(m_name + " " + plan.Name() + ": " + a.text);
            if (plan.cancel == Cancel::kAtCreation) {
                Answer c = CancelJob(client, a.jobId);
                if (!c.answered) NoAnswer(c.text);
                std::lock_guard<std::mutex> lock(m_mutex);
                m_jobs[at].cancelStatus = c.status;
            }
            return;
        }
    }

    void Watch(int id, size_t record) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_watched.push_back({id, record});
    }

    // The watcher: cancels each watched job once its state is "processing"; a job
    // that ended first (a refused raster job) is left.
    void Watch() {
        Client client(m_app.port());
        while (!m_stop && !m_lost) {
            std::vector<std::pair<int, size_t>> watched;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                watched = m_watched;
            }
            for (const auto& w : watched) {
                if (m_lost) break;
                const std::string state = State(client, w.first);
                if (state != "processing" && !Ended(state)) continue;
                Answer c;
                if (state == "processing") {
                    c = CancelJob(client, w.first);
                    if (!c.answered) NoAnswer(c.text);
                }
                std::lock_guard<std::mutex> lock(m_mutex);
                m_watched.erase(std::find(m_watched.begin(), m_watched.end(), w));
                if (state != "processing") continue;
                m_jobs[w.second].cancelStatus = c.status;
                m_jobs[w.second].printTimeCancel = c.status == IPP_STATUS_OK;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // "" when the job ended as it should have: a job refused as busy does not
    // complete, a job whose cancel was taken ends cancelled, every other job
    // completes (a cancel answered "not possible" came after the job's end).
    std::string What(const JobRecord& j) const {
        return m_name + " job " + std::to_string(j.id) + " (" + j.Name() + ", " +
               kFormatName[j.plan.format] + ")";
    }

    std::string CheckEnd(const JobRecord& j) const {
        const std::string what = What(j);
        if (j.refused)
            return j.state == "completed" ? what + " was refused as busy but completed"
                                          : std::string();
        const std::string want = j.cancelStatus == IPP_STATUS_OK ? "canceled" : "completed";
        if (j.state == want) return std::string();
        return what + " ended " + (j.state.empty() ? "(not listed)" : j.state) + ", not " + want +
               (j.message.empty() ? "" : ": " + j.message) +
               (j.cancelStatus >= 0 ? std::string(" (Cancel-Job: ") +
                                          ippErrorString((ipp_status_t)j.cancelStatus) + ")"
                                    : "");
    }

    void NoAnswer(const std::string& what) {
        m_lost = true;
        Fault(m_name + ": " + what);
    }

    void Fault(const std::string& what) {
        if (what.empty()) return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_faults.push_back(what);
    }

    const AppServer& m_app;
    LogRecorder& m_log;
    std::atomic<bool>& m_lost;
    const std::string m_name;
    const std::string (&m_docs)[kFormats];
    const Output m_output;
    const std::string m_resource, m_uri;
    Card m_references[kFormats];

    std::mutex m_mutex;  // m_jobs, m_watched, m_faults
    std::vector<JobRecord> m_jobs;
    std::vector<std::pair<int, size_t>> m_watched;  // job id, record
    std::vector<std::string> m_faults;
    size_t m_firstOfRound = 0;
    std::set<std::string> m_started;

    int m_round = 0;
    std::atomic<int> m_next{0};
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
    std::thread m_watcher;
};

// The printer emulator as a network printer taking any number of jobs, each
// connection's stream saved as <name>.<n>; ended with SIGTERM, which saves the
// stream under way.
class EmulatedPrinter : public NetworkPrinter {
  public:
    EmulatedPrinter(const TempDir& dir, const std::string& name)
        : NetworkPrinter(dir, name, {"--jobs", "10000", "--model", "510", "--out", dir.file(name)}),
          m_out(dir.file(name)) {}
    ~EmulatedPrinter() { Stop(); }

    std::string Stream(int n) const { return ReadFile(m_out + "." + std::to_string(n)); }
    int Streams() const {
        int n = 0;
        while (access((m_out + "." + std::to_string(n + 1)).c_str(), F_OK) == 0) ++n;
        return n;
    }

  private:
    std::string m_out;
};

class StressTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why = AppServer::Unavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        if (FindProgram("pdftoppm").empty()) GTEST_SKIP() << "pdftoppm (poppler-utils) is missing";
        m_docs[kPng] = std::string(TVCP_SOURCE_DIR) + "/data/sample/card.png";
        m_docs[kRaster] = m_dir.file("card.pwg");
        m_docs[kPdf] = m_dir.file("card.pdf");
        ASSERT_TRUE(WriteRasterCard(m_docs[kRaster]));
        ASSERT_TRUE(WriteFile(m_docs[kPdf], MakePdf({{0.85, 0.35, 0.2}}, 153.0, 242.6)));
        // Rounds log more than the 1 MiB after which PAPPL starts a new log file.
        m_log.reset(new LogRecorder(m_app.file("app.log")));
        ASSERT_TRUE(m_app.Start()) << m_app.Error();
    }

    // Runs the rounds on the printers at once, checking after each that the server
    // answers and how the round's jobs ended; then the log and the outputs.
    void RunRounds(std::vector<StressPrinter*> printers) {
        for (StressPrinter* p : printers) {
            p->PrintReferences();
            if (HasFatalFailure()) return;
        }
        const auto start = Clock::now();
        for (int round = 0; round < kRounds; ++round) {
            const auto roundStart = Clock::now();
            for (StressPrinter* p : printers) p->StartRound(round);
            for (StressPrinter* p : printers) p->FinishRound();
            for (StressPrinter* p : printers)
                for (const std::string& f : p->TakeFaults()) ADD_FAILURE() << f;
            std::string why;
            const bool alive = m_app.Alive(&why);
            ASSERT_TRUE(!m_lost && alive)
                << "the server stopped answering in round " << round + 1 << ": " << why << "\n"
                << LogTail() << Stacks() << "--- its standard error ---\n"
                << ReadFile(m_app.file("app.stderr")).substr(0, 50000);
            std::cout << "round " << round + 1 << ": "
                      << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - roundStart)
                             .count()
                      << " s\n";
        }
        std::cout << kRounds << " rounds: "
                  << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count()
                  << " s\n";
        for (StressPrinter* p : printers) p->Summary("after the rounds");
    }

    void CheckAfterRounds(std::vector<StressPrinter*> printers) {
        int printTime = 0;
        for (StressPrinter* p : printers) {
            p->CheckLogAndOutputs();
            printTime += p->PrintTimeCancels();
        }
        // The watcher polls ten times a second and a card takes a second: a
        // print-time cancel that never came means the watcher never saw a job print.
        EXPECT_GT(printTime, 0) << "no job was cancelled while it printed";
        const std::string reports = SanitizerReports();
        EXPECT_TRUE(reports.empty()) << "the server's sanitizer reports:\n" << reports;
    }

    // A sanitizer build's reports about the server (the first 50 kB).
    std::string SanitizerReports() const {
        std::string err = ReadFile(m_app.file("app.stderr"));
        size_t at = std::min(err.find("Sanitizer"), err.find("runtime error:"));
        if (at == std::string::npos) return std::string();
        at = err.rfind('\n', at);
        return err.substr(at == std::string::npos ? 0 : at + 1, 50000);
    }

    // Where the server's threads wait, when it still runs and gdb is at hand: a
    // server that stopped answering is most likely deadlocked.
    std::string Stacks() const {
        const std::string gdb = FindProgram("gdb");
        if (gdb.empty() || !m_app.running() || kill(m_app.pid(), 0) != 0) return std::string();
        ProgramRun run = RunProgram(
            {gdb, "-p", std::to_string(m_app.pid()), "-batch", "-ex", "thread apply all bt 10"},
            {});
        std::string frames;
        for (const std::string& line : SplitLines(run.out))
            if (line.rfind("Thread ", 0) == 0 ||
                (line.rfind("#", 0) == 0 && line.find("futex") == std::string::npos))
                frames += line.substr(0, 160) + "\n";
        return "--- the server's threads ---\n" + frames;
    }

    // The last 60 lines of the log about the jobs and the system (not the
    // requests).
    std::string LogTail() const {
        std::vector<std::string> lines;
        for (const std::string& line : SplitLines(m_log->Text()))
            if (line.find("] [Client ") == std::string::npos) lines.push_back(line);
        std::string tail;
        for (size_t i = lines.size() > 60 ? lines.size() - 60 : 0; i < lines.size(); ++i)
            tail += lines[i].substr(0, 200) + "\n";
        return tail;
    }

    TempDir m_dir;
    AppServer m_app;
    std::unique_ptr<LogRecorder> m_log;
    std::atomic<bool> m_lost{false};
    std::string m_docs[kFormats];
};

// Disabled until they pass every run. What still fails a run now and then is
// PAPPL 1.3.1's: its own deadlock (refusing a raster job as busy holds the
// printer's lock and asks for the system's, while a Get-Printer-Attributes of
// that printer holds the system's and asks for the printer's; every thread of the
// server then waits); a job cancelled as PAPPL starts it, which PAPPL may end
// "aborted" before any callback of the driver; and, on the network printers, a
// card cut off by a cancel while other jobs wait, which PAPPL's connection (kept
// open while jobs are queued) carries on into the next card. Run them with
// --gtest_also_run_disabled_tests.
TEST_F(StressTest, DISABLED_FilePrinter) {
    const std::string out = m_app.file("out");
    ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
    ASSERT_TRUE(m_app.AddPrinter("cards", "t510c", "file://" + out)) << m_app.Error();
    // A job's file in a file:// folder is named after the printer, the job id and
    // the job ("cards-31-stress-12.prn").
    StressPrinter printer(m_app, *m_log, m_lost, "cards", m_docs, [&](const auto& printed) {
        std::vector<Card> cards;
        for (const JobRecord* job : printed) {
            const std::string path = FolderFile(out, "cards", job->id, job->Name());
            const std::string file = path.substr(out.size() + 1);
            std::vector<Card> got = SplitCards(ReadFile(path), file);
            if (got.size() != 1)
                got = {{{},
                        file + ": " + std::to_string(got.size()) + " cards" +
                            (got.empty() || got[0].error.empty() ? "" : ", " + got[0].error),
                        file}};
            cards.push_back(got[0]);
        }
        return cards;
    });
    RunRounds({&printer});
    if (HasFatalFailure()) return;
    CheckAfterRounds({&printer});
    // A file only of a job that started.
    for (const std::string& name : FilesIn(out)) {
        // "cards-<id>-<job name>.prn"
        const size_t id = name.find('-') + 1, job = name.find('-', id) + 1;
        EXPECT_TRUE(printer.Started().count(name.substr(job, name.rfind(".prn") - job)))
            << name << " is not of a job that started";
    }
}

TEST_F(StressTest, DISABLED_TwoNetworkPrinters) {
    EmulatedPrinter first(m_dir, "first"), second(m_dir, "second");
    ASSERT_GT(first.port(), 0) << first.Messages();
    ASSERT_GT(second.port(), 0) << second.Messages();
    ASSERT_TRUE(m_app.AddPrinter("first", "t510c", first.uri())) << m_app.Error();
    ASSERT_TRUE(m_app.AddPrinter("second", "t510c", second.uri())) << m_app.Error();
    // Each connection's stream, in order, as one sequence of cards.
    auto cardsOf = [](const EmulatedPrinter& e) {
        return [&e](const std::vector<const JobRecord*>&) {
            std::vector<Card> cards;
            for (int n = 1; n <= e.Streams(); ++n) {
                const std::vector<Card> got =
                    SplitCards(e.Stream(n), "connection " + std::to_string(n));
                cards.insert(cards.end(), got.begin(), got.end());
            }
            return cards;
        };
    };
    StressPrinter a(m_app, *m_log, m_lost, "first", m_docs, cardsOf(first));
    StressPrinter b(m_app, *m_log, m_lost, "second", m_docs, cardsOf(second));
    // The log's job lines do not name the printer: the second printer's ids start
    // past any the first will use (3 x 30 jobs and the raster jobs sent again).
    b.SkipJobIds(500);
    if (HasFatalFailure()) return;
    RunRounds({&a, &b});
    if (HasFatalFailure()) return;
    ASSERT_LT(a.IdRange().second, b.IdRange().first) << "the printers' job ids overlap";
    // Every connection's stream is saved once the emulator has ended.
    first.Stop();
    second.Stop();
    CheckAfterRounds({&a, &b});
}

}  // namespace
