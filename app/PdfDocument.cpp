#include "PdfDocument.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "CardPage.h"
#include "ImageFile.h"
#include "TextCards.h"

namespace {
// Tested before each append, so the text can exceed it by almost one 4096-byte read. Later output
// is still read and dropped, which keeps the child from blocking on a full pipe.
const size_t kMaxToolOutput = 1u << 20;
}  // namespace

int PdfDocument::Run(const char* const argv[], std::string* out, int timeoutSeconds) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of other programs; the copy dup2 makes on descriptor
    // 1 lacks the flag and survives the exec.
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(fds[1], 1);
        dup2(null, 2);
        execvp(argv[0], const_cast<char* const*>(argv));
        // Reached only when execvp fails; Open takes 127 as a missing tool.
        _exit(127);
    }
    // While the parent held a write end, read would never report the end of the output.
    close(fds[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    bool killed = false;
    char buffer[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd p = {fds[0], POLLIN, 0};
        int ready = poll(&p, 1, (int)std::min<long long>(left, 1000));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        if (out && out->size() < kMaxToolOutput) out->append(buffer, (size_t)n);
    }
    close(fds[0]);
    int status = 0;
    // A killed child is waited for as well, so that no zombie stays behind.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (killed || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

PdfDocument::~PdfDocument() {
    // Pages rendered ahead and not printed (a job cancelled, a failure).
    for (const auto& r : m_rendered) unlink(r.second.c_str());
    if (!m_dir.empty()) rmdir(m_dir.c_str());
}

bool PdfDocument::Open(const std::string& path, const std::string& tempDir, std::string* reason) {
    m_path = path;
    std::string pattern = tempDir + "/tarvix-pdf-XXXXXX";
    if (!mkdtemp(&pattern[0])) {
        *reason = "no folder for the rendered pages";
        return false;
    }
    m_dir = pattern;
    // The page count and every page's size (turned by its /Rotate) from one run of
    // pdfinfo, which stops at the last page.
    std::string info;
    const std::string last = std::to_string(MAX_PAGES);
    const char* argv[] = {"pdfinfo", "-f", "1", "-l", last.c_str(), path.c_str(), nullptr};
    int status = Run(argv, &info, TOOL_TIMEOUT_SECONDS);
    if (status == 127 || status < 0) {
        *reason = status == 127 ? "PDF printing needs Poppler's tools (poppler-utils)"
                                : "the PDF file could not be read in time";
        return false;
    }
    std::istringstream lines(info);
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, 6, "Pages:") == 0) m_pages = std::atoi(line.c_str() + 6);
    m_fromCupsText = TextCards::FromCupsText(info);
    if (status != 0 || m_pages <= 0) {
        *reason = "the PDF file is damaged or has no pages";
        return false;
    }
    if (m_pages > MAX_PAGES) {
        *reason = "the PDF file has " + std::to_string(m_pages) + " pages (at most " +
                  std::to_string(MAX_PAGES) + " are printed as cards)";
        return false;
    }
    m_sizes.assign((size_t)m_pages, {0.0, 0.0});
    lines.clear();
    lines.seekg(0);
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, 5, "Page ") != 0) continue;
        const int n = std::atoi(line.c_str() + 5);
        if (n < 1 || n > m_pages) continue;
        std::pair<double, double>& size = m_sizes[(size_t)n - 1];
        const char* text = std::strstr(line.c_str(), " size:");
        const char* rot = std::strstr(line.c_str(), " rot:");
        if (text) std::sscanf(text + 6, "%lf x %lf", &size.first, &size.second);
        if (rot && std::atoi(rot + 5) % 180 != 0) std::swap(size.first, size.second);
    }
    return true;
}

bool PdfDocument::PageSize(int page, double* wPt, double* hPt, std::string* reason) {
    if (page < 1 || page > m_pages) return false;
    *wPt = m_sizes[(size_t)page - 1].first;
    *hPt = m_sizes[(size_t)page - 1].second;
    if (*wPt <= 0 || *hPt <= 0 || *wPt > 14400 || *hPt > 14400) {
        *reason = "the PDF page has no usable size";
        return false;
    }
    return true;
}

