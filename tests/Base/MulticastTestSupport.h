#ifndef VTKIT_TESTS_BASE_MULTICASTTESTSUPPORT_H
#define VTKIT_TESTS_BASE_MULTICASTTESTSUPPORT_H

// Helpers of the multicast tests: a sender to a group over loopback, a free port, a recording
// multicast-session listener and a thread-safe recording media callback.

#include "Base/IRTSPMulticastSessionListener.h"
#include "api/VTKITTypes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Sends to groups through the loopback interface, with multicast loop on, so that sockets of this
// host that joined the group on 127.0.0.1 receive the datagrams.
class GroupSender {
public:
    GroupSender()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        in_addr iface{};
        ::inet_pton(AF_INET, kLoopback, &iface);
        unsigned char loop = 1;
        m_bReady = m_fd >= 0 && ::setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_IF, &iface, sizeof iface) == 0 &&
                   ::setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) == 0;
    }
    ~GroupSender()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    GroupSender(const GroupSender&) = delete;
    GroupSender& operator=(const GroupSender&) = delete;

    bool Ready() const { return m_bReady; }

    bool Send(const char* szGroup, int nPort, const std::string& strData) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(nPort));
        ::inet_pton(AF_INET, szGroup, &to.sin_addr);
        return ::sendto(m_fd, strData.data(), strData.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
               static_cast<ssize_t>(strData.size());
    }

private:
    int m_fd = -1;
    bool m_bReady = false;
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
