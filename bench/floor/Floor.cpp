// tvcp-floor: the least work any filter of this kind must do, as a yardstick for the
// real filter's CPU time, and the two helpers the benchmark script needs.
//
//   tvcp-floor filter [--profiles DIR] [--color-rows N] [--mono-rows N] RASTER
//       Reads the raster with libcups; for each page: one Little CMS 8-bit transform
//       (built once per job from DIR/sRGB.icc to DIR/cms.icc, perceptual), the split
//       into the four 8-bit planes Y, M, C (complements) and K (pixels dark in all
//       three channels, taken out of the dye planes), a constant overlay plane, each
//       colour plane repeated to N rows per page row (the 300 x 600 and 300 x 1200
//       modes), everything written to standard output.
//   tvcp-floor repeat N IN OUT
//       Writes the pages of the raster IN N times over into OUT (a 10-card job from
//       one card).
//   tvcp-floor measure OUTFILE -- PROGRAM ARGS...
//       Runs the program and writes "USER_SYS_MICROSECONDS MAXRSS_KB EXIT" to OUTFILE,
//       from wait4's resource usage of that one child.
#include <cups/raster.h>
#include <fcntl.h>
#include <lcms2.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: tvcp-floor filter [--profiles DIR] [--color-rows N] [--mono-rows N] "
                 "RASTER\n       tvcp-floor repeat N IN OUT\n"
                 "       tvcp-floor measure OUTFILE -- PROGRAM ARGS...\n");
    return 2;
}

bool WriteAll(const unsigned char* p, size_t n) {
    while (n > 0) {
        ssize_t k = ::write(1, p, n);
        if (k <= 0) return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

// Writes each row `times` times.
bool WritePlane(const std::vector<unsigned char>& plane, unsigned width, unsigned height,
                unsigned times) {
    for (unsigned y = 0; y < height; ++y)
        for (unsigned t = 0; t < times; ++t)
            if (!WriteAll(&plane[size_t(y) * width], width)) return false;
    return true;
}

int Filter(int argc, char** argv) {
    std::string profiles, input;
    unsigned colorRows = 1, monoRows = 1;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--profiles" && i + 1 < argc)
            profiles = argv[++i];
        else if (a == "--color-rows" && i + 1 < argc)
            colorRows = unsigned(std::strtoul(argv[++i], nullptr, 10));
        else if (a == "--mono-rows" && i + 1 < argc)
            monoRows = unsigned(std::strtoul(argv[++i], nullptr, 10));
        else
            input = a;
    }
    if (input.empty() || colorRows == 0 || monoRows == 0) return Usage();
    int fd = ::open(input.c_str(), O_RDONLY);
    if (fd < 0) {
        std::perror(input.c_str());
        return 1;
    }
    cmsHTRANSFORM transform = nullptr;
    if (!profiles.empty()) {
        cmsHPROFILE in = cmsOpenProfileFromFile((profiles + "/sRGB.icc").c_str(), "r");
        cmsHPROFILE out = cmsOpenProfileFromFile((profiles + "/cms.icc").c_str(), "r");
        if (in && out)
            transform = cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
        if (in) cmsCloseProfile(in);
        if (out) cmsCloseProfile(out);
        if (!transform) {
            std::fprintf(stderr, "tvcp-floor: no colour transform from %s\n", profiles.c_str());
            return 1;
        }
    }
    cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_READ);
    cups_page_header2_t h;
    std::vector<unsigned char> page, y, m, c, k, o;
    int pages = 0;
    while (r && cupsRasterReadHeader2(r, &h)) {
        if (h.cupsBitsPerPixel != 24) {
            std::fprintf(stderr, "tvcp-floor: page %d is not 8-bit RGB\n", pages + 1);
            break;
        }
        const unsigned w = h.cupsWidth, ht = h.cupsHeight;
        page.resize(size_t(h.cupsBytesPerLine) * ht);
        if (cupsRasterReadPixels(r, page.data(), unsigned(page.size())) != page.size()) break;
        const size_t n = size_t(w) * ht;
        y.assign(n, 0);
        m.assign(n, 0);
        c.assign(n, 0);
        k.assign(n, 0);
        o.assign(n, 255);
        for (unsigned row = 0; row < ht; ++row) {
            unsigned char* px = &page[size_t(row) * h.cupsBytesPerLine];
            if (transform) cmsDoTransform(transform, px, px, w);
            for (unsigned x = 0; x < w; ++x, px += 3) {
                const size_t i = size_t(row) * w + x;
                if (px[0] <= 25 && px[1] <= 25 && px[2] <= 25) {
                    k[i] = 255;
                    continue;
                }
                c[i] = (unsigned char)(255 - px[0]);
                m[i] = (unsigned char)(255 - px[1]);
                y[i] = (unsigned char)(255 - px[2]);
            }
        }
        if (!WritePlane(y, w, ht, colorRows) || !WritePlane(m, w, ht, colorRows) ||
            !WritePlane(c, w, ht, colorRows) || !WritePlane(k, w, ht, monoRows) ||
            !WritePlane(o, w, ht, 1))
            break;
        ++pages;
    }
    if (r) cupsRasterClose(r);
    if (transform) cmsDeleteTransform(transform);
    ::close(fd);
    return pages > 0 ? 0 : 1;
}

int Repeat(int argc, char** argv) {
    if (argc != 5) return Usage();
    const int times = std::atoi(argv[2]);
    int out = ::open(argv[4], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (times <= 0 || out < 0) return Usage();
    cups_raster_t* w = cupsRasterOpen(out, CUPS_RASTER_WRITE);
    int written = 0;
    for (int t = 0; t < times; ++t) {
        int in = ::open(argv[3], O_RDONLY);
        if (in < 0) break;
        cups_raster_t* r = cupsRasterOpen(in, CUPS_RASTER_READ);
        cups_page_header2_t h;
        std::vector<unsigned char> page;
        while (r && cupsRasterReadHeader2(r, &h)) {
            page.resize(size_t(h.cupsBytesPerLine) * h.cupsHeight);
            if (cupsRasterReadPixels(r, page.data(), unsigned(page.size())) != page.size()) break;
            if (!cupsRasterWriteHeader2(w, &h) ||
                cupsRasterWritePixels(w, page.data(), unsigned(page.size())) != page.size())
                break;
            ++written;
        }
        if (r) cupsRasterClose(r);
        ::close(in);
    }
    cupsRasterClose(w);
    ::close(out);
    return written > 0 ? 0 : 1;
}

int Measure(int argc, char** argv) {
    if (argc < 5 || std::strcmp(argv[3], "--") != 0) return Usage();
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[4], argv + 4);
        _exit(127);
    }
    if (pid < 0) return 1;
    int status = 0;
    struct rusage ru;
    std::memset(&ru, 0, sizeof ru);
    if (wait4(pid, &status, 0, &ru) != pid) return 1;
    const long long us = (long long)(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000000LL +
                         ru.ru_utime.tv_usec + ru.ru_stime.tv_usec;
    FILE* f = std::fopen(argv[2], "w");
    if (!f) return 1;
    std::fprintf(f, "%lld %ld %d\n", us, ru.ru_maxrss,
                 WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    std::fclose(f);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string cmd = argv[1];
    if (cmd == "filter") return Filter(argc, argv);
    if (cmd == "repeat") return Repeat(argc, argv);
    if (cmd == "measure") return Measure(argc, argv);
    return Usage();
}
