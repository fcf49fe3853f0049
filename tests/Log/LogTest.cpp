// Diagnostic log facility: line layout, CR LF, cut, start lines, levels,
// stop, concurrency and the safe opening of the folder and the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Log/Log.h"
#include "support/TestSupport.h"

using namespace tvcp_test;

namespace {

log4z::ILog4zManager* Log() {
    return log4z::ILog4zManager::getInstance();
}

// Lines of a log file without their CR LF; fails the test on a line without CR.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        EXPECT_NE(nl, std::string::npos) << "last line without LF";
        if (nl == std::string::npos) break;
        std::string line = text.substr(pos, nl - pos);
        EXPECT_FALSE(line.empty());
        EXPECT_EQ(line.back(), '\r') << "line without CR: " << line;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
        pos = nl + 1;
    }
    return out;
}

class LogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Log()->stop();
        Log()->setLoggerLevel(0, log4z::LOG_LEVEL_DEBUG);
        Log()->setLoggerName(0, "cp");
        m_folder = m_dir.path() + "/";
    }
    void TearDown() override {
        Log()->stop();
        Log()->setLoggerLevel(0, log4z::LOG_LEVEL_DEBUG);
    }
    bool Start(const std::string& folder) {
        Log()->setLoggerPath(0, folder.c_str());
        return Log()->start();
    }
    std::string LogText() { return ReadFile(m_folder + "cp.log"); }

    TempDir m_dir;
    std::string m_folder;
};

const char* const kStart1 =
    "-----------------  log4z thread started!   ----------------------------";

}  // namespace

TEST_F(LogTest, LineLayoutAndCrLf) {
    ASSERT_TRUE(Start(m_folder));
    LOGD("hello %d %s", 42, "world");
    Log()->stop();
    std::vector<std::string> lines = Lines(LogText());
    ASSERT_EQ(lines.size(), 3u);
    std::regex layout(
        R"(^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})\.(\d{3}) \[(\d{4,})\] LOG_DEBUG hello 42 world LogTest\.cpp:(\d+)$)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[2], m, layout)) << lines[2];
    int month = std::stoi(m[2]);
    EXPECT_GE(month, 1);
    EXPECT_LE(month, 12);
    EXPECT_GT(std::stoi(m[9]), 0);
    // The tid is the writing thread's.
    EXPECT_EQ(std::stol(m[8]), (long)gettid());
}

TEST_F(LogTest, StartLinesFromBackgroundThread) {
    ASSERT_TRUE(Start(m_dir.path()));  // no trailing '/': the logger adds it
    Log()->stop();
    std::vector<std::string> lines = Lines(LogText());
    ASSERT_EQ(lines.size(), 2u);
    std::regex start(
        R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \[(\d{4,})\] LOG_ALARM (.*) LogerManager\.cpp:\d+$)");
    std::smatch m1, m2;
    ASSERT_TRUE(std::regex_match(lines[0], m1, start)) << lines[0];
    ASSERT_TRUE(std::regex_match(lines[1], m2, start)) << lines[1];
    EXPECT_EQ(m1[2].str(), kStart1);
    EXPECT_EQ(m2[2].str(),
              "logger id=0 key=Main name=cp path=" + m_folder + " level=1 display=true");
    EXPECT_NE(std::stol(m1[1]), (long)gettid());
    EXPECT_EQ(m1[1].str(), m2[1].str());
}

TEST_F(LogTest, LongLineCutTo8189Bytes) {
    ASSERT_TRUE(Start(m_folder));
    std::string big(10000, 'x');
    LOGE("%s", big.c_str());
    std::string fits(100, 'y');
    LOGE("%s", fits.c_str());
    Log()->stop();
    std::string text = LogText();
    std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2].size(), (size_t)log4z::LOG4Z_LINE_MAX);
    EXPECT_EQ(lines[2].find('\0'), std::string::npos);
    EXPECT_EQ(lines[2].back(), 'x');
    EXPECT_NE(lines[3].find(fits + " LogTest.cpp:"), std::string::npos);
    // A message just under the record buffer: the line still ends at 8189 bytes.
    ASSERT_TRUE(Start(m_folder));
    std::string near(8160, 'z');
    LOGE("%s", near.c_str());
    Log()->stop();
    lines = Lines(LogText());
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[6].size(), (size_t)log4z::LOG4Z_LINE_MAX);
}