bool PdfDocument::PageDrawing(int page, int model, unsigned xdpi, unsigned ydpi,
                              CardPage::Orientation orientation, Drawing* out,
                              std::string* reason) {
    double wPt = 0, hPt = 0;
    if (!PageSize(page, &wPt, &hPt, reason)) return false;
    const double wIn = wPt / 72.0, hIn = hPt / 72.0;
    // Its size on the card, by CardPage's rule, in pixels at the card's resolution.
    unsigned cardW = 0, cardH = 0;
    const double scale =
        CardPage::Placement(model, xdpi, ydpi, wIn, hIn, &cardW, &cardH, orientation);
    if (scale <= 0.0) {
        *reason = "the printer does not print at " + std::to_string(xdpi) + " x " +
                  std::to_string(ydpi) + " dpi";
        return false;
    }
    const double w = wIn * scale * xdpi, h = hIn * scale * ydpi;
    char number[32];
    auto text = [&number](double v) {
        std::snprintf(number, sizeof number, "%.6f", v);
        return std::string(number);
    };
    if (w + 0.5 >= cardW && h + 0.5 >= cardH) {
        // A card design covers the card: drawn at the covering scale and cut to the
        // card page in the middle, as CardPage would cut it, so that the card page
        // takes it as it is rather than scaling it once more.
        const long x = std::max(0L, std::lround((w - cardW) / 2));
        const long y = std::max(0L, std::lround((h - cardH) / 2));
        out->args = {"-rx", text(scale * xdpi),    "-ry", text(scale * ydpi),
                     "-x",  std::to_string(x),     "-y",  std::to_string(y),
                     "-W",  std::to_string(cardW), "-H",  std::to_string(cardH)};
        out->declaredX = xdpi;
        out->declaredY = ydpi;
        out->widthIn = out->heightIn = 0;
    } else {
        out->args = {"-scale-to-x", std::to_string(std::lround(std::ceil(w))), "-scale-to-y",
                     std::to_string(std::lround(std::ceil(h)))};
        out->declaredX = out->declaredY = 0;
        out->widthIn = wIn;
        out->heightIn = hIn;
    }
    return true;
}

bool PdfDocument::Render(int page, int last, int model, unsigned xdpi, unsigned ydpi,
                         CardPage::Orientation orientation, ImageFile* image, unsigned* declaredX,
                         unsigned* declaredY, std::string* reason) {
    Drawing drawing;
    if (!PageDrawing(page, model, xdpi, ydpi, orientation, &drawing, reason)) return false;
    auto ready = m_rendered.find(page);
    if (ready == m_rendered.end()) {
        // This page and the next ones drawn the same way up to `last` (at most
        // RENDER_BATCH) in one run: each run of pdftoppm loads its fonts anew, which
        // costs a text page more than drawing it.
        int end = page;
        std::string why;
        Drawing next;
        while (end < std::min(last, page + RENDER_BATCH - 1) &&
               PageDrawing(end + 1, model, xdpi, ydpi, orientation, &next, &why) &&
               next.args == drawing.args)
            ++end;
        const std::string first = std::to_string(page), final = std::to_string(end);
        const std::string root = m_dir + "/p" + first;
        // Text and line art without anti-aliasing, as CUPS's own rasterizer draws them
        // for the card: a grey fringe around black text would land in the dye panels
        // instead of resin black. Pictures are drawn as they are.
        std::vector<std::string> args = {"pdftoppm", "-f", first, "-l", final};
        args.insert(args.end(), drawing.args.begin(), drawing.args.end());
        args.insert(args.end(), {"-aa", "no", "-aaVector", "no", m_path, root});
        std::vector<const char*> argv;
        for (const std::string& a : args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        const int status = Run(argv.data(), nullptr, TOOL_TIMEOUT_SECONDS * (end - page + 1));
        // pdftoppm names its files root-N.ppm, N padded to the digits of the page count.
        if (DIR* dir = opendir(m_dir.c_str())) {
            const std::string prefix = "p" + first + "-";
            while (dirent* e = readdir(dir)) {
                const std::string name = e->d_name;
                if (name.compare(0, prefix.size(), prefix) != 0) continue;
                const int n = std::atoi(name.c_str() + prefix.size());
                const std::string path = m_dir + "/" + name;
                if (status == 0 && n >= page && n <= end)
                    m_rendered[n] = path;
                else
                    unlink(path.c_str());
            }
            closedir(dir);
        }
        ready = m_rendered.find(page);
        if (ready == m_rendered.end()) {
            *reason = "the PDF page could not be rendered";
            return false;
        }
    }
    const std::string file = ready->second;
    m_rendered.erase(ready);
    const bool ok = image->ReadPpm(file.c_str(), CardPage::MAX_INPUT_BYTES / 3, reason);
    unlink(file.c_str());
    if (!ok) return false;
    // A card page drawn at the card's resolution, or the resolution that keeps the
    // page's size in inches.
    *declaredX = drawing.declaredX
                     ? drawing.declaredX
                     : (unsigned)std::max(1L, std::lround(image->width / drawing.widthIn));
    *declaredY = drawing.declaredY
                     ? drawing.declaredY
                     : (unsigned)std::max(1L, std::lround(image->height / drawing.heightIn));
    return true;
}
