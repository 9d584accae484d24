/*
 * Turns a log call into one text line and hands it to whichever outputs are on: stderr, syslog, a
 * file per day and a capture callback. Log filters by level, reads the clock, switches the day's
 * file if needed, formats into a stack buffer and then serves the outputs in turn. _lock guards
 * the file and its date, while _hookLock guards the replaceable clock and callback. AX_GetLogger
 * builds the shared instance from environment settings on first use, and a static object shuts it
 * down at exit.
 */
#include "AX_API/AX_Logger.h"

#include "AX_API/AX_OS.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

namespace {

// Excludes the CR, LF and NUL, for which Log's buffer has three more bytes.
const size_t kMaxLineText = 4092;
const char* const kLevelNames[] = {"[]", "[DEBUG]", "[INFO]", "[ERR]"};

const char* LevelName(int level)
{
    return level >= 0 && level <= 3 ? kLevelNames[level] : kLevelNames[0];
}

const char* BaseName(const char* path)
{
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\')
            base = p + 1;
    }
    return base;
}

int SyslogPriority(int level)
{
    return level >= AX_LOG_ERR ? LOG_ERR : (level == AX_LOG_INFO ? LOG_INFO : LOG_DEBUG);
}

AX_LocalTime SystemLocalTime()
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tm local;
    localtime_r(&now.tv_sec, &local);
    // tm counts years from 1900 and months from 0; 123456789 ns is cut to 123 ms.
    return AX_LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
        local.tm_sec, static_cast<int>(now.tv_nsec / 1000000)};
}

}  // namespace

AX_Logger::AX_Logger()
    : _toStderr(0), _toDebugger(0), _year(0), _month(0), _day(0), _minLevel(AX_LOG_INFO), _file(-1), _hasSink(false)
{
}

AX_Logger::~AX_Logger()
{
    Shutdown();
}

void AX_Logger::Shutdown()
{
    _toStderr = 0;
    _toDebugger = 0;
    AX_Guard<AX_Mutex> guard(_lock);
    // With the prefix gone, a later Log call cannot reopen the file.
    _filePrefix.clear();
    if (_file >= 0)
        close(_file);
    _file = -1;
}

void AX_Logger::ApplySettings(const char* sinks, const char* level)
{
    if (level != nullptr && *level != '\0') {
        char* end = nullptr;
        const long value = std::strtol(level, &end, 10);
        // A number with trailing text, such as 2x, leaves the level unchanged.
        if (*end == '\0')
            _minLevel = static_cast<int32_t>(value);
    }
    if (sinks == nullptr)
        return;
    std::string list(sinks);
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos)
            comma = list.size();
        const std::string item = list.substr(start, comma - start);
        if (item == "stderr") {
            _toStderr = 1;
        } else if (item == "syslog") {
            _toDebugger = 1;
        } else if (item.compare(0, 5, "file:") == 0 && item.size() > 5) {
            AX_Guard<AX_Mutex> guard(_lock);
            // Only stored here; Log opens the file when a line passes the level check.
            _filePrefix = item.substr(5);
        }
        start = comma + 1;
    }
}

void AX_Logger::SetCaptureSink(CaptureSink sink)
{
    std::lock_guard<std::mutex> lock(_hookLock);
    // Must precede the move, which leaves sink in an unspecified state.
    _hasSink = static_cast<bool>(sink);
    _sink = std::move(sink);
}

void AX_Logger::SetLocalClock(LocalClock clock)
{
    std::lock_guard<std::mutex> lock(_hookLock);
    _clock = std::move(clock);
}

AX_LocalTime AX_Logger::Now()
{
    std::lock_guard<std::mutex> lock(_hookLock);
    return _clock ? _clock() : SystemLocalTime();
}

