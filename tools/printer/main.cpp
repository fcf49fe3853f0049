// tvcp-printer: a card printer on the far side of a filter's command stream.
//
//   tvcp-printer [--model N] [--bidi] [--status SCRIPT] [--silent] [--slow MS]
//                [--out FILE] [--json] -- FILTER ARGS...
//   tvcp-printer --listen PORT [--jobs N] [same options as above]
//
// Child mode runs FILTER ARGS... as a child whose standard output is read live
// through a pipe and whose fd 3 (the CUPS back channel) is a pipe this program
// writes replies into. Network mode is a printer at socket://127.0.0.1:PORT: it
// listens there (PORT 0 takes any free port; the first line on standard output is
// "listening on 127.0.0.1:<port>"), takes one connection per job, at most N jobs
// (default 1) one after the other, reads the stream from the connection and writes
// the replies back on it. Both modes share one loop over (read fd, write fd).
//
// Commands are decoded as they arrive. Status requests are always answered with a
// 40-byte reply from the status script (each network job plays it from the start);
// with --bidi every command a bidirectional job waits on is acknowledged with the
// model's reply length (22 bytes for model 721, else 8; without --model, 22 once a
// framed packet was seen). --silent never answers, --slow MS delays every reply.
// The stream is saved to --out (network mode with N > 1: FILE.1 ... FILE.N), the
// listing goes to standard output (JSON lines with --json).
//
// Child mode: SIGTERM is passed on to the child; the exit status is the child's
// (128 + signal when it was killed), or 1 when the child succeeded but its stream
// was malformed. Network mode: the exit status is 0 after the last job, 1 when a
// stream was malformed, 128 + SIGTERM when SIGTERM ended it (the job under way is
// saved and listed as far as it came). The reason for a 1 goes to stderr.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "StatusScript.h"
#include "StreamDecoder.h"

namespace {

using Clock = std::chrono::steady_clock;

volatile sig_atomic_t g_term = 0;
void OnTerm(int) {
    g_term = 1;
}
// Network mode: SIGTERM ends the printer itself, so a reply to a peer that does not
// read is given up. (In child mode the child is told and may still want replies.)
bool g_termEndsWrites = false;

struct Options {
    int model = 0;  // 0: from the stream
    bool bidi = false;
    bool silent = false;
    bool json = false;
    long slowMs = 0;
    int listenPort = -1;  // >= 0: network mode
    long jobs = 1;
    std::string out;
    tvcp_printer::StatusScript script;
    std::vector<char*> child;
};

int Usage(const char* why) {
    fprintf(stderr, "tvcp-printer: %s\n", why);
    fprintf(stderr,
            "usage: tvcp-printer [--model N] [--bidi] [--status SCRIPT] [--silent] [--slow MS] "
            "[--out FILE] [--json] -- FILTER ARGS...\n"
            "       tvcp-printer --listen PORT [--jobs N] [--model N] [--bidi] [--status SCRIPT] "
            "[--silent] [--slow MS] [--out FILE] [--json]\n");
    return 2;
}

// Jobs one network run takes; each saves its own file.
constexpr long kMaxJobs = 10000;

// A whole decimal number in [lo, hi].
bool ParseNumber(const char* text, long lo, long hi, long& value) {
    char* end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) return false;
    value = v;
    return true;
}

bool ParseArgs(int argc, char** argv, Options& o, std::string& error) {
    int i = 1;
    for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
        std::string a = argv[i];
        bool hasValue = i + 1 < argc;
        if (a == "--bidi") {
            o.bidi = true;
        } else if (a == "--silent") {
            o.silent = true;
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--model" && hasValue) {
            o.model = atoi(argv[++i]);
        } else if (a == "--slow" && hasValue) {
            o.slowMs = atol(argv[++i]);
        } else if (a == "--out" && hasValue) {
            o.out = argv[++i];
        } else if (a == "--listen" && hasValue) {
            long port = 0;
            if (!ParseNumber(argv[++i], 0, 65535, port)) {
                error = std::string("bad port ") + argv[i];
                return false;
            }
            o.listenPort = int(port);
        } else if (a == "--jobs" && hasValue) {
            if (!ParseNumber(argv[++i], 1, kMaxJobs, o.jobs)) {
                error = std::string("bad job count ") + argv[i] + " (1 to " +
                        std::to_string(kMaxJobs) + ")";
                return false;
            }
        } else if (a == "--status" && hasValue) {
            if (!o.script.Parse(argv[++i], error)) return false;
        } else {
            error = "unknown or incomplete option " + a;
            return false;
        }
    }
    if (o.listenPort >= 0) {
        if (i < argc) {
            error = "--listen takes no filter command";
            return false;
        }
        return true;
    }
    if (o.jobs != 1) {
        error = "--jobs needs --listen";
        return false;
    }
    if (i + 1 >= argc) {
        error = "no filter command after --";
        return false;
    }
    for (++i; i < argc; ++i) o.child.push_back(argv[i]);
    o.child.push_back(nullptr);
    return true;
}

