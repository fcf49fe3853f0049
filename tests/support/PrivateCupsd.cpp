/*
 * Runs a cupsd of its own out of a temporary folder and drives it with the CUPS client programs.
 * Start() writes the configuration, launches the scheduler and waits for its socket; Client() and
 * AddDriverlessQueue() need that socket, so they come after a successful Start(). Progress inside
 * the scheduler is followed by reading its error log, and failures leave their text in m_error.
 */
#include "support/PrivateCupsd.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace tvcp_test {

std::string CupsServerBin() {
    Program config;
    config.argv = {FindProgram("cups-config"), "--serverbin"};
    // Without cups-config there is nothing to run, so the usual path is returned; a failed run or
    // empty output ends in the same fallback.
    if (config.argv[0].empty()) return "/usr/lib/cups";
    const ProgramRun run = RunToEnd(config);
    std::string path = SplitLines(run.out).empty() ? "" : SplitLines(run.out)[0];
    while (!path.empty() && path.back() == ' ') path.pop_back();
    return run.status == 0 && !path.empty() ? path : "/usr/lib/cups";
}

PrivateCupsd::~PrivateCupsd() {
    Stop();
}

// The checks run in order and the first obstacle is the one reported.
std::string PrivateCupsd::Unavailable() {
    if (geteuid() != 0) return "a private cupsd needs root";
    for (const char* p : {"cupsd", "lpadmin", "lp", "lpstat"})
        if (FindProgram(p).empty()) return std::string(p) + " is not installed";
    if (!getpwnam("lp")) return "no user lp";
    return std::string();
}

bool PrivateCupsd::Start(const std::string& serverBin) {
    m_error = Unavailable();
    if (!m_error.empty()) return false;
    // A second Start() keeps the running scheduler, and with it the serverBin it was first given.
    if (m_cupsd.running()) return true;
    // Filters and backends run as lp: they must reach the folder and write tmp/.
    const std::string d = m_dir.path();
    chmod(d.c_str(), 0755);
    // The results of mkdir are ignored, so folders a test made beforehand are kept with their
    // contents.
    for (const char* sub : {"root", "spool", "cache", "state", "tmp", "log"})
        mkdir((d + "/" + sub).c_str(), 0755);
    // World-writable with the sticky bit: users can create files here but not remove each other's.
    chmod((d + "/tmp").c_str(), 01777);
    m_socket = d + "/cups.sock";
    const std::string files = "ServerRoot " + d + "/root\nRequestRoot " + d + "/spool\nCacheDir " +
                              d + "/cache\nStateDir " + d + "/state\nTempDir " + d +
                              "/tmp\nErrorLog " + d + "/log/error_log\nAccessLog " + d +
                              "/log/access_log\nPageLog " + d +
                              "/log/page_log\nFileDevice Yes\nUser lp\nGroup lp\n"
                              "DataDir /usr/share/cups\nServerBin " +
                              (serverBin.empty() ? CupsServerBin() : serverBin) + "\n";
    // MaxLogSize 0 turns log rotation off, so the lines AddDriverlessQueue looks for stay in the
    // one error_log.
    const std::string conf = "Listen " + m_socket +
                             "\nLogLevel debug\nMaxLogSize 0\nBrowsing No\nWebInterface No\n"
                             "DefaultAuthType None\n"
                             "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                             "<Location /admin>\n  Order allow,deny\n  Allow all\n"
                             "</Location>\n";
    // The scheduler is started with the copies in the folder itself; the same pair is also put in
    // its ServerRoot.
    for (const std::string& dir : {d, d + "/root"}) {
        WriteFile(dir + "/cups-files.conf", files);
        WriteFile(dir + "/cupsd.conf", conf);
    }
    // With -f cupsd stays in the foreground, so the process m_cupsd holds is the scheduler itself
    // and Stop() signals the right one.
    if (!m_cupsd.Start(
            {FindProgram("cupsd"), "-f", "-c", d + "/cupsd.conf", "-s", d + "/cups-files.conf"})) {
        m_error = "fork failed";
        return false;
    }
    // 100 tries 100 ms apart: ten seconds.
    for (int i = 0; i < 100; ++i) {
        if (access(m_socket.c_str(), F_OK) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    m_error = "cupsd did not start:\n" + ErrorLog();
    Stop();
    return false;
}

void PrivateCupsd::Stop() {
    m_cupsd.Stop(10);
}

std::string PrivateCupsd::ErrorLog() const {
    return ReadFile(m_dir.file("log/error_log"));
}

ProgramRun PrivateCupsd::Client(const std::string& program,
                                const std::vector<std::string>& args) const {
    // The -h option has to precede the caller's arguments, as some client programs act on their
    // options in the order given.
    std::vector<std::string> argv = {FindProgram(program), "-h", m_socket};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, {});
}

std::string PrivateCupsd::AddDriverlessQueue(const std::string& queue,
                                             const std::string& printerUri, int seconds) {
    ProgramRun add = Client("lpadmin", {"-p", queue, "-E", "-v", printerUri, "-m", "everywhere"});
    if (add.status != 0) {
        m_error = "lpadmin failed:\n" + add.out;
        return std::string();
    }
    // The scheduler asks the printer for its attributes and writes the PPD file
    // after lpadmin returns; it logs the queue's formats once the file is loaded.
    const std::string asked = queue + ": Get-Printer-Attributes returned successful-ok";
    const std::string loaded = queue + ": pdl=";
    for (int i = 0; i < seconds * 10; ++i) {
        std::string log = ErrorLog();
        // The "pdl=" line counts only when it follows the printer's answer, so one logged earlier
        // for the same queue does not end the wait. Ten tries a second make 900 for the default 90
        // seconds.
        size_t at = log.find(asked);
        if (at != std::string::npos && log.find(loaded, at) != std::string::npos)
            return m_dir.file("root/ppd/" + queue + ".ppd");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    m_error = "no PPD file was made for " + queue + ":\n" + ErrorLog();
    return std::string();
}

}  // namespace tvcp_test
