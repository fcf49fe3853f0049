// Every input a fuzzer found (fuzz/regressions/<target>/) runs again through the
// same entry function, in the plain and the sanitizer builds: a fault that comes
// back shows up as a crash or a sanitizer report of this test. Inputs of faults
// not fixed yet wait in fuzz/regressions/<target>/pending/ and run only in the
// disabled test below (--gtest_also_run_disabled_tests).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../fuzz/FuzzEntries.h"

namespace tvcp_test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Entry = int (*)(const uint8_t*, size_t);

struct Target {
    const char* name;
    Entry entry;
};

const Target kTargets[] = {
    {"filter", tvcp_fuzz::FuzzFilter},
    {"ppd", tvcp_fuzz::FuzzPpd},
    {"bmp", tvcp_fuzz::FuzzBmp},
    {"profile", tvcp_fuzz::FuzzProfile},
    {"backchannel", tvcp_fuzz::FuzzBackChannel},
    {"decode", tvcp_fuzz::FuzzDecode},
#if TVCP_APP_LIBRARY
    {"document", tvcp_fuzz::FuzzDocument},
#endif
};

Bytes Read(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The input files of one folder, in name order.
std::vector<fs::path> Inputs(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        if (e.is_regular_file() && e.path().filename().string()[0] != '.')
            files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

void Replay(const char* subfolder) {
    tvcp_fuzz::SetBuildDir(TVCP_BINARY_DIR);
    for (const Target& t : kTargets) {
        fs::path dir = fs::path(TVCP_SOURCE_DIR) / "fuzz" / "regressions" / t.name / subfolder;
        for (const fs::path& file : Inputs(dir)) {
            SCOPED_TRACE(file.string());
            Bytes input = Read(file);
            EXPECT_EQ(0, t.entry(input.data(), input.size()));
        }
    }
}

TEST(FuzzRegressions, FoundInputsRunCleanly) {
    Replay("");
}

TEST(FuzzRegressions, DISABLED_PendingFaults) {
    Replay("pending");
}

// The entries themselves on the smallest inputs they take apart: empty, one byte,
// and inputs that end inside each field the entry reads before the payload.
TEST(FuzzEntries, TakeEmptyAndCutInputs) {
    tvcp_fuzz::SetBuildDir(TVCP_BINARY_DIR);
    const Bytes inputs[] = {{}, {0}, {0xFF}, {5, 7}, {5, 3, 1}, {'\n'}, {0x80, 0x1B}};
    for (const Target& t : kTargets) {
        for (const Bytes& in : inputs) {
            SCOPED_TRACE(std::string(t.name) + ", " + std::to_string(in.size()) + " bytes");
            EXPECT_EQ(0, t.entry(in.data(), in.size()));
        }
    }
}

}  // namespace
}  // namespace tvcp_test
