#pragma once

// Helpers shared by the RTP session and receive server tests: a listener that records what it is
// told, a plain UDP socket that plays the peer, and a view of a session's inner fields.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "RTP/CRTCPPacket.h"
#include "RTP/CRTPPacket.h"
#include "RTP/CRTPSession.h"
#include "RTP/IRTCPListener.h"
#include "RTP/IRTPListener.h"
#include "Transport/ITPObject.h"

namespace rtptest {

struct RTPEvent {
    uint32_t sessionId;
    uint32_t kind;
    int length;
    uint16_t sequence;
    int payloadLength;
    std::vector<uint8_t> bytes;
};

struct AddrEvent {
    uint32_t sessionId;
    uint32_t kind;
    std::string host;
    int port;
};

struct RTCPEvent {
    uint32_t sessionId;
    uint32_t kind;
    int length;
    std::vector<uint8_t> bytes;
};

class RecordingListener : public IRTPListener, public IRTCPListener {
public:
    int onRTPPacket(uint32_t sessionId, uint32_t kind, CRTPPacket* packet) override
    {
        int payloadLength = 0;
        packet->GetPayload(&payloadLength);
        const uint8_t* data = reinterpret_cast<const uint8_t*>(packet->GetBuffer());
        rtp.push_back({sessionId, kind, packet->GetLength(), packet->GetLength() >= 4 ? packet->GetSequence()
                                                                                     : uint16_t(0),
                       payloadLength, std::vector<uint8_t>(data, data + packet->GetLength())});
        return 0;
    }
    int onRemoteAddr(uint32_t sessionId, uint32_t kind, const char* host, int port) override
    {
        addrs.push_back({sessionId, kind, host, port});
        return 0;
    }
    int onRTCPPacket(uint32_t sessionId, uint32_t kind, CRTCPPacket* packet) override
    {
        const uint8_t* data = reinterpret_cast<const uint8_t*>(packet->GetBuffer());
        rtcp.push_back({sessionId, kind, packet->GetLength(),
                        std::vector<uint8_t>(data, data + packet->GetLength())});
        return 0;
    }

    std::vector<RTPEvent> rtp;
    std::vector<AddrEvent> addrs;
    std::vector<RTCPEvent> rtcp;
};

// Opens a session's inner fields to the tests.
class SessionProbe : public CRTPSession {
public:
    using CRTPSession::CRTPSession;
    using CRTPSession::_highestSeq;
    using CRTPSession::_lastRtcpTime;
    using CRTPSession::_localAddr;
    using CRTPSession::_listenAddr;
    using CRTPSession::_octetsSent;
    using CRTPSession::_packetsSent;
    using CRTPSession::_recvBufSize;
    using CRTPSession::_remoteAddr;
    using CRTPSession::_rtcpClient;
    using CRTPSession::_rtcpInterval;
    using CRTPSession::_rtcpServer;
    using CRTPSession::_rtpClient;
    using CRTPSession::_rtpServer;
    using CRTPSession::_sendBufSize;
    using CRTPSession::_sendQueue;
};

// A UDP socket on a loopback address that plays the peer.
class UdpPeer {
public:
    explicit UdpPeer(const char* address = "127.0.0.1", int port = 0)
    {
        _fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local = Address(address, port);
        _bound = bind(_fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0;
        socklen_t len = sizeof(local);
        getsockname(_fd, reinterpret_cast<sockaddr*>(&local), &len);
        _port = ntohs(local.sin_port);
    }
    ~UdpPeer() { close(_fd); }
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    bool Bound() const { return _bound; }
    int Port() const { return _port; }

    bool SendTo(int port, const std::vector<uint8_t>& bytes, const char* address = "127.0.0.1") const
    {
        sockaddr_in to = Address(address, port);
        return sendto(_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) ==
               static_cast<ssize_t>(bytes.size());
    }

    // One datagram, or false when none arrives within the wait.
    bool Receive(std::vector<uint8_t>* bytes, int waitMs = 10000, int* sourcePort = nullptr) const
    {
        pollfd p = {_fd, POLLIN, 0};
        if (poll(&p, 1, waitMs) != 1) {
            return false;
        }
        uint8_t buffer[70000];
        sockaddr_in from = {};
        socklen_t len = sizeof(from);
        ssize_t n = recvfrom(_fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) {
            return false;
        }
        bytes->assign(buffer, buffer + n);
        if (sourcePort != nullptr) {
            *sourcePort = ntohs(from.sin_port);
        }
        return true;
    }

    static sockaddr_in Address(const char* address, int port)
    {
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, address, &a.sin_addr);
        return a;
    }

private:
    int _fd;
    int _port = 0;
    bool _bound = false;
};

// The local port a transport's socket is bound to, or -1.
inline int BoundPort(const ITPObject* transport)
{
    if (transport == nullptr || transport->m_hSocket == -1) {
        return -1;
    }
    sockaddr_storage a = {};
    socklen_t len = sizeof(a);
    if (getsockname(transport->m_hSocket, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        return -1;
    }
    return ntohs(reinterpret_cast<sockaddr_in&>(a).sin_port);
}

// An even port p with p and p + 1 both free at the moment of the call, taken from the system's
// ephemeral range; 0 when none was found.
inline int FreePortPair()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        UdpPeer first;
        int port = first.Port();
        if (port % 2 != 0 || port >= 65535) {
            continue;
        }
        UdpPeer second("127.0.0.1", port + 1);
        if (second.Bound()) {
            return port;
        }
    }
    return 0;
}

// Makes the session listen on a free port pair of 127.0.0.1; returns the RTP port or 0.
inline int ListenOnFreePair(CRTPSession& session, const char* host = "127.0.0.1")
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        int port = FreePortPair();
        if (port != 0 && session.Listen(host, port) >= 0) {
            return port;
        }
    }
    return 0;
}

// A session in the receiver role with a recording listener for RTP and RTCP, listening on a free
// port pair of the host; port is 0 when none could be had.
struct ListeningSession {
    explicit ListeningSession(const char* host = "127.0.0.1", uint32_t sessionId = 4711)
        : session(sessionId, 2, nullptr, RTP_MODE_UDP)
    {
        session.SetRTPListener(&listener);
        session.SetRTCPListener(&listener);
        port = ListenOnFreePair(session, host);
    }
    RecordingListener listener;
    SessionProbe session;
    int port = 0;
};

// Calls Poll (of a session or a server) until the condition holds or ten seconds have passed.
template <class Polled, class Condition> bool PollUntil(Polled& polled, Condition done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        if (polled.Poll() != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return done();
}

// Queues one packet of payload type 96 carrying the payload; returns the SendPacket result.
inline int Queue(CRTPSession& session, const std::string& payload)
{
    CRTPPacket* packet = session.NewPacket();
    packet->SetPayloadType(96);
    packet->SetPayload(payload.data(), static_cast<int>(payload.size()));
    packet->AddRef();
    int result = session.SendPacket(packet);
    packet->Release();
    return result;
}

// An RTP packet of the given sequence number with a 12-byte header and the payload.
inline std::vector<uint8_t> RtpDatagram(uint16_t sequence, const std::string& payload = "abcd",
                                        uint8_t payloadType = 96)
{
    std::vector<uint8_t> d(12 + payload.size(), 0);
    d[0] = 0x80;
    d[1] = payloadType;
    d[2] = uint8_t(sequence >> 8);
    d[3] = uint8_t(sequence);
    for (size_t i = 0; i < payload.size(); ++i) {
        d[12 + i] = uint8_t(payload[i]);
    }
    return d;
}

} // namespace rtptest
