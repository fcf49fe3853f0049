// The system's state file.
//
// PAPPL writes the state with papplSystemSaveState into the file it is given,
// truncating it first. Left to papplMainloop that file is the state file itself,
// so a crash or a power cut while it is written leaves it empty or cut in the
// middle of a line, and papplSystemLoadState then reads what is before the cut
// without a word: every printer after it is gone. Here each save goes to a
// temporary file beside the state file, is flushed to the disk and renamed over
// it, so the state file is always one whole save, the old one or the new one.
//
// PAPPL's main loop saves some time after a change, when it next comes round;
// a client told that a printer was added could lose it to a crash in between.
// Changes of the printers and of the system are therefore saved before PAPPL
// answers the request that made them (from the event callback); job changes are
// left to the main loop, which a timer brings round every second.
//
// A damaged state file found at start (left by a program that saved in place,
// a disk fault, an edit by hand) is read as far as it is whole. The previous
// save is kept as "<state>.bak" (a hard link, so it costs no copy): what the
// damaged file lost after its cut, printers and system settings, is taken from
// there, and the log says what was lost and what was restored.
#include "StateFile.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "Housekeeper.h"
#include "JobMessages.h"

namespace {

// --- reading a state file --------------------------------------------------

// PAPPL's state file: the system's settings one per line ("UUID urn:uuid:..."
// always among them), then each printer as
//   <Printer driver="..." id="3" name="cards" uri="socket://...">
//   ...its settings and jobs, one per line...
//   </Printer>
// in the order of the printers' names (byte order).
struct PrinterBlock {
    std::string name, id, uri;
    std::vector<std::string> lines;  // the header and the lines after it
    bool closed = false;
    size_t cutLine = 0;  // for an unclosed block: the first line not read
};

struct ParsedState {
    std::vector<std::string> system;
    bool systemWhole = false;  // the system's lines reach its UUID
    std::vector<PrinterBlock> printers;
    std::string problem;   // "" when the file is whole
    std::string lostName;  // the printer named on a header line that was cut
    size_t problemLine = 0;
};

std::string Attribute(const std::string& header, const char* name) {
    std::string key = std::string(" ") + name + "=\"";
    size_t at = header.find(key);
    if (at == std::string::npos) return std::string();
    at += key.size();
    size_t end = header.find('"', at);
    return end == std::string::npos ? std::string() : header.substr(at, end - at);
}

// Text as PAPPL writes it: UTF-8 without control characters other than tabs.
bool ReadableLine(const std::string& line) {
    size_t i = 0;
    while (i < line.size()) {
        unsigned char c = (unsigned char)line[i];
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
            ++i;
            continue;
        }
        int follow = c >= 0xf0 && c < 0xf5 ? 3 : c >= 0xe0 ? 2 : c >= 0xc2 && c < 0xe0 ? 1 : -1;
        if (follow < 0 || i + (size_t)follow >= line.size()) return false;
        for (int k = 1; k <= follow; ++k)
            if (((unsigned char)line[i + (size_t)k] & 0xc0) != 0x80) return false;
        i += (size_t)follow + 1;
    }
    return true;
}

