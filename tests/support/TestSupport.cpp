// Test support: temporary folders, raster streams, PPD fixtures, filter runner.
#include "support/TestSupport.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "support/Process.h"

namespace tvcp_test {

namespace {

// An empty TMPDIR counts as unset. Trailing slashes are cut so that joined paths have a single
// separator: "/var/tmp//" becomes "/var/tmp", while a lone "/" stays.
std::string TempBase() {
    const char* t = std::getenv("TMPDIR");
    std::string base = (t && *t) ? t : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base;
}

// Called by nftw for each entry. It returns 0 even when the removal failed, because a non-zero
// result would stop the walk and leave the rest of the tree in place.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    (void)::remove(path);
    return 0;
}

// Removes a folder and its contents as far as possible and reports no errors. An empty path, which
// MakeTempDir returns on failure, does nothing.
void RemoveTree(const std::string& path) {
    if (path.empty()) return;
    // Make every folder writable and searchable first, so that nothing stays behind
    // when a test changed modes or owners (removal as root ignores both anyway).
    nftw(
        path.c_str(),
        [](const char* p, const struct stat* st, int type, struct FTW*) -> int {
            if (type == FTW_D && st) (void)chmod(p, 0700);
            return 0;
        },
        16, FTW_PHYS);
    // FTW_DEPTH visits a folder after its contents, so it is already empty when remove() reaches
    // it. FTW_PHYS keeps the walk from following symbolic links, so a link is removed but its
    // target outside the tree is untouched.
    nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Returns the new folder's path, or "" when it could not be created. mkdtemp writes the chosen
// name over the X characters, so it needs a writable, null-terminated buffer.
std::string MakeTempDir() {
    std::string tmpl = TempBase() + "/tvcp-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return std::string();
    return std::string(buf.data());
}

// write() may take only part of the data, so the loop moves on by the count it returned until
// nothing is left. An interrupted call is repeated; another error, or a write of 0 bytes, gives
// false. A length of 0 succeeds without a call.
bool WriteAll(int fd, const uint8_t* data, size_t len) {
    while (len > 0) {
        ssize_t n = ::write(fd, data, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        len -= (size_t)n;
    }
    return true;
}

// Builds a consistent header for chunked 8-bit pages without row padding: bpp 24 gives RGB with
// three colours, other values give one-channel W. Fields not set here stay zero from the memset,
// among them the lower left corners of the bounding boxes.
cups_page_header2_t BaseHeader(unsigned width, unsigned height, unsigned bpp, unsigned xdpi,
                               unsigned ydpi) {
    cups_page_header2_t h;
    std::memset(&h, 0, sizeof h);
    std::snprintf(h.MediaClass, sizeof h.MediaClass, "%s", "PwgRaster");
    h.HWResolution[0] = xdpi;
    h.HWResolution[1] = ydpi;
    // Pixels to points, rounded to nearest: 1016 pixels at 300 dpi give (73152 + 150) / 300 = 244.
    // The ull factor keeps the product from overflowing 32 bits, and a resolution of 0 gives size
    // 0 instead of a division by zero.
    h.PageSize[0] = xdpi ? (unsigned)((width * 72ull + xdpi / 2) / xdpi) : 0;
    h.PageSize[1] = ydpi ? (unsigned)((height * 72ull + ydpi / 2) / ydpi) : 0;
    h.ImagingBoundingBox[2] = h.PageSize[0];
    h.ImagingBoundingBox[3] = h.PageSize[1];
    h.NumCopies = 1;
    h.cupsWidth = width;
    h.cupsHeight = height;
    h.cupsBitsPerColor = 8;
    h.cupsBitsPerPixel = bpp;
    h.cupsBytesPerLine = width * (bpp / 8);
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.cupsColorSpace = bpp == 24 ? CUPS_CSPACE_RGB : CUPS_CSPACE_W;
    h.cupsCompression = 0;
    h.cupsNumColors = bpp == 24 ? 3 : 1;
    h.cupsPageSize[0] = (float)h.PageSize[0];
    h.cupsPageSize[1] = (float)h.PageSize[1];
    h.cupsImagingBBox[2] = (float)h.PageSize[0];
    h.cupsImagingBBox[3] = (float)h.PageSize[1];
    return h;
}

// Writes the pages to fd and stops at the first failure. The raster stream is closed on both
// paths, but fd stays open and belongs to the caller; RasterBytes relies on that to read the data
// back.
bool WriteStream(int fd, const std::vector<RasterPage>& pages) {
    cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
    if (!r) return false;
    bool ok = true;
    for (const RasterPage& page : pages) {
        // libcups takes non-const pointers for header and pixels, so it gets copies and the
        // caller's page stays as it was.
        cups_page_header2_t h = page.header;
        if (!cupsRasterWriteHeader2(r, &h)) {
            ok = false;
            break;
        }
        // A page without pixels gets its header only, which lets a test write a stream that lacks
        // the page data.
        if (!page.pixels.empty()) {
            std::vector<uint8_t> copy(page.pixels);
            if (cupsRasterWritePixels(r, copy.data(), (unsigned)copy.size()) == 0) {
                ok = false;
                break;
            }
        }
    }
    cupsRasterClose(r);
    return ok;
}

// Keyword choices in the order they are written.
std::vector<std::string> ChoicesOf(const PpdSpec& fixture, const std::string& keyword) {
    std::vector<std::string> out;
    auto it = fixture.choices.find(keyword);
    if (it != fixture.choices.end()) out = it->second;
    // A default missing from the list goes last: choices "0" and "1" with default "2" give 0, 1,
    // 2. A keyword that has only a default gets that single choice.
    auto d = fixture.defaults.find(keyword);
    if (d != fixture.defaults.end() && std::find(out.begin(), out.end(), d->second) == out.end())
        out.push_back(d->second);
    return out;
}

}  // namespace

// --- TempDir ---------------------------------------------------------------------

TempDir::TempDir() : m_path(MakeTempDir()) {}

TempDir::~TempDir() {
    // TVCP_KEEP_TEMP keeps the folders of a run, to look at a failed test's files.
    if (std::getenv("TVCP_KEEP_TEMP")) return;
    RemoveTree(m_path);
}

std::string TempDir::file(const std::string& name) const {
    return m_path + "/" + name;
}

// --- RasterPage --------------------------------------------------------------------

RasterPage RasterPage::Solid(unsigned width, unsigned height, uint8_t r, uint8_t g, uint8_t b,
                             unsigned xdpi, unsigned ydpi) {
    RasterPage page;
    page.header = BaseHeader(width, height, 24, xdpi, ydpi);
    // The cast comes first so that the product is computed in size_t rather than in 32-bit
    // unsigned. The size equals height rows of cupsBytesPerLine as BaseHeader sets it.
    page.pixels.resize((size_t)width * height * 3);
    for (size_t i = 0; i < page.pixels.size(); i += 3) {
        page.pixels[i] = r;
        page.pixels[i + 1] = g;
        page.pixels[i + 2] = b;
    }
    return page;
}

RasterPage RasterPage::Gray(unsigned width, unsigned height, uint8_t level, unsigned xdpi,
                            unsigned ydpi) {
    RasterPage page;
    page.header = BaseHeader(width, height, 8, xdpi, ydpi);
    page.pixels.assign((size_t)width * height, level);
    return page;
}

// Points outside the page are ignored. Since tests may change the header after the pixels were
// made, the index is also checked against the buffer's real size. Depths other than 24 and 8 bits
// leave the page unchanged.
void RasterPage::SetRGB(unsigned x, unsigned y, uint8_t r, uint8_t g, uint8_t b) {
    if (x >= header.cupsWidth || y >= header.cupsHeight) return;
    size_t row = (size_t)y * header.cupsBytesPerLine;
    if (header.cupsBitsPerPixel == 24) {
        size_t i = row + (size_t)x * 3;
        if (i + 2 >= pixels.size()) return;
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
    } else if (header.cupsBitsPerPixel == 8) {
        size_t i = row + x;
        if (i >= pixels.size()) return;
        // Weighted luminance in integers; the weights add up to 1000 and the 500 rounds to
        // nearest. White stays 255, and pure red gives (76245 + 500) / 1000 = 76.
        pixels[i] = (uint8_t)((r * 299u + g * 587u + b * 114u + 500u) / 1000u);
    }
}

// The part of the rectangle beyond the right or bottom edge is cut off. Pixels go through SetRGB,
// so gray pages get the converted level.
void RasterPage::FillRect(unsigned x, unsigned y, unsigned w, unsigned h, uint8_t r, uint8_t g,
                          uint8_t b) {
    for (unsigned yy = y; yy < y + h && yy < header.cupsHeight; ++yy)
        for (unsigned xx = x; xx < x + w && xx < header.cupsWidth; ++xx) SetRGB(xx, yy, r, g, b);
}

// --- raster streams ------------------------------------------------------------------

bool WriteRaster(const std::string& path, const std::vector<RasterPage>& pages) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = WriteStream(fd, pages);
    // close() stands first so that it runs even after a failed write, and its own error also makes
    // the result false.
    ok = (::close(fd) == 0) && ok;
    return ok;
}

// Unlike WriteStream, this demands that each page's pixels are taken in full. After a failure, or
// when the raster stream could not be opened, the remaining pages are passed over because ok is
// tested before each libcups call.
bool WritePwgRaster(const std::string& path, const std::vector<RasterPage>& pages) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    cups_raster_t* ras = cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
    bool ok = ras != nullptr;
    for (const RasterPage& page : pages) {
        cups_page_header2_t header = page.header;
        ok = ok && cupsRasterWriteHeader2(ras, &header) &&
             cupsRasterWritePixels(ras, const_cast<unsigned char*>(page.pixels.data()),
                                   (unsigned)page.pixels.size()) == page.pixels.size();
    }
    if (ras) cupsRasterClose(ras);
    ok = (::close(fd) == 0) && ok;
    return ok;
}

