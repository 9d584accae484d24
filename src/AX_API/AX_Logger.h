#ifndef VTKIT_AX_API_AX_LOGGER_H
#define VTKIT_AX_API_AX_LOGGER_H

#include "AX_API/AX_Mutex.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// Levels of the diagnostic log. Level 0 prints as "[]", and so does any level outside 0 to 3.
const int32_t AX_LOG_DEBUG = 1;
const int32_t AX_LOG_INFO = 2;
const int32_t AX_LOG_ERR = 3;

// A local wall-clock reading, as the log stamps its lines.
struct AX_LocalTime {
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
    int millisecond;
};

// The diagnostic log of the RTP stack and the OS layer. Every sink is off as loaded, so nothing is
// written until a field below is set: _toStderr (standard error), _toDebugger (syslog, as Linux has
// no debugger output channel), _filePrefix (a daily file "<prefix>-YYYY-MM-DD.log", appended to),
// or a capture sink. _minLevel (2 as loaded) drops lines of lower levels.
class AX_Logger {
public:
    typedef std::function<void(int level, const std::string& line)> CaptureSink;
    typedef std::function<AX_LocalTime()> LocalClock;

    AX_Logger();
    ~AX_Logger();
    AX_Logger(const AX_Logger&) = delete;
    AX_Logger& operator=(const AX_Logger&) = delete;

    // Writes one line "[MMDD hh:mm:ss.mmm][base:line] TID tid [LEVEL]message\r\n" to every open
    // sink; the text before CR LF is cut at 4092 characters. Safe from any thread; always 0.
    int Log(const char* file, int line, int level, const char* format, ...) __attribute__((format(printf, 5, 6)));

    // Opens the daily file of the given date for appending and closes the previous one.
    void OpenDailyFile(int year, int month, int day);

    // An extra sink, open while set, that receives each full line (with its CR LF); {} removes it.
    void SetCaptureSink(CaptureSink sink);
    // Replaces the local time the lines are stamped and the daily file is chosen with; {} restores
    // the system clock.
    void SetLocalClock(LocalClock clock);

    // Turns sinks on from a host's settings, as AX_GetLogger does at first use with the environment
    // variables VTKIT_AX_LOG and VTKIT_AX_LOG_LEVEL. sinks is a comma-separated list of "stderr",
    // "syslog" and "file:<prefix>"; level, when a number, becomes _minLevel. Null or unknown parts
    // change nothing.
    void ApplySettings(const char* sinks, const char* level);

    // Clears both flags and the prefix and closes the file, as at process end.
    void Shutdown();

    uint8_t _toStderr;
    uint8_t _toDebugger;
    int32_t _year;
    int32_t _month;
    int32_t _day;
    int32_t _minLevel;
    std::string _filePrefix;
    int _file;
    AX_Mutex _lock;

private:
    AX_LocalTime Now();
    void WriteFile(const char* text, size_t length);

    std::mutex _hookLock;
    CaptureSink _sink;
    std::atomic<bool> _hasSink;
    LocalClock _clock;
};

// The process-wide log; it lives until the process ends, so it may be used from any destructor.
AX_Logger& AX_GetLogger();

#endif
