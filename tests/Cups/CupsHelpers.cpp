/*
 * Builds the throwaway CUPS setup the tests run the filter in, and runs shell commands and
 * cupsfilter against it. MakeCupsfilterConf calls MakeServerBin to lay out a ServerBin, then
 * writes the configuration file whose path a test hands to Cupsfilter. Command lines are assembled
 * as text for /bin/sh, so paths and options pass through Quote before RunShell executes them. The
 * builders report failure by returning false with a message in `error`, and leave what they had
 * already created in place.
 */
#include "Cups/CupsHelpers.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

#include "Job/PrinterModel.h"

namespace cups_test {

// Both lists are built once, on the first call. `ppds` has to be initialised first and stay
// unchanged, because each ModelCase keeps a bare pointer into one of its strings; the shared index
// works because both loops walk the same table.
const std::vector<ModelCase>& Models() {
    // The PPD file names live as long as the list.
    static const std::vector<std::string> ppds = [] {
        std::vector<std::string> names;
        size_t count = 0;
        const PrinterModel* rows = PrinterModels(&count);
        for (size_t i = 0; i < count; ++i) names.push_back(std::string(rows[i].driver) + ".ppd");
        return names;
    }();
    static const std::vector<ModelCase> models = [] {
        std::vector<ModelCase> list;
        size_t count = 0;
        const PrinterModel* rows = PrinterModels(&count);
        for (size_t i = 0; i < count; ++i)
            list.push_back(
                {rows[i].number, ppds[i].c_str(), rows[i].cardWidth, rows[i].cardHeight});
        return list;
    }();
    return models;
}

bool HaveProgram(const std::string& name) {
    return !tvcp_test::FindProgram(name).empty();
}

// A single quote cannot be escaped inside single quotes, so each one closes the string, adds an
// escaped quote and reopens it: it's becomes 'it'\''s'. An empty string gives '', which the shell
// still passes as an argument.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

Shell RunShell(const std::string& command) {
    tvcp_test::Program shell;
    // The sbin folders go last, so a program found earlier in the caller's PATH wins.
    shell.argv = {"/bin/sh", "-c", "PATH=\"$PATH:/usr/sbin:/sbin\"; " + command};
    Shell r = tvcp_test::RunToEnd(shell);
    std::cerr << r.err;
    return r;
}

std::string PpdPath(const std::string& ppdFile) {
    return std::string(TVCP_BINARY_DIR) + "/ppd/" + ppdFile;
}

std::string SamplePng() {
    return std::string(TVCP_SOURCE_DIR) + "/data/sample/card.png";
}

namespace {

// Fills a new folder with one symlink per entry of `from`. `to` must not exist yet, and it stays
// empty when `from` cannot be opened.
bool LinkAll(const std::string& from, const std::string& to, std::string* error) {
    if (mkdir(to.c_str(), 0755) != 0) {
        *error = "cannot create " + to;
        return false;
    }
    DIR* d = opendir(from.c_str());
    if (d == nullptr) return true;  // nothing to link (no such CUPS folder)
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        // An installed filter of this name must not be linked: the wrapper is written to that path
        // later, and the write would follow the link to the installed file.
        if (name == "." || name == ".." || name == "rastertotarvcp") continue;
        if (symlink((from + "/" + name).c_str(), (to + "/" + name).c_str()) != 0) {
            *error = "cannot link " + name;
            closedir(d);
            return false;
        }
    }
    closedir(d);
    return true;
}

}  // namespace

std::string CupsfilterUnavailable() {
    if (geteuid() != 0) return "cupsfilter needs a root-owned ServerBin";
    if (!HaveProgram("cupsfilter")) return "cupsfilter is not installed";
    if (!HaveProgram("ppdc")) return "ppdc is not installed: no PPD files";
    return "";
}

bool MakeCupsfilterConf(const tvcp_test::TempDir& dir, std::string* error) {
    if (!MakeServerBin(dir.file("sb"), dir.path(), error)) return false;
    if (tvcp_test::WriteFile(dir.file("cups-files.conf"), "ServerBin " + dir.file("sb") + "\n"))
        return true;
    *error = "cannot write " + dir.file("cups-files.conf");
    return false;
}