ParsedState Parse(const std::string& text) {
    ParsedState state;
    if (text.empty()) {
        state.problem = "it is empty";
        return state;
    }
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) break;
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    auto fail = [&state](size_t lineNo, const std::string& why) {
        state.problem = why;
        state.problemLine = lineNo;
    };
    PrinterBlock* open = nullptr;  // the last printer, while its end is not read
    for (size_t i = 0; i < lines.size() && state.problem.empty(); ++i) {
        const std::string& line = lines[i];
        size_t lineNo = i + 1;
        if (!ReadableLine(line)) {
            fail(lineNo, "line " + std::to_string(lineNo) + " is not text");
        } else if (line.compare(0, 9, "<Printer ") == 0) {
            if (open) {
                fail(lineNo,
                     "printer " + open->name + " has no end before line " + std::to_string(lineNo));
                break;
            }
            PrinterBlock block;
            block.name = Attribute(line, "name");
            block.id = Attribute(line, "id");
            block.uri = Attribute(line, "uri");
            if (block.name.empty()) {
                fail(lineNo, "line " + std::to_string(lineNo) + " names no printer");
                break;
            }
            block.lines.push_back(line);
            state.printers.push_back(block);
            open = &state.printers.back();
        } else if (line == "</Printer>") {
            if (!open) {
                fail(lineNo, "line " + std::to_string(lineNo) + " ends no printer");
                break;
            }
            open->lines.push_back(line);
            open->closed = true;
            open = nullptr;
        } else if (open) {
            open->lines.push_back(line);
        } else {
            state.system.push_back(line);
            if (state.printers.empty() && line.compare(0, 5, "UUID ") == 0)
                state.systemWhole = true;
        }
    }
    size_t stop = state.problem.empty() ? lines.size() + 1 : state.problemLine;
    if (state.problem.empty() && start < text.size()) {
        // The last line has no end: cut in the middle of it.
        stop = lines.size() + 1;
        fail(stop, "it ends in the middle of line " + std::to_string(stop));
        std::string partial = text.substr(start);
        if (partial.compare(0, 9, "<Printer ") == 0) state.lostName = Attribute(partial, "name");
    }
    if (open) {
        open->cutLine = stop;
        if (state.problem.empty())
            fail(stop, "it ends inside the settings of printer " + open->name);
    }
    if (state.problem.empty() && state.printers.empty() && !state.systemWhole)
        fail(stop, "it ends before the UUID of the system");
    return state;
}

std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

// --- writing ---------------------------------------------------------------

struct Saver {
    pappl_system_t* system = nullptr;
    std::string path, folder, temporary, previous;
    std::mutex saving;  // one save at a time, so that a later save is never overtaken

    // Saves asked for by the event callback, done by a thread of their own.
    std::mutex queue;
    std::condition_variable changed;
    unsigned long long wanted = 0, done = 0;
    std::once_flag started;

    // Set once the system shuts down (by the last save, or by an event PAPPL
    // reports while it deletes the printers): the save thread then touches the
    // system no more. A copy taken while PAPPL deletes the printers would lack
    // those already gone, and the system goes away after.
    std::atomic<bool> closing{false};
};

// Never destroyed: the save thread may still wait on it while the program ends.
Saver* g_saver = nullptr;

// How long a child writing the state may take before it is taken to wait on a
// lock that was held when it was made (it writes in milliseconds otherwise).
constexpr std::chrono::seconds SNAPSHOT_WAIT(2);
// How long the last save, at shutdown, takes snapshots again before it gives up.
constexpr std::chrono::seconds LAST_SAVE_WAIT(10);

bool Sync(pappl_system_t* system, const std::string& path, int flags) {
    int fd = open(path.c_str(), flags | O_CLOEXEC);
    bool ok = fd >= 0 && fsync(fd) == 0;
    if (!ok)
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unable to flush '%s' to the disk: %s", path.c_str(),
                 std::strerror(errno));
    if (fd >= 0) close(fd);
    return ok;
}

// Puts the written temporary file in the state file's place: flushed first, so
// that after a power cut the renamed file has its contents; the folder flushed
// after, so that the rename itself is kept. With `keepPrevious` the state file
// being replaced stays as the ".bak" file.
bool Commit(Saver& saver, bool keepPrevious) {
    pappl_system_t* system = saver.system;
    if (!Sync(system, saver.temporary, O_RDONLY)) {
        unlink(saver.temporary.c_str());
        return false;
    }
    if (keepPrevious) {
        std::string link = saver.previous + ".new";
        unlink(link.c_str());
        if (::link(saver.path.c_str(), link.c_str()) == 0)
            rename(link.c_str(), saver.previous.c_str());
        else if (errno != ENOENT)
            papplLog(system, PAPPL_LOGLEVEL_WARN, "Unable to keep the previous state as '%s': %s",
                     saver.previous.c_str(), std::strerror(errno));
    }
    if (rename(saver.temporary.c_str(), saver.path.c_str()) != 0) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unable to replace the state file '%s': %s",
                 saver.path.c_str(), std::strerror(errno));
        unlink(saver.temporary.c_str());
        return false;
    }
    return Sync(system, saver.folder, O_RDONLY | O_DIRECTORY);
}

// One attempt at writing the state, in a child process (see SaveNow).
enum class Snapshot { WRITTEN, FAILED, BUSY };

