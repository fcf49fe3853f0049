// CUPS's own IPP conformance tests (ipptool's ipp-2.0.test and
// ipp-everywhere.test) against tarvix-printer-app, one model of each family: the
// 300-dpi duplex T510C, the 600-dpi retransfer TC4900 and the RORO8100.
//
// ipptool exits 0 whatever the outcome with -I, so its "[FAIL]" lines are
// counted. A failure passes only when each of its complaints is one of the known
// faults of PAPPL 1.3.1 listed below (the application cannot mend them without
// replacing PAPPL's own request handling); anything else fails the test with
// ipptool's report of it.
//
// The test files name documents that Debian does not ship: ipp-1.1.test (which
// both include) PDF, PostScript and JPEG files, ipp-everywhere.test PWG raster
// samples (pwg-raster-samples-<res>dpi/<type>/<name>.pwg beside the test file).
// The test copies the test folder and writes them first, the samples at the
// resolutions and raster types the printer reports.
//
// Each model's server runs ipp-2.0.test three times in a row, then
// ipp-everywhere.test, so that every run meets the jobs and the state the runs
// before it left. After each file the server must still answer, and every job
// must have printed or been cancelled by the test files (a raster Print-Job
// answered "busy" leaves a job that never started, which ipptool sends again).
#include <cups/cups.h>
#include <cups/raster.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "App/AppHarness.h"
#include "support/TestPdf.h"
#include "support/TestSupport.h"

using namespace app_test;
using tvcp_test::MakePdf;
using tvcp_test::ReadFile;
using tvcp_test::SplitLines;
using tvcp_test::TempDir;
using tvcp_test::WriteFile;

