#include "ProofStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <set>
#include <thread>

#include "CardJob.h"
#include "Housekeeper.h"
#include "JobQueue.h"
#include "Preview.h"
#include "ProofPages.h"
#include "StateFile.h"
#include "StreamDecoder.h"

struct ProofStore::Entry {
    int printerId = 0;
    View view;
    std::string bytes;  // the proof's bytes in the spool folder, "" once removed
    std::vector<ProofWait> waits;
};

namespace {

using Key = std::pair<int, int>;  // printer id, job id

// Never destroyed: the rendering thread may still wait on it when the process ends.
// A printer's last card: its commands until a page first shows it, then its
// pictures.
struct LastSent {
    ProofStore::View view;
    std::vector<tvcp_decode::Command> commands;
};

struct Shared {
    std::mutex lock;
    std::condition_variable changed;
    std::map<Key, ProofStore::Entry*> entries;
    std::deque<Key> queue;
    std::map<int, LastSent> lastCards;       // by printer id
    std::map<int, pappl_printer_t*> linked;  // printers whose pages link the proofs
    bool syncDue = false;                    // the setting is to be looked at
    bool syncing = false;                    // the setting is being carried out
    bool making = false;                     // a proof is being made
    bool stopping = false;                   // the system shuts down: no more work
};

// How long a proof being made may hold up the end of the server, and how long
// the look at the printers waits for the setting to be carried out.
constexpr auto STOP_WAIT = std::chrono::seconds(10);
constexpr auto SYNC_WAIT = std::chrono::seconds(5);

Shared& S() {
    static Shared* shared = new Shared;
    return *shared;
}

bool Ended(ipp_jstate_t state) {
    return state == IPP_JSTATE_CANCELED || state == IPP_JSTATE_ABORTED ||
           state == IPP_JSTATE_COMPLETED;
}

const char* Keyword(pappl_job_t* job, const char* name) {
    ipp_attribute_t* attr = papplJobGetAttribute(job, name);
    return attr && ippGetValueTag(attr) == IPP_TAG_KEYWORD ? ippGetString(attr, 0, nullptr)
                                                           : nullptr;
}

void RemoveFolder(const ProofStore::View& view) {
    if (view.folder.empty()) return;
    for (const std::string& file : view.Files()) unlink((view.folder + "/" + file).c_str());
    rmdir(view.folder.c_str());
}

// The pictures of one card as the pages list them, from the names WritePreviews
// gave its sides (the composite first, then the panels, side by side).
ProofStore::Card CardView(const std::vector<tvcp_decode::SidePreview>& sides,
                          const std::vector<std::string>& written) {
    ProofStore::Card card;
    card.count = 1;
    size_t at = 0;
    for (const tvcp_decode::SidePreview& s : sides) {
        ProofStore::Side side;
        side.side = s.side;
        if (!s.composite.pixels.empty() && at < written.size()) {
            side.composite = written[at++];
            side.width = s.composite.width;
            side.height = s.composite.height;
        }
        for (const tvcp_decode::PanelPicture& p : s.panels)
            if (at < written.size()) side.panels.emplace_back(p.name, written[at++]);
        card.sides.push_back(std::move(side));
    }
    return card;
}

// What tells two cards apart: every picture of every side.
uint64_t CardHash(const std::vector<tvcp_decode::SidePreview>& sides) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* data, size_t len) {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < len; ++i) h = (h ^ p[i]) * 1099511628211ull;
    };
    auto picture = [&mix](const tvcp_decode::Picture& pic) {
        const int dims[3] = {pic.width, pic.height, pic.channels};
        mix(dims, sizeof(dims));
        mix(pic.pixels.data(), pic.pixels.size());
    };
    for (const tvcp_decode::SidePreview& s : sides) {
        mix(&s.side, sizeof(s.side));
        for (const tvcp_decode::PanelPicture& p : s.panels) {
            mix(p.name.data(), p.name.size());
            mix(&p.eraseMode, sizeof(p.eraseMode));
            picture(p.picture);
        }
        picture(s.composite);
    }
    return h;
}

