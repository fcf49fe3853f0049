// The tarvix-printer-app test harness (see AppHarness.h).
#include "App/AppHarness.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <thread>

using namespace tvcp_test;

namespace app_test {

// Runs the printer application as a child server in a private folder and talks to it from outside,
// through its own sub-commands, ipptool and libcups. Start succeeds only once the port answers,
// the control socket exists and the child is the port's sole listener; the request methods then
// build on the port and environment it leaves behind. Ipp is the common path for requests: Get,
// JobIds and Job write a body, run it and parse the listing back into values. Log rereads the
// files at every call, while LogRecorder follows one log from its own thread, with a mutex over
// its text and descriptor.
std::string AppPath() {
    std::string path = std::string(TVCP_BINARY_DIR) + "/app/tarvix-printer-app";
    return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

// Whether every socket listening on `port` (TCP, IPv4 and IPv6) is one of the
// process's, and there is one: the inodes of /proc/net/tcp{,6} in the LISTEN state
// against the process's open sockets.
bool OnlyListener(pid_t pid, int port) {
    // Inodes stay text: the tables and the descriptor links both print them in decimal, so they
    // compare as strings.
    std::set<std::string> listening;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::istringstream lines(ReadFile(table));
        std::string line;
        std::getline(lines, line);  // the heading
        while (std::getline(lines, line)) {
            std::istringstream f(line);
            // A row joins its two queue sizes, and its timer fields, with a colon, so each pair
            // reads as one word and the inode is the tenth.
            std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
            f >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >>
                inode;
            // The local column is hexadecimal "address:port": in "0100007F:1F90" the part after
            // the last colon, 1F90, is port 8080.
            const size_t colon = local.rfind(':');
            if (state != "0A" || colon == std::string::npos) continue;
            if (std::stoi(local.substr(colon + 1), nullptr, 16) == port) listening.insert(inode);
        }
    }
    // Without this test the loop at the end would find nothing to object to and report success for
    // a port nobody listens on.
    if (listening.empty()) return false;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(fds.c_str());
    if (!dir) return false;
    std::set<std::string> own;
    while (dirent* e = readdir(dir)) {
        char target[128];
        const std::string link = fds + "/" + e->d_name;
        // readlink writes no terminator, so one byte of the buffer is held back for it.
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        // "." and ".." are not links and fail here, as does a descriptor closed since readdir
        // named it.
        if (n <= 0) continue;
        target[n] = '\0';
        const std::string t = target;
        // "socket:[12345]" has 14 characters: 8 are skipped and 14 - 9 = 5 are kept, which gives
        // "12345".
        if (t.rfind("socket:[", 0) == 0) own.insert(t.substr(8, t.size() - 9));
    }
    closedir(dir);
    // One foreign inode is enough to fail, for example another process on ::1 while the child
    // holds 127.0.0.1.
    for (const std::string& inode : listening)
        if (!own.count(inode)) return false;
    return true;
}

int FreePort() {
    // Free on both loopback addresses: the server listens on "localhost", which is
    // 127.0.0.1 and ::1, and clients try ::1 first. A port taken on either is
    // skipped.
    for (int attempt = 0; attempt < 50; ++attempt) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr;
        // The zeroed sin_port asks the system to pick a port; getsockname then reads back which
        // one it gave.
        std::memset(&addr, 0, sizeof(addr));
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        int port = 0;
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port = ntohs(addr.sin_port);
        // The port is released again here, so the number is only a likely candidate and the caller
        // must cope with losing it.
        close(fd);
        if (port == 0) continue;
        int fd6 = socket(AF_INET6, SOCK_STREAM, 0);
        if (fd6 < 0) return port;  // no IPv6 here
        sockaddr_in6 addr6;
        std::memset(&addr6, 0, sizeof(addr6));
        addr6.sin6_family = AF_INET6;
        addr6.sin6_addr = in6addr_loopback;
        addr6.sin6_port = htons((uint16_t)port);
        // EADDRNOTAVAIL means that this machine has no ::1 address, so nothing can hold the port
        // there and it counts as free. errno is read before close(), which could change it.
        bool free6 = bind(fd6, reinterpret_cast<sockaddr*>(&addr6), sizeof(addr6)) == 0 ||
                     errno == EADDRNOTAVAIL;
        close(fd6);
        if (free6) return port;
    }
    // 0 stands for no port found in 50 attempts.
    return 0;
}

