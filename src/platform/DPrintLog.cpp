/*
 * Turns printf-style calls into records and passes them to standard error, a sink or both. Log
 * tests the two atomics first, so that a line nobody wants costs no formatting. The sink runs
 * under _sinkLock, so its calls do not overlap, and it must not call Log or SetSink itself, as
 * that mutex is not recursive.
 */
#include "platform/DPrintLog.h"

#include <exception>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace nbase {

namespace {

int StderrLevelFromEnvironment()
{
    const char* text = std::getenv("VTKIT_LOG_LEVEL");
    if (text == nullptr || *text == '\0')
        return DPrintLog::kStderrOff;
    char* end = nullptr;
    const long level = std::strtol(text, &end, 10);
    // Trailing characters turn the output off: "4" gives 4, "4x" gives kStderrOff.
    return *end == '\0' ? static_cast<int>(level) : DPrintLog::kStderrOff;
}

std::string Format(const char* format, va_list args)
{
    if (format == nullptr)
        return std::string();
    va_list again;
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_copy(again, args);
    char small[512];
    const int n = vsnprintf(small, sizeof small, format, args);
    std::string text;
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
        text.assign(small, static_cast<size_t>(n));
    } else if (n > 0) {
        // For a 600-character message vsnprintf returns 600; the string grows to 601 to hold the
        // terminator and is then cut back to 600.
        text.resize(static_cast<size_t>(n) + 1);
        vsnprintf(&text[0], text.size(), format, again);
        text.resize(static_cast<size_t>(n));
    }
    va_end(again);
    return text;
}

}  // namespace

DPrintLog::DPrintLog() : _hasSink(false), _stderrLevel(StderrLevelFromEnvironment())
{
}

DPrintLog& DPrintLog::instance()
{
    // Never deleted, so that destructors of static objects can still log while the process ends.
    static DPrintLog* const log = new DPrintLog;
    return *log;
}

void DPrintLog::SetSink(Sink sink)
{
    std::lock_guard<std::mutex> lock(_sinkLock);
    _hasSink = static_cast<bool>(sink);
    _sink = std::move(sink);
}

void DPrintLog::SetStderrLevel(int level)
{
    _stderrLevel = level;
}

void DPrintLog::LogCurrentException(const char* file, int line, const char* function, int level, const char* context)
{
    const char* reason = "an exception of unknown type";
    try {
        // Rethrows the exception being handled to learn its type; with none being handled this
        // would terminate the process. The text from what() stays valid below because the caller's
        // handler still holds the exception.
        throw;
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
    }
    try {
        Log(file, line, function, "", level, "%s threw %s", context, reason);
    } catch (...) {
        // Without memory for the line the exception is dropped silently.
    }
}

int DPrintLog::Log(const char* file, int line, const char* function, const char* tag, int level, const char* format, ...)
{
    const bool toStderr = level >= _stderrLevel;
    if (!toStderr && !_hasSink)
        return 0;
    va_list args;
    va_start(args, format);
    DLogRecord record{file != nullptr ? file : "", line, function != nullptr ? function : "", tag != nullptr ? tag : "",
        level, Format(format, args)};
    va_end(args);
    if (toStderr) {
        // Many messages carry their own line feed; one is enough.
        const size_t n = record.message.size();
        // "ok\n" has size 3 and is shown with 2 characters; the sink still gets the message with
        // its line feed.
        const int shown = static_cast<int>(n > 0 && record.message[n - 1] == '\n' ? n - 1 : n);
        fprintf(stderr, "vtkit[%d] %s:%d %s: %.*s\n", record.level, record.file.c_str(), record.line,
            record.function.c_str(), shown, record.message.c_str());
    }
    // The sink is tested again under the lock, as it may have been removed since _hasSink was
    // read.
    std::lock_guard<std::mutex> lock(_sinkLock);
    if (_sink)
        _sink(record);
    return 0;
}

}  // namespace nbase
