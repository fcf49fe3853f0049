// A harness for end-to-end tests of tarvix-printer-app: runs programs, finds a
// free local port, and starts the application as a server of its own (a private
// state folder through SNAP_COMMON, no TLS, no DNS-SD, a log file at info level),
// adds printers with any device URI, talks IPP to them with ipptool and stops it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/PrivateCupsd.h"
#include "support/Process.h"
#include "support/TestSupport.h"

namespace app_test {

// The built application ("" when PAPPL was not found and it was not built).
std::string AppPath();
// Programs found and run to their end (support/Process.h): RunProgram(argv, env)
// gives standard output and standard error together.
using tvcp_test::FindProgram;
using tvcp_test::ProgramRun;
using tvcp_test::RunProgram;

// A local TCP port nothing listens on just now.
int FreePort();
// Whether something accepts connections on the local port.
bool Answers(int port);

// The request body (ipptool lines) of a Print-Job of $filename named `jobName`
// in `format`, with further job attributes (ipptool lines, each ending "\n").
std::string PrintJobBody(const std::string& jobName, const std::string& format,
                         const std::string& jobAttributes = "");

// The file a job of `printer` writes into a file:// folder, for a job name of
// printable ASCII without "/": "FOLDER/<printer>-<job id>-<job name>.prn".
std::string FolderFile(const std::string& folder, const std::string& printer, int jobId,
                       const std::string& jobName);
// The names in a folder but hidden ones (none when it cannot be read).
std::vector<std::string> FilesIn(const std::string& folder);
// The attributes of an ipptool -tv listing: "name (syntax) = value".
std::map<std::string, std::string> Attributes(const std::string& listing);
// The same in the listing's order, with their syntax ("1setOf keyword").
struct ListedAttribute {
    std::string name, syntax, value;
};
std::vector<ListedAttribute> AttributeList(const std::string& listing);
std::vector<std::string> Split(const std::string& text, char sep);
// The value of the first hidden "session" field of a PAPPL web page: every form
// posted back must carry it (it guards against cross-site requests). "" if none.
std::string FormSession(const std::string& html);

// One running tarvix-printer-app server.
class AppServer {
  public:
    AppServer();
    ~AppServer();  // stops the server and removes its folder
    AppServer(AppServer const&) = delete;
    AppServer& operator=(AppServer const&) = delete;

    // Why the application cannot be tested here ("" when it can): not built, or
    // ipptool missing.
    static std::string Unavailable();

    // Starts the server on a free port and waits (at most 30 s) until it answers
    // and its control socket is there. `options` are further "-o" values
    // ("name=value"). Returns false with the reason in Error().
    bool Start(const std::vector<std::string>& options = {});
    // Adds an environment entry ("NAME=value") for the server and the client
    // sub-commands; before Start().
    void AddEnv(const std::string& entry) { m_env.push_back(entry); }
    // Adds a printer with the "add" sub-command; false with the output in Error().
    bool AddPrinter(const std::string& name, const std::string& driver,
                    const std::string& deviceUri);
    // Ends the server (SIGTERM, SIGKILL after 10 s). Called by the destructor.
    void Stop();
    // Ends the server at once with SIGKILL, as a crash would; its control socket
    // is removed, so that a later Start() in the same folder waits for the new one.
    void Kill9();

    bool running() const { return m_server.running(); }
    pid_t pid() const { return m_server.pid(); }
    // Whether the server process still runs and answers IPP (Get-System-Attributes
    // answered within `seconds`); a server that takes connections but answers
    // nothing is not alive. `why` gets the reason when not.
    bool Alive(std::string* why = nullptr, int seconds = 30) const;
    int port() const { return m_port; }
    const std::string& Error() const { return m_error; }
    // The private state folder and a path in it.
    const std::string& folder() const { return m_dir.path(); }
    std::string file(const std::string& name) const { return m_dir.file(name); }
    // Environment for the application's client sub-commands (they find this
    // server through SNAP_COMMON).
    const std::vector<std::string>& env() const { return m_env; }
    std::string Log() const;

    std::string PrinterUri(const std::string& printer) const;
    // http://localhost:<port><path>
    std::string WebUrl(const std::string& path) const;

    // Runs a client sub-command of the application ("status", "submit", ...).
    ProgramRun Command(const std::vector<std::string>& args) const;

    // Runs one ipptool -tv request against a printer; `body` holds the request's
    // further groups and attributes; `file` becomes $filename.
    ProgramRun Ipp(const std::string& printer, const std::string& operation,
                   const std::string& body, const std::string& file = "") const;
    // Get-Printer-Attributes for the names (a failed request fails the test).
    std::map<std::string, std::string> Get(const std::string& printer,
                                           const std::vector<std::string>& names) const;

    // The ids of the printer's jobs, done ones too (Get-Jobs, which-jobs all).
    std::vector<int> JobIds(const std::string& printer) const;
    // The attributes of one job (Get-Job-Attributes).
    std::map<std::string, std::string> Job(const std::string& printer, int jobId) const;

    // Waits (at most `seconds`) for a log line holding `needle`; false when none
    // came. `rest` gets the text after the needle in the first such line.
    bool WaitForLog(const std::string& needle, std::string* rest = nullptr, int seconds = 30) const;

  private:
    enum StartResult { STARTED, ENDED_AT_START, FAILED };
    StartResult StartOnce(const std::vector<std::string>& options);

    tvcp_test::TempDir m_dir;
    std::vector<std::string> m_env;
    std::string m_ipptool;
    std::string m_error;
    int m_port = 0;
    tvcp_test::Process m_server;
    mutable std::atomic<int> m_requests{0};  // clients on several threads ask at once
};

// Follows a PAPPL log file while it is written. PAPPL renames a log file that
// reached 1 MiB to "<file>.O" (the one before is lost) and starts a new one; the
// recorder keeps the renamed file open until it has read all of it, so that no
// line logged from its start on is lost.
class LogRecorder {
  public:
    explicit LogRecorder(std::string path);
    ~LogRecorder();
    LogRecorder(LogRecorder const&) = delete;
    LogRecorder& operator=(LogRecorder const&) = delete;
    // Everything logged so far.
    std::string Text();

  private:
    void ReadNew();  // with m_mutex held

    const std::string m_path;
    std::mutex m_mutex;
    std::string m_text;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A private CUPS scheduler (support/PrivateCupsd.h).
using tvcp_test::PrivateCupsd;

}  // namespace app_test