bool Answers(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons((uint16_t)port);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    close(fd);
    return ok;
}

std::vector<ListedAttribute> AttributeList(const std::string& listing) {
    std::vector<ListedAttribute> attrs;
    std::stringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        // In "  copies (integer) = 2" start is 2, open is 8 and eq is 17, which gives the name
        // "copies", the syntax "integer" (17 - 8 - 2 = 7 characters) and the value "2" from
        // position 21.
        size_t start = line.find_first_not_of(' ');
        size_t open = line.find(" (");
        size_t eq = line.find(") = ");
        // Lines of another form are skipped. The order tests matter because the lengths are
        // unsigned: with eq before open, or open before start, the subtractions below would wrap
        // round.
        if (start == std::string::npos || open == std::string::npos || eq == std::string::npos ||
            open < start || eq < open)
            continue;
        attrs.push_back({line.substr(start, open - start), line.substr(open + 2, eq - open - 2),
                         line.substr(eq + 4)});
    }
    return attrs;
}

std::string PrintJobBody(const std::string& jobName, const std::string& format,
                         const std::string& jobAttributes) {
    // Ipp inserts this text while its operation group is still open, so the name and format must
    // come before the GROUP line and the job's own attributes after it. An attribute line without
    // its "\n" would run into FILE.
    return "  ATTR name job-name " + jobName + "\n  ATTR mimeMediaType document-format " + format +
           "\n  GROUP job-attributes-tag\n" + jobAttributes + "  FILE $filename\n";
}

std::string FolderFile(const std::string& folder, const std::string& printer, int jobId,
                       const std::string& jobName) {
    return folder + "/" + printer + "-" + std::to_string(jobId) + "-" + jobName + ".prn";
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        // The test on the first character also drops "." and "..". readdir promises no order, so
        // callers must not count on one.
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

std::map<std::string, std::string> Attributes(const std::string& listing) {
    std::map<std::string, std::string> attrs;
    // A name that occurs more than once keeps its last value; AttributeList keeps them all.
    for (ListedAttribute& a : AttributeList(listing)) attrs[a.name] = std::move(a.value);
    return attrs;
}

std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, sep)) parts.push_back(part);
    // Empty parts in the middle are kept but one at the end is not: with ',' the text "a,,b" gives
    // "a", "" and "b", while "a," gives only "a". Empty text gives no parts.
    return parts;
}

std::string FormSession(const std::string& html) {
    // A plain text search: it matches only with name directly before value, one space between them
    // and double quotes.
    const std::string field = "name=\"session\" value=\"";
    size_t at = html.find(field);
    if (at == std::string::npos) return std::string();
    at += field.size();
    size_t end = html.find('"', at);
    // A value without its closing quote counts as no field.
    return end == std::string::npos ? std::string() : html.substr(at, end - at);
}

// --- AppServer -------------------------------------------------------------

AppServer::AppServer() : m_ipptool(FindProgram("ipptool")) {
    // PAPPL's main loop keeps its parsed "-o" options (libcups's cupsAddOption)
    // to the end of the client sub-commands; in the sanitizer build the leak
    // check would turn that into a failed "add".
    WriteFile(m_dir.file("lsan.supp"), "leak:cupsAddOption\n");
    // As root PAPPL keeps its state in /var/lib, /var/spool and /run whatever
    // HOME says; SNAP_COMMON moves all three into the folder.
    // Jobs use the build tree's driver files (profiles, masks) and write the card
    // pipeline's log into the folder.
    mkdir(m_dir.file("joblog").c_str(), 0700);
    // StartOnce and Command both pass this list, so whatever AddEnv appends reaches the server and
    // the sub-commands alike.
    m_env = {"SNAP_COMMON=" + m_dir.path(), "HOME=" + m_dir.path(),
             "LSAN_OPTIONS=suppressions=" + m_dir.file("lsan.supp"),
             std::string("TVCP_DRIVER_ROOT=") + TVCP_BINARY_DIR + "/data/",
             "TVCP_LOG_DIR=" + m_dir.file("joblog")};
}

AppServer::~AppServer() {
    // The destructor's body runs before the members are destroyed, so the server has been stopped
    // before its folder is removed.
    Stop();
}

