#ifndef VTKIT_PLATFORM_DPRINTLOG_H
#define VTKIT_PLATFORM_DPRINTLOG_H

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace nbase {

// One line of the print log as handed to a sink.
struct DLogRecord {
    std::string file;
    int line;
    std::string function;
    std::string tag;
    int level;
    std::string message;
};

// The process log of the call layer, sessions and units. Levels: 2 statistics, 4 notices and
// recoverable failures, 6 failures that end an operation. Silent by default: lines reach standard
// error only at or above the level set by SetStderrLevel, which starts at the value of the
// environment variable VTKIT_LOG_LEVEL when that is a number (else off); a sink sees every line.
class DPrintLog {
public:
    typedef std::function<void(const DLogRecord&)> Sink;

    // The process-wide log; it lives until the process ends.
    static DPrintLog& instance();

    // Formats and dispatches one line; safe from any thread. Always returns 0.
    int Log(const char* file, int line, const char* function, const char* tag, int level, const char* format, ...)
        __attribute__((format(printf, 7, 8)));

    // Called inside a handler: logs one line at the level saying that context threw the exception
    // being handled (with its what() when it is a std::exception). Never throws, even out of memory.
    void LogCurrentException(const char* file, int line, const char* function, int level, const char* context);

    // Receives every line on the logging thread; {} removes it.
    void SetSink(Sink sink);
    // Lines of this level and above go to standard error; kStderrOff turns that off.
    void SetStderrLevel(int level);

    static const int kStderrOff = 1 << 30;

private:
    DPrintLog();

    std::mutex _sinkLock;
    Sink _sink;
    std::atomic<bool> _hasSink;
    std::atomic<int> _stderrLevel;
};

}  // namespace nbase

#endif
