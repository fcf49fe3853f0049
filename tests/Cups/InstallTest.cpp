// `cmake --install` with DESTDIR and a prefix: the filter lands in CUPS's filter
// folder (mode 0755), the PPD files under <prefix>/share/ppd/tarvix/, the driver
// folders under the driver root; cupstestppd, rooted at DESTDIR, finds the filter
// each installed PPD names.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
    Shell s = RunShell("DESTDIR=" + Quote(dest.path()) + " " + Quote(cmake) + " --install " +
                       Quote(TVCP_BINARY_DIR) + " --prefix " + prefix + " 2>&1");
    ASSERT_EQ(s.status, 0) << s.out;
    auto under = [&](const std::string& path) {  // relative paths are under the prefix
        return dest.path() + (path[0] == '/' ? path : prefix + "/" + path);
    };

    struct stat st;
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

}  // namespace