std::string AppServer::Unavailable() {
    if (AppPath().empty()) return "tarvix-printer-app was not built (PAPPL not found)";
    if (FindProgram("ipptool").empty()) return "ipptool is not installed (cups-ipp-utils)";
    return std::string();
}

bool AppServer::Start(const std::vector<std::string>& options) {
    m_error.clear();
    if (!Unavailable().empty()) {
        m_error = Unavailable();
        return false;
    }
    // A server that already runs is kept as it is, and `options` have no effect on it.
    if (running()) return true;
    // The port is free when picked but may be taken before the server binds it (by
    // another test's emulator listening on a port the system picks): the server
    // then ends at start, and is started again on another port.
    for (int attempt = 1;; ++attempt) {
        const StartResult result = StartOnce(options);
        // Only ENDED_AT_START is worth another port, up to three attempts in all. FAILED, from a
        // failed fork or a server that stayed silent, returns at once. After a false result
        // m_error holds the last attempt's reason.
        if (result != ENDED_AT_START || attempt == 3) return result == STARTED;
    }
}

AppServer::StartResult AppServer::StartOnce(const std::vector<std::string>& options) {
    // Each attempt replaces m_port, so URIs and URLs built before a restart may name a port no
    // longer in use.
    m_port = FreePort();
    std::vector<std::string> argv = {AppPath(), "server",
                                     "-o",      "server-port=" + std::to_string(m_port),
                                     "-o",      "listen-hostname=localhost",
                                     "-o",      "server-options=no-tls",
                                     "-o",      "log-level=info",
                                     "-o",      "log-file=" + m_dir.file("app.log")};
    for (const std::string& o : options) argv.insert(argv.end(), {"-o", o});
    // Standard error is kept: sanitizer reports of the server end up there.
    if (!m_server.Start(argv, m_env, "", m_dir.file("app.stderr"))) {
        m_error = "fork failed";
        return FAILED;
    }
    // Client sub-commands start a server of their own when none answers: wait
    // for this one before any of them runs.
    const std::string socketPath = m_dir.file("tarvix-printer-app.sock");
    // 300 passes of 100 ms make the 30 s limit; the time the probes take comes on top.
    for (int i = 0; i < 300; ++i) {
        // Both are needed: ipptool and the web pages use the port, the sub-commands the socket.
        if (Answers(m_port) && access(socketPath.c_str(), F_OK) == 0) {
            // Another process may have taken the port on one of the loopback
            // addresses before the server did, and answer there in its place.
            if (OnlyListener(m_server.pid(), m_port)) return STARTED;
            m_error = "port " + std::to_string(m_port) + " is also another process's\n";
            // The child is stopped and the case reported as an end at start, which makes Start try
            // again with a new port.
            m_server.Stop(10);
            return ENDED_AT_START;
        }
        if (m_server.Ended()) {
            m_error = "the server ended at start\n" + Log() + ReadFile(m_dir.file("app.stderr"));
            return ENDED_AT_START;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    m_error = "the server did not answer on port " + std::to_string(m_port) + "\n" + Log();
    Stop();
    return FAILED;
}

bool AppServer::AddPrinter(const std::string& name, const std::string& driver,
                           const std::string& deviceUri) {
    ProgramRun add = Command({"add", "-d", name, "-m", driver, "-v", deviceUri});
    if (add.status == 0) return true;
    m_error = "adding " + name + " (" + driver + ", " + deviceUri + ") failed:\n" + add.out;
    return false;
}

void AppServer::Stop() {
    m_server.Stop(10);
}

void AppServer::Kill9() {
    if (!m_server.running()) return;
    m_server.Kill();
    unlink(m_dir.file("tarvix-printer-app.sock").c_str());
}

bool AppServer::Alive(std::string* why, int seconds) const {
    std::string reason;
    siginfo_t info;
    // With WNOHANG, waitid also returns 0 when the child has not ended. si_pid is then 0 rather
    // than the child's id, which is how the test below tells the two cases apart.
    std::memset(&info, 0, sizeof(info));
    http_t* http = nullptr;
    const pid_t pid = m_server.pid();
    if (!m_server.running()) {
        reason = "the server was not started";
    } else if (waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == pid) {
        // WNOWAIT leaves the ended child to Stop().
        reason = info.si_code == CLD_EXITED
                     ? "the server exited with status " + std::to_string(info.si_status)
                     : "the server was ended by signal " + std::to_string(info.si_status);
    } else if (!(http = httpConnect2("localhost", m_port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER,
                                     1, seconds * 1000, nullptr))) {
        reason = "no connection to port " + std::to_string(m_port);
    } else {
        // A request left unanswered for `seconds` is given up.
        httpSetTimeout(
            http, seconds, [](http_t*, void*) { return 0; }, nullptr);
        const std::string uri = "ipp://localhost:" + std::to_string(m_port) + "/ipp/system";
        ipp_t* request = ippNewRequest(IPP_OP_GET_SYSTEM_ATTRIBUTES);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "system-uri", nullptr, uri.c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                     "test");
        // cupsDoRequest frees the request itself, so only the response is deleted below.
        ipp_t* response = cupsDoRequest(http, request, "/ipp/system");
        // IPP has three success codes, 0 to 2, and IPP_STATUS_OK_CONFLICTING is the highest:
        // ignored or conflicting attributes still prove a live server.
        if (!response)
            reason =
                "Get-System-Attributes was not answered within " + std::to_string(seconds) + " s";
        else if (ippGetStatusCode(response) > IPP_STATUS_OK_CONFLICTING)
            reason = std::string("Get-System-Attributes failed: ") + cupsLastErrorString();
        // The response may be null here, which ippDelete accepts.
        ippDelete(response);
        httpClose(http);
    }
    // Written on success too, so that `why` then becomes empty and keeps no older reason.
    if (why) *why = reason;
    return reason.empty();
}

std::string AppServer::Log() const {
    // Standard error is appended under a heading, so WaitForLog finds text in either file. Lines
    // that PAPPL has moved to a renamed log are not seen here; LogRecorder is for those.
    std::string err = ReadFile(m_dir.file("app.stderr"));
    return ReadFile(m_dir.file("app.log")) + (err.empty() ? "" : "--- standard error ---\n" + err);
}

std::string AppServer::PrinterUri(const std::string& printer) const {
    return "ipp://localhost:" + std::to_string(m_port) + "/ipp/print/" + printer;
}

std::string AppServer::WebUrl(const std::string& path) const {
    return "http://localhost:" + std::to_string(m_port) + path;
}

ProgramRun AppServer::Command(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {AppPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, m_env);
}

ProgramRun AppServer::Ipp(const std::string& printer, const std::string& operation,
                          const std::string& body, const std::string& file) const {
    // The atomic counter gives each call a request file of its own (request1.test, request2.test),
    // so that calls from several threads do not overwrite each other's.
    std::string test = m_dir.file("request" + std::to_string(++m_requests) + ".test");
    // The body follows the operation attributes, so its first lines still belong to that group
    // until it opens another. The STATUS line makes ipptool exit with an error for any other
    // answer, which is what callers see in the run's status.
    WriteFile(test, "{\n  OPERATION " + operation +
                        "\n  GROUP operation-attributes-tag\n"
                        "  ATTR charset attributes-charset utf-8\n"
                        "  ATTR naturalLanguage attributes-natural-language en\n"
                        "  ATTR uri printer-uri $uri\n"
                        "  ATTR name requesting-user-name test\n" +
                        body + "  STATUS successful-ok\n}\n");
    std::vector<std::string> argv = {m_ipptool, "-tv"};
    if (!file.empty()) argv.insert(argv.end(), {"-f", file});
    // The printer's URI must come before the test file; ipptool puts it in place of $uri.
    argv.insert(argv.end(), {PrinterUri(printer), test});
    return RunProgram(argv, {});
}

std::map<std::string, std::string> AppServer::Get(const std::string& printer,
                                                  const std::vector<std::string>& names) const {
    std::string list;
    // Joins the names with commas, as in "a,b", which ipptool sends as one attribute with several
    // values.
    for (const std::string& n : names) list += (list.empty() ? "" : ",") + n;
    ProgramRun run = Ipp(printer, "Get-Printer-Attributes",
                         "  ATTR keyword requested-attributes " + list + "\n");
    // EXPECT marks the test as failed but goes on, so a caller still gets a map, possibly an empty
    // one. ASSERT would not compile in a function that returns a value.
    EXPECT_EQ(run.status, 0) << run.out;
    return Attributes(run.out);
}

std::vector<int> AppServer::JobIds(const std::string& printer) const {
    ProgramRun run = Ipp(printer, "Get-Jobs",
                         "  ATTR keyword which-jobs all\n"
                         "  ATTR keyword requested-attributes job-id\n");
    EXPECT_EQ(run.status, 0) << run.out;
    std::vector<int> ids;
    // With -v ipptool also prints the request it sent, so only the text from "RECEIVED:" on is the
    // printer's answer. Without that mark the result is empty, the same as for a printer without
    // jobs; the check above tells them apart.
    size_t start = run.out.find("RECEIVED:");
    if (start == std::string::npos) return ids;
    const std::string field = "job-id (integer) = ";
    for (const std::string& line : SplitLines(run.out.substr(start))) {
        size_t at = line.find(field);
        if (at != std::string::npos) ids.push_back(std::atoi(line.c_str() + at + field.size()));
    }
    return ids;
}

std::map<std::string, std::string> AppServer::Job(const std::string& printer, int jobId) const {
    ProgramRun run = Ipp(printer, "Get-Job-Attributes",
                         "  ATTR integer job-id " + std::to_string(jobId) +
                             "\n"
                             "  ATTR keyword requested-attributes all\n");
    EXPECT_EQ(run.status, 0) << run.out;
    // The request carries a job-id and requested-attributes too. Without this cut they would show
    // up in the map even if the answer lacked them.
    size_t start = run.out.find("RECEIVED:");
    return Attributes(start == std::string::npos ? std::string() : run.out.substr(start));
}

bool AppServer::WaitForLog(const std::string& needle, std::string* rest, int seconds) const {
    // At 100 ms a pass, 30 seconds are 300 passes, plus the time for reading. With `seconds` at 0
    // the log is not looked at.
    for (int i = 0; i < seconds * 10; ++i) {
        // Each pass searches the whole log, so a line written before the call matches as well. To
        // wait for a new event, the needle must be something that earlier lines do not hold, such
        // as a job's id.
        for (const std::string& l : SplitLines(Log())) {
            size_t at = l.find(needle);
            if (at == std::string::npos) continue;
            if (rest) *rest = l.substr(at + needle.size());
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// --- LogRecorder -----------------------------------------------------------

LogRecorder::LogRecorder(std::string path) : m_path(std::move(path)) {
    // A tenth of a second between reads: PAPPL writes far less than 1 MiB in it.
    m_thread = std::thread([this] {
        while (!m_stop) {
            {
                // The inner block releases the lock before the sleep, so Text() waits at most for
                // a read, not for the pause.
                std::lock_guard<std::mutex> lock(m_mutex);
                ReadNew();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
}

LogRecorder::~LogRecorder() {
    m_stop = true;
    // The join must come before the close, since the thread may still be reading from the
    // descriptor. It can take one pause of 100 ms.
    m_thread.join();
    if (m_fd >= 0) close(m_fd);
}

std::string LogRecorder::Text() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Reads here as well, so the result includes lines written since the thread's last pass.
    ReadNew();
    return m_text;
}

void LogRecorder::ReadNew() {
    // The file may not exist yet: m_fd then stays -1 and the next call tries again. O_CLOEXEC
    // keeps the descriptor out of programs that the test starts meanwhile.
    if (m_fd < 0 && (m_fd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC)) < 0) return;
    char buffer[65536];
    for (;;) {
        ssize_t n;
        while ((n = read(m_fd, buffer, sizeof(buffer))) > 0) m_text.append(buffer, (size_t)n);
        // Once the path names a new file, the renamed one gets no more lines: its
        // rest is read, then the new one.
        struct stat reading, named;
        // The same inode and device mean that the path still names the open file. If stat fails,
        // as between the rename and the creation of the new file, the old one stays open and the
        // next call looks again.
        if (fstat(m_fd, &reading) != 0 || stat(m_path.c_str(), &named) != 0 ||
            (reading.st_ino == named.st_ino && reading.st_dev == named.st_dev))
            return;
        while ((n = read(m_fd, buffer, sizeof(buffer))) > 0) m_text.append(buffer, (size_t)n);
        // Closed only after the second read, which collects lines written between the end of the
        // first one and the rename.
        close(m_fd);
        // On success the loop starts over with the new file, from its beginning. On failure m_fd
        // is -1, and the next call opens the path afresh.
        if ((m_fd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC)) < 0) return;
    }
}

}  // namespace app_test
