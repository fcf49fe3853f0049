// Helpers of the tests that run the filter under CUPS's own programs: cupsfilter,
// a private cupsd, cupstestppd, Ghostscript. They skip (GTEST_SKIP) where a
// program is missing or the test does not run as root.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "StreamDecoder.h"
#include "support/DriverRoot.h"
#include "support/PanelNames.h"
#include "support/PrivateCupsd.h"
#include "support/Process.h"
#include "support/TestPdf.h"
#include "support/TestSupport.h"

namespace cups_test {

struct ModelCase {
    int model;
    const char* ppd;    // file name under build/ppd/
    int width, height;  // standard page (and colour output) size in dots
};
// The seven models, in model-number order, from the model table (the dots are the
// card at the model's base resolution, which tests/Job/PrinterModelTest.cpp pins).
const std::vector<ModelCase>& Models();

// True when `name` is an executable in PATH, /usr/sbin or /usr/bin.
bool HaveProgram(const std::string& name);
// Single-quoted for /bin/sh.
std::string Quote(const std::string& s);

// Runs a /bin/sh command line (support/Process.h): `status` and standard output
// in `out`; its standard error goes on to the test's.
using Shell = tvcp_test::ProgramRun;
Shell RunShell(const std::string& command);

// `cups-config --serverbin`, or "/usr/lib/cups" without cups-config.
using tvcp_test::CupsServerBin;
std::string PpdPath(const std::string& ppdFile);  // build/ppd/<file>
std::string SamplePng();                          // data/sample/card.png

// A ServerBin of the tests under `dir`: filter/ with links to every CUPS filter and
// a wrapper "rastertotarvcp" that runs the built filter with the build tree's
// driver folders and `logDir` for its log; daemon/ and backend/ linked to CUPS's.
// All of it root-owned and not writable by group or others, as CUPS demands.
// A scheduler runs filters as user lp, who may not reach the build tree (a checkout
// inside a private folder): with `copyModels`, the wrapper runs a copy of the filter
// under `dir` with a driver root under `dir` holding copies of those model folders.
bool MakeServerBin(const std::string& dir, const std::string& logDir, std::string* error,
                   const std::vector<std::string>& copyModels = {});

// Why cupsfilter cannot run the filter here (not root, cupsfilter or ppdc
// missing); empty when it can.
std::string CupsfilterUnavailable();
// A ServerBin under `dir` ("sb", the filter's log in `dir`) and `dir`/cups-files.conf
// naming it, the configuration Cupsfilter is given.
bool MakeCupsfilterConf(const tvcp_test::TempDir& dir, std::string* error);

// cupsfilter -c <conf> -p <ppd> -e -m <mime> [-o option]... <input>
struct FilterChain {
    int status = -1;
    std::vector<uint8_t> out;
    std::string err;  // cupsfilter's messages
};
FilterChain Cupsfilter(const std::string& confFile, const std::string& ppd,
                       const std::string& input, const std::vector<std::string>& options,
                       const std::string& mime = "printer/foo");

// A small PDF with one page per colour (support/TestPdf.h).
using tvcp_test::MakePdf;

// Names of the panels (and rewritable images) in stream order (support/PanelNames.h).
using tvcp_test::PanelNames;
// Kinds in stream order, as KindName gives them.
std::vector<std::string> KindNames(const tvcp_decode::Decoded& d);

}  // namespace cups_test