TEST_F(LogTest, LevelsAndFilter) {
    ASSERT_TRUE(Start(m_folder));
    EXPECT_FALSE(Log()->isLoggerEnable(0, log4z::LOG_LEVEL_TRACE));
    EXPECT_TRUE(Log()->isLoggerEnable(0, log4z::LOG_LEVEL_DEBUG));
    EXPECT_FALSE(Log()->isLoggerEnable(1, log4z::LOG_LEVEL_ERROR));
    LOGT("trace line");
    LOGD("debug line");
    LOGI("info line");
    LOGW("warn line");
    LOGE("error line");
    LOGA("alarm line");
    LOGF("fatal line");
    Log()->setLoggerLevel(0, log4z::LOG_LEVEL_ERROR);
    LOGD("debug after filter");
    LOGE("error after filter");
    Log()->stop();
    std::string text = LogText();
    EXPECT_TRUE(LogLinesWith(text, "trace line").empty());
    const char* tags[] = {"LOG_DEBUG debug line", "LOG_INFO info line",   "LOG_WARN warn line",
                          "LOG_ERROR error line", "LOG_ALARM alarm line", "LOG_FATAL fatal line"};
    for (const char* t : tags) EXPECT_NE(text.find(t), std::string::npos) << t;
    EXPECT_TRUE(LogLinesWith(text, "debug after filter").empty());
    EXPECT_EQ(LogLinesWith(text, "error after filter").size(), 1u);
}

TEST_F(LogTest, StopDropsLaterRecords) {
    ASSERT_TRUE(Start(m_folder));
    LOGD("before stop");
    Log()->stop();
    LOGD("after stop");
    std::string text = LogText();
    EXPECT_EQ(LogLinesWith(text, "before stop").size(), 1u);
    EXPECT_TRUE(LogLinesWith(text, "after stop").empty());
}

TEST_F(LogTest, AppendsAndTruncates) {
    ASSERT_TRUE(WriteFile(m_folder + "cp.log", std::string("old job\r\n")));
    ASSERT_TRUE(Start(m_folder));
    LOGD("new job");
    Log()->stop();
    std::string text = LogText();
    EXPECT_EQ(text.rfind("old job\r\n", 0), 0u);
    EXPECT_EQ(LogLinesWith(text, "new job").size(), 1u);
    setenv("TVCP_LOG_DIR", m_dir.path().c_str(), 1);
    EXPECT_TRUE(log4z::TruncateLogFile());
    unsetenv("TVCP_LOG_DIR");
    EXPECT_EQ(LogText(), "");
}

TEST_F(LogTest, CreatesMissingFolderWith0755) {
    std::string folder = m_dir.path() + "/a/b/log/";
    mode_t old = umask(022);
    ASSERT_TRUE(Start(folder));
    umask(old);
    LOGD("created");
    Log()->stop();
    struct stat st;
    ASSERT_EQ(lstat((m_dir.path() + "/a/b/log").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(LogLinesWith(ReadFile(folder + "cp.log"), "created").size(), 1u);
}

TEST_F(LogTest, FolderFromEnvironment) {
    unsetenv("TVCP_LOG_DIR");
    EXPECT_EQ(log4z::LogFolder(), "/tmp/tvcp_log/");
    setenv("TVCP_LOG_DIR", "", 1);
    EXPECT_EQ(log4z::LogFolder(), "/tmp/tvcp_log/");
    setenv("TVCP_LOG_DIR", "/some/where", 1);
    EXPECT_EQ(log4z::LogFolder(), "/some/where/");
    EXPECT_EQ(log4z::LogFilePath(), "/some/where/cp.log");
    setenv("TVCP_LOG_DIR", "/some/where/", 1);
    EXPECT_EQ(log4z::LogFolder(), "/some/where/");
    unsetenv("TVCP_LOG_DIR");
}

TEST_F(LogTest, ConcurrentRecordsStayWhole) {
    ASSERT_TRUE(Start(m_folder));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                LOGD("thread %d record %d %s", t, i, "payload-payload-payload");
        });
    for (std::thread& th : threads) th.join();
    Log()->stop();
    std::vector<std::string> lines = Lines(LogText());
    ASSERT_EQ(lines.size(), 2u + 800u);
    std::regex rec(
        R"(^\S+ \S+ \[\d{4,}\] LOG_DEBUG thread \d record \d+ payload-payload-payload LogTest\.cpp:\d+$)");
    for (size_t i = 2; i < lines.size(); ++i)
        ASSERT_TRUE(std::regex_match(lines[i], rec)) << lines[i];
}