// Feeds a stream file to `take` in pieces, a command at a time: false when the
// file cannot be read or is not a stream the decoder takes.
template <typename Take>
bool DecodeFile(const std::string& path, Take take, std::string* reason) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *reason = std::string("the proof cannot be read: ") + std::strerror(errno);
        return false;
    }
    tvcp_decode::StreamDecoder decoder;
    std::vector<uint8_t> piece(1 << 20);
    bool more = true;
    while (more) {
        ssize_t n = read(fd, piece.data(), piece.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            decoder.Finish();
            more = false;
        } else {
            decoder.Feed(piece.data(), (size_t)n);
        }
        for (const tvcp_decode::Command& c : decoder.TakeNew())
            if (!take(c)) more = false;
    }
    close(fd);
    if (!decoder.ok()) {
        *reason = "the proof's printer stream cannot be decoded at byte " +
                  std::to_string(decoder.errorOffset()) + ": " + decoder.error();
        return false;
    }
    return true;
}

bool RenderDocument(pappl_job_t* job) {
    const char* format = papplJobGetFormat(job);
    if (!format) return false;
    if (std::strcmp(format, "application/pdf") == 0)
        return CardJob::PrintPdf(job, nullptr, nullptr);
    if (std::strcmp(format, "image/jpeg") == 0 || std::strcmp(format, "image/png") == 0)
        return CardJob::PrintImage(job, nullptr, nullptr);
    if (std::strcmp(format, "image/pwg-raster") == 0 || std::strcmp(format, "image/urf") == 0 ||
        std::strcmp(format, CardJob::SPOOLED_RASTER_FORMAT) == 0)
        return CardJob::PrintRaster(job, nullptr, nullptr);
    papplJobSetMessage(job, "No proof: documents of the format %s are not printed.", format);
    return false;
}

// Set on the thread that carries the setting out.
thread_local bool t_syncing = false;

// The system's events go to StateFile's callback, except those of the setting
// being carried out: PAPPL reports the printer's holding of new jobs with the
// printer's lock held, and StateFile's save before the answer waits for that
// lock, 10 seconds (measured: every client of the printer waited). No request
// waits for an answer there; the main loop saves the change when it comes round.
void Event(pappl_system_t* system, pappl_printer_t* printer, pappl_job_t* job, pappl_event_t event,
           void* data) {
    JobQueue::Event(printer, job, event);
    if (!t_syncing) StateFile::Event(system, printer, job, event, data);
}

// The look at the printers, once a second on the housekeeping thread. It waits
// for the setting to be carried out on its own thread, so that the housekeeping
// round, which the end of the server waits for, covers that work too.
void Tick(pappl_system_t* system) {
    ProofStore::Scan(system);
    Shared& s = S();
    std::unique_lock<std::mutex> hold(s.lock);
    s.syncDue = true;
    s.changed.notify_all();
    s.changed.wait_for(hold, SYNC_WAIT, [&s] { return !s.syncDue && !s.syncing; });
}

// At shutdown, after the housekeeping thread has ended: no proof is begun any
// more, and the one being made is waited for (PAPPL frees the printers and their
// jobs next).
void Stop(pappl_system_t*) {
    Shared& s = S();
    std::unique_lock<std::mutex> hold(s.lock);
    s.stopping = true;
    s.changed.notify_all();
    s.changed.wait_for(hold, STOP_WAIT, [&s] { return !s.making && !s.syncing; });
}

}  // namespace

std::vector<std::string> ProofStore::View::Files() const {
    std::vector<std::string> files;
    for (const Card& card : distinct) {
        for (const Side& side : card.sides) {
            if (!side.composite.empty()) files.push_back(side.composite);
            for (const auto& panel : side.panels) files.push_back(panel.second);
        }
    }
    return files;
}

void ProofStore::Install(pappl_system_t* system) {
    Housekeeper::Add(Tick, 1);
    Housekeeper::AddStopTask(Stop);
    std::thread(Work, system).detach();
    std::thread(SyncSettings, system).detach();
    // After StateFile::Install, whose callback this one calls.
    papplSystemSetEventCallback(system, Event, nullptr);
    ProofPages::Install(system);
}