// A pipe whose ends are close-on-exec and far from fds 0 to 3.
bool HighPipe(int fds[2]) {
    int raw[2];
    if (pipe(raw) != 0) return false;
    for (int k = 0; k < 2; ++k) {
        fds[k] = fcntl(raw[k], F_DUPFD_CLOEXEC, 10);
        close(raw[k]);
        if (fds[k] < 0) return false;
    }
    return true;
}

// Writes the whole reply; false when the peer is gone or, in network mode, when
// SIGTERM came while the peer was not reading (a printer told to stop must not hang
// in a write).
bool WriteAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        struct pollfd pfd = {fd, POLLOUT, 0};
        int rc = poll(&pfd, 1, 100);
        if (g_term && g_termEndsWrites) return false;
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) return false;
        if (rc == 0) continue;
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

struct Reply {
    Clock::time_point due;
    std::vector<uint8_t> bytes;
};

class Printer {
  public:
    // Each printer plays the status script from its start.
    Printer(const Options& o, int backChannel) : m_o(o), m_script(o.script), m_back(backChannel) {}

    // Lists the new commands and queues the printer's answers to them.
    void Handle(std::vector<tvcp_decode::Command> cmds) {
        for (const tvcp_decode::Command& c : cmds) {
            std::string line = m_o.json ? tvcp_decode::ToJson(c) : tvcp_decode::Describe(c);
            printf("%s\n", line.c_str());
            if (c.framed) m_sawFrame = true;
            if (m_o.silent) continue;
            if (c.kind == tvcp_decode::Kind::Status) {
                Queue(m_script.Next());
            } else if (m_o.bidi && tvcp_decode::IsConfirmed(c.kind)) {
                std::vector<uint8_t> ack(ReplyLen(), 0);
                ack[0] = 0x06;
                Queue(ack);
            }
        }
        fflush(stdout);
    }

    // Writes the replies that are due; returns the poll timeout until the next one.
    int SendDue() {
        Clock::time_point now = Clock::now();
        while (!m_queue.empty() && m_queue.front().due <= now) {
            // A peer that stopped reading gets EPIPE (SIGPIPE is ignored): no more
            // replies; the fd stays its owner's to close.
            if (m_back >= 0 &&
                !WriteAll(m_back, m_queue.front().bytes.data(), m_queue.front().bytes.size())) {
                m_back = -1;
            }
            m_queue.pop_front();
        }
        if (m_queue.empty()) return 100;
        auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_queue.front().due - now);
        return int(std::min<long>(100, std::max<long>(0, long(wait.count()) + 1)));
    }

  private:
    size_t ReplyLen() const {
        if (m_o.model != 0) return m_o.model == 721 ? 22 : 8;
        return m_sawFrame ? 22 : 8;
    }
    void Queue(std::vector<uint8_t> bytes) {
        if (bytes.empty()) return;  // a poll the script leaves unanswered
        m_queue.push_back({Clock::now() + std::chrono::milliseconds(m_o.slowMs), std::move(bytes)});
    }

    const Options& m_o;
    tvcp_printer::StatusScript m_script;
    int m_back;
    bool m_sawFrame = false;
    std::deque<Reply> m_queue;
};

// One job: reads the command stream from `in` until end of file, decoding and
// listing it live, saving it to `save` (may be null) and writing the printer's
// replies to `back`. `keepGoing` is asked before every wait; false ends the job
// early. Returns the decoder, finished.
tvcp_decode::StreamDecoder ServeJob(const Options& o, int in, int back, FILE* save,
                                    const std::function<bool()>& keepGoing) {
    tvcp_decode::StreamDecoder decoder;
    Printer printer(o, back);
    std::vector<uint8_t> buf(65536);
    while (keepGoing()) {
        struct pollfd pfd = {in, POLLIN, 0};
        int timeout = printer.SendDue();
        int rc = poll(&pfd, 1, timeout);
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) break;
        if (rc == 0) continue;
        ssize_t n = read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // end of file; a reset connection ends the job too
        if (save) fwrite(buf.data(), 1, size_t(n), save);
        decoder.Feed(buf.data(), size_t(n));
        printer.Handle(decoder.TakeNew());
    }
    decoder.Finish();
    printer.Handle(decoder.TakeNew());
    return decoder;
}