namespace {

const char* const kIpptoolFolder = "/usr/share/cups/ipptool";

// A fault of PAPPL 1.3.1 that ipptool reports: the test whose name starts with
// `test` (any test when null), one complaint line (after "EXPECTED: " or as ipptool prints it)
// starting with `complaint`, and why.
struct KnownFault {
    const char* test;
    const char* complaint;
    const char* cause;
};

const KnownFault kKnownFaults[] = {
    // papplPrinterCreate sets the start time at once and Get-Printer-Attributes
    // reports the seconds since; RFC 8011 makes printer-up-time 1 or more.
    {"RFC 8011 section 4.2.5: Get-Printer-Attributes Operation (default)",
     "printer-up-time WITH-VALUE \">0\"",
     "PAPPL 1.3.1 reports printer-up-time 0 during the printer's first second"},
    // Seen with a PAPPL program of a few lines and one strings resource too: each
    // Get-Printer-Attributes leaves one more copy of the attribute behind, so a
    // second run of the files meets the copies in every test that asks for all
    // of the printer's attributes (and the answer grows by one copy a request).
    {nullptr, "Duplicate \"printer-strings-languages-supported\" attribute",
     "PAPPL 1.3.1 adds printer-strings-languages-supported once more with every "
     "Get-Printer-Attributes request"},
    // A job held at creation is answered with its state but not its reasons
    // ("job-hold-until-specified").
    {"Print-Job with job-hold-until", "job-state-reasons",
     "PAPPL 1.3.1 answers Print-Job with job-hold-until without job-state-reasons"},
    // Page overrides would need PAPPL's job processing to change page by page.
    {"PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes", "overrides-supported",
     "PAPPL 1.3.1 does not implement page overrides (overrides-supported)"},
};

// One test of an ipptool -t report.
struct IppResult {
    std::string name;    // as ipptool prints it (cut to its column width)
    std::string status;  // PASS, FAIL or SKIP
    std::vector<std::string> complaints;
    std::string report;  // ipptool's lines about a failure
};

struct IppReport {
    std::vector<IppResult> results;
    std::vector<std::string> errors;  // "ipptool: ..." lines: a test file stopped early
    int Count(const char* status) const {
        return (int)std::count_if(results.begin(), results.end(),
                                  [&](const IppResult& r) { return r.status == status; });
    }
};

// The lines of a failure that say what was wrong, not what was received.
bool IsComplaint(const std::string& line) {
    static const std::regex dump("^[a-z0-9-]+ \\([^)]*\\) = .*");  // an attribute listed
    for (const char* info : {"RECEIVED:", "GOT:", "status-code =", "status-message="})
        if (line.rfind(info, 0) == 0) return false;
    return !std::regex_match(line, dump);
}

IppReport ParseReport(const std::string& out) {
    static const std::regex head("^    (.*\\S)\\s+\\[(PASS|FAIL|SKIP)\\]$");
    IppReport report;
    for (const std::string& line : SplitLines(out)) {
        std::smatch m;
        if (std::regex_match(line, m, head)) {
            report.results.push_back({m[1], m[2], {}, ""});
        } else if (line.rfind("ipptool:", 0) == 0) {
            report.errors.push_back(line);
        } else if (line.rfind("        ", 0) == 0 && !report.results.empty() &&
                   report.results.back().status == "FAIL") {
            std::string text = line.substr(line.find_first_not_of(' '));
            report.results.back().report += line + "\n";
            if (!IsComplaint(text)) continue;
            if (text.rfind("EXPECTED: ", 0) == 0) text = text.substr(10);
            report.results.back().complaints.push_back(text);
        }
    }
    return report;
}

const KnownFault* FindKnown(const IppResult& r, const std::string& complaint) {
    for (const KnownFault& k : kKnownFaults) {
        const std::string test = k.test ? k.test : r.name;
        if (test.compare(0, r.name.size(), r.name) == 0 && complaint.rfind(k.complaint, 0) == 0)
            return &k;
    }
    return nullptr;
}

// Fails the test for every failure that is not a known PAPPL fault; prints the
// counts and the known faults met. `file` names the run ("ipp-2.0.test #2").
void CheckReport(const std::string& file, const std::string& out) {
    IppReport report = ParseReport(out);
    std::cout << file << ": " << report.Count("PASS") << " PASS, " << report.Count("FAIL")
              << " FAIL, " << report.Count("SKIP") << " SKIP\n";
    ::testing::Test::RecordProperty(file + "-pass", report.Count("PASS"));
    ::testing::Test::RecordProperty(file + "-fail", report.Count("FAIL"));
    ::testing::Test::RecordProperty(file + "-skip", report.Count("SKIP"));
    EXPECT_GT(report.Count("PASS"), 0) << out;
    EXPECT_TRUE(report.errors.empty()) << out;
    for (const IppResult& r : report.results) {
        if (r.status != "FAIL") continue;
        EXPECT_FALSE(r.complaints.empty()) << r.name << ": a failure without a reason\n" << out;
        for (const std::string& c : r.complaints) {
            const KnownFault* known = FindKnown(r, c);
            if (known) {
                std::cout << "  known: " << r.name << ": " << known->cause << "\n";
                continue;
            }
            ADD_FAILURE() << file << ": " << r.name << ": " << c << "\n" << r.report;
        }
    }
}

// --- sample documents ------------------------------------------------------

// A PWG raster sample as ipp-everywhere.test names it: the page size from the
// name ("...-4x6", "...-a4", "...-letter"), `type` as PWG spells it ("srgb_8"),
// square `dpi`; "document-*" files have two pages, the others one. Each page is
// colour bands with a black bar across, so that a run-length coded file stays
// small at 600 dpi.
bool WriteSample(const std::string& path, const std::string& name, const std::string& type,
                 int dpi) {
    const char* media = name.find("4x6") != std::string::npos      ? "na_index-4x6_4x6in"
                        : name.find("letter") != std::string::npos ? "na_letter_8.5x11in"
                                                                   : "iso_a4_210x297mm";
    pwg_media_t* size = pwgMediaForPWG(media);
    cups_page_header2_t header;
    if (!size ||
        !cupsRasterInitPWGHeader(&header, size, type.c_str(), dpi, dpi, "one-sided", nullptr))
        return false;
    const int pages = name.rfind("document-", 0) == 0 ? 2 : 1;
    header.cupsInteger[0] = (unsigned)pages;  // TotalPageCount
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    cups_raster_t* ras = cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
    bool ok = ras != nullptr;
    const unsigned channels = header.cupsBitsPerPixel / 8;
    static const uint8_t kBands[][3] = {
        {230, 40, 40}, {40, 160, 60}, {40, 70, 220}, {250, 210, 30}, {255, 255, 255}};
    std::vector<uint8_t> row(header.cupsBytesPerLine), bar(header.cupsBytesPerLine, 0);
    for (int page = 0; ok && page < pages; ++page) {
        ok = cupsRasterWriteHeader2(ras, &header) != 0;
        for (unsigned y = 0; ok && y < header.cupsHeight; ++y) {
            const uint8_t* c = kBands[(y * 5 / header.cupsHeight + (unsigned)page) % 5];
            if (channels == 3) {
                for (unsigned x = 0; x < header.cupsWidth; ++x)
                    std::copy(c, c + 3, row.begin() + 3 * x);
            } else {
                std::fill(row.begin(), row.end(),
                          (uint8_t)((c[0] * 30 + c[1] * 59 + c[2] * 11) / 100));
            }
            bool inBar =
                y > header.cupsHeight * 3 / 4 && y < header.cupsHeight * 3 / 4 + (unsigned)dpi / 4;
            const std::vector<uint8_t>& line = inBar ? bar : row;
            ok = cupsRasterWritePixels(ras, const_cast<uint8_t*>(line.data()),
                                       header.cupsBytesPerLine) == header.cupsBytesPerLine;
        }
    }
    if (ras) cupsRasterClose(ras);
    close(fd);
    return ok;
}

bool CopyFolder(const std::string& from, const std::string& to) {
    DIR* d = opendir(from.c_str());
    if (!d) return false;
    bool ok = true;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        struct stat st;
        if (stat((from + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        ok = ok && WriteFile(to + "/" + name, ReadFile(from + "/" + name));
    }
    closedir(d);
    return ok;
}

// A JPEG of the bundled sample card (`gray`: in shades of grey), converted with
// ImageMagick, or drawn by Ghostscript where that is missing.
bool MakeJpeg(const std::string& jpeg, bool gray) {
    const std::string png = std::string(TVCP_SOURCE_DIR) + "/data/sample/card.png";
    std::string convert = FindProgram("convert"), gs = FindProgram("gs");
    std::vector<std::string> args = {convert, png};
    if (gray) args.insert(args.end(), {"-colorspace", "Gray"});
    args.push_back(jpeg);
    if (!convert.empty() && RunProgram(args, {}).status == 0) return true;
    return !gs.empty() && RunProgram({gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                      gray ? "-sDEVICE=jpeggray" : "-sDEVICE=jpeg", "-r300",
                                      "-g638x1011", "-sOutputFile=" + jpeg, "-c",
                                      "0.2 0.4 0.8 setrgbcolor 0 0 153 243 rectfill "
                                      "0 setgray 10 20 133 12 rectfill showpage"},
                                     {})
                                  .status == 0;
}

// A one-page PostScript document of `widthPt` x `heightPt` points.
std::string OnePagePs(int widthPt, int heightPt) {
    return "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 " + std::to_string(widthPt) + " " +
           std::to_string(heightPt) +
           "\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n0.5 setgray 36 36 " +
           std::to_string(widthPt - 72) + " " + std::to_string(heightPt - 72) +
           " rectfill showpage\n%%EOF\n";
}

// One model of each family: the 300-dpi duplex T510C, the 600-dpi retransfer
// TC4900 and the RORO8100 with its rewritable settings.
const char* const kFamilies[] = {"t510c", "tc4900", "roro8100"};

class Conformance : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        std::string why = AppServer::Unavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        for (const char* file : {"ipp-1.1.test", "ipp-2.0.test", "ipp-everywhere.test"})
            if (access((std::string(kIpptoolFolder) + "/" + file).c_str(), R_OK) != 0)
                GTEST_SKIP() << kIpptoolFolder << "/" << file << " is missing";
        ASSERT_TRUE(CopyFolder(kIpptoolFolder, m_tmp.path()));
        m_jpeg = m_tmp.file("color.jpg");
        if (!MakeJpeg(m_jpeg, false) || !MakeJpeg(m_tmp.file("gray.jpg"), true))
            GTEST_SKIP() << "neither ImageMagick's convert nor gs made a JPEG";
        // Three runs log more than the 1 MiB after which PAPPL starts a new log file.
        m_log.reset(new LogRecorder(m_app.file("app.log")));
        ASSERT_TRUE(m_app.Start()) << m_app.Error();
        mkdir(m_app.file("out").c_str(), 0700);
        m_printer = std::string("card-") + GetParam();
        ASSERT_TRUE(m_app.AddPrinter(m_printer, GetParam(), "file://" + m_app.file("out")))
            << m_app.Error();
    }

    // Runs one of the copied test files with ipptool -I -t and the card JPEG and
    // checks ipptool's report (`label` names the run); false when the server no
    // longer answers IPP afterwards (said once, with the end of its log: every
    // later request would fail).
    bool RunTests(const std::string& file, const std::string& label) {
        ProgramRun run = RunProgram({FindProgram("ipptool"), "-I", "-t", "-T", "30", "-f", m_jpeg,
                                     m_app.PrinterUri(m_printer), m_tmp.file(file)},
                                    {});
        std::string why;
        if (!m_app.Alive(&why)) {
            std::vector<std::string> lines =
                SplitLines(m_log->Text() + ReadFile(m_app.file("app.stderr")));
            std::string tail;
            for (size_t i = lines.size() > 40 ? lines.size() - 40 : 0; i < lines.size(); ++i)
                tail += lines[i] + "\n";
            ADD_FAILURE() << "the application stopped during " << label << ": " << why << "\n"
                          << tail;
            return false;
        }
        CheckReport(label, run.out);
        return true;
    }

    // ipptool reads every file a test file names when it loads it, those of tests
    // it will skip too, and stops at the first one missing. The documents of
    // ipp-1.1.test are written as one-page files; of the PWG raster samples of
    // ipp-everywhere.test, those at a resolution and raster type the printer
    // reports are written as such, the others are empty files that ipptool skips
    // (their HAVE_<dpi>/HAVE_<type> is not defined). Returns the samples written.
    int WriteDocuments() {
        auto attrs = m_app.Get(m_printer, {"pwg-raster-document-resolution-supported",
                                           "pwg-raster-document-type-supported"});
        std::set<std::string> resolutions, types;
        for (const std::string& r : Split(attrs["pwg-raster-document-resolution-supported"], ','))
            resolutions.insert(r);
        for (const std::string& t : Split(attrs["pwg-raster-document-type-supported"], ','))
            types.insert(t);
        EXPECT_TRUE(WriteFile(m_tmp.file("document-a4.pdf"), MakePdf({{0.5, 0.5, 0.5}}, 595, 842)));
        EXPECT_TRUE(
            WriteFile(m_tmp.file("document-letter.pdf"), MakePdf({{0.5, 0.5, 0.5}}, 612, 792)));
        EXPECT_TRUE(WriteFile(m_tmp.file("document-a4.ps"), OnePagePs(595, 842)));
        EXPECT_TRUE(WriteFile(m_tmp.file("document-letter.ps"), OnePagePs(612, 792)));
        static const std::regex sample(
            "FILE (pwg-raster-samples-([0-9]+)dpi/([a-z0-9-]+)/(\\S+)-\\3-\\2dpi\\.pwg)");
        int written = 0;
        const std::string test = ReadFile(m_tmp.file("ipp-everywhere.test"));
        for (std::sregex_iterator it(test.begin(), test.end(), sample), end; it != end; ++it) {
            const std::string path = (*it)[1], dpi = (*it)[2], folder = (*it)[3], name = (*it)[4];
            if (access(m_tmp.file(path).c_str(), F_OK) == 0) continue;
            std::string type = folder;
            std::replace(type.begin(), type.end(), '-', '_');
            mkdir(m_tmp.file("pwg-raster-samples-" + dpi + "dpi").c_str(), 0755);
            mkdir(m_tmp.file("pwg-raster-samples-" + dpi + "dpi/" + folder).c_str(), 0755);
            if (resolutions.count(dpi + "dpi") && types.count(type)) {
                EXPECT_TRUE(WriteSample(m_tmp.file(path), name, type, std::stoi(dpi))) << path;
                ++written;
            } else {
                EXPECT_TRUE(WriteFile(m_tmp.file(path), std::string())) << path;
            }
        }
        return written;
    }

    struct Job {
        std::string id, name, state, message;
    };
    // The printer's jobs, all of them, newest first.
    std::vector<Job> Jobs() const {
        // On a loaded machine a request right after a test file may find the
        // server still closing that file's connections: it is asked again.
        ProgramRun run;
        for (int attempt = 0; attempt < 5; ++attempt) {
            run = m_app.Ipp(m_printer, "Get-Jobs",
                            "  ATTR keyword which-jobs all\n"
                            "  ATTR keyword requested-attributes "
                            "job-id,job-name,job-state,job-state-message\n");
            if (run.status == 0) break;
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        EXPECT_EQ(run.status, 0) << run.out << m_app.Log();
        std::vector<Job> jobs;
        static const std::regex attr("^\\s+(job-[a-z-]+) \\([^)]*\\) = (.*)$");
        for (const std::string& line : SplitLines(run.out)) {
            std::smatch m;
            if (line.find("-- separator --") != std::string::npos) {
                jobs.emplace_back();
            } else if (std::regex_match(line, m, attr)) {
                if (jobs.empty()) jobs.emplace_back();
                Job& j = jobs.back();
                (m[1] == "job-id"      ? j.id
                 : m[1] == "job-name"  ? j.name
                 : m[1] == "job-state" ? j.state
                                       : j.message) = m[2];
            }
        }
        return jobs;
    }

    // The application's log lines about one job.
    std::string JobLog(const std::string& id) const {
        std::string lines;
        for (const std::string& line : SplitLines(m_log->Text()))
            if (line.find("[Job " + id + "]") != std::string::npos) lines += line + "\n";
        return lines;
    }

    // PAPPL prints PWG and Apple raster while it arrives: a raster Print-Job that
    // comes while another job prints is answered server-error-busy and the job
    // made for it is left aborted (ipptool sends the document again).
    // Such a job never started; the refusal is logged just before it is aborted.
    bool RefusedAsBusy(const std::string& id) const {
        std::vector<std::string> lines = SplitLines(m_log->Text());
        const std::string job = "[Job " + id + "] ";
        for (const std::string& line : lines)
            if (line.find(job + "Starting print job.") != std::string::npos) return false;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].find(job + "Aborting job.") == std::string::npos) continue;
            for (size_t back = 1; back <= 5 && back <= i; ++back)
                if (lines[i - back].find("Print-Job server-error-busy") != std::string::npos)
                    return true;
        }
        return false;
    }

    // PAPPL 1.3.1 ends a job aborted, not cancelled, when Cancel-Job comes after it
    // started the job's thread and before the job became "processing" (the test
    // files cancel a job right after Print-Job; seen on a loaded machine). Such a
    // job printed nothing: "Starting print job." and "Aborted" with nothing of
    // the job between them, and a Cancel-Job answered after the job's document
    // arrived and before it was aborted.
    bool CancelledAtStart(const std::string& id) const {
        std::vector<std::string> lines = SplitLines(m_log->Text());
        const std::string job = "[Job " + id + "] ";
        size_t received = lines.size(), started = lines.size();
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].find(job + "Received ") != std::string::npos) received = i;
            if (lines[i].find(job + "Starting print job.") != std::string::npos) started = i;
            if (lines[i].find(job + "Aborted, job-impressions-completed=0.") == std::string::npos)
                continue;
            if (received >= i || started >= i) return false;
            for (size_t k = started + 1; k < i; ++k)
                if (lines[k].find(job) != std::string::npos) return false;
            for (size_t k = received + 1; k < i; ++k)
                if (lines[k].find("Cancel-Job successful-ok") != std::string::npos) return true;
            return false;
        }
        return false;
    }

    // Waits (at most `seconds`) until no job is pending or printing (held jobs
    // stay), then checks that every job the test files sent ended printed or
    // cancelled by them: the application took every document ipptool sent.
    void CheckJobsEnded(int seconds) {
        std::vector<Job> jobs;
        auto waiting = [&] {
            return std::any_of(jobs.begin(), jobs.end(), [](const Job& j) {
                return j.state == "pending" || j.state == "processing";
            });
        };
        for (int i = 0; i < seconds; ++i) {
            jobs = Jobs();
            if (!waiting()) break;
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        EXPECT_FALSE(waiting()) << "jobs still printing after " << seconds << " s";
        int completed = 0, refused = 0;
        for (const Job& j : jobs) {
            completed += j.state == "completed";
            if (j.state == "aborted" && RefusedAsBusy(j.id)) {
                ++refused;
                continue;
            }
            if (j.state == "aborted" && CancelledAtStart(j.id)) {
                std::cout << "  known: job " << j.id
                          << " cancelled as it started: PAPPL 1.3.1 ends it aborted\n";
                continue;
            }
            EXPECT_TRUE(j.state == "completed" || j.state == "canceled" ||
                        j.state == "pending-held")
                << "job " << j.id << " (" << j.name << ") " << j.state << ": " << j.message << "\n"
                << JobLog(j.id);
        }
        std::cout << jobs.size() << " jobs, " << completed << " completed, " << refused
                  << " refused as busy\n";
        EXPECT_GT(completed, 0);
    }

    TempDir m_tmp;
    AppServer m_app;
    std::unique_ptr<LogRecorder> m_log;
    std::string m_jpeg;
    std::string m_printer;
};

}  // namespace

// ipp-2.0.test three times, then ipp-everywhere.test, which runs ipp-2.0.test
// once more, then its own checks of the printer's attributes and a Print-Job of
// every sample at the printer's resolutions and raster types, plain, deflate and
// gzip.
TEST_P(Conformance, RepeatedRunsOnOneServer) {
    int samples = WriteDocuments();
    EXPECT_GT(samples, 0) << "no PWG raster sample at the printer's resolutions and types";
    std::cout << samples << " PWG raster samples\n";
    for (int run = 1; run <= 3; ++run) {
        ASSERT_TRUE(RunTests("ipp-2.0.test", "ipp-2.0.test #" + std::to_string(run)));
        CheckJobsEnded(60);
    }
    ASSERT_TRUE(RunTests("ipp-everywhere.test", "ipp-everywhere.test"));
    CheckJobsEnded(120);
}

INSTANTIATE_TEST_SUITE_P(Models, Conformance, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });
