/*
 * Checks the logger's line format, level filter, length limit, output choices and daily files. The
 * fixture puts a capture sink into the shared logger, so a test logs and then reads the finished
 * lines from a vector; tests of stderr or files take that sink out first. A replaceable clock
 * makes the time stamps and file names predictable. Since the logger outlives each test, TearDown
 * has to undo what the fixture installed.
 */
#include "AX_API/AX_Logger.h"

#include "AX_API/AX_OS.h"
#include "support/StderrCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Captured {
    int level;
    std::string line;
};

class AX_LoggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sink keeps a pointer to this fixture, so it must be gone from the logger before the
        // fixture is destroyed; TearDown sees to that.
        AX_GetLogger().SetCaptureSink([this](int level, const std::string& line) { lines.push_back({level, line}); });
    }
    void TearDown() override
    {
        AX_Logger& log = AX_GetLogger();
        log.SetCaptureSink({});
        log.SetLocalClock({});
        log.Shutdown();
        // Back to the level that DropsLinesBelowTheMinimumLevel relies on without setting it.
        log._minLevel = AX_LOG_INFO;
    }
    static void SetTime(AX_LocalTime t)
    {
        AX_GetLogger().SetLocalClock([t] { return t; });
    }
    std::string Tid() const { return std::to_string(static_cast<int>(AX_GetCurrentThreadId())); }

    std::vector<Captured> lines;
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST_F(AX_LoggerTest, LineCarriesLocalTimeBaseNameLineThreadAndLevel)
{
    AX_GetLogger()._minLevel = AX_LOG_DEBUG;
    SetTime({2024, 3, 7, 9, 5, 3, 42});
    // The part up to the last separator is dropped from the name, for a backslash here and for
    // slashes in the next call. The clock's 3, 7, 9, 5, 3, 42 are padded to 0307 09:05:03.042; the
    // year is left out.
    EXPECT_EQ(0, AX_GetLogger().Log("RTP\\FIFOBuffer", 90, AX_LOG_DEBUG,
                     "fifo buffer overflow, len %d, _readPos %d, _writePos %d", 12, 3, 4));
    AX_GetLogger().Log("src/AX_API/AX_OS", 7, AX_LOG_ERR, "what the ??\n");
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(AX_LOG_DEBUG, lines[0].level);
    EXPECT_EQ("[0307 09:05:03.042][FIFOBuffer:90] TID " + Tid() +
                  " [DEBUG]fifo buffer overflow, len 12, _readPos 3, _writePos 4\r\n",
        lines[0].line);
    // The message's own newline is kept and the line end is still added after it.
    EXPECT_EQ("[0307 09:05:03.042][AX_OS:7] TID " + Tid() + " [ERR]what the ??\n\r\n", lines[1].line);
}

TEST_F(AX_LoggerTest, LevelNamesStayInsideTheirTable)
{
    // Low enough that the row with level -1 passes the filter and reaches the name lookup.
    AX_GetLogger()._minLevel = -100;
    SetTime({2024, 12, 31, 23, 59, 59, 999});
    struct Row { int level; const char* name; };
    // Only 1 to 3 have names. The values just outside on both sides, and one far outside, must
    // give empty brackets rather than a read past the table.
    const Row rows[] = {{0, "[]"}, {1, "[DEBUG]"}, {2, "[INFO]"}, {3, "[ERR]"}, {4, "[]"}, {-1, "[]"}, {1000, "[]"}};
    for (const Row& r : rows) {
        lines.clear();
        AX_GetLogger().Log("x", 1, r.level, "m");
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ("[1231 23:59:59.999][x:1] TID " + Tid() + " " + r.name + "m\r\n", lines[0].line) << r.level;
    }
}

TEST_F(AX_LoggerTest, DropsLinesBelowTheMinimumLevel)
{
    AX_GetLogger().Log("x", 1, AX_LOG_DEBUG, "dropped");
    AX_GetLogger().Log("x", 2, AX_LOG_INFO, "kept");
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].line.find("kept"));
}

TEST_F(AX_LoggerTest, CutsTheLineTextAt4092Characters)
{
    AX_GetLogger()._minLevel = AX_LOG_DEBUG;
    SetTime({2024, 3, 7, 9, 5, 3, 42});
    const std::string message(5000, 'm');
    AX_GetLogger().Log("RTP\\CRTPSession", 1, AX_LOG_DEBUG, "%s", message.c_str());
    ASSERT_EQ(1u, lines.size());
    const std::string& line = lines[0].line;
    // The limit covers the text before the line end: 4092 characters plus the two of \r\n make
    // 4094.
    ASSERT_EQ(4094u, line.size());
    EXPECT_EQ("\r\n", line.substr(4092));
    const std::string head = "[0307 09:05:03.042][CRTPSession:1] TID " + Tid() + " [DEBUG]";
    // The head counts towards the 4092, so the message gets only what the head leaves over.
    EXPECT_EQ(head + std::string(4092 - head.size(), 'm'), line.substr(0, 4092));
}