void ProofStore::AddDriverSetting(pappl_pr_driver_data_t* data, ipp_t* attrs) {
    if (data->num_vendor >= PAPPL_MAX_VENDOR) return;
    data->vendor[data->num_vendor++] = HOLD_SETTING;
    ippAddBoolean(attrs, IPP_TAG_PRINTER, (std::string(HOLD_SETTING) + "-supported").c_str(), 1);
    ippAddBoolean(attrs, IPP_TAG_PRINTER, (std::string(HOLD_SETTING) + "-default").c_str(), 0);
}

std::string ProofStore::EnglishStrings() {
    return std::string("\"") + HOLD_SETTING + "\" = \"Hold jobs for proof\";\n";
}

bool ProofStore::HoldsForProof(pappl_printer_t* printer) {
    ipp_t* attrs = papplPrinterGetDriverAttributes(printer);
    ipp_attribute_t* attr =
        ippFindAttribute(attrs, (std::string(HOLD_SETTING) + "-default").c_str(), IPP_TAG_BOOLEAN);
    const bool holds = attr && ippGetBoolean(attr, 0);
    ippDelete(attrs);
    return holds;
}

const char* ProofStore::StateText(State state) {
    switch (state) {
        case QUEUED:
            return "waiting to be made";
        case MAKING:
            return "being made";
        case READY:
            return "ready";
        case FAILED:
            return "could not be made";
        case PRINTING:
            return "printing";
        case ENDED:
            return "done";
    }
    return "";
}

void ProofStore::Scan(pappl_system_t* system) {
    struct Seen {
        std::set<int> printers;
    } seen;
    Housekeeper::ForEachPrinter(
        system,
        [](pappl_printer_t* printer, void* data) {
            const int printerId = papplPrinterGetID(printer);
            static_cast<Seen*>(data)->printers.insert(printerId);
            Shared& s = S();
            bool link = false;
            {
                std::lock_guard<std::mutex> hold(s.lock);
                link = s.linked[printerId] != printer;
                s.linked[printerId] = printer;
            }
            if (link) {
                const std::string path =
                    "/proofs?printer=" + ProofPages::Encoded(papplPrinterGetName(printer));
                papplPrinterAddLink(printer, "Card Proofs", path.c_str(),
                                    (pappl_loptions_t)(PAPPL_LOPTIONS_STATUS | PAPPL_LOPTIONS_JOB));
            }
            const bool holds = HoldsForProof(printer);
            std::vector<int> held;
            papplPrinterIterateActiveJobs(
                printer,
                [](pappl_job_t* job, void* ids) {
                    if (papplJobGetState(job) == IPP_JSTATE_HELD)
                        static_cast<std::vector<int>*>(ids)->push_back(papplJobGetID(job));
                },
                &held, 1, 0);
            for (int id : held) {
                pappl_job_t* job = papplPrinterFindJob(printer, id);
                // A document still arriving, or a job waiting for its turn.
                if (!job || !papplJobGetFilename(job) || JobQueue::HeldByQueue(job)) continue;
                {
                    std::lock_guard<std::mutex> hold(s.lock);
                    if (s.entries.count({printerId, id})) continue;
                }
                const char* until = Keyword(job, "job-hold-until");
                bool proof = until && std::strcmp(until, "indefinite") == 0;
                if (!proof && holds && (!until || std::strcmp(until, "no-hold") == 0)) {
                    ipp_attribute_t* ask = papplJobGetAttribute(job, HOLD_SETTING);
                    if (ask && ippGetValueTag(ask) == IPP_TAG_BOOLEAN && !ippGetBoolean(ask, 0)) {
                        // The job asks to print without a proof.
                        papplJobRelease(job, nullptr);
                        continue;
                    }
                    proof = true;
                }
                if (!proof) continue;
                Entry* entry = new Entry;
                entry->printerId = printerId;
                entry->view.jobId = id;
                entry->view.jobName = papplJobGetName(job) ? papplJobGetName(job) : "";
                papplJobSetMessage(job, "Waiting for its proof to be made.");
                std::lock_guard<std::mutex> hold(s.lock);
                s.entries[{printerId, id}] = entry;
                s.queue.push_back({printerId, id});
                s.changed.notify_all();
            }

            // Proofs of jobs that ended or are gone.
            std::vector<Entry*> gone;
            {
                std::lock_guard<std::mutex> hold(s.lock);
                for (auto it = s.entries.begin(); it != s.entries.end();) {
                    Entry* e = it->second;
                    if (it->first.first != printerId || e->view.state == QUEUED ||
                        e->view.state == MAKING) {
                        ++it;
                        continue;
                    }
                    pappl_job_t* job = papplPrinterFindJob(printer, it->first.second);
                    if (job && !Ended(papplJobGetState(job))) {
                        ++it;
                        continue;
                    }
                    if (!e->bytes.empty()) {
                        unlink(e->bytes.c_str());
                        e->bytes.clear();
                    }
                    e->view.state = ENDED;
                    if (job) {
                        ++it;
                        continue;
                    }
                    gone.push_back(e);
                    it = s.entries.erase(it);
                }
            }
            for (Entry* e : gone) {
                RemoveFolder(e->view);
                delete e;
            }
        },
        &seen);

    // The proofs of deleted printers.
    std::vector<Entry*> gone;
    {
        Shared& s = S();
        std::lock_guard<std::mutex> hold(s.lock);
        for (auto it = s.entries.begin(); it != s.entries.end();) {
            Entry* e = it->second;
            if (seen.printers.count(it->first.first) || e->view.state == QUEUED ||
                e->view.state == MAKING) {
                ++it;
                continue;
            }
            gone.push_back(e);
            it = s.entries.erase(it);
        }
    }
    for (Entry* e : gone) {
        if (!e->bytes.empty()) unlink(e->bytes.c_str());
        RemoveFolder(e->view);
        delete e;
    }
}