// Lets libcups write into an anonymous memory file and reads that back, so nothing appears in the
// file system. The result is empty when a step fails.
std::vector<uint8_t> RasterBytes(const std::vector<RasterPage>& pages) {
    std::vector<uint8_t> out;
    int fd = memfd_create("tvcp-raster", MFD_CLOEXEC);
    if (fd < 0) return out;
    if (WriteStream(fd, pages)) {
        off_t size = lseek(fd, 0, SEEK_END);
        if (size > 0) {
            out.resize((size_t)size);
            // pread starts at offset 0 whatever the file position, which the lseek above left at
            // the end. A short read discards everything rather than returning a truncated stream.
            if (pread(fd, out.data(), out.size(), 0) != (ssize_t)size) out.clear();
        }
    }
    ::close(fd);
    return out;
}

std::vector<uint8_t> RawRasterBytes(const std::vector<RasterPage>& pages) {
    // The sync word is a 32-bit number in the writer's byte order, as libcups writes it.
    const uint32_t sync = CUPS_RASTER_SYNC;
    const uint8_t* s = reinterpret_cast<const uint8_t*>(&sync);
    std::vector<uint8_t> out(s, s + sizeof sync);
    for (const RasterPage& page : pages) {
        const uint8_t* h = reinterpret_cast<const uint8_t*>(&page.header);
        // The header struct is copied as it lies in memory, so its numbers have the same byte
        // order as the sync word. Nothing compares the pixel count with the header, and an empty
        // page list yields the four sync bytes alone.
        out.insert(out.end(), h, h + sizeof page.header);
        out.insert(out.end(), page.pixels.begin(), page.pixels.end());
    }
    return out;
}

