// The filter driver run as CUPS runs it: arguments, PPD, raster stream
// on standard input or in a file; the log read back after the job.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "CardPipeline.h"
#include "RasterProc.h"
#include "support/CupsLines.h"
#include "support/DriverRoot.h"
#include "support/TestSupport.h"

using namespace tvcp_test;

namespace {

// The usage text the filter must give on a wrong argument count. The tests look for it both as the
// job's failure reason and as a LOG_ERROR line in the log.
const char* const kUsage = "rastertotarvcp job-id user title copies options [file]";

// Each test builds a FilterArgs, runs the real filter through RunFilter, and then checks three
// separate results in the FilterRun: the log text, the CUPS message lines on standard error, and
// the printer data on standard output.
class DriverTest : public ::testing::Test {
  protected:
    // Writes a PPD for model 510 that Args() points to. A derived fixture that overrides SetUp
    // must call this one first, or its jobs fail at opening the PPD.
    void SetUp() override {
        PpdSpec fixture;
        fixture.model = 510;
        ASSERT_TRUE(WritePpd(m_dir.file("card.ppd"), fixture));
    }
    // Returns a new value at each call, so a test can change arguments, PPD or input without
    // affecting another run. If no input is set, the filter reads an empty standard input.
    FilterArgs Args() {
        FilterArgs a;
        a.ppdPath = m_dir.file("card.ppd");
        return a;
    }
    // A job that fails before its first page is printed sends nothing to the printer
    // and tells CUPS why.
    static void ExpectNothingSent(const FilterRun& r, const std::string& reason) {
        ExpectFailed(r, reason);
        EXPECT_TRUE(r.out.empty()) << r.out.size() << " bytes on standard output";
    }
    // An exit without error is not enough here: a job that drops its page would also end well, so
    // some printer data must have come out as well.
    static void ExpectPrinted(const FilterRun& r) {
        ExpectSucceeded(r);
        EXPECT_FALSE(r.out.empty()) << "nothing on standard output";
    }
    // Counts log lines that contain the needle anywhere, whatever their level. Tests compare with
    // exact counts, so a step that runs twice fails just as one that is left out does.
    static size_t Count(const FilterRun& r, const std::string& needle) {
        return LogLinesWith(r.log, needle).size();
    }
    // Stricter than Count: the tag must stand directly before the text with one space between, so
    // the same text logged at another level does not match.
    static bool HasAt(const FilterRun& r, const std::string& tag, const std::string& text) {
        for (const std::string& l : LogLinesWith(r.log, text))
            if (l.find(tag + " " + text) != std::string::npos) return true;
        return false;
    }

    // Holds the PPD, raster files and other inputs of one test. GoogleTest makes a new fixture
    // object per test, so file names can repeat from test to test without clashing.
    TempDir m_dir;
};

// Page i is 64 + i pixels wide, so the logged headers tell the pages apart: Pages(2) gives widths
// 64 and 65.
std::vector<RasterPage> Pages(int n) {
    std::vector<RasterPage> pages;
    for (int i = 0; i < n; ++i) pages.push_back(RasterPage::Solid(64 + i, 32, 200, 10, 10));
    return pages;
}

}  // namespace

TEST_F(DriverTest, FiveArgumentsLogUsageAndReadNothing) {
    FilterArgs a = Args();
    a.rawArgv = true;
    // Four entries plus the program name make an argument count of 5; CUPS passes 6, or 7 with a
    // file name.
    a.args = {"1", "user", "title", "1"};
    // A good page is waiting on standard input, so the zero counts below show that it was left
    // unread, not that there was nothing to read.
    a.stdinData = RasterBytes(Pages(1));
    FilterRun r = RunFilter(a);
    ExpectNothingSent(r, kUsage);
    EXPECT_TRUE(HasAt(r, "LOG_ERROR", kUsage)) << r.log;
    EXPECT_EQ(Count(r, "Start Page"), 0u);
    EXPECT_EQ(Count(r, "cupsRasterOpen"), 0u);
    EXPECT_EQ(Count(r, "InitializeSetting method in."), 0u);
    // The closing step still runs, and runs once, when the job is refused before any setting is
    // read.
    EXPECT_EQ(Count(r, "EndDoc out and finish job"), 1u);
}

TEST_F(DriverTest, EightArgumentsLogUsageAndReadNothing) {
    ASSERT_TRUE(WriteRaster(m_dir.file("job.ras"), Pages(1)));
    FilterArgs a = Args();
    a.rawArgv = true;
    // Seven entries plus the program name make 8, one more than CUPS ever passes. The file named
    // is a valid raster, so the extra argument is the one thing wrong.
    a.args = {"1", "user", "title", "1", "", m_dir.file("job.ras"), "extra"};
    FilterRun r = RunFilter(a);
    ExpectNothingSent(r, kUsage);
    EXPECT_TRUE(HasAt(r, "LOG_ERROR", kUsage));
    EXPECT_EQ(Count(r, "Start Page"), 0u);
    EXPECT_TRUE(HasAt(r, "LOG_ERROR", "No pages were found."));
}

TEST_F(DriverTest, MissingFileLogsOpenErrorAndWaitsOneSecond) {
    FilterArgs a = Args();
    a.inputFile = m_dir.file("no-such.ras");
    FilterRun r = RunFilter(a);
    ExpectNothingSent(r, "Unable to open the print file: No such file or directory");
    EXPECT_TRUE(HasAt(r, "LOG_ERROR", "ERROR: Unable to open raster file"));
    // The failure path pauses for a second; 0.9 leaves a little room for timer and measuring
    // differences.
    EXPECT_GE(r.seconds, 0.9);
    EXPECT_EQ(Count(r, "Start Page"), 0u);
}