void ProofStore::Sync(pappl_system_t* system) {
    Housekeeper::ForEachPrinter(
        system,
        [](pappl_printer_t* printer, void*) {
            Shared& s = S();
            const int printerId = papplPrinterGetID(printer);
            // The setting, carried out by PAPPL's holding of new jobs.
            const bool holds = HoldsForProof(printer);
            if (holds && !papplPrinterIsHoldingNewJobs(printer)) papplPrinterHoldNewJobs(printer);
            if (!holds && papplPrinterIsHoldingNewJobs(printer)) {
                // Releasing the held new jobs would print the proofs nobody let go:
                // they are held for proof on their own first, which PAPPL's release
                // leaves held.
                std::vector<int> waiting;
                {
                    std::lock_guard<std::mutex> hold(s.lock);
                    for (const auto& e : s.entries)
                        if (e.first.first == printerId) waiting.push_back(e.first.second);
                }
                for (int id : waiting) {
                    pappl_job_t* job = papplPrinterFindJob(printer, id);
                    if (job && papplJobGetState(job) == IPP_JSTATE_HELD)
                        papplJobHold(job, nullptr, "indefinite", 0);
                }
                papplPrinterReleaseHeldNewJobs(printer, nullptr);
            }
        },
        nullptr);
}

void ProofStore::SyncSettings(pappl_system_t* system) {
    Shared& s = S();
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(s.lock);
            s.changed.wait(hold, [&s] { return s.syncDue || s.stopping; });
            s.syncDue = false;
            while (s.stopping) s.changed.wait(hold);  // for good
            s.syncing = true;
        }
        t_syncing = true;
        Sync(system);
        t_syncing = false;
        std::lock_guard<std::mutex> hold(s.lock);
        s.syncing = false;
        s.changed.notify_all();
    }
}

void ProofStore::Work(pappl_system_t* system) {
    Shared& s = S();
    for (;;) {
        Entry* entry = nullptr;
        {
            std::unique_lock<std::mutex> hold(s.lock);
            s.changed.wait(hold, [&s] { return !s.queue.empty() && !s.stopping; });
            const Key key = s.queue.front();
            s.queue.pop_front();
            auto it = s.entries.find(key);
            if (it == s.entries.end() || it->second->view.state != QUEUED) continue;
            entry = it->second;
            entry->view.state = MAKING;
            s.making = true;
        }
        Make(system, *entry);
        std::lock_guard<std::mutex> hold(s.lock);
        s.making = false;
        s.changed.notify_all();
    }
}