TEST_F(AX_LoggerTest, SilentAsLoadedAndWritesStderrOnceEnabled)
{
    // Without the capture sink the line takes the logger's ordinary way out, where stderr is still
    // off.
    AX_GetLogger().SetCaptureSink({});
    StderrCapture silent;
    AX_GetLogger().Log("x", 1, AX_LOG_ERR, "nobody hears this");
    EXPECT_EQ("", silent.Take());

    SetTime({2024, 3, 7, 9, 5, 3, 42});
    AX_GetLogger()._toStderr = 1;
    StderrCapture shown;
    AX_GetLogger().Log("x", 2, AX_LOG_ERR, "heard %d", 1);
    EXPECT_EQ("[0307 09:05:03.042][x:2] TID " + Tid() + " [ERR]heard 1\r\n", shown.Take());
}

TEST_F(AX_LoggerTest, SwitchesToANewDailyFileAtMidnightAndAppends)
{
    char dir[] = "/tmp/axlogXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string prefix = std::string(dir) + "/rtp";
    const std::string day1 = prefix + "-2024-03-07.log";
    const std::string day2 = prefix + "-2024-03-08.log";
    // Content from before the first log call shows whether the file is appended to or overwritten.
    std::ofstream(day1, std::ios::binary) << "earlier\r\n";

    AX_Logger& log = AX_GetLogger();
    log.SetCaptureSink({});
    log._filePrefix = prefix;
    // The two times lie 3 ms apart across midnight, so only the date can cause the change of file.
    SetTime({2024, 3, 7, 23, 59, 59, 998});
    log.Log("x", 1, AX_LOG_ERR, "before midnight");
    SetTime({2024, 3, 8, 0, 0, 0, 1});
    log.Log("x", 2, AX_LOG_ERR, "after midnight");
    log.Log("x", 3, AX_LOG_ERR, "later");
    log.Shutdown();

    const std::string tid = Tid();
    EXPECT_EQ("earlier\r\n[0307 23:59:59.998][x:1] TID " + tid + " [ERR]before midnight\r\n", ReadFile(day1));
    EXPECT_EQ("[0308 00:00:00.001][x:2] TID " + tid + " [ERR]after midnight\r\n"
              "[0308 00:00:00.001][x:3] TID " + tid + " [ERR]later\r\n",
        ReadFile(day2));
    std::remove(day1.c_str());
    std::remove(day2.c_str());
    rmdir(dir);
}

TEST_F(AX_LoggerTest, FileThatCannotBeOpenedLeavesNoneOpenAndIsRetried)
{
    char dir[] = "/tmp/axlogXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    AX_Logger& log = AX_GetLogger();
    log.SetCaptureSink({});
    // The directory "missing" is never created, so opening the file must fail.
    log._filePrefix = std::string(dir) + "/missing/rtp";
    SetTime({2024, 3, 7, 1, 2, 3, 4});
    // Log returns 0 although the line reached no file; the failure shows only in _file staying -1.
    EXPECT_EQ(0, log.Log("x", 1, AX_LOG_ERR, "lost"));
    EXPECT_EQ(-1, log._file);

    // The clock has not moved, so the second attempt to open a file cannot be owed to a new day.
    log._filePrefix = std::string(dir) + "/rtp";
    log.Log("x", 2, AX_LOG_ERR, "kept");
    log.Shutdown();
    const std::string path = std::string(dir) + "/rtp-2024-03-07.log";
    EXPECT_EQ("[0307 01:02:03.004][x:2] TID " + Tid() + " [ERR]kept\r\n", ReadFile(path));
    std::remove(path.c_str());
    rmdir(dir);
}

TEST_F(AX_LoggerTest, HostSettingsTurnOnTheChosenSinks)
{
    struct Row { const char* sinks; const char* level; int toStderr; int toSyslog; const char* prefix; int minLevel; };
    const Row rows[] = {
        {nullptr, nullptr, 0, 0, "", AX_LOG_INFO},
        {"stderr", "1", 1, 0, "", AX_LOG_DEBUG},
        {"syslog,file:/tmp/vtkit/rtp", nullptr, 0, 1, "/tmp/vtkit/rtp", AX_LOG_INFO},
        {"stderr,,bogus,file:", "x3", 1, 0, "", AX_LOG_INFO},
    };
    for (const Row& r : rows) {
        // A fresh logger for each row keeps one row's settings out of the next and leaves the
        // shared logger alone.
        AX_Logger log;
        log.ApplySettings(r.sinks, r.level);
        EXPECT_EQ(r.toStderr, log._toStderr) << (r.sinks ? r.sinks : "null");
        // The syslog choice is held in _toDebugger.
        EXPECT_EQ(r.toSyslog, log._toDebugger) << (r.sinks ? r.sinks : "null");
        EXPECT_EQ(r.prefix, log._filePrefix) << (r.sinks ? r.sinks : "null");
        EXPECT_EQ(r.minLevel, log._minLevel) << (r.level ? r.level : "null");
    }
}