TEST_F(DriverTest, EmptyStreamHasNoPages) {
    FilterArgs a = Args();
    // A raster stream with no page in it still has its opening bytes, which the next assertion
    // confirms. That separates this case from completely empty input, which fails earlier, at
    // cupsRasterOpen, with another reason.
    a.stdinData = RasterBytes({});
    ASSERT_FALSE(a.stdinData.empty());
    FilterRun r = RunFilter(a);
    ExpectNothingSent(r, "The job has no pages");
    EXPECT_TRUE(HasAt(r, "LOG_ERROR", "No pages were found."));
    // The settings are read before the first page is looked for, so this line appears even though
    // no page follows.
    EXPECT_EQ(Count(r, "InitializeSetting method in."), 1u);
    EXPECT_EQ(Count(r, "Start Page"), 0u);
}

TEST_F(DriverTest, EmptyStandardInputHasNoPages) {
    FilterRun r = RunFilter(Args());  // standard input is /dev/null
    ExpectNothingSent(r, "The print data is empty or not a CUPS raster stream");
    EXPECT_TRUE(HasAt(r, "LOG_DEBUG", "cupsRasterOpen failed."));
    EXPECT_TRUE(HasAt(r, "LOG_ERROR", "No pages were found."));
}

TEST_F(DriverTest, MissingPpdFailsTheJob) {
    FilterArgs a = Args();
    a.ppdPath = m_dir.file("missing.ppd");
    // The input is a good page, so the PPD is the sole cause of the failure.
    a.stdinData = RasterBytes(Pages(1));
    FilterRun r = RunFilter(a);
    ExpectNothingSent(
        r, "The printer's PPD file could not be opened: Unable to open PPD file on line 0");
    EXPECT_TRUE(HasAt(r, "LOG_ERROR", "The PPD file could not be opened."));
    EXPECT_EQ(Count(r, " on line "), 2u);  // the debug line and the failure
    EXPECT_EQ(Count(r, "Start Page"), 0u);
}

TEST_F(DriverTest, GarbageIsNotARasterStream) {
    FilterArgs a = Args();
    // A fixed formula gives the same bytes on every run. They start 0, 221, 187, 153 (for i = 1,
    // 7919 >> 3 is 989, which is 221 in one byte), which is no raster signature. The largest
    // product, 2999 * 7919, still fits an int.
    for (int i = 0; i < 3000; ++i) a.stdinData.push_back((uint8_t)(i * 7919 >> 3));
    FilterRun r = RunFilter(a);
    ExpectNothingSent(r, "The print data is empty or not a CUPS raster stream");
}

// The standard options of desktop and IPP clients stand for the driver's own:
// "sides" (and CUPS's "Duplex") for "DualSidePrinting", "print-color-mode" and
// "ColorModel" for "MonoPrint"; the driver's options win when the job gives them.
TEST_F(DriverTest, StandardJobOptionsSetDuplexAndMonochrome) {
    // Each row gives the job's option string, the PPD defaults of DualSidePrinting and Duplex, and
    // the values the settings line must log. For duplex 0 is off, 1 turns over the long edge and 2
    // over the short edge. The rows fix an order: DualSidePrinting in the job, then the standard
    // options in the job, then the PPD defaults. So "sides=one-sided" beats a PPD default of
    // DualSidePrinting 1, but loses to DualSidePrinting=1 in the same job.
    struct OptionCase {
        const char* options;
        const char* defaultDual;
        const char* defaultDuplex;
        int duplex, mono;
    } cases[] = {
        {"", "0", "None", 0, 0},
        {"sides=two-sided-long-edge", "0", "None", 1, 0},
        {"sides=two-sided-short-edge", "0", "None", 2, 0},
        {"Duplex=DuplexTumble", "0", "None", 2, 0},
        {"", "0", "DuplexTumble", 2, 0},
        {"sides=one-sided", "1", "None", 0, 0},
        {"sides=two-sided-long-edge DualSidePrinting=0", "0", "None", 0, 0},
        {"sides=one-sided DualSidePrinting=1", "0", "None", 1, 0},
        {"Duplex=DuplexNoTumble", "0", "None", 1, 0},
        {"", "0", "DuplexNoTumble", 1, 0},
        {"", "1", "None", 1, 0},
        {"print-color-mode=monochrome", "0", "None", 0, 1},
        {"ColorModel=Gray", "0", "None", 0, 1},
        {"print-color-mode=monochrome MonoPrint=0", "0", "None", 0, 0},
        {"print-color-mode=color", "0", "None", 0, 0},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(std::string("options \"") + c.options + "\", DualSidePrinting " +
                     c.defaultDual + ", Duplex " + c.defaultDuplex);
        PpdSpec spec;
        spec.model = 510;
        // The PPD declares the choices the job options may name, for the driver's own options and
        // for CUPS's Duplex.
        spec.choices = {{"DualSidePrinting", {"0", "1", "2"}},
                        {"MonoPrint", {"0", "1"}},
                        {"Duplex", {"None", "DuplexNoTumble", "DuplexTumble"}}};
        spec.defaults = {{"DualSidePrinting", c.defaultDual}, {"Duplex", c.defaultDuplex}};
        ASSERT_TRUE(WritePpd(m_dir.file("options.ppd"), spec));
        FilterArgs a = Args();
        a.ppdPath = m_dir.file("options.ppd");
        // Entry 4 is the options argument, after job id, user, title and copies.
        a.args[4] = c.options;
        // A stream without pages is enough, because the settings are logged before the first page
        // is read. The job itself fails, which is not checked here, and the per-page sleep is
        // avoided for all the rows.
        a.stdinData = RasterBytes({});
        FilterRun r = RunFilter(a);
        EXPECT_EQ(Count(r, ", duplex:" + std::to_string(c.duplex)), 1u) << r.log;
        EXPECT_EQ(Count(r, ", MonoPrint:" + std::to_string(c.mono)), 1u);
    }
}