// Creates the file or replaces its contents. After a failed write the file may be left incomplete.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, bytes.data(), bytes.size());
    return (::close(fd) == 0) && ok;
}

// Writes the characters as they are, with no terminator and no line-end conversion.
bool WriteFile(const std::string& path, const std::string& text) {
    return WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Binary mode keeps CR LF and zero bytes intact. The caller cannot tell a missing file from an
// empty one.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string();
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// --- PPD fixtures ------------------------------------------------------------------

bool WritePpd(const std::string& path, const PpdSpec& fixture) {
    std::ostringstream p;
    const std::string model = "TARVIX Test " + std::to_string(fixture.model);
    p << "*PPD-Adobe: \"4.3\"\n"
      << "*FormatVersion: \"4.3\"\n"
      << "*FileVersion: \"1.0\"\n"
      << "*LanguageVersion: English\n"
      << "*LanguageEncoding: ISOLatin1\n"
      << "*PCFileName: \"TVCPTEST.PPD\"\n"
      << "*Manufacturer: \"TARVIX\"\n"
      << "*Product: \"(" << model << ")\"\n"
      << "*ModelName: \"" << model << "\"\n"
      << "*ShortNickName: \"" << model << "\"\n"
      << "*NickName: \"" << model << "\"\n"
      << "*PSVersion: \"(3010.000) 0\"\n"
      << "*LanguageLevel: \"3\"\n"
      << "*ColorDevice: True\n"
      << "*DefaultColorSpace: RGB\n"
      << "*FileSystem: False\n"
      << "*Throughput: \"1\"\n"
      << "*LandscapeOrientation: Plus90\n"
      << "*TTRasterizer: Type42\n"
      << "*cupsVersion: 2.4\n"
      << "*cupsModelNumber: " << fixture.model << "\n"
      << "*cupsManualCopies: True\n"
      << "*cupsFilter: \"application/vnd.cups-raster 0 rastertotarvcp\"\n"
      << "*OpenUI *PageSize/Media Size: PickOne\n"
      << "*OrderDependency: 10 AnySetup *PageSize\n"
      << "*DefaultPageSize: CR80\n"
      << "*PageSize CR80/CR80 Card: \"<</PageSize[157 244]/ImagingBBox null>>setpagedevice\"\n"
      << "*CloseUI: *PageSize\n"
      << "*OpenUI *PageRegion/Media Size: PickOne\n"
      << "*OrderDependency: 10 AnySetup *PageRegion\n"
      << "*DefaultPageRegion: CR80\n"
      << "*PageRegion CR80/CR80 Card: \"<</PageSize[157 244]/ImagingBBox null>>setpagedevice\"\n"
      << "*CloseUI: *PageRegion\n"
      << "*DefaultImageableArea: CR80\n"
      << "*ImageableArea CR80/CR80 Card: \"0 0 157 244\"\n"
      << "*DefaultPaperDimension: CR80\n"
      << "*PaperDimension CR80/CR80 Card: \"157 244\"\n";

    // A keyword may stand in either map or in both; the set merges them so that each is written
    // once, in sorted order.
    std::set<std::string> keywords;
    for (const auto& kv : fixture.choices) keywords.insert(kv.first);
    for (const auto& kv : fixture.defaults) keywords.insert(kv.first);
    // Numbering starts above the 10 used by the two page size options, so these options come after
    // them in the setup order.
    int order = 20;
    for (const std::string& keyword : keywords) {
        std::vector<std::string> choices = ChoicesOf(fixture, keyword);
        // Happens when a keyword has an empty choice list and no default; it is left out and uses
        // up no order number.
        if (choices.empty()) continue;
        auto d = fixture.defaults.find(keyword);
        // Without a default the first choice serves: choices "0" and "1" give a default of 0.
        const std::string def = d != fixture.defaults.end() ? d->second : choices.front();
        p << "*OpenUI *" << keyword << "/" << keyword << ": PickOne\n"
          << "*OrderDependency: " << order++ << " AnySetup *" << keyword << "\n"
          << "*Default" << keyword << ": " << def << "\n";
        for (const std::string& code : choices)
            p << "*" << keyword << " " << code << "/" << code << ": \"" << code << "\"\n";
        p << "*CloseUI: *" << keyword << "\n";
    }
    return WriteFile(path, p.str());
}

// --- running the filter -------------------------------------------------------------

std::string FilterPath() {
    // The environment variable overrides the path compiled in, so the same test binary can run
    // another filter. An empty value counts as unset.
    const char* env = std::getenv("TVCP_TEST_FILTER");
    if (env && *env) return env;
    return TVCP_FILTER_PATH;
}

// Turns the arguments into a Program, runs it to its end through RunToEnd and then collects the
// log. A non-zero exit or a signal is not treated as an error here; the caller finds it in the
// result.
FilterRun RunFilter(const FilterArgs& a) {
    FilterRun run;
    // Log folder: the given one, or a fresh private one removed after the run.
    std::string ownLogDir;
    run.logDir = a.logDir;
    // Only a folder created here is remembered in ownLogDir and removed at the end; one named by
    // the caller is kept with its log.
    if (run.logDir.empty()) {
        ownLogDir = MakeTempDir();
        run.logDir = ownLogDir;
    }

    Program p;
    // The order is wrapper, filter path, arguments, input file. With an empty wrapper the filter
    // path becomes argv[0] and is started directly. rawArgv leaves inputFile out, so that a test
    // controls the exact argument count.
    p.argv = a.wrapper;
    p.argv.push_back(FilterPath());
    p.argv.insert(p.argv.end(), a.args.begin(), a.args.end());
    if (!a.rawArgv && !a.inputFile.empty()) p.argv.push_back(a.inputFile);
    // The test's own environment without the filter's settings, then the run's.
    p.env = {a.ppdPath.empty() ? "PPD" : "PPD=" + a.ppdPath, "TVCP_LOG_DIR=" + run.logDir,
             a.driverRoot.empty() ? "TVCP_DRIVER_ROOT" : "TVCP_DRIVER_ROOT=" + a.driverRoot};
    // Added last because later entries win: a test can override PPD or the two TVCP settings
    // above. The log is still read from run.logDir, whatever TVCP_LOG_DIR is set to here.
    for (const auto& kv : a.env) p.env.push_back(kv.first + "=" + kv.second);
    p.stdinData = a.stdinData;
    p.sigtermAfterMs = a.sigtermAfterMs;
    p.timeoutSeconds = a.timeoutSeconds;

    ProgramRun r = RunToEnd(p);
    run.exitStatus = r.status;
    run.termSignal = r.termSignal;
    run.out.assign(r.out.begin(), r.out.end());
    run.err = std::move(r.err);
    run.seconds = r.seconds;
    // Must come before the folder is removed. After a run with a private folder, run.logDir still
    // holds its name although the folder is gone.
    run.log = ReadFile(run.logDir + "/cp.log");
    if (!ownLogDir.empty()) RemoveTree(ownLogDir);
    return run;
}

// A final LF adds no empty line: "a\nb\n" gives two lines, and an empty text gives none. Blank
// lines in between are kept, and so is a CR before the LF.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Searches the message part alone, so a needle that occurs only in the tag or the source position
// does not match, yet returns the whole line. For "[x] TAG Job done main.cpp:42" the text searched
// is "Job done".
std::vector<std::string> LogLinesWith(const std::string& log, const std::string& needle) {
    std::vector<std::string> out;
    for (std::string line : SplitLines(log)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Message text: after "] TAG " and before the last " file:line".
        std::string text = line;
        size_t bracket = line.find("] ");
        if (bracket != std::string::npos) {
            size_t tagEnd = line.find(' ', bracket + 2);
            if (tagEnd != std::string::npos) text = line.substr(tagEnd + 1);
        }
        // The last word is cut even from a line without "] ", where the text is the whole line. A
        // text without a space is searched as it is.
        size_t lastSpace = text.rfind(' ');
        if (lastSpace != std::string::npos) text = text.substr(0, lastSpace);
        if (text.find(needle) != std::string::npos) out.push_back(line);
    }
    return out;
}

}  // namespace tvcp_test
