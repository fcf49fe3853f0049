// Programs the tests start: run to their end with everything they write captured,
// or started in the background (a server, a printer emulator) and ended by the
// test. Both get the test's own environment (sanitizer settings and the like)
// with the changes given, standard input as given or /dev/null, file descriptors
// 3 and 4 (a filter's back and side channels) on /dev/null and no other open
// file of the test.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tvcp_test {

// How to run a program.
struct Program {
    std::vector<std::string> argv;  // argv[0] is the program's path (PATH is not searched)
    // Changes to the test's environment: "NAME=value" sets NAME, a bare "NAME"
    // removes it; later entries win.
    std::vector<std::string> env;
    std::vector<uint8_t> stdinData;  // fed on standard input (closed afterwards)
    bool errToOut = false;           // standard error into `out`, interleaved as written
    int sigtermAfterMs = -1;         // send SIGTERM this long after the start (>= 0)
    int timeoutSeconds = 0;          // killed (SIGKILL) after this long; 0: never
};

struct ProgramRun {
    int status = -1;     // exit code, -1 when ended by a signal (or not started)
    int termSignal = 0;  // the signal that ended it, 0 if it exited
    std::string out;     // standard output (and standard error with errToOut)
    std::string err;     // standard error
    double seconds = 0;  // wall time
};

// Runs the program to its end. Reading stops five seconds after it ended when a
// process it left behind still holds its output open.
ProgramRun RunToEnd(const Program& program);
// Runs argv[0] with the environment entries; `out` holds standard output and
// standard error together; standard input is /dev/null.
ProgramRun RunProgram(const std::vector<std::string>& argv,
                      const std::vector<std::string>& env = {});

// The path of an executable `name` in PATH, /usr/sbin, /usr/bin or /sbin (in that
// order); "" when there is none.
std::string FindProgram(const std::string& name);

// A program in the background, from Start() until it ends or is ended; the
// destructor ends it as Stop() does.
class Process {
  public:
    Process() = default;
    ~Process();
    Process(Process const&) = delete;
    Process& operator=(Process const&) = delete;

    // Starts argv[0] with the environment changes (as Program::env) and standard
    // input /dev/null, its standard output and standard error into the files named
    // ("": /dev/null; the same name: one file for both). False when it could not be
    // started.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
               const std::string& outFile = "", const std::string& errFile = "");
    // Started and not yet seen to end.
    bool running() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    // Whether it has ended (then no longer running()).
    bool Ended();
    // Waits at most `seconds` for it to end; whether it did.
    bool Wait(int seconds);
    // Waits at most `seconds` for it to end by itself, then kills it (SIGKILL);
    // its exit status, -1 when it had to be killed or a signal ended it.
    int Finish(int seconds);
    // SIGTERM, and SIGKILL when it has not ended `seconds` later; its exit status.
    int Stop(int seconds = 10);
    // SIGKILL, at once.
    void Kill();
    // The exit status once it has ended, -1 when a signal ended it.
    int status() const { return m_status; }

  private:
    void Reaped(int waitStatus);

    pid_t m_pid = -1;
    int m_status = -1;
};

}  // namespace tvcp_test