// --- unsafe paths: nothing outside the checked folder and file is touched ---------

TEST_F(LogTest, SymlinkAtLogPathIsNotFollowed) {
    TempDir other;
    std::string victim = other.file("victim");
    ASSERT_TRUE(WriteFile(victim, std::string("precious")));
    ASSERT_EQ(symlink(victim.c_str(), (m_folder + "cp.log").c_str()), 0);
    setenv("TVCP_LOG_DIR", m_dir.path().c_str(), 1);
    EXPECT_FALSE(log4z::TruncateLogFile());
    unsetenv("TVCP_LOG_DIR");
    Start(m_folder);
    LOGD("must not arrive");
    EXPECT_FALSE(Log()->isFileOutputOn(0));
    Log()->stop();
    EXPECT_EQ(ReadFile(victim), "precious");
    struct stat st;
    ASSERT_EQ(lstat((m_folder + "cp.log").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(LogTest, HardLinkAtLogPathIsNotWritten) {
    TempDir other;
    std::string victim = other.file("victim");
    ASSERT_TRUE(WriteFile(victim, std::string("precious")));
    ASSERT_EQ(link(victim.c_str(), (m_folder + "cp.log").c_str()), 0);
    setenv("TVCP_LOG_DIR", m_dir.path().c_str(), 1);
    EXPECT_FALSE(log4z::TruncateLogFile());
    unsetenv("TVCP_LOG_DIR");
    Start(m_folder);
    LOGD("must not arrive");
    Log()->stop();
    EXPECT_EQ(ReadFile(victim), "precious");
}

TEST_F(LogTest, FifoAtLogPathDoesNotBlock) {
    ASSERT_EQ(mkfifo((m_folder + "cp.log").c_str(), 0600), 0);
    Start(m_folder);
    LOGD("must not arrive");
    EXPECT_FALSE(Log()->isFileOutputOn(0));
    Log()->stop();
}

TEST_F(LogTest, FolderWritableByOthersIsRefused) {
    ASSERT_TRUE(WriteFile(m_folder + "cp.log", std::string("precious")));
    ASSERT_EQ(chmod(m_dir.path().c_str(), 0777), 0);
    setenv("TVCP_LOG_DIR", m_dir.path().c_str(), 1);
    EXPECT_FALSE(log4z::TruncateLogFile());
    unsetenv("TVCP_LOG_DIR");
    EXPECT_FALSE(Start(m_folder));
    LOGD("must not arrive");
    Log()->stop();
    EXPECT_EQ(LogText(), "precious");
    ASSERT_EQ(chmod(m_dir.path().c_str(), 0720), 0);  // group-writable: refused too
    EXPECT_FALSE(Start(m_folder));
    Log()->stop();
    EXPECT_EQ(LogText(), "precious");
}

TEST_F(LogTest, FolderThatIsASymlinkIsRefused) {
    TempDir real;
    ASSERT_TRUE(WriteFile(real.file("cp.log"), std::string("precious")));
    std::string linkPath = m_dir.path() + "/logdir";
    ASSERT_EQ(symlink(real.path().c_str(), linkPath.c_str()), 0);
    EXPECT_FALSE(Start(linkPath + "/"));
    LOGD("must not arrive");
    Log()->stop();
    EXPECT_EQ(ReadFile(real.file("cp.log")), "precious");
}

TEST_F(LogTest, FolderOrFileOwnedByOtherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
    ASSERT_TRUE(WriteFile(m_folder + "cp.log", std::string("precious")));
    // The file belongs to someone else.
    ASSERT_EQ(chown((m_folder + "cp.log").c_str(), 65534, 65534), 0);
    Start(m_folder);  // the folder itself is fine; the start lines find the file refused
    LOGD("must not arrive");
    EXPECT_FALSE(Log()->isFileOutputOn(0));
    Log()->stop();
    EXPECT_EQ(LogText(), "precious");
    // The folder belongs to someone else.
    ASSERT_EQ(chown((m_folder + "cp.log").c_str(), 0, 0), 0);
    ASSERT_EQ(chown(m_dir.path().c_str(), 65534, 65534), 0);
    setenv("TVCP_LOG_DIR", m_dir.path().c_str(), 1);
    EXPECT_FALSE(log4z::TruncateLogFile());
    unsetenv("TVCP_LOG_DIR");
    EXPECT_FALSE(Start(m_folder));
    LOGD("must not arrive");
    Log()->stop();
    EXPECT_EQ(LogText(), "precious");
}
