#ifndef VTKIT_TESTS_SUPPORT_PRINTLOGCAPTURE_H
#define VTKIT_TESTS_SUPPORT_PRINTLOGCAPTURE_H

#include "platform/DPrintLog.h"

#include <mutex>
#include <string>
#include <vector>

// Captures the print log (call layer, sessions, units) from its construction to its destruction.
class PrintLogCapture {
public:
    PrintLogCapture()
    {
        nbase::DPrintLog::instance().SetSink([this](const nbase::DLogRecord& record) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_records.push_back(record);
        });
    }
    ~PrintLogCapture() { nbase::DPrintLog::instance().SetSink({}); }
    PrintLogCapture(const PrintLogCapture&) = delete;
    PrintLogCapture& operator=(const PrintLogCapture&) = delete;

    // The lines written from the named function, in order.
    std::vector<nbase::DLogRecord> Records(const std::string& strFunction)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<nbase::DLogRecord> found;
        for (const nbase::DLogRecord& record : m_records) {
            if (record.function == strFunction)
                found.push_back(record);
        }
        return found;
    }

    // The level of the first line with exactly this message, or -1.
    int LevelOf(const std::string& strMessage)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const nbase::DLogRecord& record : m_records) {
            if (record.message == strMessage)
                return record.level;
        }
        return -1;
    }

private:
    std::mutex m_mutex;
    std::vector<nbase::DLogRecord> m_records;
};

#endif
