// `cmake --install` with DESTDIR and a prefix: the filter lands in CUPS's filter
// folder (mode 0755), the PPD files under <prefix>/share/ppd/tarvix/, the driver
// folders under the driver root; cupstestppd, rooted at DESTDIR, finds the filter
// each installed PPD names.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "Cups/CupsHelpers.h"

using namespace cups_test;

namespace {

// A value of the build's CMakeCache.txt ("" when absent).
std::string CacheValue(const std::string& name) {
    std::ifstream cache(std::string(TVCP_BINARY_DIR) + "/CMakeCache.txt");
    std::string line;
    while (std::getline(cache, line)) {
        if (line.rfind(name + ":", 0) == 0) return line.substr(line.find('=') + 1);
    }
    return "";
}

// `cmake --install` of the build tree into `dest`. The tests that install run
// at the same time under ctest, and cmake writes the build tree's
// install_manifest.txt on every install: one install at a time.
std::string InstallCommand(const std::string& dest, const std::string& cmake) {
    return "flock " + Quote(std::string(TVCP_BINARY_DIR) + "/install.lock") +
           " env DESTDIR=" + Quote(dest) + " " + Quote(cmake) + " --install ";
}

TEST(Install, PutsFilterPpdsAndDriverFoldersWhereCupsFindsThem) {
    const std::string cmake = CacheValue("CMAKE_COMMAND");
    ASSERT_FALSE(cmake.empty());
    std::string serverbin = CacheValue("TVCP_CUPS_SERVERBIN");
    std::string root = CacheValue("TVCP_DEFAULT_DRIVER_ROOT");
    const std::string ppdDir = CacheValue("TVCP_PPD_INSTALL_DIR");
    ASSERT_FALSE(serverbin.empty());
    ASSERT_FALSE(root.empty());
    tvcp_test::TempDir dest;
    const std::string prefix = "/opt/tvcp-test";
    Shell s = RunShell(InstallCommand(dest.path(), cmake) + Quote(TVCP_BINARY_DIR) + " --prefix " +
                       prefix + " 2>&1");
    ASSERT_EQ(s.status, 0) << s.out;
    auto under = [&](const std::string& path) {  // relative paths are under the prefix
        return dest.path() + (path[0] == '/' ? path : prefix + "/" + path);
    };

    struct stat st;
    // systemd-tmpfiles makes the log folder for CUPS's user at every boot.
    EXPECT_EQ(
        "# Log folder of the TARVIX card printer filter, owned by the user CUPS runs "
        "filters as.\nd /tmp/tvcp_log 0755 " +
            CacheValue("TVCP_CUPS_USER") + " " + CacheValue("TVCP_CUPS_GROUP") + " -\n",
        tvcp_test::ReadFile(under("lib/tmpfiles.d/tarvix-card-printers.conf")));
    const std::string filter = under(serverbin) + "/filter/rastertotarvcp";
    ASSERT_EQ(stat(filter.c_str(), &st), 0) << filter;
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_TRUE(S_ISREG(st.st_mode));

    for (const char* file :
         {"T510CDriver/Filter/kValid.bmp", "T510CDriver/Filter/cms.icc",
          "T510RWDriver/Filter/erasing_ISO.bmp", "TC4900Driver/Filter/oValidR.bmp",
          "RORO8100Driver/Filter/erasing_custom_r.bmp"}) {
        const std::string path = under(root) + "/" + std::string(file);
        ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_mode & 0777, 0644u) << path;
    }

    if (ppdDir.empty()) GTEST_SKIP() << "the PPD files were not built (ppdc missing)";
    for (const ModelCase& m : Models()) {
        const std::string ppd = under(ppdDir) + "/" + m.ppd;
        ASSERT_EQ(stat(ppd.c_str(), &st), 0) << ppd;
        EXPECT_EQ(st.st_mode & 0777, 0644u) << ppd;
        if (HaveProgram("cupstestppd")) {
            Shell t = RunShell("cupstestppd -R " + Quote(dest.path()) + " " + Quote(ppd) + " 2>&1");
            EXPECT_EQ(t.status, 0) << t.out;
            EXPECT_EQ(t.out.find("FAIL"), std::string::npos) << t.out;
        }
    }
}

