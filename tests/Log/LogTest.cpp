// Diagnostic log facility: line layout, CR LF, cut, start lines, levels,
// stop, concurrency and the safe opening of the folder and the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Log/Log.h"
#include "support/TestSupport.h"

using namespace tvcp_test;

namespace {

// One manager serves the whole process, so its level, path and running state carry over from one
// test to the next unless the fixture resets them.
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
        // EXPECT does not leave the function. Without this break, nl + 1 would wrap from npos to 0
        // and the loop would start over at the beginning of the text for ever.
        if (nl == std::string::npos) break;
        std::string line = text.substr(pos, nl - pos);
        EXPECT_FALSE(line.empty());
        EXPECT_EQ(line.back(), '\r') << "line without CR: " << line;
        // A line without CR has already failed the test above; it is still returned whole so that
        // later messages can show it.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
        pos = nl + 1;
    }
    return out;
}

// Gives each test its own temporary folder and a stopped logger at DEBUG level named "cp", which
// makes the file cp.log. Nothing is started here, so a test can first put files, links or modes in
// place and then call Start.
class LogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Log()->stop();
        Log()->setLoggerLevel(0, log4z::LOG_LEVEL_DEBUG);
        Log()->setLoggerName(0, "cp");
        m_folder = m_dir.path() + "/";
    }
    void TearDown() override {
        // Members are destroyed after TearDown, so the logger has stopped before m_dir goes away.
        // The level is set back because LevelsAndFilter raises it to ERROR in the shared manager.
        Log()->stop();
        Log()->setLoggerLevel(0, log4z::LOG_LEVEL_DEBUG);
    }
    // The result speaks for the folder. Tests with a refused file leave it unchecked and look at
    // isFileOutputOn or at the file contents instead.
    bool Start(const std::string& folder) {
        Log()->setLoggerPath(0, folder.c_str());
        return Log()->start();
    }
    std::string LogText() { return ReadFile(m_folder + "cp.log"); }

    TempDir m_dir;
    // Ends in '/', so tests append file names directly.
    std::string m_folder;
};

// The parts of one record line, as read back by ParseLine.
struct Record {
    // Year and milliseconds have no field: ParseLine checks that they are digits and then drops
    // them.
    int month = 0, day = 0, hour = 0, minute = 0, second = 0;
    long tid = 0;
    std::string tidText, tag, message, file;
    int line = 0;
};

