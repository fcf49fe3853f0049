/*
 * Turns one test job into a real filter run and back into lines a test can compare. A job becomes
 * a PPD and a raster file or pipe, the filter runs on them, its output is decoded, and each
 * decoded command is reduced to one line of text. The builders further down write the expected
 * lines by hand in the same format, so a change to the text made for a command must be repeated in
 * them. Lists are compared as plain strings, in order.
 */
#include "PrinterTestUtil.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include "support/CupsLines.h"

namespace printer_test {

using tvcp_decode::Command;
using tvcp_decode::Kind;

// Holds just the fields the tests compare. A panel's ribbon code and data bytes are left out, so
// two panels that differ only there have equal signatures; a test that cares must look at the
// decoded command itself. Kinds without a case of their own give their bare name.
std::string Signature(const Command& c) {
    char buf[160];
    switch (c.kind) {
        case Kind::CardType:
            std::snprintf(buf, sizeof buf, "card-type t%d m%d", c.type, c.mode);
            return buf;
        case Kind::AreaYMC:
        case Kind::AreaK:
        case Kind::AreaO:
            std::snprintf(buf, sizeof buf, "%s %d,%d %dx%d d%d", tvcp_decode::KindName(c.kind), c.x,
                          c.y, c.width, c.height, c.dpiMode);
            return buf;
        case Kind::Panel: {
            std::string s = std::string(tvcp_decode::KindName(c.kind)) + " " + c.name;
            std::snprintf(buf, sizeof buf, " %dx%d top%d pt%d", c.width, c.height, c.top,
                          c.printType);
            s += buf;
            // Added only when set, so an ordinary panel matches the text of Panel(), which has no
            // suffix; mode 1 with value 5 appends " em1 ev5".
            if (c.eraseMode != 0 || c.eraseValue != 0) {
                std::snprintf(buf, sizeof buf, " em%d ev%d", c.eraseMode, c.eraseValue);
                s += buf;
            }
            if (c.compressed) s += " lzo";
            return s;
        }
        case Kind::Reverse:
        case Kind::Transfer:
            std::snprintf(buf, sizeof buf, "%s m%d", tvcp_decode::KindName(c.kind), c.mode);
            return buf;
        case Kind::RWCardType:
        case Kind::RWCardInput:
        case Kind::RWCardOutput:
        case Kind::RWPrintTemp:
        case Kind::RWContrast:
        case Kind::RWPrintSpeed:
        case Kind::RWEraseTemp:
            return std::string(tvcp_decode::KindName(c.kind)) + " " + c.value;
        case Kind::RWImage:
        case Kind::RWErase:
            return std::string(tvcp_decode::KindName(c.kind)) + " " + std::to_string(c.dataLength);
        default:
            return tvcp_decode::KindName(c.kind);
    }
}

std::vector<std::string> Signatures(const std::vector<Command>& commands) {
    std::vector<std::string> out;
    for (const Command& c : commands) out.push_back(Signature(c));
    return out;
}

std::vector<Command> OfKind(const std::vector<Command>& commands, Kind kind) {
    std::vector<Command> out;
    for (const Command& c : commands)
        if (c.kind == kind) out.push_back(c);
    return out;
}

std::string CompareLists(const std::vector<std::string>& expected,
                         const std::vector<std::string>& actual) {
    if (expected == actual) return std::string();
    std::ostringstream s;
    s << "expected " << expected.size() << " commands, got " << actual.size() << "\n";
    int shown = 0;
    // The loop runs to the longer list and fills the shorter with "(none)": with 3 expected and 2
    // actual lines, position 2 is reported as missing. Only mismatches count towards the limit of
    // ten.
    for (size_t i = 0; i < std::max(expected.size(), actual.size()) && shown < 10; ++i) {
        const std::string e = i < expected.size() ? expected[i] : "(none)";
        const std::string a = i < actual.size() ? actual[i] : "(none)";
        if (e == a) continue;
        s << "  [" << i << "] expected \"" << e << "\", got \"" << a << "\"\n";
        ++shown;
    }
    s << "actual list:\n";
    for (const std::string& a : actual) s << "    " << a << "\n";
    return s.str();
}

// Single commands are passed as one-element lists. An empty part adds nothing, which lets a test
// keep an optional step in place and leave it empty.
std::vector<std::string> Cat(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The codes must be complete before Initialize takes them, and the page is set on the initialized
// settings.
JobInfo MakeJobInfo(int model, const std::map<std::string, std::string>& options, int page) {
    MapJobOptions codes(model);
    for (const auto& kv : options) codes.Set(kv.first, kv.second);
    JobInfo info;
    info.Initialize(codes, "1");
    info.SetPage(page);
    return info;
}

tvcp_test::RasterPage CardPage(int model, bool content, bool small) {
    const bool retransfer = model == 720 || model == 721;
    const unsigned dpi = retransfer ? 600 : 300;
    unsigned width = retransfer ? 1324 : (model == 511 ? 648 : 656);
    unsigned height = retransfer ? 2112 : 1016;
    // Integer division: 656x1016 becomes 164x254 and 1324x2112 becomes 331x528. The resolution
    // stays that of the full card.
    if (small) {
        width /= 4;
        height /= 4;
    }
    tvcp_test::RasterPage page =
        tvcp_test::RasterPage::Solid(width, height, 255, 255, 255, dpi, dpi);
    // The blocks scale with the page and do not overlap. At 656x1016 the black one covers rows 101
    // to 201 and the coloured one starts at row 304.
    if (content) {
        // A black block (resin black) above a coloured block (all three dyes).
        page.FillRect(width / 8, height / 10, width / 4, height / 10, 0, 0, 0);
        page.FillRect(width / 8, height * 3 / 10, width / 2, height / 5, 40, 120, 200);
    }
    return page;
}

std::vector<std::string> JobResult::Log(const std::string& needle) const {
    return tvcp_test::LogLinesWith(run.log, needle);
}

namespace {

// write() may take only part of the buffer, so it is repeated from the first unsent byte. An error
// or a zero return ends it with false, with some bytes possibly already sent.
bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += (size_t)n;
    }
    return true;
}

// The write end of a pipe once the filter has opened it for reading; -1 when it
// does not within ten seconds (so that a filter that never reads cannot hang the
// test). Writes to a reader that went away fail instead of raising SIGPIPE.
int OpenWriteEnd(const std::string& path) {
    // This applies to the whole test process and is not restored afterwards.
    signal(SIGPIPE, SIG_IGN);
    for (int tries = 0; tries < 1000; ++tries) {
        // Opening a FIFO for writing without blocking fails while no reader has it open, which is
        // what the loop waits for: 1000 tries, 10 ms apart. Close-on-exec keeps the descriptor out
        // of child programs, whose copy would delay the reader's end of file.
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            // Back to blocking mode, since WriteAll would take the error from a full pipe as a
            // failure.
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    const std::string text = tvcp_test::ReadFile(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace

// Setup problems are recorded as test failures and return an empty result, so callers need no
// check of their own but may then see further failures.
JobResult RunJob(const Job& job) {
    tvcp_test::TempDir dir;
    DriverRoot plain(job.model);
    // Both choices are existing objects, so the reference binds without a copy and the folder must
    // live until the filter has finished.
    const DriverRoot& driver = job.driver ? *job.driver : plain;

    tvcp_test::PpdSpec spec;
    spec.model = job.model;
    spec.defaults = job.options;
    tvcp_test::FilterArgs args;
    args.ppdPath = dir.file("job.ppd");
    args.inputFile = dir.file("job.ras");
    args.driverRoot = driver.root();
    args.sigtermAfterMs = job.sigtermAfterMs;
    JobResult result;
    // Late bytes need a pipe because a plain file would show its end as soon as the pages were
    // read.
    const bool piped = !job.lateBytes.empty();
    if (!tvcp_test::WritePpd(args.ppdPath, spec) ||
        (piped ? mkfifo(args.inputFile.c_str(), 0600) != 0
               : !tvcp_test::WriteRaster(args.inputFile, job.pages))) {
        ADD_FAILURE() << "cannot write the job's PPD or raster stream";
        return result;
    }
    if (!job.printer.empty()) {
#ifdef TVCP_PRINTER_PATH
        args.wrapper.push_back(TVCP_PRINTER_PATH);
#else
        ADD_FAILURE() << "the printer emulator is not built";
        return result;
#endif
        args.wrapper.insert(args.wrapper.end(), job.printer.begin(), job.printer.end());
        // The emulator lists the commands on its standard output and keeps the
        // stream itself in a file.
        args.wrapper.insert(args.wrapper.end(), {"--out", dir.file("stream.bin"), "--"});
    }
    // The writer needs its own thread: it waits for the filter to open the pipe, and the filter is
    // started by the RunFilter call below.
    std::thread writer;
    if (piped) {
        writer = std::thread([&] {
            const int fd = OpenWriteEnd(args.inputFile);
            if (fd < 0) return;
            if (WriteAll(fd, tvcp_test::RasterBytes(job.pages))) {
                std::this_thread::sleep_for(std::chrono::milliseconds(job.lateAfterMs));
                WriteAll(fd, job.lateBytes);
            }
            // Closing the only write end is what tells the filter that the raster stream is over.
            close(fd);
        });
    }
    result.run = tvcp_test::RunFilter(args);
    // The thread uses local variables by reference, and destroying a joinable thread ends the
    // program, so it must be joined before any return.
    if (writer.joinable()) writer.join();
    const std::vector<uint8_t> stream =
        job.printer.empty() ? result.run.out : ReadBytes(dir.file("stream.bin"));
    result.decoded = tvcp_decode::DecodeStream(stream);
    // A decoding error does not stop here; the signatures are still built from the commands in the
    // decoded result.
    EXPECT_TRUE(result.decoded.ok)
        << result.decoded.error << " at byte " << result.decoded.errorOffset;
    result.sigs = Signatures(result.decoded.commands);
    return result;
}

void ExpectCleanExit(const JobResult& r) {
    tvcp_test::ExpectSucceeded(r.run);
}

bool HasAt(const JobResult& r, const std::string& tag, const std::string& text) {
    for (const std::string& l : r.Log(text))
        if (l.find(tag) != std::string::npos) return true;
    return false;
}

// Must match the panel text of Signature character for character: Panel("Black", 656, 1016) gives
// "panel Black 656x1016 top0 pt0". Compressed panels and panels with erase values never match it.
std::string Panel(const std::string& name, int w, int h, int top, int pt) {
    return "panel " + name + " " + std::to_string(w) + "x" + std::to_string(h) + " top" +
           std::to_string(top) + " pt" + std::to_string(pt);
}

// The x position is fixed at 0, so an area that starts further right needs its text written out.
std::string Area(const std::string& kind, int y, int w, int h, int dpi) {
    return kind + " 0," + std::to_string(y) + " " + std::to_string(w) + "x" + std::to_string(h) +
           " d" + std::to_string(dpi);
}

std::vector<std::string> YMC510() {
    return {Area("area-ymc", 0, 656, 1016), Panel("Yellow", 656, 1016), Panel("Magenta", 656, 1016),
            Panel("Cyan", 656, 1016)};
}

std::vector<std::string> K510() {
    return {Area("area-k", 0, 656, 1016), Panel("Black", 656, 1016)};
}

std::vector<std::string> O510() {
    return {Area("area-o", 0, 656, 1016), Panel("OverCort", 656, 1016)};
}

std::vector<std::string> Side510() {
    return Cat({YMC510(), K510(), O510()});
}

std::vector<std::string> Side720() {
    return {Panel("Yellow", 1324, 2112), Panel("Magenta", 1324, 2112), Panel("Cyan", 1324, 2112),
            Panel("Black", 1324, 2112)};
}

// Each image is one bit per pixel: 648 pixels make 81 bytes a row, and 81 x 1016 rows give 82296.
std::vector<std::string> Card511() {
    return {"rw-card-type mblack",
            "rw-card-input F",
            "rw-card-output a",
            "rw-print-temperature 10",
            "rw-contrast 10",
            "rw-print-speed 10",
            "rw-erasing-temperature 10",
            "rw-serial-start",
            "rw-set-card-surface",
            "rw-image 82296",
            "rw-erase-image 82296",
            "rw-card-out"};
}

std::vector<std::string> RW8100() {
    return {"rw-enter",       "rw-card-type mblack",        "rw-print-temperature 10",
            "rw-contrast 10", "rw-print-speed 10",          "rw-erasing-temperature 10",
            "rw-leave",       Panel("WrBitMap", 656, 1016), Panel("ErBitMap", 656, 1016)};
}

}  // namespace printer_test