// Standard output that cannot take the printer data (a full disk, a backend that
// went away): the job fails with the reason instead of passing for printed.
TEST_F(DriverTest, StandardOutputThatCannotBeWrittenFailsTheJob) {
    // The two cases fail in different ways: /dev/full refuses a write with "no space", while head
    // reads 1000 bytes and leaves, so a later write gets a broken pipe. That reason can be
    // reported only if SIGPIPE does not kill the filter first. In the pipeline the shell would
    // return head's status, so the script passes on the filter's own from PIPESTATUS, a bash
    // array.
    struct OutCase {
        const char* what;
        const char* script;  // $0 is the filter, "$@" its arguments
        const char* reason;
    } cases[] = {
        {"full device", "exec \"$0\" \"$@\" >/dev/full",
         "The printer data could not be written: No space left on device"},
        {"reader that stops after 1000 bytes",
         "\"$0\" \"$@\" | head -c 1000 >/dev/null; exit ${PIPESTATUS[0]}",
         "The printer data could not be written: Broken pipe"},
    };
    for (const OutCase& c : cases) {
        SCOPED_TRACE(c.what);
        FilterArgs a = Args();
        a.stdinData = RasterBytes(Pages(2));
        a.wrapper = {"/bin/bash", "-c", c.script};
        FilterRun r = RunFilter(a);
        ExpectFailed(r, c.reason);
        // The failed card ends the job: page 2 is not started.
        EXPECT_EQ(Count(r, "Start Page 2"), 0u);
        // PAGE lines are what CUPS counts as printed, so a card that could not be written must not
        // produce one.
        EXPECT_TRUE(CupsTexts(r.err, "PAGE").empty());
    }
}

// The printer's back channel closes in the middle of a bidirectional job: the
// first status poll is answered, the acknowledgement of the first command is not.
TEST_F(DriverTest, BackChannelClosedInTheMiddleOfTheJob) {
    PpdSpec spec;
    spec.model = 510;
    spec.defaults = {{"Bidi", "1"}};
    ASSERT_TRUE(WritePpd(m_dir.file("bidi.ppd"), spec));
    FilterArgs a = Args();
    a.ppdPath = m_dir.file("bidi.ppd");
    a.stdinData = RasterBytes(Pages(2));
    // A ready reply: no error ("E" 0 0 0), no warning ("W" 0 0 0), 8 buffers free.
    const char* ready =
        "printf '\\0%.0s' $(seq 24); printf 'E\\0\\0\\0W\\0\\0\\0'; "
        "printf '\\0%.0s' $(seq 7); printf '\\010'";
    // File descriptor 3 is where CUPS gives a filter its back channel. Here it reads from a
    // process that writes the one reply and exits, so the next read meets end of file. The final
    // exec turns the shell into the filter, which inherits the descriptor.
    a.wrapper = {"/bin/bash", "-c", std::string("exec 3< <(") + ready + "); exec \"$0\" \"$@\""};
    FilterRun r = RunFilter(a);
    ExpectFailed(r, "The printer's connection closed before it answered");
    // The one reply was parsed as ready, so the failure comes from the second exchange and not
    // from the first poll.
    EXPECT_EQ(Count(r, "Main status: 0x00000000, Remain buf: 8"), 1u) << r.log;
    EXPECT_EQ(Count(r, "Start Page 2"), 0u);
    // Nothing is sent after the failed exchange: the feed command alone went out.
    EXPECT_EQ(Count(r, "Send data refused"), 0u);
    // Any byte beyond these 32 would mean that the filter went on sending after the unanswered
    // command.
    EXPECT_EQ(r.out.size(), 16u + 16u);  // the status request and the feed command
}

// SIGTERM while the filter is blocked writing to a backend that does not read:
// the write returns and the job ends at once, without an error.
TEST_F(DriverTest, SigtermEndsABlockedWrite) {
    FilterArgs a = Args();
    // The write blocks only once the pipe is full (64 KiB by default on Linux), so this needs a
    // card-sized page; the output of a small one could fit in the pipe.
    a.stdinData = RasterBytes({RasterPage::Solid(656, 1016, 20, 40, 60)});
    // sleep holds the reading end open without reading, so the filter gets neither progress nor a
    // broken pipe. Its own output goes to /dev/null so that it does not keep the run's other pipes
    // open after the filter has ended.
    a.wrapper = {"/bin/bash", "-c", "exec \"$0\" \"$@\" > >(sleep 60 >/dev/null 2>&1)"};
    // The delay gives the filter time to reach the blocked write before the signal comes.
    a.sigtermAfterMs = 1500;
    a.timeoutSeconds = 30;
    FilterRun r = RunFilter(a);
    ExpectSucceeded(r);
    // Ten seconds is well below the reader's 60, so the job must have ended through the signal and
    // not because the reader went away.
    EXPECT_LT(r.seconds, 10.0) << "the cancelled job did not end";
    EXPECT_EQ(Count(r, "EndDoc out and finish job"), 1u);
}