// The length check comes first, so a short string gives false and is not read past its end. With n
// = 0 the result is true, which ParseLine has to rule out itself for the line number.
bool Digits(const std::string& s, size_t pos, size_t n) {
    if (pos + n > s.size()) return false;
    for (size_t i = pos; i < pos + n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// "YYYY-MM-DD HH:MM:SS.mmm [TID] TAG message file:line" (CR LF already removed).
bool ParseLine(const std::string& s, Record* r) {
    // The order matters: each Digits call proves the string long enough for the separator index
    // that follows it. At worst that index equals size(), where std::string yields a null
    // character and the comparison fails.
    if (!Digits(s, 0, 4) || s[4] != '-' || !Digits(s, 5, 2) || s[7] != '-' || !Digits(s, 8, 2) ||
        s[10] != ' ' || !Digits(s, 11, 2) || s[13] != ':' || !Digits(s, 14, 2) || s[16] != ':' ||
        !Digits(s, 17, 2) || s[19] != '.' || !Digits(s, 20, 3) || s[23] != ' ' || s[24] != '[')
        return false;
    // The thread id starts at index 25 and needs at least four digits: for "[0042]" close is 29,
    // and 29 - 25 = 4 just passes.
    size_t close = s.find(']', 25);
    if (close == std::string::npos || close - 25 < 4 || !Digits(s, 25, close - 25)) return false;
    if (close + 1 >= s.size() || s[close + 1] != ' ') return false;
    // A message may hold spaces, so the tag is cut from the left and the file from the right. In
    // "LOG_DEBUG hello 42 world LogTest.cpp:152" the message is what lies between the first and
    // the last space; a line with only one space there has no message and is refused.
    size_t tagEnd = s.find(' ', close + 2);
    size_t lastSpace = s.rfind(' ');
    if (tagEnd == std::string::npos || lastSpace <= tagEnd) return false;
    // A colon before the last space belongs to the message, not to file:line.
    size_t colon = s.rfind(':');
    if (colon == std::string::npos || colon < lastSpace ||
        !Digits(s, colon + 1, s.size() - colon - 1) || colon + 1 == s.size())
        return false;
    // The record is written only after all checks have passed, so a false return leaves it as it
    // was.
    r->month = std::stoi(s.substr(5, 2));
    r->day = std::stoi(s.substr(8, 2));
    r->hour = std::stoi(s.substr(11, 2));
    r->minute = std::stoi(s.substr(14, 2));
    r->second = std::stoi(s.substr(17, 2));
    r->tidText = s.substr(25, close - 25);
    r->tid = std::stol(r->tidText);
    r->tag = s.substr(close + 2, tagEnd - close - 2);
    r->message = s.substr(tagEnd + 1, lastSpace - tagEnd - 1);
    r->file = s.substr(lastSpace + 1, colon - lastSpace - 1);
    r->line = std::stoi(s.substr(colon + 1));
    return true;
}

const char* const kStart1 =
    "-----------------  log4z thread started!   ----------------------------";

}  // namespace

TEST_F(LogTest, LineLayoutAndCrLf) {
    ASSERT_TRUE(Start(m_folder));
    LOGD("hello %d %s", 42, "world");
    Log()->stop();
    std::vector<std::string> lines = Lines(LogText());
    // The logger writes two start lines of its own, so the first record of a test is at index 2.
    ASSERT_EQ(lines.size(), 3u);
    Record r;
    ASSERT_TRUE(ParseLine(lines[2], &r)) << lines[2];
    EXPECT_EQ(r.tag, "LOG_DEBUG");
    EXPECT_EQ(r.message, "hello 42 world");
    EXPECT_EQ(r.file, "LogTest.cpp");
    EXPECT_GT(r.line, 0);
    EXPECT_GE(r.month, 1);
    EXPECT_LE(r.month, 12);
    EXPECT_GE(r.day, 1);
    EXPECT_LE(r.day, 31);
    EXPECT_LE(r.hour, 23);
    EXPECT_LE(r.minute, 59);
    // 60 allows for a leap second.
    EXPECT_LE(r.second, 60);
    // The tid is the writing thread's.
    EXPECT_EQ(r.tid, (long)gettid());
}

TEST_F(LogTest, StartLinesFromBackgroundThread) {
    ASSERT_TRUE(Start(m_dir.path()));  // no trailing '/': the logger adds it
    // Stopping right after the start must not lose the two start lines.
    Log()->stop();
    std::vector<std::string> lines = Lines(LogText());
    ASSERT_EQ(lines.size(), 2u);
    Record r1, r2;
    ASSERT_TRUE(ParseLine(lines[0], &r1)) << lines[0];
    ASSERT_TRUE(ParseLine(lines[1], &r2)) << lines[1];
    EXPECT_EQ(r1.tag, "LOG_ALARM");
    EXPECT_EQ(r2.tag, "LOG_ALARM");
    EXPECT_EQ(r1.file, "LogerManager.cpp");
    EXPECT_EQ(r1.message, kStart1);
    EXPECT_EQ(r2.message,
              "logger id=0 key=Main name=cp path=" + m_folder + " level=1 display=true");
    // Written by the background thread, both by the same one.
    EXPECT_NE(r1.tid, (long)gettid());
    // Equal to each other but not to the test's thread id: one other thread wrote both.
    EXPECT_EQ(r1.tid, r2.tid);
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
    // Lines has removed CR LF, so the limit counts the text without them. The line ends in 'x',
    // which shows that the cut also took the file:line tail.
    EXPECT_EQ(lines[2].size(), (size_t)log4z::LOG4Z_LINE_MAX);
    EXPECT_EQ(lines[2].find('\0'), std::string::npos);
    EXPECT_EQ(lines[2].back(), 'x');
    // The record after a cut one is complete again, tail included.
    EXPECT_NE(lines[3].find(fits + " LogTest.cpp:"), std::string::npos);
    // A message just under the record buffer: the line still ends at 8189 bytes.
    ASSERT_TRUE(Start(m_folder));
    // The text before the message takes at least 41 bytes (24 for the time, 7 for a four-digit id,
    // 10 for the tag), so 41 + 8160 = 8201 passes 8189 although the message alone does not.
    std::string near(8160, 'z');
    LOGE("%s", near.c_str());
    Log()->stop();
    lines = Lines(LogText());
    // The second start appends: 4 old lines, 2 start lines and this record make 7.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[6].size(), (size_t)log4z::LOG4Z_LINE_MAX);
}

TEST_F(LogTest, LevelsAndFilter) {
    ASSERT_TRUE(Start(m_folder));
    EXPECT_FALSE(Log()->isLoggerEnable(0, log4z::LOG_LEVEL_TRACE));
    EXPECT_TRUE(Log()->isLoggerEnable(0, log4z::LOG_LEVEL_DEBUG));
    // Logger 1 was never set up here, so even an error is off for it.
    EXPECT_FALSE(Log()->isLoggerEnable(1, log4z::LOG_LEVEL_ERROR));
    LOGT("trace line");
    LOGD("debug line");
    LOGI("info line");
    LOGW("warn line");
    LOGE("error line");
    LOGA("alarm line");
    LOGF("fatal line");
    // The level can change while the logger runs; it holds for the records that follow.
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
    // Logging on a stopped logger must return normally and leave no trace in the file.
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
    // rfind with position 0 can match only at the very start, so the old text must still come
    // first.
    EXPECT_EQ(text.rfind("old job\r\n", 0), 0u);
    EXPECT_EQ(LogLinesWith(text, "new job").size(), 1u);
    // TruncateLogFile takes no path and finds the file through this variable, not through the path
    // given to the manager.
    setenv("TVCP_LOG_DIR", m_dir.path().c_str(), 1);
    EXPECT_TRUE(log4z::TruncateLogFile());
    unsetenv("TVCP_LOG_DIR");
    EXPECT_EQ(LogText(), "");
}

TEST_F(LogTest, CreatesMissingFolderWith0755) {
    std::string folder = m_dir.path() + "/a/b/log/";
    // Fixes the mask so that the expected mode does not depend on the caller's; under 077, for
    // example, the folder could not come out as 0755.
    mode_t old = umask(022);
    ASSERT_TRUE(Start(folder));
    umask(old);
    LOGD("created");
    Log()->stop();
    struct stat st;
    // The path has no trailing '/', so lstat would report a symlink as such and not its target.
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
    // A missing '/' is added and an existing one is not doubled.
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
    // All threads must finish before stop, because records logged later are dropped and the count
    // would fall short.
    for (std::thread& th : threads) th.join();
    Log()->stop();
    std::vector<std::string> lines = Lines(LogText());
    // 4 threads with 200 records each, plus the two start lines. Order between the threads is left
    // open; a torn or mixed line fails in ParseLine.
    ASSERT_EQ(lines.size(), 2u + 800u);
    for (size_t i = 2; i < lines.size(); ++i) {
        Record r;
        ASSERT_TRUE(ParseLine(lines[i], &r)) << lines[i];
        ASSERT_EQ(r.tag, "LOG_DEBUG") << lines[i];
        ASSERT_EQ(r.message.rfind("thread ", 0), 0u) << lines[i];
        ASSERT_NE(r.message.find(" payload-payload-payload"), std::string::npos) << lines[i];
        ASSERT_EQ(r.file, "LogTest.cpp");
    }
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
    // Asked while the logger still runs, after a record has tried to reach the file.
    EXPECT_FALSE(Log()->isFileOutputOn(0));
    Log()->stop();
    EXPECT_EQ(ReadFile(victim), "precious");
    struct stat st;
    // lstat looks at the link itself: it must still be there, not replaced by a new regular file.
    ASSERT_EQ(lstat((m_folder + "cp.log").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(LogTest, HardLinkAtLogPathIsNotWritten) {
    TempDir other;
    std::string victim = other.file("victim");
    ASSERT_TRUE(WriteFile(victim, std::string("precious")));
    // A hard link is a regular file, so unlike the symlink it cannot be told by its type; only the
    // link count of two shows it.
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
    // Nobody reads this FIFO, so a plain blocking open for writing would hang the test.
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
    // Unlike a refused file, a refused folder already makes Start return false.
    EXPECT_FALSE(Start(m_folder));
    LOGD("must not arrive");
    Log()->stop();
    EXPECT_EQ(LogText(), "precious");
    // 0720 gives the group write permission and nothing else, so that one bit must be enough.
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
    // The '/' at the end matters: a system call given this path would follow the link, so the
    // check has to work without it.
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
    // The file was given back to root first, so the folder's owner is now the only reason left for
    // a refusal.
    ASSERT_EQ(chown(m_dir.path().c_str(), 65534, 65534), 0);
    setenv("TVCP_LOG_DIR", m_dir.path().c_str(), 1);
    EXPECT_FALSE(log4z::TruncateLogFile());
    unsetenv("TVCP_LOG_DIR");
    EXPECT_FALSE(Start(m_folder));
    LOGD("must not arrive");
    Log()->stop();
    EXPECT_EQ(LogText(), "precious");
}

// --- buffering: records wait in memory, whole and in order -------------------------

// An error record takes every record before it to the file at once: a job that
// stops (or is killed) right after an error still shows how it got there.
TEST_F(LogTest, ErrorRecordWritesTheRecordsBeforeIt) {
    ASSERT_TRUE(Start(m_folder));
    for (int i = 0; i < 50; ++i) LOGD("step %d", i);
    LOGE("it failed");
    // No stop and no flush: what is in the file now is what a kill would leave.
    std::vector<std::string> lines = Lines(LogText());
    // Two start lines, 50 debug records and the error; step i is therefore at index 2 + i.
    ASSERT_EQ(lines.size(), 2u + 51u);
    for (int i = 0; i < 50; ++i) {
        Record r;
        ASSERT_TRUE(ParseLine(lines[2 + i], &r)) << lines[2 + i];
        EXPECT_EQ(r.message, "step " + std::to_string(i));
    }
    Record last;
    ASSERT_TRUE(ParseLine(lines.back(), &last)) << lines.back();
    EXPECT_EQ(last.tag, "LOG_ERROR");
    EXPECT_EQ(last.message, "it failed");
}

// A debug record reaches the file with no later record, no flush and no stop (the
// filter sleeps a second per page; the background thread writes what waits).
TEST_F(LogTest, WaitingRecordReachesTheFileOnItsOwn) {
    ASSERT_TRUE(Start(m_folder));
    LOGD("alone in the buffer");
    // Not a speed check: the bound only keeps a broken flusher from hanging the test.
    bool arrived = false;
    // At most 200 waits of 50 ms, about 10 seconds; the loop ends as soon as the record shows up.
    // The logger keeps running meanwhile, since a stop would write the record itself.
    for (int i = 0; i < 200 && !arrived; ++i) {
        arrived = !LogLinesWith(LogText(), "alone in the buffer").empty();
        if (!arrived) usleep(50 * 1000);
    }
    EXPECT_TRUE(arrived);
}

// The filter stopped by SIGTERM between pages: the log ends with the job's last
// lines, every line whole and in time order.
TEST_F(LogTest, FilterStoppedBySigtermLeavesWholeLinesInOrder) {
    const std::string ppd = std::string(TVCP_BINARY_DIR) + "/ppd/t510c.ppd";
    if (ReadFile(ppd).empty()) GTEST_SKIP() << ppd << " was not built (ppdc missing)";
    const std::string raster = m_dir.file("job.ras");
    const std::string make = std::string(TVCP_BINARY_DIR) +
                             "/tvcp-mkraster --width 1016 --height 656 --dpi 300 --pages 3 '" +
                             raster + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    FilterArgs a;
    a.ppdPath = ppd;
    a.inputFile = raster;
    a.driverRoot = std::string(TVCP_BINARY_DIR) + "/data/";
    a.sigtermAfterMs = 1500;  // during the second page or the sleep after it
    FilterRun r = RunFilter(a);
    // Being stopped by SIGTERM counts as a normal end, not as a failed job.
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    std::vector<std::string> lines = Lines(r.log);
    ASSERT_GT(lines.size(), 2u);
    std::string previous;
    for (const std::string& line : lines) {
        Record rec;
        ASSERT_TRUE(ParseLine(line, &rec)) << line;
        // The stamp has fixed width and leading zeros, so comparing it as text compares times.
        // Equal stamps are fine, as several records can fall into one millisecond.
        const std::string stamp = line.substr(0, 23);  // YYYY-MM-DD HH:MM:SS.mmm
        EXPECT_LE(previous, stamp) << line;
        previous = stamp;
    }
    // The space after the number keeps "page 1" from matching a page 10.
    EXPECT_EQ(LogLinesWith(r.log, "Finished page 1 ").size(), 1u);
    EXPECT_EQ(LogLinesWith(r.log, "EndDoc out and finish job").size(), 1u);
    // Page 3 must be missing, or the job had already printed everything and the test proved
    // nothing about stopping.
    EXPECT_TRUE(LogLinesWith(r.log, "Finished page 3 ").empty()) << "SIGTERM came too late";
}