Snapshot WriteSnapshot(Saver& saver) {
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        papplLog(saver.system, PAPPL_LOGLEVEL_ERROR, "Unable to save the state: %s",
                 std::strerror(errno));
        return Snapshot::FAILED;
    }
    if (pid == 0) {
        // The child ends with the server (a child waiting on a lock would
        // otherwise outlive a killed server, keeping its listening sockets), and
        // by itself soon after the server stops waiting for it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        alarm((unsigned)SNAPSHOT_WAIT.count() + 2);
        _exit(papplSystemSaveState(saver.system, saver.temporary.c_str()) ? 0 : 1);
    }
    const auto deadline = std::chrono::steady_clock::now() + SNAPSHOT_WAIT;
    int status = 0;
    for (;;) {
        pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid) break;
        if (got < 0 && errno != EINTR) {
            papplLog(saver.system, PAPPL_LOGLEVEL_ERROR, "Unable to save the state: %s",
                     std::strerror(errno));
            kill(pid, SIGKILL);
            return Snapshot::FAILED;
        }
        if (got == 0 && std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            unlink(saver.temporary.c_str());
            return Snapshot::BUSY;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Snapshot::WRITTEN;
    papplLog(saver.system, PAPPL_LOGLEVEL_ERROR, "Unable to save the state to '%s'.",
             saver.temporary.c_str());
    unlink(saver.temporary.c_str());
    return Snapshot::FAILED;
}