// `dir` must not exist beforehand, since mkdir fails on an existing folder. LinkAll creates
// dir/filter, so it has to run before the wrapper is written there.
bool MakeServerBin(const std::string& dir, const std::string& logDir, std::string* error,
                   const std::vector<std::string>& copyModels) {
    const std::string cups = CupsServerBin();
    if (mkdir(dir.c_str(), 0755) != 0) {
        *error = "cannot create " + dir;
        return false;
    }
    if (!LinkAll(cups + "/filter", dir + "/filter", error) ||
        !LinkAll(cups + "/backend", dir + "/backend", error)) {
        return false;
    }
    if (symlink((cups + "/daemon").c_str(), (dir + "/daemon").c_str()) != 0) {
        *error = "cannot link daemon";
        return false;
    }
    // cupsfilter and cupsd pass filters a fixed environment; the wrapper adds what
    // the filter needs to run from the build tree.
    std::string filter = tvcp_test::FilterPath(), driverRoot = tvcp_test::BuiltDriverRoot();
    if (!copyModels.empty()) {
        filter = dir + "/rastertotarvcp.bin";
        driverRoot = dir + "/driver/";
        // The && chain stops at the first failing step, so one status covers them all. Model names
        // are appended directly to the driver root, which must therefore end in a slash. The
        // capital X grants execute only on folders and on files that already have it.
        std::string copy = "mkdir -m 755 " + Quote(driverRoot) + " && cp " +
                           Quote(tvcp_test::FilterPath()) + " " + Quote(filter);
        for (const std::string& model : copyModels) {
            copy += " && cp -R " + Quote(tvcp_test::BuiltDriverRoot() + model) + " " +
                    Quote(driverRoot);
        }
        if (RunShell(copy + " && chmod -R go+rX,go-w " + Quote(dir) + " 2>&1").status != 0) {
            *error = "cannot copy the filter and its driver folders under " + dir;
            return false;
        }
    }
    const std::string wrapper = dir + "/filter/rastertotarvcp";
    // With exec the filter replaces the shell, so its exit status and any signals are its own, and
    // "$@" hands over the job arguments unsplit.
    const std::string script =
        "#!/bin/sh\nTVCP_DRIVER_ROOT=" + Quote(driverRoot) + "\nTVCP_LOG_DIR=" + Quote(logDir) +
        "\nexport TVCP_DRIVER_ROOT TVCP_LOG_DIR\nexec " + Quote(filter) + " \"$@\"\n";
    if (!tvcp_test::WriteFile(wrapper, script) || chmod(wrapper.c_str(), 0755) != 0) {
        *error = "cannot write " + wrapper;
        return false;
    }
    return true;
}

FilterChain Cupsfilter(const std::string& confFile, const std::string& ppd,
                       const std::string& input, const std::vector<std::string>& options,
                       const std::string& mime) {
    tvcp_test::TempDir tmp;
    std::string cmd =
        "cupsfilter -c " + Quote(confFile) + " -p " + Quote(ppd) + " -e -m " + Quote(mime);
    for (const std::string& o : options) cmd += " -o " + Quote(o);
    // Output goes to files to keep the binary stream apart from the messages; both are read back
    // before `tmp` goes out of scope.
    cmd += " " + Quote(input) + " >" + Quote(tmp.file("out")) + " 2>" + Quote(tmp.file("err"));
    FilterChain r;
    r.status = RunShell(cmd).status;
    const std::string out = tvcp_test::ReadFile(tmp.file("out"));
    r.out.assign(out.begin(), out.end());
    r.err = tvcp_test::ReadFile(tmp.file("err"));
    return r;
}

std::vector<std::string> KindNames(const tvcp_decode::Decoded& d) {
    std::vector<std::string> kinds;
    for (const tvcp_decode::Command& c : d.commands) kinds.push_back(tvcp_decode::KindName(c.kind));
    return kinds;
}

}  // namespace cups_test
