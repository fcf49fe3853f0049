// tvcp-printer: a card printer on the far side of a filter's command stream.
//
//   tvcp-printer [--model N] [--bidi] [--status SCRIPT] [--silent] [--slow MS]
//                [--out FILE] [--json] -- FILTER ARGS...
//
// Runs FILTER ARGS... as a child whose standard output is read live through a pipe
// and whose fd 3 (the CUPS back channel) is a pipe this program writes replies into.
// Commands are decoded as they arrive. Status requests are always answered with a
// 40-byte reply from the status script; with --bidi every command a bidirectional
// job waits on is acknowledged with the model's reply length (22 bytes for model
// 721, else 8; without --model, 22 once a framed packet was seen). --silent never
// answers, --slow MS delays every reply. SIGTERM is passed on to the child. The
// stream is saved to --out, the listing goes to standard output (JSON lines with
// --json). The exit status is the child's (128 + signal when it was killed), or 1
// when the child succeeded but its stream was malformed; the reason goes to stderr.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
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

struct Options {
    int model = 0;  // 0: from the stream
    bool bidi = false;
    bool silent = false;
    bool json = false;
    long slowMs = 0;
    std::string out;
    tvcp_printer::StatusScript script;
    std::vector<char*> child;
};

int Usage(const char* why) {
    fprintf(stderr, "tvcp-printer: %s\n", why);
    fprintf(stderr,
            "usage: tvcp-printer [--model N] [--bidi] [--status SCRIPT] [--silent] [--slow MS] "
            "[--out FILE] [--json] -- FILTER ARGS...\n");
    return 2;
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
        } else if (a == "--status" && hasValue) {
            if (!o.script.Parse(argv[++i], error)) return false;
        } else {
            error = "unknown or incomplete option " + a;
            return false;
        }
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

bool WriteAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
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
    Printer(Options& o, int backChannel) : m_o(o), m_back(backChannel) {}

    // Lists the new commands and queues the printer's answers to them.
    void Handle(std::vector<tvcp_decode::Command> cmds) {
        for (const tvcp_decode::Command& c : cmds) {
            std::string line = m_o.json ? tvcp_decode::ToJson(c) : tvcp_decode::Describe(c);
            printf("%s\n", line.c_str());
            if (c.framed) m_sawFrame = true;
            if (m_o.silent) continue;
            if (c.kind == tvcp_decode::Kind::Status) {
                Queue(m_o.script.Next());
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
            // A child that stopped reading gets EPIPE (SIGPIPE is ignored): drop it.
            if (m_back >= 0 &&
                !WriteAll(m_back, m_queue.front().bytes.data(), m_queue.front().bytes.size())) {
                close(m_back);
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

    Options& m_o;
    int m_back;
    bool m_sawFrame = false;
    std::deque<Reply> m_queue;
};

int ExitCode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::string error;
    if (!ParseArgs(argc, argv, o, error)) return Usage(error.c_str());

    FILE* save = nullptr;
    if (!o.out.empty() && (save = fopen(o.out.c_str(), "wb")) == nullptr) {
        fprintf(stderr, "tvcp-printer: cannot create %s: %s\n", o.out.c_str(), strerror(errno));
        return 2;
    }

    int out[2], back[2];
    if (!HighPipe(out) || !HighPipe(back)) {
        fprintf(stderr, "tvcp-printer: pipe: %s\n", strerror(errno));
        return 2;
    }

    signal(SIGPIPE, SIG_IGN);
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = OnTerm;  // no SA_RESTART: poll wakes up to pass the signal on
    sigaction(SIGTERM, &sa, nullptr);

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

    tvcp_decode::StreamDecoder decoder;
    Printer printer(o, back[1]);
    bool termSent = false;
    std::vector<uint8_t> buf(65536);
    for (;;) {
        if (g_term && !termSent) {
            kill(child, SIGTERM);
            termSent = true;
        }
        struct pollfd pfd = {out[0], POLLIN, 0};
        int timeout = printer.SendDue();
        int rc = poll(&pfd, 1, timeout);
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) break;
        if (rc == 0) continue;
        ssize_t n = read(out[0], buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (save) fwrite(buf.data(), 1, size_t(n), save);
        decoder.Feed(buf.data(), size_t(n));
        printer.Handle(decoder.TakeNew());
    }
    close(out[0]);
    decoder.Finish();
    printer.Handle(decoder.TakeNew());
    if (save) fclose(save);

    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        if (g_term && !termSent) {
            kill(child, SIGTERM);
            termSent = true;
        }
    }
    close(back[1]);
    int code = ExitCode(status);
    if (!decoder.ok()) {
        fprintf(stderr, "tvcp-printer: offset %zu: %s\n", decoder.errorOffset(),
                decoder.error().c_str());
        if (code == 0) code = 1;
    }
    return code;
}