// Writes the state and commits it; a snapshot that waited on a lock is taken
// again.
//
// Why a child process: papplSystemSaveState takes the system's lock and then
// each printer's, while PAPPL's client threads hand a document over to its job
// holding the printer's lock and then ask for the system's. A save in this
// process at that moment waits for the printer and the client for the system:
// both for good, and with them every request of that printer and the main loop.
// A child made by fork has a copy of the memory and one thread only: its save
// takes its copies of the locks, and no thread of the server ever waits for it.
// A lock that some thread held at the fork stays taken in the copy; the child
// then waits, is ended after SNAPSHOT_WAIT and the snapshot is taken again, by
// then with that lock let go. A child that finished wrote the state as it was at
// the fork: every lock it took was free there, so nothing was half changed.
//
// The last save, at shutdown (`last`), waits at most LAST_SAVE_WAIT and closes
// the saver; a save of the save thread is dropped once the system shuts down,
// the last save is PAPPL's main loop's.
bool SaveNow(Saver& saver, bool last) {
    std::lock_guard<std::mutex> lock(saver.saving);
    if (saver.closing) return false;
    struct Close {
        Saver& saver;
        bool last;
        ~Close() {
            if (last) saver.closing = true;
        }
    } close{saver, last};
    const auto start = std::chrono::steady_clock::now();
    bool warned = false;
    for (;;) {
        switch (WriteSnapshot(saver)) {
            case Snapshot::WRITTEN:
                if (!last && papplSystemIsShutdown(saver.system)) {
                    unlink(saver.temporary.c_str());
                    return false;
                }
                return Commit(saver, true);
            case Snapshot::FAILED:
                return false;
            case Snapshot::BUSY:
                break;
        }
        const auto waited = std::chrono::steady_clock::now() - start;
        if (last && waited >= LAST_SAVE_WAIT) {
            papplLog(saver.system, PAPPL_LOGLEVEL_ERROR,
                     "Unable to save the state: the printers stayed busy for %d seconds.",
                     (int)LAST_SAVE_WAIT.count());
            return false;
        }
        if (!last && papplSystemIsShutdown(saver.system)) return false;
        if (!warned && waited >= std::chrono::seconds(30)) {
            papplLog(saver.system, PAPPL_LOGLEVEL_WARN,
                     "The state could not be saved for 30 seconds (a printer stays busy); "
                     "still trying.");
            warned = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool WriteText(Saver& saver, const std::string& text) {
    std::lock_guard<std::mutex> lock(saver.saving);
    std::ofstream out(saver.temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        papplLog(saver.system, PAPPL_LOGLEVEL_ERROR, "Unable to write '%s'",
                 saver.temporary.c_str());
        unlink(saver.temporary.c_str());
        return false;
    }
    return Commit(saver, false);
}

void SaveThread(Saver* saver) {
    std::unique_lock<std::mutex> lock(saver->queue);
    for (;;) {
        saver->changed.wait(lock, [saver] { return saver->wanted > saver->done; });
        unsigned long long target = saver->wanted;
        lock.unlock();
        // Once the system shuts down its main loop saves last, and the system
        // goes away after it.
        if (!saver->closing && !papplSystemIsShutdown(saver->system)) SaveNow(*saver, false);
        lock.lock();
        saver->done = target;
        saver->changed.notify_all();
    }
}

// Asks the save thread for a save of the state as it is now; returns the
// number that `done` reaches once it is saved.
unsigned long long RequestSave(Saver& saver) {
    std::call_once(saver.started, [&saver] { std::thread(SaveThread, &saver).detach(); });
    std::lock_guard<std::mutex> lock(saver.queue);
    unsigned long long mine = ++saver.wanted;
    saver.changed.notify_all();
    return mine;
}

// PAPPL's save callback, called from its main loop after changes. The main loop
// also takes every new connection: it only asks for the save, and waits for it
// only at the end, when nothing is saved after it.
bool SaveCallback(pappl_system_t* system, void* data) {
    Saver& saver = *static_cast<Saver*>(data);
    if (papplSystemIsShutdown(system)) {
        // The last save: the main loop is over and the system is deleted next.
        Housekeeper::Stop();
        return SaveNow(saver, true);
    }
    RequestSave(saver);
    return true;
}

// Saves before the request that made a change is answered. PAPPL may call the
// event callback with the printer's or the job's lock held (it does from job
// threads), and a save there would wait for that very lock: the save runs in a
// thread of its own, and the wait for it is bounded, so that such a call is only
// slowed down, never stopped.
void SaveBeforeAnswer(Saver& saver) {
    unsigned long long mine = RequestSave(saver);
    std::unique_lock<std::mutex> lock(saver.queue);
    if (!saver.changed.wait_for(lock, std::chrono::seconds(10),
                                [&saver, mine] { return saver.done >= mine; }))
        papplLog(saver.system, PAPPL_LOGLEVEL_WARN,
                 "The state was not saved within 10 seconds of a change; it is saved later.");
}

// The main loop otherwise comes round when a request comes in or after up to
// about 30 s; a job's end is then saved within a second.
bool Tick(pappl_system_t* /*system*/, void* /*data*/) {
    return true;
}

bool ReadWhole(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

void LoadState(Saver& saver) {
    pappl_system_t* system = saver.system;
    unlink(saver.temporary.c_str());  // left by a save that was cut
    std::string current, previous;
    if (!ReadWhole(saver.path, current)) return;  // no state yet
    bool havePrevious = ReadWhole(saver.previous, previous);
    StateFile::Recovery recovery = StateFile::Recover(current, havePrevious ? &previous : nullptr);
    if (recovery.damaged) {
        std::string kept = saver.path + ".damaged";
        std::ofstream copy(kept, std::ios::binary | std::ios::trunc);
        copy << current;
        copy.close();
        papplLog(system, PAPPL_LOGLEVEL_ERROR,
                 "The state file '%s' is damaged: %s. It is read as far as it is whole; the "
                 "damaged file is kept as '%s'.",
                 saver.path.c_str(), recovery.problem.c_str(), copy ? kept.c_str() : "(not kept)");
        for (const std::string& note : recovery.notes)
            papplLog(system, PAPPL_LOGLEVEL_ERROR, "State file: %s.", note.c_str());
        if (!WriteText(saver, recovery.text)) {
            papplLog(system, PAPPL_LOGLEVEL_ERROR, "Loading the damaged state file as it is.");
        }
    }
    if (!papplSystemLoadState(system, saver.path.c_str()))
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unable to load the state file '%s'.",
                 saver.path.c_str());
}

}  // namespace

std::string StateFile::Path(const std::string& programName) {
    const char* snap = std::getenv("SNAP_COMMON");
    if (snap && *snap) return std::string(snap) + "/" + programName + ".state";
    if (getuid() == 0) return "/var/lib/" + programName + ".state";
    std::string folder;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME")) {
        folder = xdg;
    } else if (const char* home = std::getenv("HOME")) {
        folder = std::string(home) + "/.config";
        mkdir(folder.c_str(), 0777);
    }
    if (!folder.empty() && access(folder.c_str(), X_OK) == 0)
        return folder + "/" + programName + ".state";
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + programName +
           std::to_string((int)getuid()) + ".state";
}

StateFile::Recovery StateFile::Recover(const std::string& current, const std::string* previous) {
    Recovery recovery;
    ParsedState now = Parse(current);
    if (now.problem.empty()) {
        recovery.text = current;
        return recovery;
    }
    recovery.damaged = true;
    recovery.problem = now.problem;
    ParsedState before;
    bool usable = false;
    if (previous) {
        before = Parse(*previous);
        usable = before.problem.empty();
    }
    std::vector<std::string>& notes = recovery.notes;
    std::vector<std::string> out;
    if (now.systemWhole) {
        out = now.system;
    } else if (usable) {
        out = before.system;
        notes.push_back("the settings of the system are restored from the previous state");
    } else {
        out = now.system;
        notes.push_back("some settings of the system are lost");
    }
    auto findBefore = [&before, usable](const std::string& name) -> const PrinterBlock* {
        if (!usable) return nullptr;
        for (const PrinterBlock& b : before.printers)
            if (b.name == name) return &b;
        return nullptr;
    };
    std::set<std::string> names, ids;
    for (PrinterBlock& block : now.printers) {
        names.insert(block.name);
        ids.insert(block.id);
        if (!block.closed) {
            const PrinterBlock* old = findBefore(block.name);
            if (old && old->id == block.id && old->uri == block.uri) {
                block.lines = old->lines;
                notes.push_back("printer " + block.name +
                                " was cut off; it is restored as it was in the previous state");
            } else {
                block.lines.push_back("</Printer>");
                notes.push_back("printer " + block.name + " was cut off: it keeps its device (" +
                                block.uri + ") but its settings and jobs from line " +
                                std::to_string(block.cutLine) + " on are lost");
            }
        }
        out.insert(out.end(), block.lines.begin(), block.lines.end());
    }
    // The printers are saved in the order of their names: those after the last
    // one read are the ones the damage took (or ones deleted by the last save,
    // which cannot be told apart); one before it that is missing was deleted.
    std::string last = now.printers.empty() ? std::string() : now.printers.back().name;
    bool restoredLost = false;
    if (usable) {
        for (const PrinterBlock& old : before.printers) {
            bool after = now.printers.empty() || old.name > last;
            if (!after || names.count(old.name) || ids.count(old.id)) continue;
            out.insert(out.end(), old.lines.begin(), old.lines.end());
            notes.push_back("printer " + old.name + " (" + old.uri +
                            ") is restored from the previous state");
            if (old.name == now.lostName) restoredLost = true;
        }
    }
    if (!now.lostName.empty() && !restoredLost)
        notes.push_back("printer " + now.lostName + " is lost (its first line was cut off)");
    if (!usable)
        notes.push_back(
            std::string(now.printers.empty() ? "any printers in it"
                                             : "any printers after " + last) +
            " are lost" +
            (previous ? " (the previous state is damaged too)" : " (there is no previous state)"));
    recovery.text = Join(out);
    return recovery;
}

void StateFile::Event(pappl_system_t* system, pappl_printer_t* /*printer*/, pappl_job_t* job,
                      pappl_event_t event, void* /*data*/) {
    // PAPPL reports a deletion while the printer is still listed (a save then
    // would still hold it): the main loop's next round saves it.
    const int kSaved = PAPPL_EVENT_PRINTER_CREATED | PAPPL_EVENT_PRINTER_CONFIG_CHANGED |
                       PAPPL_EVENT_SYSTEM_CONFIG_CHANGED;
    if (g_saver && papplSystemIsShutdown(system)) g_saver->closing = true;
    if (g_saver && !g_saver->closing && !job && (event & kSaved)) SaveBeforeAnswer(*g_saver);
    JobMessages::JobEvent(job, event);
}

void StateFile::Install(pappl_system_t* system) {
    const char* name = program_invocation_short_name;
    g_saver = new Saver;
    g_saver->system = system;
    g_saver->path = Path(name && *name ? name : "tarvix-printer-app");
    size_t slash = g_saver->path.rfind('/');
    g_saver->folder = slash == 0 ? "/" : g_saver->path.substr(0, slash);
    g_saver->temporary = g_saver->path + ".tmp";
    g_saver->previous = g_saver->path + ".bak";
    LoadState(*g_saver);
    papplSystemSetSaveCallback(system, SaveCallback, g_saver);
    papplSystemSetEventCallback(system, StateFile::Event, nullptr);
    papplSystemAddTimerCallback(system, 0, 1, Tick, nullptr);
}
