#ifndef VTKIT_TESTS_BASE_UNITTESTSUPPORT_H
#define VTKIT_TESTS_BASE_UNITTESTSUPPORT_H

// Helpers shared by the unit and driver tests: a recording unit listener, a capture of the print
// log and a plain UDP socket on loopback.

#include "AX_API/ThreadBase.h"
#include "Base/IRTSPUnitListener.h"
#include "support/PrintLogCapture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace unittest {

// Stops the thread from another thread: false when Stop has not returned within the deadline
// (pfnUnblock then ends the thread's wait so that the test can finish), else what Stop returned.
inline bool StopsWithin(ThreadBase& thread, int nDeadlineMs, const std::function<void()>& pfnUnblock)
{
    std::future<bool> stopped = std::async(std::launch::async, [&] { return thread.Stop(); });
    if (stopped.wait_for(std::chrono::milliseconds(nDeadlineMs)) == std::future_status::ready)
        return stopped.get();
    pfnUnblock();
    stopped.get();
    return false;
}

// Records every payload a unit hands up; safe to read while a driver thread delivers.
class RecordingListener : public VTKIT::IRTSPUnitListener {
public:
    int OnUnitData(int nSessionId, const char* pData, int nLen, CRTPPacket* pPacket) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sessionIds.push_back(nSessionId);
        m_payloads.emplace_back(pData, pData + nLen);
        m_packets.push_back(pPacket);
        m_changed.notify_all();
        return 0;
    }

    int OnUnitClose(int nSessionId) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closedIds.push_back(nSessionId);
        return m_nCloseResult;
    }

    // Waits up to the deadline until at least n payloads arrived; returns a copy of them.
    std::vector<std::string> WaitForPayloads(size_t n, int nTimeoutMs = 10000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(nTimeoutMs), [&] { return m_payloads.size() >= n; });
        return m_payloads;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_sessionIds;
    std::vector<std::string> m_payloads;
    std::vector<CRTPPacket*> m_packets;
    std::vector<int> m_closedIds;
    int m_nCloseResult = 0;
};

using LogCapture = PrintLogCapture;

// A UDP socket without address sharing, so that it holds its port against every other bind.
class PlainUdpSocket {
public:
    PlainUdpSocket(int nFamily, const char* szAddr, int nPort) : m_nFamily(nFamily)
    {
        m_fd = ::socket(nFamily, SOCK_DGRAM, 0);
        sockaddr_storage addr = MakeAddr(szAddr, nPort);
        m_bBound = m_fd >= 0 &&
                   ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), AddrLen()) == 0;
    }
    ~PlainUdpSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PlainUdpSocket(const PlainUdpSocket&) = delete;
    PlainUdpSocket& operator=(const PlainUdpSocket&) = delete;

    bool Bound() const { return m_bBound; }

    // One datagram within the time-out: its bytes and the sender's port; false when none came.
    bool Receive(std::string* pData, int* pFromPort, int nTimeoutMs = 10000)
    {
        pollfd pfd = {m_fd, POLLIN, 0};
        if (::poll(&pfd, 1, nTimeoutMs) != 1)
            return false;
        char buf[2048];
        sockaddr_storage from;
        socklen_t fromLen = sizeof from;
        const ssize_t n = ::recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0)
            return false;
        pData->assign(buf, static_cast<size_t>(n));
        *pFromPort = from.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&from)->sin6_port)
                                                : ntohs(reinterpret_cast<sockaddr_in*>(&from)->sin_port);
        return true;
    }

    bool SendTo(const char* szAddr, int nPort, const std::string& strData)
    {
        sockaddr_storage addr = MakeAddr(szAddr, nPort);
        return ::sendto(m_fd, strData.data(), strData.size(), 0, reinterpret_cast<sockaddr*>(&addr), AddrLen()) ==
               static_cast<ssize_t>(strData.size());
    }

private:
    sockaddr_storage MakeAddr(const char* szAddr, int nPort) const
    {
        sockaddr_storage addr;
        std::memset(&addr, 0, sizeof addr);
        if (m_nFamily == AF_INET6) {
            sockaddr_in6* p = reinterpret_cast<sockaddr_in6*>(&addr);
            p->sin6_family = AF_INET6;
            p->sin6_port = htons(static_cast<uint16_t>(nPort));
            ::inet_pton(AF_INET6, szAddr, &p->sin6_addr);
        } else {
            sockaddr_in* p = reinterpret_cast<sockaddr_in*>(&addr);
            p->sin_family = AF_INET;
            p->sin_port = htons(static_cast<uint16_t>(nPort));
            ::inet_pton(AF_INET, szAddr, &p->sin_addr);
        }
        return addr;
    }
    socklen_t AddrLen() const
    {
        return m_nFamily == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    }

    int m_nFamily;
    int m_fd = -1;
    bool m_bBound = false;
};

// An RTP packet of 12 header bytes and the payload, as a peer would send it.
inline std::string RtpDatagram(int nPayloadType, int nSeq, const std::string& strPayload)
{
    std::string strPacket(12, '\0');
    strPacket[0] = static_cast<char>(0x80);
    strPacket[1] = static_cast<char>(nPayloadType);
    strPacket[2] = static_cast<char>((nSeq >> 8) & 0xFF);
    strPacket[3] = static_cast<char>(nSeq & 0xFF);
    return strPacket + strPayload;
}

}  // namespace unittest

#endif