void ProofStore::Make(pappl_system_t* system, Entry& entry) {
    // Only this thread changes an entry that is being made; the pages read it under
    // the lock, so the results are put in under it.
    View view;
    std::string bytes, reason;
    std::vector<ProofWait> waits;
    bool ok = false;
    pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, entry.printerId, nullptr);
    pappl_job_t* job = printer ? papplPrinterFindJob(printer, entry.view.jobId) : nullptr;
    if (job && papplJobGetState(job) == IPP_JSTATE_HELD) {
        char path[1024];
        int fd = papplJobOpenFile(job, path, sizeof(path), nullptr, "tvcp", "w");
        if (fd < 0) {
            reason = std::string("its file cannot be made: ") + std::strerror(errno);
        } else {
            bytes = path;
            ProofRecorder recorder(fd, job);
            {
                ProofRecorder::Scope use(recorder);
                ok = RenderDocument(job);
            }
            ok = recorder.Close() && ok && !papplJobIsCanceled(job);
            waits = recorder.Waits();
            if (!ok) {
                const char* message = papplJobGetMessage(job);
                reason = message && *message ? message : "the job could not be rendered";
            }
        }
        if (ok) {
            std::string folder = bytes.substr(0, bytes.rfind('.')) + "-proof";
            ok = (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) &&
                 WritePictures(bytes, folder, &view);
            if (!ok && view.reason.empty())
                view.reason = "its pictures cannot be written in " + folder;
            if (!ok) reason = view.reason;
            view.folder = folder;
        }
        if (ok) {
            papplJobSetReasons(job, PAPPL_JREASON_NONE, PAPPL_JREASON_JOB_COMPLETED_WITH_ERRORS);
            papplJobSetMessage(job,
                               "Proof ready (%d card%s): print or cancel the job on its proof "
                               "page, /proof?printer=%s&job=%d.",
                               view.cards, view.cards == 1 ? "" : "s",
                               ProofPages::Encoded(papplPrinterGetName(printer)).c_str(),
                               entry.view.jobId);
        }
    } else {
        reason = "the job is no longer held";
    }
    if (!ok && !bytes.empty()) {
        unlink(bytes.c_str());
        bytes.clear();
    }
    Shared& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!ok) RemoveFolder(view);
    entry.view.state = ok ? READY : FAILED;
    entry.view.reason = reason;
    entry.view.cards = view.cards;
    entry.view.moreCards = view.moreCards;
    entry.view.distinct = ok ? view.distinct : std::vector<Card>();
    entry.view.folder = ok ? view.folder : std::string();
    entry.bytes = bytes;
    entry.waits = std::move(waits);
}

bool ProofStore::WritePictures(const std::string& bytes, const std::string& folder, View* view) {
    // The row order of the whole stream, as tvcp-decode finds it, before the first
    // picture is made.
    bool topFirst = false;
    std::vector<tvcp_decode::Command> one(1);
    if (!DecodeFile(
            bytes,
            [&](const tvcp_decode::Command& c) {
                one[0].kind = c.kind;
                one[0].framed = c.framed;
                topFirst = tvcp_decode::PreviewBuilder::TopFirst(one);
                return !topFirst;
            },
            &view->reason))
        return false;
    tvcp_decode::PreviewBuilder builder(topFirst);
    std::vector<uint64_t> hashes;  // of every distinct card, pictured or not
    std::string error;
    bool written = true;
    auto take = [&](std::vector<tvcp_decode::SidePreview> sides) {
        // Ended sides come card by card.
        for (size_t at = 0; at < sides.size();) {
            size_t end = at;
            while (end < sides.size() && sides[end].card == sides[at].card) ++end;
            std::vector<tvcp_decode::SidePreview> card(
                std::make_move_iterator(sides.begin() + at),
                std::make_move_iterator(sides.begin() + end));
            at = end;
            ++view->cards;
            const uint64_t hash = CardHash(card);
            size_t found = 0;
            while (found < hashes.size() && hashes[found] != hash) ++found;
            if (found < hashes.size()) {
                if (found < view->distinct.size()) ++view->distinct[found].count;
                continue;
            }
            hashes.push_back(hash);
            if (view->distinct.size() >= MAX_CARDS) {
                ++view->moreCards;
                continue;
            }
            for (tvcp_decode::SidePreview& s : card) s.card = (int)view->distinct.size() + 1;
            std::vector<std::string> names;
            if (!tvcp_decode::WritePreviews(card, folder, &names, &error)) written = false;
            view->distinct.push_back(CardView(card, names));
        }
    };
    if (!DecodeFile(
            bytes,
            [&](const tvcp_decode::Command& c) {
                builder.Add(c);
                take(builder.TakeEnded());
                return written;
            },
            &view->reason))
        return false;
    builder.Finish();
    take(builder.TakeEnded());
    if (!written) view->reason = error;
    return written;
}

