/*
 * Runs child programs in two ways. RunToEnd() feeds and drains one program through pipes in a
 * single poll loop until it ends, with optional signals on the way; Process keeps a program
 * running in the background with its output in files. Both prepare arguments and environment
 * before fork and share Exec() for the child's side. In Process, a child is reaped through Ended()
 * or Kill(), and Reaped() then records the status and clears m_pid so that the pid is not used
 * again.
 */
#include "support/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <thread>

extern char** environ;

namespace tvcp_test {

namespace {

using Clock = std::chrono::steady_clock;

// The test's environment with the program's changes, as "NAME=value" strings.
std::vector<std::string> Environment(const std::vector<std::string>& changes) {
    // A change "NAME=value" sets or replaces a variable and a bare "NAME" removes it. Only the
    // first '=' splits, so "A=b=c" gives A the value "b=c".
    std::map<std::string, std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry(*e);
        const size_t eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const std::string& change : changes) {
        const size_t eq = change.find('=');
        if (eq == std::string::npos)
            env.erase(change);
        else
            env[change.substr(0, eq)] = change.substr(eq + 1);
    }
    std::vector<std::string> out;
    for (const auto& kv : env) out.push_back(kv.first + "=" + kv.second);
    return out;
}

// The pointers lead into the strings themselves, so the vector must outlive the result and stay
// unchanged; exec needs the null at the end.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(&s[0]);
    p.push_back(nullptr);
    return p;
}

// In the child, between fork and exec (async-signal-safe calls only): default
// signal handling, the given standard files, /dev/null on 3 and 4, nothing else.
[[noreturn]] void Exec(int in, int out, int err, int devNull, char* const* argv,
                       char* const* envp) {
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    // An ignored signal stays ignored across exec, and RunToEnd() ignores SIGPIPE in the test
    // process; the blocked-signal mask is inherited as well.
    sigaction(SIGPIPE, &dfl, nullptr);
    sigaction(SIGTERM, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // The copies dup2 makes lack the close-on-exec flag, so 0 to 4 survive the exec although the
    // originals were opened with O_CLOEXEC.
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    dup2(devNull, 3);
    dup2(devNull, 4);
    for (int fd = 5; fd < 1024; ++fd) ::close(fd);
    execve(argv[0], argv, envp);
    // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied from
    // the test, which would otherwise be flushed twice.
    _exit(127);
}

void Close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

ProgramRun RunToEnd(const Program& p) {
    ProgramRun run;
    if (p.argv.empty()) return run;
    signal(SIGPIPE, SIG_IGN);  // a program that exits early must not kill the test

    // Built before fork because allocating memory in the child is not async-signal-safe.
    std::vector<std::string> argv = p.argv, env = Environment(p.env);
    std::vector<char*> cargv = Pointers(argv), cenv = Pointers(env);

    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    // Without input the child reads /dev/null and sees end of file at once.
    const bool feedStdin = !p.stdinData.empty();
    if ((feedStdin && pipe2(inPipe, O_CLOEXEC) != 0) || pipe2(outPipe, O_CLOEXEC) != 0 ||
        (!p.errToOut && pipe2(errPipe, O_CLOEXEC) != 0)) {
        for (int* fds : {inPipe, outPipe, errPipe}) {
            Close(fds[0]);
            Close(fds[1]);
        }
        return run;
    }
    int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);

    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0)
        Exec(feedStdin ? inPipe[0] : devNull, outPipe[1], p.errToOut ? outPipe[1] : errPipe[1],
             devNull, cargv.data(), cenv.data());
    // The parent must drop its copies of the child's ends: while it held a write end itself, the
    // output pipes would never reach end of file.
    Close(inPipe[0]);
    Close(outPipe[1]);
    Close(errPipe[1]);
    Close(devNull);
    int inFd = inPipe[1], outFd = outPipe[0], errFd = errPipe[0];
    if (pid < 0) {
        Close(inFd);
        Close(outFd);
        Close(errFd);
        return run;
    }

    // A blocking write of large input could hang against a child that is itself blocked writing
    // output nobody reads.
    if (inFd >= 0) fcntl(inFd, F_SETFL, fcntl(inFd, F_GETFL) | O_NONBLOCK);
    size_t inDone = 0;
    bool termSent = false, killed = false, exited = false;
    int status = 0;
    Clock::time_point exitTime;
    auto elapsedMs = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    };
    char buf[65536];
    // Ends when the child is reaped and all pipes are closed; output still in a pipe after the
    // exit is therefore read.
    while (outFd >= 0 || errFd >= 0 || inFd >= 0 || !exited) {
        if (!exited && waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            exitTime = Clock::now();
        }
        if (exited) Close(inFd);
        if (exited && (outFd >= 0 || errFd >= 0) &&
            Clock::now() - exitTime > std::chrono::seconds(5))
            break;  // a process left behind holds the pipes open
        if (!exited && !termSent && p.sigtermAfterMs >= 0 && elapsedMs() >= p.sigtermAfterMs) {
            kill(pid, SIGTERM);
            termSent = true;
        }
        if (!exited && !killed && p.timeoutSeconds > 0 &&
            elapsedMs() >= (long long)p.timeoutSeconds * 1000) {
            kill(pid, SIGKILL);
            killed = true;
        }
        struct pollfd fds[3];
        int n = 0, idxOut = -1, idxErr = -1, idxIn = -1;
        if (outFd >= 0) {
            fds[n] = {outFd, POLLIN, 0};
            idxOut = n++;
        }
        if (errFd >= 0) {
            fds[n] = {errFd, POLLIN, 0};
            idxErr = n++;
        }
        if (inFd >= 0) {
            fds[n] = {inFd, POLLOUT, 0};
            idxIn = n++;
        }
        // The child may close its output and keep running; with nothing to poll, a 5 ms sleep
        // keeps this from spinning.
        if (n == 0) {
            if (!exited) usleep(5000);
            continue;
        }
        // The 20 ms limit brings the loop back to the exit, SIGTERM and timeout checks even when
        // no data moves.
        const int r = poll(fds, (nfds_t)n, 20);
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        auto readInto = [&](int idx, int& fd, std::string& text) {
            // A hang-up is also answered with a read, since data may remain; the descriptor closes
            // only at end of file or on a real error.
            if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
            const ssize_t k = ::read(fd, buf, sizeof buf);
            if (k > 0)
                text.append(buf, (size_t)k);
            else if (k == 0 || errno != EINTR)
                Close(fd);
        };
        readInto(idxOut, outFd, run.out);
        readInto(idxErr, errFd, run.err);
        if (idxIn >= 0 && (fds[idxIn].revents & (POLLOUT | POLLHUP | POLLERR))) {
            ssize_t k = -1;
            if (fds[idxIn].revents & POLLOUT)
                k = ::write(inFd, p.stdinData.data() + inDone, p.stdinData.size() - inDone);
            if (k > 0) inDone += (size_t)k;
            // Closing the pipe after the last byte gives the child its end of file. EAGAIN and
            // EINTR just mean another try.
            if ((k < 0 && errno != EAGAIN && errno != EINTR) || inDone >= p.stdinData.size() ||
                (fds[idxIn].revents & (POLLHUP | POLLERR)))
                Close(inFd);
        }
    }
    Close(outFd);
    Close(errFd);
    Close(inFd);
    // Only a failed poll leaves the loop with the child unreaped; this wait then blocks until it
    // ends.
    if (!exited) waitpid(pid, &status, 0);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.status = -1;
        run.termSignal = WTERMSIG(status);
    }
    return run;
}

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    // The system folders are appended because PATH often lacks /usr/sbin, where cupsd and lpadmin
    // are commonly installed. Earlier entries win and empty ones are skipped.
    std::stringstream dirs(std::string(path ? path : "/usr/bin:/bin") +
                           ":/usr/sbin:/usr/bin:/sbin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/" + name;
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::string();
}