// A log folder on a full file system: the log loses lines, the card is printed and
// CUPS still gets every diagnostic line.
TEST_F(DriverTest, FullLogDiskDoesNotStopTheJob) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
    TempDir base;
    const std::string logs = base.path() + "/full";
    ASSERT_EQ(mkdir(logs.c_str(), 0755), 0);
    FilterArgs a = Args();
    a.logDir = logs;
    a.stdinData = RasterBytes(Pages(1));
    // Mounts an 8 KiB file system over the log folder and fills it: head asks for 1 MiB and stops
    // when no space is left, which is expected and ignored. Exit status 99 is kept for a failed
    // mount, so the test can skip instead of fail.
    const std::string mount = "mount -t tmpfs -o size=8k,mode=0755 tvcp-full " + logs +
                              " || exit 99; head -c 1M /dev/zero > " + logs +
                              "/filler 2>/dev/null; exec \"$0\" \"$@\"";
    // unshare -m gives the run its own mount namespace. The small file system is not seen by other
    // processes and disappears with the run, so the temporary folder can be removed as usual.
    a.wrapper = {"/usr/bin/unshare", "-m", "/bin/bash", "-c", mount};
    FilterRun r = RunFilter(a);
    if (r.exitStatus == 99) GTEST_SKIP() << "cannot mount a tmpfs here";
    ExpectPrinted(r);
    // The log file cannot be relied on here, so the job's last diagnostic is looked for among the
    // DEBUG lines on standard error.
    bool pageLine = false;
    for (const std::string& t : CupsTexts(r.err, "DEBUG"))
        pageLine = pageLine || t.find("EndDoc out and finish job") != std::string::npos;
    EXPECT_TRUE(pageLine);
}