void ReportMalformed(const tvcp_decode::StreamDecoder& decoder, const std::string& job = "") {
    fprintf(stderr, "tvcp-printer: %soffset %zu: %s\n", job.c_str(), decoder.errorOffset(),
            decoder.error().c_str());
}

int ExitCode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

FILE* CreateSave(const std::string& path) {
    FILE* save = fopen(path.c_str(), "wb");
    if (save == nullptr)
        fprintf(stderr, "tvcp-printer: cannot create %s: %s\n", path.c_str(), strerror(errno));
    return save;
}

int RunChild(const Options& o) {
    FILE* save = nullptr;
    if (!o.out.empty() && (save = CreateSave(o.out)) == nullptr) return 2;

    int out[2], back[2];
    if (!HighPipe(out) || !HighPipe(back)) {
        fprintf(stderr, "tvcp-printer: pipe: %s\n", strerror(errno));
        return 2;
    }

    pid_t child = fork();
    if (child < 0) {
        fprintf(stderr, "tvcp-printer: fork: %s\n", strerror(errno));
        return 2;
    }
    if (child == 0) {
        signal(SIGPIPE, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        dup2(out[1], STDOUT_FILENO);
        dup2(back[0], 3);
        execv(o.child[0], o.child.data());
        fprintf(stderr, "tvcp-printer: cannot run %s: %s\n", o.child[0], strerror(errno));
        _exit(127);
    }
    close(out[1]);
    close(back[0]);

    bool termSent = false;
    auto passTerm = [&] {
        if (g_term && !termSent) {
            kill(child, SIGTERM);
            termSent = true;
        }
        return true;  // the job ends when the child closes its output
    };
    tvcp_decode::StreamDecoder decoder = ServeJob(o, out[0], back[1], save, passTerm);
    close(out[0]);
    if (save) fclose(save);

    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) passTerm();
    close(back[1]);
    int code = ExitCode(status);
    if (!decoder.ok()) {
        ReportMalformed(decoder);
        if (code == 0) code = 1;
    }
    return code;
}

// A listening TCP socket on 127.0.0.1:port; -1 (reason on stderr) when it cannot be made.
int Listen(int port, int& boundPort) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fprintf(stderr, "tvcp-printer: socket: %s\n", strerror(errno));
        return -1;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(port));
    socklen_t len = sizeof(addr);
    if (bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr)) != 0 ||
        listen(fd, 8) != 0 ||
        getsockname(fd, reinterpret_cast<struct sockaddr*>(&addr), &len) != 0) {
        fprintf(stderr, "tvcp-printer: cannot listen on 127.0.0.1:%d: %s\n", port, strerror(errno));
        close(fd);
        return -1;
    }
    boundPort = ntohs(addr.sin_port);
    return fd;
}

// The next connection; -1 when SIGTERM came first or accepting failed.
int AcceptJob(int listener) {
    while (!g_term) {
        struct pollfd pfd = {listener, POLLIN, 0};
        int rc = poll(&pfd, 1, 100);
        if (rc < 0 && errno != EINTR) break;
        if (rc <= 0) continue;
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) return fd;
        if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) {
            fprintf(stderr, "tvcp-printer: accept: %s\n", strerror(errno));
            break;
        }
    }
    return -1;
}

int RunNetwork(const Options& o) {
    g_termEndsWrites = true;
    int port = 0;
    int listener = Listen(o.listenPort, port);
    if (listener < 0) return 2;
    printf("listening on 127.0.0.1:%d\n", port);
    fflush(stdout);

    int code = 0;
    for (long job = 1; job <= o.jobs && !g_term; ++job) {
        int conn = AcceptJob(listener);
        if (conn < 0) break;
        FILE* save = nullptr;
        if (!o.out.empty()) {
            std::string path = o.jobs > 1 ? o.out + "." + std::to_string(job) : o.out;
            if ((save = CreateSave(path)) == nullptr) {
                close(conn);
                close(listener);
                return 2;
            }
        }
        tvcp_decode::StreamDecoder decoder =
            ServeJob(o, conn, conn, save, [] { return g_term == 0; });
        close(conn);
        if (save) fclose(save);
        if (!decoder.ok()) {
            ReportMalformed(decoder, o.jobs > 1 ? "job " + std::to_string(job) + ": " : "");
            code = 1;
        }
    }
    close(listener);
    return g_term ? 128 + SIGTERM : code;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::string error;
    if (!ParseArgs(argc, argv, o, error)) return Usage(error.c_str());

    signal(SIGPIPE, SIG_IGN);
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = OnTerm;  // no SA_RESTART: poll wakes up to see the signal
    sigaction(SIGTERM, &sa, nullptr);

    return o.listenPort >= 0 ? RunNetwork(o) : RunChild(o);
}