bool ProofStore::ForPrinting(pappl_job_t* job, Recorded* out) {
    Shared& s = S();
    const Key key{papplPrinterGetID(papplJobGetPrinter(job)), papplJobGetID(job)};
    std::unique_lock<std::mutex> hold(s.lock);
    auto it = s.entries.find(key);
    if (it == s.entries.end()) return false;
    Entry* e = it->second;
    // Released before its proof was made: it prints the normal way.
    if (e->view.state == QUEUED) e->view.state = ENDED;
    s.changed.wait(hold, [e] { return e->view.state != MAKING; });
    if (e->view.state != READY || e->bytes.empty()) return false;
    e->view.state = PRINTING;
    out->path = e->bytes;
    out->waits = e->waits;
    out->cards = e->view.cards;
    return true;
}

void ProofStore::CardSent(pappl_job_t* job, std::vector<tvcp_decode::Command> card) {
    const char* spooled = papplJobGetFilename(job);
    if (!spooled || card.empty()) return;
    const std::string file = spooled;
    const int printerId = papplPrinterGetID(papplJobGetPrinter(job));
    Shared& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    auto it = s.lastCards.find(printerId);
    if (it != s.lastCards.end()) RemoveFolder(it->second.view);
    LastSent& last = s.lastCards[printerId];
    last = LastSent();
    last.view.folder = file.substr(0, file.rfind('/')) + "/lastcard-p" + std::to_string(printerId);
    last.view.cards = 1;
    last.view.state = ENDED;
    last.view.jobId = papplJobGetID(job);
    last.view.jobName = papplJobGetName(job) ? papplJobGetName(job) : "";
    last.commands = std::move(card);
}

bool ProofStore::Find(int printerId, int jobId, View* out) {
    Shared& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    auto it = s.entries.find({printerId, jobId});
    if (it == s.entries.end()) return false;
    *out = it->second->view;
    return true;
}

std::vector<ProofStore::View> ProofStore::OfPrinter(int printerId) {
    Shared& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    std::vector<View> out;
    for (auto it = s.entries.rbegin(); it != s.entries.rend(); ++it)
        if (it->first.first == printerId) out.push_back(it->second->view);
    return out;
}

bool ProofStore::LastCard(int printerId, View* out) {
    Shared& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    auto it = s.lastCards.find(printerId);
    if (it == s.lastCards.end()) return false;
    LastSent& last = it->second;
    if (!last.commands.empty()) {
        // The pictures, made the first time a page shows them.
        std::vector<tvcp_decode::SidePreview> card = tvcp_decode::BuildPreviews(last.commands);
        std::vector<tvcp_decode::Command>().swap(last.commands);
        for (tvcp_decode::SidePreview& side : card) side.card = 1;
        std::vector<std::string> names;
        std::string error;
        if (!card.empty() && (mkdir(last.view.folder.c_str(), 0700) == 0 || errno == EEXIST) &&
            tvcp_decode::WritePreviews(card, last.view.folder, &names, &error))
            last.view.distinct.push_back(CardView(card, names));
    }
    if (last.view.distinct.empty()) return false;
    *out = last.view;
    return true;
}