// A driver folder file that is there but cannot be used (a FIFO where a profile
// belongs, a damaged mask) fails the job instead of printing a card without it; a
// missing one only leaves its step out.
TEST_F(DriverTest, UnusableDriverFilesFailTheJob) {
    // The reason is a printf format; its %s takes the full path of the file, which is known only
    // once the driver root exists.
    struct FileCase {
        const char* name;
        bool fifo;
        const char* reason;
    } cases[] = {
        {"cms.icc", true, "The colour profile %s cannot be used: not a regular file"},
        {"kValid.bmp", false,
         "The mask file %s cannot be used: it is damaged, too large or not a file"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        DriverRoot root;
        const std::string path = root.Folder(510) + c.name;
        // The page's profile is there, so that the printer's is opened too.
        ASSERT_TRUE(root.CopyBuilt(510, {"sRGB.icc"}));
        // Opening a FIFO for reading normally waits for a writer, and none ever comes, so the
        // filter has to refuse it without blocking. The false mask starts with "BM", the signature
        // of a BMP file, so it must be refused for what follows those two bytes.
        if (c.fifo)
            ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        else
            ASSERT_TRUE(WriteFile(path, std::string("BM this is not a bitmap")));
        FilterArgs a = Args();
        a.driverRoot = root.root();
        a.stdinData = RasterBytes(Pages(1));
        // If the filter did wait on the FIFO, this limit would end the run and the test would fail
        // instead of hanging.
        a.timeoutSeconds = 20;
        FilterRun r = RunFilter(a);
        char reason[512];
        snprintf(reason, sizeof reason, c.reason, path.c_str());
        ExpectFailed(r, reason);
        EXPECT_TRUE(r.out.empty()) << r.out.size() << " bytes printed";
    }
}

TEST_F(DriverTest, EveryPageHeaderIsLogged) {
    // Three pages that differ in size, orientation, resolution and depth, so that a value logged
    // for the wrong page changes one of the counts below.
    std::vector<RasterPage> pages = {RasterPage::Solid(656, 1016, 255, 255, 255),
                                     RasterPage::Solid(1016, 656, 0, 0, 255, 600, 300),
                                     RasterPage::Gray(100, 50, 128)};
    snprintf(pages[0].header.cupsString[0], sizeof pages[0].header.cupsString[0], "%s", "hello");
    pages[1].header.NumCopies = 3;
    // Fields of enum type hold whatever the stream says; they are logged as the
    // integers they are (reading 255 as a cups_bool_t would be undefined).
    const unsigned odd = 255;
    std::memcpy(&pages[2].header.ManualFeed, &odd, sizeof odd);
    std::memcpy(&pages[2].header.Orientation, &odd, sizeof odd);
    // The job is given as a file argument; PagesFromStandardInput covers the other way in.
    ASSERT_TRUE(WriteRaster(m_dir.file("job.ras"), pages));
    FilterArgs a = Args();
    a.inputFile = m_dir.file("job.ras");
    FilterRun r = RunFilter(a);
    ExpectPrinted(r);
    for (int p = 1; p <= 3; ++p) {
        std::string n = std::to_string(p);
        EXPECT_EQ(Count(r, "******************************Start Page " + n +
                               " ******************************"),
                  1u);
        EXPECT_EQ(Count(r, "******************************Finished page " + n +
                               " ******************************"),
                  1u);
    }
    EXPECT_EQ(Count(r, "cupsWidth = 656"), 1u);
    EXPECT_EQ(Count(r, "cupsHeight = 1016"), 1u);
    EXPECT_EQ(Count(r, "cupsWidth = 1016"), 1u);
    EXPECT_EQ(Count(r, "HWResolution = [ 600 300 ]"), 1u);
    EXPECT_EQ(Count(r, "NumCopies = 3"), 1u);
    EXPECT_EQ(Count(r, "ManualFeed = 255"), 1u);
    EXPECT_EQ(Count(r, "Orientation = 255"), 1u);
    // One gray page and two colour pages. The first page's row is 656 pixels of 3 bytes, 1968 in
    // all.
    EXPECT_EQ(Count(r, "cupsBitsPerPixel = 8"), 1u);
    EXPECT_EQ(Count(r, "cupsBitsPerPixel = 24"), 2u);
    EXPECT_EQ(Count(r, "cupsBytesPerLine = 1968"), 1u);
    EXPECT_EQ(Count(r, "string0 = hello"), 1u);
    EXPECT_EQ(Count(r, "cupsColorOrder = 0"), 3u);
    EXPECT_EQ(Count(r, "cupsColorSpace = 1"), 2u);
    EXPECT_EQ(Count(r, "No pages were found."), 0u);
    // The header lines of a page, in order.
    const char* order[] = {"Start Page 1",        "Duplex = ",
                           "HWResolution = [ ",   "ImagingBoundingBox = [ ",
                           "Margins = [ ",        "ManualFeed = ",
                           "MediaPosition = ",    "NumCopies = ",
                           "Orientation = ",      "PageSize = [ ",
                           "cupsWidth = ",        "cupsHeight = ",
                           "cupsMediaType = ",    "cupsBitsPerColor = ",
                           "cupsBitsPerPixel = ", "cupsBytesPerLine = ",
                           "cupsColorOrder = ",   "cupsColorSpace = ",
                           "cupsCompression = ",  "string0 = ",
                           "PageProc method in.", "EndPage method in.",
                           "Finished page 1",     "Start Page 2"};
    // Each search starts where the last one matched, so other lines may stand between but the
    // order may not change. A line of page 1 that came too early would be found only in page 2,
    // and the search for "Start Page 2" after it would then fail.
    size_t pos = 0;
    for (const char* o : order) {
        size_t at = r.log.find(o, pos);
        ASSERT_NE(at, std::string::npos) << "missing or out of order: " << o;
        pos = at;
    }
    // One second of sleep after every page.
    EXPECT_GE(r.seconds, 2.9);
    EXPECT_EQ(Count(r, "EndDoc out and finish job"), 1u);
    // Page 2 asked for three copies; every page and copy is counted for CUPS.
    EXPECT_EQ(std::vector<std::string>({"1 1", "2 1", "2 1", "2 1", "3 1"}),
              CupsTexts(r.err, "PAGE"));
    // One INFO line for each of the five copies: 1 + 3 + 1.
    EXPECT_EQ(5u, CupsTexts(r.err, "INFO").size());
}

TEST_F(DriverTest, PagesFromStandardInput) {
    FilterArgs a = Args();
    a.stdinData = RasterBytes(Pages(2));
    FilterRun r = RunFilter(a);
    ExpectPrinted(r);
    EXPECT_EQ(Count(r, "Finished page 2"), 1u);
    EXPECT_EQ(Count(r, "Start Page 3"), 0u);
    EXPECT_EQ(Count(r, "cupsWidth = 64"), 1u);
    EXPECT_EQ(Count(r, "cupsWidth = 65"), 1u);
}

TEST_F(DriverTest, SigtermEndsThePageLoop) {
    FilterArgs a = Args();
    // Ten pages with a second of sleep after each would take at least ten seconds, so the signal
    // at 1.5 seconds lands early in the loop. The page limits below are loose on purpose, to allow
    // for slow machines.
    a.stdinData = RasterBytes(Pages(10));
    a.sigtermAfterMs = 1500;
    FilterRun r = RunFilter(a);
    // A cancelled job counts as a success: CUPS asked for the end, so there is no error to report.
    ExpectSucceeded(r);
    EXPECT_GE(Count(r, "Finished page"), 1u);
    EXPECT_LT(Count(r, "Finished page"), 5u);
    EXPECT_EQ(Count(r, "Start Page 10"), 0u);
    EXPECT_EQ(Count(r, "EndDoc method in."), 1u);
    EXPECT_EQ(Count(r, "EndDoc out and finish job"), 1u);
}

TEST_F(DriverTest, LogIsTruncatedAtEachJob) {
    TempDir logs;
    FilterArgs a = Args();
    // Both runs share this folder, so the second finds the first one's log in place.
    a.logDir = logs.path();
    a.stdinData = RasterBytes({});
    a.args[0] = "111";
    FilterRun first = RunFilter(a);
    ExpectNothingSent(first, "The job has no pages");
    EXPECT_EQ(Count(first, "Job id is:111"), 1u);
    a.args[0] = "222";
    FilterRun second = RunFilter(a);
    ExpectNothingSent(second, "The job has no pages");
    EXPECT_EQ(Count(second, "Job id is:111"), 0u);
    EXPECT_EQ(Count(second, "Job id is:222"), 1u);
    // One start line, together with no trace of job 111, shows that the file was emptied and not
    // appended to.
    EXPECT_EQ(Count(second, "log4z thread started!"), 1u);
    EXPECT_NE(second.log.find("log4z thread started!"), std::string::npos);
    EXPECT_LT(second.log.find("log4z thread started!"), second.log.find("StartDoc method in."));
}

TEST_F(DriverTest, MissingLogFolderIsCreated) {
    TempDir base;
    FilterArgs a = Args();
    // Two levels are missing, so the parent folder has to be created as well.
    a.logDir = base.path() + "/new/tvcp_log";
    FilterRun r = RunFilter(a);
    ExpectNothingSent(r, "The print data is empty or not a CUPS raster stream");
    struct stat st;
    ASSERT_EQ(lstat(a.logDir.c_str(), &st), 0);
    // The mode matters beyond looks: a log folder that others can write to is refused, as
    // FolderWritableByOthersIsLeftAlone shows. lstat makes sure that this is the folder itself and
    // not a link to one.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(Count(r, "StartDoc method in."), 1u);
}

// --- the log path is opened safely; the job goes on without its log -------------

class UnsafeLogTest : public DriverTest {
  protected:
    // The victim file lives in a folder of its own, so the log folder holds nothing but what each
    // test places there.
    void SetUp() override {
        DriverTest::SetUp();
        ASSERT_TRUE(WriteFile(m_victimDir.file("victim"), std::string("precious")));
    }
    // A one-page job that must still print while the log stays off.
    FilterRun RunPage() {
        // Runs against m_logs, so a test has to put its obstacle at LogPath(), or change the
        // folder, before calling this.
        FilterArgs a = Args();
        a.logDir = m_logs.path();
        a.stdinData = RasterBytes(Pages(1));
        FilterRun r = RunFilter(a);
        ExpectPrinted(r);
        // Without its log file the job's diagnostics still reach CUPS.
        bool pageLine = false;
        for (const std::string& t : CupsTexts(r.err, "DEBUG"))
            pageLine = pageLine || t.find("Start Page 1 ") != std::string::npos;
        EXPECT_TRUE(pageLine) << "no DEBUG line of the page";
        return r;
    }
    // This must stay the name the filter gives its log. With another name the obstacles would lie
    // where the filter does not look, and these tests would pass without testing anything.
    std::string LogPath() const { return m_logs.file("cp.log"); }
    TempDir m_logs;
    TempDir m_victimDir;
};

TEST_F(UnsafeLogTest, SymlinkAtLogPathIsLeftAlone) {
    ASSERT_EQ(symlink(m_victimDir.file("victim").c_str(), LogPath().c_str()), 0);
    RunPage();
    EXPECT_EQ(ReadFile(m_victimDir.file("victim")), "precious");
    struct stat st;
    // lstat looks at the link itself: the filter must neither write through it nor replace it with
    // a file of its own.
    ASSERT_EQ(lstat(LogPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(UnsafeLogTest, DanglingSymlinkIsNotCreated) {
    std::string target = m_victimDir.file("created-by-filter");
    // The target does not exist, so an ordinary open that may create files would follow the link
    // and make it.
    ASSERT_EQ(symlink(target.c_str(), LogPath().c_str()), 0);
    RunPage();
    struct stat st;
    EXPECT_NE(lstat(target.c_str(), &st), 0);
}

TEST_F(UnsafeLogTest, HardLinkAtLogPathIsLeftAlone) {
    // A hard link is a regular file to stat and shares its content with the victim; what gives it
    // away is a link count above one. Both temporary folders must be on one file system, or link()
    // fails and the test stops here.
    ASSERT_EQ(link(m_victimDir.file("victim").c_str(), LogPath().c_str()), 0);
    RunPage();
    EXPECT_EQ(ReadFile(m_victimDir.file("victim")), "precious");
}

TEST_F(UnsafeLogTest, FolderWritableByOthersIsLeftAlone) {
    ASSERT_TRUE(WriteFile(LogPath(), std::string("precious")));
    // chmod sets the mode exactly, whereas a mode given when creating the folder would be cut down
    // by the umask.
    ASSERT_EQ(chmod(m_logs.path().c_str(), 0777), 0);
    RunPage();
    EXPECT_EQ(ReadFile(LogPath()), "precious");
}

TEST_F(UnsafeLogTest, FolderOwnedByAnotherUserIsLeftAlone) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
    ASSERT_TRUE(WriteFile(LogPath(), std::string("precious")));
    // The test runs as root, which could write here whatever the permissions are, so the filter
    // has to notice the owner itself. 65534 just has to be an id other than the filter's.
    ASSERT_EQ(chown(m_logs.path().c_str(), 65534, 65534), 0);
    RunPage();
    EXPECT_EQ(ReadFile(LogPath()), "precious");
}

TEST_F(UnsafeLogTest, FileOwnedByAnotherUserIsLeftAlone) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
    ASSERT_TRUE(WriteFile(LogPath(), std::string("precious")));
    // Here the folder still belongs to the filter's user and only the file does not, so the file's
    // owner must be checked separately from the folder's.
    ASSERT_EQ(chown(LogPath().c_str(), 65534, 65534), 0);
    RunPage();
    EXPECT_EQ(ReadFile(LogPath()), "precious");
}

// --- page headers checked against themselves ------------------------------------------

namespace {

// One header that the filter must reject, with the exact reason expected. The name appears in the
// trace when a case fails.
struct BadHeader {
    const char* name;
    RasterPage page;
    bool raw;            // written byte for byte (libcups's writer would not take it)
    const char* reason;  // of the job's ERROR line, after "Page 1 cannot be printed: "
};

// Each case starts again from a good page and changes just the fields it needs, so nothing carries
// over from the case before and the reason can be traced to that change.
std::vector<BadHeader> BadHeaders() {
    std::vector<BadHeader> out;
    RasterPage p = RasterPage::Solid(64, 32, 1, 2, 3);
    p.header.cupsWidth = 0;
    out.push_back({"width 0", p, true, "the page has no pixels (0 x 32)"});

    p = RasterPage::Solid(64, 32, 1, 2, 3);
    p.header.cupsBitsPerColor = 16;
    p.header.cupsBitsPerPixel = 48;
    // Row length and pixel data agree with the depth (64 pixels of 6 bytes), so the depth alone is
    // at fault.
    p.header.cupsBytesPerLine = 64 * 6;
    p.pixels.assign((size_t)64 * 6 * 32, 7);
    out.push_back({"16-bit RGB", p, false,
                   "48 bits per pixel are not supported (8-bit gray or 24-bit colour are)"});

    p = RasterPage::Gray(64, 32, 9);
    p.header.cupsBitsPerColor = 16;
    p.header.cupsBitsPerPixel = 16;
    p.header.cupsBytesPerLine = 128;
    p.pixels.assign((size_t)128 * 32, 7);
    out.push_back({"16-bit gray", p, false,
                   "16 bits per pixel are not supported (8-bit gray or 24-bit colour are)"});

    // Four bits per pixel as one bit of each of C, M, Y and K.
    p = RasterPage::Solid(64, 32, 1, 2, 3);
    p.header.cupsBitsPerColor = 1;
    p.header.cupsBitsPerPixel = 4;
    p.header.cupsColorSpace = CUPS_CSPACE_CMYK;
    p.header.cupsNumColors = 4;
    // 64 pixels of 4 bits are 256 bits, or 32 bytes, so the row length is right and the colour
    // space is what gets the page refused.
    p.header.cupsBytesPerLine = 32;
    p.pixels.assign((size_t)32 * 32, 7);
    out.push_back({"1-bit CMYK", p, false,
                   "4-bit pages are supported only in gray (this one has colour space 6)"});

    p = RasterPage::Solid(1000, 32, 1, 2, 3);
    // 1000 pixels of 24 bits need 3000 bytes, but the header claims 300.
    p.header.cupsBytesPerLine = 300;
    p.pixels.assign((size_t)300 * 32, 7);
    out.push_back({"row wider than bytes per line", p, true,
                   "its rows (300 bytes) are too short for 1000 pixels"});

    p = RasterPage::Solid(1, 1, 1, 2, 3);
    // 196608 bytes per line times 21846 lines is 4295098368, which in 32 bits would come out as
    // just 131072 and look like a small page. No pixels are supplied, since the header alone must
    // be enough to refuse it.
    p.header.cupsWidth = 65536;
    p.header.cupsHeight = 21846;
    p.header.cupsBytesPerLine = 65536 * 3;  // height x bytes per line wraps 32 bits
    p.pixels.clear();
    out.push_back({"32-bit wrap", p, true, "the page is too large (65536 x 21846 pixels)"});

    p = RasterPage::Solid(1, 1, 1, 2, 3);
    // Nothing wraps here: 1.2 billion bytes fit in 32 bits. The page is refused because its 400
    // million pixels are over the limit of 2^24.
    p.header.cupsWidth = 20000;
    p.header.cupsHeight = 20000;
    p.header.cupsBytesPerLine = 60000;
    p.pixels.clear();
    out.push_back({"over the page limit", p, true, "the page is too large (20000 x 20000 pixels)"});

    // A resolution that would make the card's standard size overflow.
    p = RasterPage::Solid(64, 32, 1, 2, 3);
    p.header.HWResolution[1] = 1392509228;
    out.push_back(
        {"absurd resolution", p, false, "its resolution of 300 x 1392509228 dpi is not supported"});
    p = RasterPage::Solid(64, 32, 1, 2, 3);
    p.header.HWResolution[0] = 0;
    out.push_back({"no resolution", p, true, "its resolution of 0 x 300 dpi is not supported"});

    // Small in bytes, but 2.1 billion pixels once expanded to 8-bit gray.
    p = RasterPage::Gray(1, 1, 0);
    p.header.cupsBitsPerColor = 1;
    p.header.cupsBitsPerPixel = 1;
    // 65000 one-bit pixels fill 8125 bytes per line, about 268 MB for the page, but as 8-bit gray
    // it would take 2145000000 bytes, just under 2^31.
    p.header.cupsWidth = 65000;
    p.header.cupsHeight = 33000;
    p.header.cupsBytesPerLine = 8125;
    p.pixels.clear();
    out.push_back({"1-bit page too large once expanded", p, true,
                   "the page is too large (65000 x 33000 pixels)"});
    return out;
}

}  // namespace

TEST_F(DriverTest, AbsurdHeadersFailThePage) {
    for (BadHeader& b : BadHeaders()) {
        SCOPED_TRACE(b.name);
        // A good second page follows, so that its absence from the log shows the job was cancelled
        // and did not simply run out of pages.
        std::vector<RasterPage> pages = {b.page, RasterPage::Solid(64, 32, 0, 0, 0)};
        FilterArgs a = Args();
        a.stdinData = b.raw ? RawRasterBytes(pages) : RasterBytes(pages);
        ASSERT_FALSE(a.stdinData.empty());
        FilterRun r = RunFilter(a);
        ExpectNothingSent(r, std::string("Page 1 cannot be printed: ") + b.reason);
        EXPECT_EQ(Count(r, "Start Page 1"), 1u) << r.log;
        EXPECT_TRUE(HasAt(r, "LOG_ERROR", "Page header rejected")) << r.log;
        // The failed page cancels the job: page 2 is not started.
        EXPECT_EQ(Count(r, "Start Page 2"), 0u);
        EXPECT_EQ(Count(r, "EndDoc out and finish job"), 1u);
    }
}

TEST_F(DriverTest, TruncatedPageFailsTheRead) {
    std::vector<uint8_t> bytes = RasterBytes({RasterPage::Solid(64, 32, 1, 2, 3)});
    // The missing 100 bytes are pixel data: the header is still whole and passes its check, and
    // the failure comes from reading the pixels.
    bytes.resize(bytes.size() - 100);
    FilterArgs a = Args();
    a.stdinData = bytes;
    FilterRun r = RunFilter(a);
    ExpectNothingSent(r, "The print data ends in the middle of page 1");
    EXPECT_TRUE(HasAt(r, "LOG_ERROR", "cupsRasterReadPixels error."));
    EXPECT_EQ(Count(r, "EndDoc out and finish job"), 1u);
}

// 1- and 4-bit gray pages are expanded to 8-bit gray: the same picture prints the
// same bytes at every depth, in white-based and black-based gray alike, and not a
// blank card.
TEST_F(DriverTest, OneAndFourBitGrayPagesPrintAsEightBitGray) {
    const unsigned w = 64, h = 32;
    // A band of 20 columns on the left and a block in the bottom right corner. The picture has no
    // symmetry, so mirroring or flipping it changes the output, and the band ends in the middle of
    // a byte at one bit per pixel, which shows up a wrong bit order.
    auto isBlack = [](unsigned x, unsigned y) { return x < 20 || (y > 20 && x > 50); };
    RasterPage gray8 = RasterPage::Gray(w, h, 255);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            if (isBlack(x, y)) gray8.pixels[(size_t)y * w + x] = 0;
    // Packs the same picture at 1 or 4 bits per pixel, in the given gray colour space.
    auto packed = [&](unsigned bpp, cups_cspace_t space) {
        RasterPage p = RasterPage::Gray(w, h, 255);
        p.header.cupsBitsPerColor = bpp;
        p.header.cupsBitsPerPixel = bpp;
        p.header.cupsColorSpace = space;
        // Rounds up to whole bytes: 64 pixels give 8 bytes at one bit and 32 bytes at four.
        p.header.cupsBytesPerLine = (w * bpp + 7) / 8;
        p.pixels.assign((size_t)p.header.cupsBytesPerLine * h, 0);
        const unsigned max = (1u << bpp) - 1;
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x) {
                bool ink = isBlack(x, y);
                // In black-based gray (K) the highest value is ink, in white-based gray it is
                // blank paper. The two comparisons cover both: K with ink gives max, white-based
                // with ink gives 0, white-based without ink gives max.
                unsigned v = (space == CUPS_CSPACE_K) == ink ? max : 0;
                unsigned bit = x * bpp;
                // The first pixel goes into the highest bits of a byte. At 4 bits, x = 0 is
                // shifted by 4 and x = 1 by 0; at 1 bit, x = 0 is shifted by 7. OR-ing works
                // because the pixels were filled with zeros.
                p.pixels[(size_t)y * p.header.cupsBytesPerLine + bit / 8] |=
                    (uint8_t)(v << (8 - bpp - bit % 8));
            }
        return p;
    };
    auto print = [&](const RasterPage& page) {
        FilterArgs a = Args();
        a.stdinData = RasterBytes({page});
        FilterRun r = RunFilter(a);
        ExpectPrinted(r);
        return r.out;
    };
    const std::vector<uint8_t> expected = print(gray8);
    // Without this check, a filter that printed every page blank would pass all the comparisons
    // below.
    EXPECT_NE(expected, print(RasterPage::Gray(w, h, 255))) << "the picture printed blank";
    struct Depth {
        unsigned bpp;
        cups_cspace_t space;
    } depths[] = {{1, CUPS_CSPACE_W}, {1, CUPS_CSPACE_K}, {4, CUPS_CSPACE_SW}, {4, CUPS_CSPACE_K}};
    for (const Depth& d : depths) {
        SCOPED_TRACE(std::to_string(d.bpp) + "-bit, colour space " + std::to_string(d.space));
        EXPECT_TRUE(print(packed(d.bpp, d.space)) == expected);
    }
}

TEST_F(DriverTest, ThirtyTwoBitPagesAreAccepted) {
    RasterPage cmyk = RasterPage::Solid(16, 8, 0, 0, 0);
    // The page starts as 24-bit colour, so depth, colour space, number of colours and row length
    // all have to change together: 16 pixels of 4 bytes are 64 per line.
    cmyk.header.cupsBitsPerPixel = 32;
    cmyk.header.cupsColorSpace = CUPS_CSPACE_CMYK;
    cmyk.header.cupsNumColors = 4;
    cmyk.header.cupsBytesPerLine = 64;
    cmyk.pixels.assign(64 * 8, 0x10);
    FilterArgs a = Args();
    a.stdinData = RasterBytes({cmyk});
    FilterRun r = RunFilter(a);
    ExpectPrinted(r);
    EXPECT_EQ(Count(r, "Page header rejected"), 0u) << r.log;
}

// The header check itself (no process).
TEST(PageHeaderCheck, Table) {
    // bytes is the page's raster size, height times bytes per line in 64 bits, and is expected for
    // rejected rows too. Rows come in pairs around a limit: 65 one-bit pixels need 9 bytes, so 8
    // are too few, and 65536 x 1024 bytes is exactly 64 MiB. The last two rows are one pixel wide
    // with very long lines, so the byte limit is tested without reaching the pixel limit.
    struct Row {
        unsigned w, h, bpp, bpl;
        bool ok;
        uint64_t bytes;
    } rows[] = {
        {656, 1016, 24, 1968, true, 1016ull * 1968},
        {656, 1016, 24, 1967, false, 1016ull * 1967},
        {656, 1016, 8, 656, true, 656ull * 1016},
        {64, 1, 1, 8, true, 8},
        {65, 1, 1, 8, false, 8},
        {3, 1, 4, 2, true, 2},
        {16, 8, 32, 64, true, 512},
        {16, 8, 48, 96, false, 768},
        {16, 8, 16, 32, false, 256},
        {16, 8, 2, 4, false, 32},
        {0, 8, 24, 48, false, 384},
        {16, 0, 24, 48, false, 0},
        {65536, 21846, 24, 196608, false, 196608ull * 21846},
        // At most 2^24 pixels...
        {4096, 4096, 24, 12288, true, 12288ull * 4096},
        {4096, 4097, 24, 12288, false, 12288ull * 4097},
        {16384, 1024, 1, 2048, true, 2048ull * 1024},
        {16384, 1025, 1, 2048, false, 2048ull * 1025},
        // ... and 64 MiB of raster bytes.
        {1, 1024, 24, 65536, true, 65536ull * 1024},
        {1, 1025, 24, 65536, false, 65536ull * 1025},
    };
    for (const Row& r : rows) {
        // Starts from a good header so that fields not in the table, such as the resolution, do
        // not cause a rejection.
        cups_page_header2_t h = RasterPage::Solid(1, 1, 0, 0, 0).header;
        h.cupsWidth = r.w;
        h.cupsHeight = r.h;
        h.cupsBitsPerPixel = r.bpp;
        h.cupsBytesPerLine = r.bpl;
        // Depths below 8 bits are accepted only in gray, so the colour space is set to match. The
        // 2-bit row is then refused for its depth and not for its colour.
        if (r.bpp < 8) {
            h.cupsBitsPerColor = r.bpp;
            h.cupsColorSpace = CUPS_CSPACE_W;
        }
        uint64_t bytes = 0;
        std::string reason;
        EXPECT_EQ(CardPipeline::CheckPageHeader(h, &bytes, &reason), r.ok)
            << r.w << "x" << r.h << " bpp " << r.bpp << " bpl " << r.bpl;
        EXPECT_EQ(bytes, r.bytes);
        // A reason is given exactly when the header is refused, so a caller can always report why.
        EXPECT_EQ(r.ok, reason.empty()) << reason;
    }
}
