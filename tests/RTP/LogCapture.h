#ifndef VTKIT_TESTS_RTP_LOGCAPTURE_H
#define VTKIT_TESTS_RTP_LOGCAPTURE_H

#include "AX_API/AX_Logger.h"

#include <mutex>
#include <string>
#include <vector>

// Captures the diagnostic log's lines from DEBUG up while it lives, and restores the log after.
class LogCapture {
public:
    LogCapture()
    {
        _savedLevel = AX_GetLogger()._minLevel;
        AX_GetLogger()._minLevel = AX_LOG_DEBUG;
        AX_GetLogger().SetCaptureSink([this](int level, const std::string& line) {
            std::lock_guard<std::mutex> lock(_lock);
            _lines.push_back(Line{level, line});
        });
    }
    ~LogCapture()
    {
        AX_GetLogger().SetCaptureSink({});
        AX_GetLogger()._minLevel = _savedLevel;
    }

    // Number of captured lines at the level that contain the text.
    int Count(int level, const std::string& text)
    {
        std::lock_guard<std::mutex> lock(_lock);
        int n = 0;
        for (const Line& l : _lines) {
            n += (l.level == level && l.text.find(text) != std::string::npos) ? 1 : 0;
        }
        return n;
    }
    size_t Size()
    {
        std::lock_guard<std::mutex> lock(_lock);
        return _lines.size();
    }

private:
    struct Line {
        int level;
        std::string text;
    };
    std::mutex _lock;
    std::vector<Line> _lines;
    int32_t _savedLevel;
};

#endif