ProgramRun RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    Program p;
    p.argv = argv;
    p.env = env;
    p.errToOut = true;
    return RunToEnd(p);
}

// --- Process -------------------------------------------------------------------------

Process::~Process() {
    Stop();
}

// True means only that fork worked. A program that cannot be executed shows up later as exit
// status 127.
bool Process::Start(const std::vector<std::string>& args, const std::vector<std::string>& changes,
                    const std::string& outFile, const std::string& errFile) {
    if (running() || args.empty()) return false;
    std::vector<std::string> argv = args, env = Environment(changes);
    std::vector<char*> cargv = Pointers(argv), cenv = Pointers(env);
    int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    auto open = [&](const std::string& name) {
        return name.empty() ? -1
                            : ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    };
    int out = open(outFile);
    // One shared descriptor has one file offset, so the two streams follow each other; two
    // separate openings would overwrite each other's text.
    int err = errFile == outFile && out >= 0 ? out : open(errFile);
    m_status = -1;
    m_pid = fork();
    if (m_pid == 0)
        Exec(devNull, out >= 0 ? out : devNull, err >= 0 ? err : devNull, devNull, cargv.data(),
             cenv.data());
    // When both streams share a descriptor it is closed once, by the next line.
    if (err != out) Close(err);
    Close(out);
    Close(devNull);
    return m_pid > 0;
}

// A child ended by a signal has no exit status and is recorded as -1.
void Process::Reaped(int waitStatus) {
    m_status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
    m_pid = -1;
}

bool Process::Ended() {
    if (!running()) return true;
    int waitStatus = 0;
    // WNOHANG returns 0 while the child still runs, which differs from m_pid and so reads as "not
    // ended".
    if (waitpid(m_pid, &waitStatus, WNOHANG) != m_pid) return false;
    Reaped(waitStatus);
    return true;
}

// The state is checked before the deadline, so Wait(0) still notices a child that has ended.
bool Process::Wait(int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!Ended()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

int Process::Finish(int seconds) {
    if (!Wait(seconds)) Kill();
    return m_status;
}

// The seconds count from SIGTERM; Finish() sends SIGKILL when they run out. For a child already
// reaped the recorded status is returned.
int Process::Stop(int seconds) {
    if (!running()) return m_status;
    kill(m_pid, SIGTERM);
    return Finish(seconds);
}

void Process::Kill() {
    if (!running()) return;
    kill(m_pid, SIGKILL);
    int waitStatus = 0;
    // Blocks until the child is reaped, so no zombie remains. If it had already ended by itself,
    // its real exit status is still the one collected.
    waitpid(m_pid, &waitStatus, 0);
    Reaped(waitStatus);
}

}  // namespace tvcp_test