// The Printer Application (built where PAPPL is found): the program in bin/, the
// sample card it prints as its test page in share/tarvix-printer-app/ (found
// from bin/ as ../share/tarvix-printer-app), and a systemd unit that runs its
// server from the prefix given to the install step, without TLS (which would
// write certificates into /etc/cups/ssl).
TEST(Install, PrinterApplicationProgramSampleCardAndUnit) {
    if (access((std::string(TVCP_BINARY_DIR) + "/app/tarvix-printer-app").c_str(), X_OK) != 0)
        GTEST_SKIP() << "tarvix-printer-app was not built (PAPPL not found)";
    const std::string cmake = CacheValue("CMAKE_COMMAND");
    std::string unitDir = CacheValue("TARVIX_SYSTEMD_UNIT_DIR");
    ASSERT_FALSE(unitDir.empty());
    tvcp_test::TempDir dest;
    const std::string prefix = "/opt/tvcp-app-test";
    Shell s = RunShell(InstallCommand(dest.path(), cmake) + Quote(TVCP_BINARY_DIR) + " --prefix " +
                       prefix + " 2>&1");
    ASSERT_EQ(s.status, 0) << s.out;
    auto under = [&](const std::string& path) {
        return dest.path() + (path[0] == '/' ? path : prefix + "/" + path);
    };
    struct stat st;
    const std::string program = under("bin/tarvix-printer-app");
    ASSERT_EQ(stat(program.c_str(), &st), 0) << program;
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // PAPPL's "drivers" sub-command makes a system to list the drivers and does
    // not free it; in the sanitizer build the leak check would fail the command.
    Shell drivers = RunShell("ASAN_OPTIONS=detect_leaks=0 " + Quote(program) + " drivers 2>&1");
    EXPECT_EQ(drivers.status, 0) << drivers.out;
    EXPECT_NE(drivers.out.find("t510c"), std::string::npos) << drivers.out;

    const std::string card = under("share/tarvix-printer-app/card.png");
    ASSERT_EQ(stat(card.c_str(), &st), 0) << card;
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(tvcp_test::ReadFile(card), tvcp_test::ReadFile(SamplePng()));

    const std::string unit = under(unitDir) + "/tarvix-printer-app.service";
    ASSERT_EQ(stat(unit.c_str(), &st), 0) << unit;
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    const std::string text = tvcp_test::ReadFile(unit);
    EXPECT_NE(text.find("\nExecStart=" + prefix +
                        "/bin/tarvix-printer-app server -o server-options=no-tls "
                        "-o log-level=info\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n[Install]\nWantedBy=multi-user.target\n"), std::string::npos) << text;
    // systemd reads it without complaint (with the program where DESTDIR put it).
    if (HaveProgram("systemd-analyze")) {
        std::string copy = text;
        const std::string from = "ExecStart=" + prefix, to = "ExecStart=" + dest.path() + prefix;
        copy.replace(copy.find(from), from.size(), to);
        const std::string checked = dest.file("tarvix-printer-app.service");
        ASSERT_TRUE(tvcp_test::WriteFile(checked, copy));
        Shell verify = RunShell("systemd-analyze verify " + Quote(checked) + " 2>&1");
        EXPECT_EQ(verify.status, 0) << verify.out;
        EXPECT_EQ(verify.out, "");
    }
}

// The log folder made at install time for the user CUPS runs filters as, without
// taking over a path someone else left there.
TEST(Install, LogFolderIsMadeForCupsUserOnly) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give folders away";
    passwd* lp = getpwnam("lp");
    if (lp == nullptr) GTEST_SKIP() << "no user lp";
    const std::string script = std::string(TVCP_SOURCE_DIR) + "/scripts/install-log-folder.sh";
    tvcp_test::TempDir base;
    auto run = [&](const std::string& dir) {
        return RunShell("sh " + Quote(script) + " " + Quote(dir) + " lp lp 2>&1");
    };
    struct stat st;
    // New, and left by root (the filter run by hand): made or given to lp, 0755.
    const std::string fresh = base.file("fresh"), byRoot = base.file("by-root");
    ASSERT_EQ(mkdir(byRoot.c_str(), 0700), 0);
    for (const std::string& dir : {fresh, byRoot}) {
        EXPECT_EQ(run(dir).status, 0);
        ASSERT_EQ(lstat(dir.c_str(), &st), 0) << dir;
        EXPECT_EQ(st.st_uid, lp->pw_uid) << dir;
        EXPECT_EQ(st.st_mode & 07777, 0755u) << dir;
    }
    // A symlink and another user's folder stay as they are.
    const std::string target = base.file("target"), link = base.file("link"),
                      other = base.file("other");
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
    ASSERT_EQ(chown(other.c_str(), 65534, 65534), 0);
    EXPECT_NE(run(link).out.find("left alone"), std::string::npos);
    EXPECT_NE(run(other).out.find("left alone"), std::string::npos);
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    ASSERT_EQ(stat(other.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

}  // namespace