void AX_Logger::OpenDailyFile(int year, int month, int day)
{
    // Log already holds _lock when it calls this, so the mutex has to let its owner lock it again.
    AX_Guard<AX_Mutex> guard(_lock);
    if (_file >= 0 && _year == year && _month == month && _day == day)
        return;
    char name[2068];
    snprintf(name, sizeof name, "%s-%04d-%02d-%02d.log", _filePrefix.c_str(), year, month, day);
    // Appending keeps what an earlier run wrote on the same day.
    const int fd = open(name, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (_file >= 0)
        close(_file);
    // If the open failed, the -1 makes the next Log call try again.
    _file = -1;
    if (fd >= 0) {
        _file = fd;
        _year = year;
        _month = month;
        _day = day;
    }
}

void AX_Logger::WriteFile(const char* text, size_t length)
{
    // Held so that a day switch on another thread cannot close the descriptor mid-write.
    AX_Guard<AX_Mutex> guard(_lock);
    // Shutdown may have closed the file since Log looked.
    if (_file >= 0) {
        const ssize_t written = write(_file, text, length);
        (void)written;
    }
}

int AX_Logger::Log(const char* file, int line, int level, const char* format, ...)
{
    if (level < _minLevel)
        return 0;
    const AX_LocalTime now = Now();
    bool fileOpen;
    {
        AX_Guard<AX_Mutex> guard(_lock);
        const bool stale = _file < 0 || _year != now.year || _month != now.month || _day != now.day;
        if (!_filePrefix.empty() && stale)
            OpenDailyFile(now.year, now.month, now.day);
        fileOpen = _file >= 0;
    }
    const bool toSink = _hasSink;
    if (_toStderr == 0 && _toDebugger == 0 && !fileOpen && !toSink)
        return 0;

    char text[kMaxLineText + 3];
    int head = snprintf(text, kMaxLineText + 1, "[%02d%02d %02d:%02d:%02d.%03d][%s:%d] TID %d %s", now.month, now.day,
        now.hour, now.minute, now.second, now.millisecond, BaseName(file != nullptr ? file : ""), line,
        static_cast<int>(AX_GetCurrentThreadId()), LevelName(level));
    // snprintf returns the length it wanted, not what fitted, so a head longer than 4092 is
    // clamped.
    size_t length = head < 0 ? 0 : (static_cast<size_t>(head) > kMaxLineText ? kMaxLineText : static_cast<size_t>(head));
    if (length < kMaxLineText && format != nullptr) {
        va_list args;
        va_start(args, format);
        const int body = vsnprintf(text + length, kMaxLineText + 1 - length, format, args);
        va_end(args);
        // With a 60-byte head and a 5000-byte body, 4032 bytes fit and length becomes 4092.
        if (body > 0)
            length += static_cast<size_t>(body) > kMaxLineText - length ? kMaxLineText - length : static_cast<size_t>(body);
    }
    if (_toDebugger != 0) {
        text[length] = '\0';
        syslog(SyslogPriority(level), "%s", text);
    }
    text[length] = '\r';
    text[length + 1] = '\n';
    text[length + 2] = '\0';
    const size_t total = length + 2;

    if (_toStderr != 0)
        fprintf(stderr, "%s", text);
    if (fileOpen)
        WriteFile(text, total);
    if (toSink) {
        std::lock_guard<std::mutex> lock(_hookLock);
        // Checked again because the sink may have been removed since _hasSink was read. It runs
        // under _hookLock, which is not recursive, so a sink must not log or replace the hooks
        // itself.
        if (_sink)
            _sink(level, std::string(text, total));
    }
    return 0;
}

namespace {

// Closes the file and silences the log when the process ends, while leaving the object itself in
// place for any late caller.
struct LoggerShutdown {
    ~LoggerShutdown() { AX_GetLogger().Shutdown(); }
};
LoggerShutdown g_loggerShutdown;

}  // namespace

AX_Logger& AX_GetLogger()
{
    // Concurrent first calls wait here until the environment settings are applied, so none gets a
    // half-configured logger.
    static AX_Logger* const instance = [] {
        AX_Logger* log = new AX_Logger;
        log->ApplySettings(std::getenv("VTKIT_AX_LOG"), std::getenv("VTKIT_AX_LOG_LEVEL"));
        return log;
    }();
    return *instance;
}
