// Test support shared by every test binary: temporary folders, CUPS raster
// streams written with libcups itself, PPD fixtures, and a runner for the real
// filter binary that behaves as CUPS does when it starts a filter.
#pragma once

#include <cups/raster.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tvcp_test {

// A fresh private folder (mode 0700), removed with its contents on destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;
    const std::string& path() const { return m_path; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

  private:
    std::string m_path;
};

// One raster page: a complete header (tests may tamper with any field before
// writing) and the page bytes, height rows of cupsBytesPerLine bytes.
struct RasterPage {
    cups_page_header2_t header;
    std::vector<uint8_t> pixels;

    // 8-bit RGB (24 bits per pixel) page filled with one colour.
    static RasterPage Solid(unsigned width, unsigned height, uint8_t r, uint8_t g, uint8_t b,
                            unsigned xdpi = 300, unsigned ydpi = 300);
    // 8-bit gray (8 bits per pixel) page filled with one level.
    static RasterPage Gray(unsigned width, unsigned height, uint8_t level, unsigned xdpi = 300,
                           unsigned ydpi = 300);
    void SetRGB(unsigned x, unsigned y, uint8_t r, uint8_t g, uint8_t b);
    void FillRect(unsigned x, unsigned y, unsigned w, unsigned h, uint8_t r, uint8_t g, uint8_t b);
};

// Writes the pages as a CUPS raster stream (cupsRasterOpen in write mode,
// cupsRasterWriteHeader2, cupsRasterWritePixels) to `path`; returns success.
bool WriteRaster(const std::string& path, const std::vector<RasterPage>& pages);
// Writes the pages, headers as they are, as a PWG raster file (what IPP clients
// send as image/pwg-raster) to `path`; returns success.
bool WritePwgRaster(const std::string& path, const std::vector<RasterPage>& pages);
// The same stream as bytes.
std::vector<uint8_t> RasterBytes(const std::vector<RasterPage>& pages);
// An uncompressed stream ("RaS3") written byte for byte without libcups: each page's
// header exactly as given, then its pixel bytes. For headers that libcups's writer
// would not take (width 0, rows wider than cupsBytesPerLine, huge sizes).
std::vector<uint8_t> RawRasterBytes(const std::vector<RasterPage>& pages);

// Whole-file helpers.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
bool WriteFile(const std::string& path, const std::string& text);
std::string ReadFile(const std::string& path);  // "" when missing

// A PPD fixture: the model number and, per option keyword, the choice codes it
// offers and the default one. Each choice's keyword equals its code, so a job
// option "Rbn=0" marks the choice whose code is "0". A default that is not in
// `choices` is added to them.
struct PpdSpec {
    int model = 510;
    std::map<std::string, std::string> defaults;
    std::map<std::string, std::vector<std::string>> choices;
};
bool WritePpd(const std::string& path, const PpdSpec& spec);

// How to start the filter.
struct FilterArgs {
    // argv[1..5]: job-id user title copies options. argv[6] is `inputFile` when set.
    std::vector<std::string> args = {"1", "user", "title", "1", ""};
    std::string inputFile;                   // passed as the 7th argument when not empty
    std::vector<uint8_t> stdinData;          // fed on standard input (closed afterwards)
    std::string ppdPath;                     // exported as PPD (unset when empty)
    std::string logDir;                      // TVCP_LOG_DIR; a fresh private folder when empty
    std::string driverRoot;                  // TVCP_DRIVER_ROOT; unset when empty
    std::map<std::string, std::string> env;  // further environment entries
    int sigtermAfterMs = -1;                 // send SIGTERM this long after start (>= 0)
    int timeoutSeconds = 120;                // killed (SIGKILL) after this long
    bool rawArgv = false;                    // when true, `args` is used as argv[1..] unchanged
    // When not empty the process started is wrapper[0] with wrapper[1..], then the
    // filter path and its arguments (for example the printer emulator and its options
    // followed by "--"). SIGTERM then goes to the wrapper, which passes it on.
    std::vector<std::string> wrapper;
};

struct FilterRun {
    int exitStatus = -1;  // exit code, or -1 when killed by a signal
    int termSignal = 0;   // signal that ended it, 0 if it exited
    std::vector<uint8_t> out;
    std::string err;
    std::string log;  // contents of <logDir>/cp.log after the run ("" if none)
    std::string logDir;
    double seconds = 0;  // wall time
};

// Runs the real build/rastertotarvcp with the arguments and environment above.
FilterRun RunFilter(const FilterArgs& args);

// Path of the built filter binary.
std::string FilterPath();
// The lines of a text, split at LF (a last line without LF included).
std::vector<std::string> SplitLines(const std::string& text);
// Log lines (CR LF stripped) whose message text contains `needle`.
std::vector<std::string> LogLinesWith(const std::string& log, const std::string& needle);

}  // namespace tvcp_test
