#ifndef VTKIT_TESTS_BASE_MULTICASTTESTSUPPORT_H
#define VTKIT_TESTS_BASE_MULTICASTTESTSUPPORT_H

// Helpers of the multicast tests: a sender to a group over loopback, a free port, a recording
// multicast-session listener and a thread-safe recording media callback.

#include "Base/IRTSPMulticastSessionListener.h"
#include "Base/UnitTestSupport.h"
#include "api/VTKITTypes.h"
#include "platform/UdpTestSocket.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace multicasttest {

// Groups of the tests; the sessions join them on the loopback interface.
constexpr const char* kGroupA = "239.31.7.1";
constexpr const char* kGroupB = "239.31.7.2";
constexpr const char* kLoopback = "127.0.0.1";

// A UDP port that was free a moment ago (the system's choice for a wildcard bind).
inline int FreeUdpPort()
{
    return UdpTestSocket(AF_INET, 0, false, INADDR_ANY).Port();
}

// A sender to the tests' groups: bound to 127.0.0.1, its group datagrams leave through loopback
// (multicast loop is on by default), where the sessions of the tests joined.
class GroupSender : public unittest::PlainUdpSocket {
public:
    GroupSender() : PlainUdpSocket(AF_INET, kLoopback, 0) {}
};

// Records what a multicast session hands on; pfnOnData, when set, runs after each record.
class SessionRecorder : public VTKIT::IRTSPMulticastSessionListener {
public:
    int OnSessionData(int nSessionId, const char* pData, int nLen) override
    {
        ids.push_back(nSessionId);
        data.emplace_back(pData, pData + nLen);
        if (pfnOnData)
            pfnOnData();
        return 7;
    }

    std::vector<int> ids;
    std::vector<std::string> data;
    std::function<void()> pfnOnData;
};

// A media callback that records the bytes of each delivery; safe while a driver thread delivers.
class MediaRecorder {
public:
    static int OnMedia(VTKIT::rtsp_media_func_e, const char*, int, char* pData, int nLen, void* pUser)
    {
        MediaRecorder* self = static_cast<MediaRecorder*>(pUser);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_data.emplace_back(pData, pData + nLen);
        self->m_changed.notify_all();
        return 0;
    }

    // Waits up to the deadline until at least n deliveries arrived; returns a copy of them.
    std::vector<std::string> WaitFor(size_t n, int nTimeoutMs = 10000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(nTimeoutMs), [&] { return m_data.size() >= n; });
        return m_data;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_data;
};

}  // namespace multicasttest

#endif
