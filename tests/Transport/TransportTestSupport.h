#ifndef VTKIT_TESTS_TRANSPORTTESTSUPPORT_H
#define VTKIT_TESTS_TRANSPORTTESTSUPPORT_H

#include "Transport/ITPListener.h"
#include "Transport/ITPObject.h"
#include "Transport/TPAddress.h"
#include "platform/SocketPoller.h"
#include "platform/SocketWaitList.h"
#include "platform/UdpTestSocket.h"

#include <string>
#include <vector>

// One notification as a listener received it.
struct TPEvent {
    std::string kind;  // "connect", "recv", "sent", "close"
    int32_t objectId;
    uint32_t peer;
    std::string data;  // recv: the bytes; connect: the host text
    int32_t value;     // recv: length; connect: port; sent: count
    uint32_t sendId;
};

// Records every notification; onConnect answers with connectAnswer.
class RecordingListener : public ITPListener {
public:
    int32_t onRecv(int32_t objectId, uint32_t peer, char* data, int32_t len) override
    {
        events.push_back({"recv", objectId, peer, std::string(data, len > 0 ? len : 0), len, 0});
        return 0;
    }
    int32_t onClose(int32_t objectId, uint32_t peer) override
    {
        events.push_back({"close", objectId, peer, "", 0, 0});
        return 0;
    }
    int32_t onConnect(int32_t objectId, uint32_t peer, const char* host, int32_t port) override
    {
        events.push_back({"connect", objectId, peer, host, port, 0});
        return connectAnswer;
    }
    int32_t onSent(int32_t objectId, uint32_t peer, uint32_t sendId, int32_t count) override
    {
        events.push_back({"sent", objectId, peer, "", count, sendId});
        return 0;
    }
    int32_t onQueueSize(int32_t, uint32_t, uint32_t, uint32_t) override { return 0; }
    int32_t onTimer(int32_t, uint32_t) override { return 0; }

    std::vector<std::string> Kinds() const
    {
        std::vector<std::string> kinds;
        for (const TPEvent& e : events) {
            kinds.push_back(e.kind);
        }
        return kinds;
    }

    int32_t connectAnswer = 0;
    std::vector<TPEvent> events;
};

// Opens the protected state of a transport class to the tests.
template <class T>
class Probe : public T {
public:
    Probe(ITPListener* listener, int32_t objectId) : T(listener, objectId) {}
    using T::m_mapPeers;
    using T::m_nLocalAddrLen;
    using T::m_pMutex;
    using T::m_nSendSeq;
    using T::m_nSockRecvBuf;
    using T::m_nSockSendBuf;
    using T::m_nTimeoutSec;
    using T::m_nTimeoutUsec;
    using T::m_queSend;
    using T::m_RowPool;
    using T::m_stLocalAddr;
};

// The address a socket is bound to, as text and port.
inline std::string BoundHost(SOCKET s, int* port)
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    char host[TP_ADDRESS_TEXT_LEN] = {};
    TPAddressToText(reinterpret_cast<sockaddr*>(&addr), static_cast<int>(len), host, port);
    return host;
}

// Waits up to ten seconds for a datagram on a plain socket and returns it with its source port.
inline std::string ReceiveOn(const UdpTestSocket& sock, int* fromPort = nullptr)
{
    const timeval tv{10, 0};
    uint32_t ready = 0;
    if (SocketWaitList::WaitOne(sock.Handle(), SocketPoller::kReadable, &tv, &ready) != 1) {
        return "<nothing>";
    }
    char buf[2048];
    sockaddr_storage from{};
    int fromLen = sizeof from;
    const int n = SocketRecvFrom(sock.Handle(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0) {
        return "<error>";
    }
    if (fromPort != nullptr) {
        char host[TP_ADDRESS_TEXT_LEN];
        TPAddressToText(reinterpret_cast<sockaddr*>(&from), fromLen, host, fromPort);
    }
    return std::string(buf, n);
}

// Lets an outside poller drive one object once, as the receive server does: the object's
// sockets are registered with a poller, one wait of up to waitMs milliseconds, then OnReady for
// every ready socket. Returns the actions OnReady took; *changed gets its flag.
inline int32_t DriveOnce(ITPObject& object, int waitMs = 10000, bool* changed = nullptr)
{
    SocketPoller poller;
    object.AttachPoller(&poller, 0);
    SocketPoller::Event events[16];
    bool woken = false;
    const int n = poller.Wait(events, 16, waitMs, &woken);
    bool flag = false;
    int32_t actions = 0;
    for (int i = 0; i < n; ++i) {
        actions += object.OnReady(events[i].token, events[i].ready, &flag);
    }
    object.AttachPoller(nullptr, 0);
    if (changed != nullptr) {
        *changed = flag;
    }
    return actions;
}

#endif
