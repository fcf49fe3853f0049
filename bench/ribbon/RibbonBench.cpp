// Whole-side panel preparation (CreatePage): YMCKO on a 300-dpi card with and
// without sharpening, YMCK on a 600-dpi retransfer card.
#include <benchmark/benchmark.h>
#include <cups/ppd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "Image/ximage.h"
#include "Job/JobInfo.h"
#include "Ribbon/RbnYMCK.h"
#include "Ribbon/RbnYMCKO.h"

namespace {

// Settings of a job read from a minimal PPD whose defaults are `options`.
JobInfo MakeJob(int model, const std::map<std::string, std::string>& options) {
    char path[] = "/tmp/tvcp-bench-XXXXXX";
    int fd = mkstemp(path);
    JobInfo info;
    // This early return, like the one after a short write, hands back a JobInfo on which neither
    // Initialize nor SetPage has been called.
    if (fd < 0) return info;
    std::string ppd =
        "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
        "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n"
        "*PCFileName: \"BENCH.PPD\"\n*Manufacturer: \"TARVIX\"\n*Product: \"(Bench)\"\n"
        "*ModelName: \"Bench\"\n*ShortNickName: \"Bench\"\n*NickName: \"Bench\"\n"
        "*cupsModelNumber: " +
        std::to_string(model) + "\n";
    // Each option gets a single choice that is also its default, so marking the defaults selects
    // exactly the given value. CMS = 0 becomes an OpenUI block for CMS with DefaultCMS: 0 and the
    // one choice 0.
    for (const auto& kv : options) {
        const std::string& k = kv.first;
        const std::string& v = kv.second;
        ppd += "*OpenUI *" + k + "/" + k + ": PickOne\n*Default" + k + ": " + v + "\n*" + k + " " +
               v + "/" + v + ": \"" + v + "\"\n*CloseUI: *" + k + "\n";
    }
    if (write(fd, ppd.data(), ppd.size()) != (ssize_t)ppd.size()) {
        close(fd);
        unlink(path);
        return info;
    }
    close(fd);
    ppd_file_t* file = ppdOpenFile(path);
    // ppdOpenFile has read the whole file by now, so the name can go at once, whether or not
    // parsing succeeded.
    unlink(path);
    if (file != nullptr) {
        // The defaults are marked before Initialize receives the file, because a freshly opened
        // PPD has no choice selected.
        ppdMarkDefaults(file);
        info.Initialize(file, "1");
        ppdClose(file);
    }
    info.SetPage(1);
    return info;
}

// A colour page in blue, green, red order with black text-like strokes.
xImage* MakePage(unsigned w, unsigned h) {
    // The caller owns the returned page; RunCreatePage puts it in a unique_ptr.
    xImage* page = new xImage();
    page->Create(w, h, 24);
    for (unsigned y = 0; y < h; ++y) {
        unsigned char* row = page->GetScanLine((int)y);
        for (unsigned x = 0; x < w; ++x) {
            // Strokes fill the first 8 rows of every 48, in dashes of 12 pixels with gaps of 3: in
            // row 0, x = 0 to 2 is background and x = 3 to 14 is black. Rows 8 to 47 have none.
            const bool stroke = (y / 8) % 6 == 0 && (x / 3) % 5 != 0;
            row[3 * x] = stroke ? 0 : (unsigned char)(y * 255 / h);
            row[3 * x + 1] = stroke ? 0 : (unsigned char)(x * 255 / w);
            row[3 * x + 2] = stroke ? 0 : 128;
        }
    }
    return page;
}

// Producer must be constructible from a JobInfo and an xImage pointer and offer CombiMask,
// CreatePage and PlaneY.
template <class Producer>
void RunCreatePage(benchmark::State& state, int model, unsigned w, unsigned h,
                   const char* sharpening) {
    // No driver folder: the masks are missing and black is taken unmasked.
    setenv("TVCP_DRIVER_ROOT", "/nonexistent-tvcp-bench/", 1);
    const JobInfo info = MakeJob(model, {{"CMS", "0"}, {"Sharpening", sharpening}});
    const std::unique_ptr<xImage> source(MakePage(w, h));
    for (auto _ : state) {
        state.PauseTiming();
        // A new producer with its own copy of the page per iteration, so that CreatePage does not
        // meet planes or pixels left from the previous one. Building it is not timed, but
        // CombiMask and CreatePage are.
        Producer producer(info, new xImage(*source));
        state.ResumeTiming();
        producer.CombiMask(nullptr);
        producer.CreatePage();
        benchmark::DoNotOptimize(producer.PlaneY().GetBits());
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)w * h);
}

void BM_YMCKO_656x1016(benchmark::State& state) {
    RunCreatePage<RbnYMCKO>(state, 510, 656, 1016, "0");
}
void BM_YMCKO_656x1016_Sharpen5(benchmark::State& state) {
    // Same model and page as the case above with only the Sharpening value changed, so the
    // difference between the two times is the cost of that setting.
    RunCreatePage<RbnYMCKO>(state, 510, 656, 1016, "5");
}
void BM_YMCK_1324x2112_Model720(benchmark::State& state) {
    // This page has 2796288 pixels, about 4.2 times the 656 x 1016 one, so compare the item rates
    // rather than the times.
    RunCreatePage<RbnYMCK>(state, 720, 1324, 2112, "0");
}

}  // namespace

BENCHMARK(BM_YMCKO_656x1016)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YMCKO_656x1016_Sharpen5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YMCK_1324x2112_Model720)->Unit(benchmark::kMillisecond);
