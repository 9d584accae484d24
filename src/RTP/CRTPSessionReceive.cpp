// The receive path of a CRTPSession, shared by its own Poll and by CRTPServerBase: one datagram
// read, the check of its source against the peer's address, the report of a changed source, and
// the cut of RTCP datagrams into packets.
#include "RTP/CRTPSession.h"

#include <cstring>

#include "RTP/CRTCPPacket.h"
#include "RTP/CRTPPacket.h"
#include "RTP/CSRTPContext.h"
#include "RTP/IRTCPListener.h"
#include "RTP/IRTPListener.h"
#include "RTP/RTCPReport.h"
#include "Transport/ITPObject.h"
#include "Transport/TPAddress.h"
#include "platform/Socket.h"

namespace {

// The IPv4 address of a socket address, also when it is written as an IPv4-mapped IPv6 address.
bool ExtractIPv4(const sockaddr_storage& a, uint32_t* out)
{
    // Left in network byte order, as the mapped case below also yields it, so the two results can
    // be compared directly.
    if (a.ss_family == AF_INET) {
        *out = reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr;
        return true;
    }
    if (a.ss_family == AF_INET6) {
        const in6_addr& v6 = reinterpret_cast<const sockaddr_in6&>(a).sin6_addr;
        // A dual-stack socket reports an IPv4 sender as ::ffff:a.b.c.d; the IPv4 address is the
        // last 4 of the 16 bytes.
        if (IN6_IS_ADDR_V4MAPPED(&v6)) {
            memcpy(out, v6.s6_addr + 12, 4);
            return true;
        }
    }
    return false;
}

// Compares the IP addresses of two socket addresses, ignoring the ports.
bool SameHost(const sockaddr_storage& a, const sockaddr_storage& b)
{
    uint32_t a4 = 0;
    uint32_t b4 = 0;
    bool aIs4 = ExtractIPv4(a, &a4);
    bool bIs4 = ExtractIPv4(b, &b4);
    if (aIs4 || bIs4) {
        // When only one side is IPv4 the hosts differ; the bytes of the other must not be compared
        // as IPv4.
        return aIs4 && bIs4 && a4 == b4;
    }
    // An unset address has family 0 and so matches nothing, not even another unset one.
    if (a.ss_family != AF_INET6 || b.ss_family != AF_INET6) {
        return false;
    }
    return memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                  &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr, sizeof(in6_addr)) == 0;
}

// True when the client transport knows the peer it sends to.
bool HasPeerAddress(const ITPObject* client)
{
    return client != nullptr && client->m_nRemoteAddrLen > 0 &&
           (client->m_stRemoteAddr.ss_family == AF_INET || client->m_stRemoteAddr.ss_family == AF_INET6);
}

// The version is the top two bits of the first byte: 0x80 >> 6 is 2, while a first byte of 0x00
// gives 0. The unsigned cast matters because a signed 0x80 would shift to a negative number. An
// empty datagram fails the length test before data[0] is read.
bool IsRTPVersion2(const char* data, int length)
{
    return length >= 1 && (static_cast<uint8_t>(data[0]) >> 6) == 2;
}

} // namespace

// Reads straight into a pooled packet, then runs a chain of checks in which the first that fails
// counts the datagram and ends its handling. Every branch leaves through the same cleanup. The
// transport of this kind must exist, since it is used without a test.
int CRTPSession::ReceiveRTP(uint32_t kind, CRTPPacket*& slot)
{
    ITPObject* transport = TransportOfKind(kind);
    CRTPPacket* packet = GetRTPPacketPool()->Get();
    packet->AddRef();
    slot = packet;
    sockaddr_storage source = {};
    int sourceLen = sizeof(source);
    int got = SocketRecvFrom(transport->m_hSocket, packet->GetBuffer(), packet->GetBufferSize(), 0,
                             reinterpret_cast<sockaddr*>(&source), &sourceLen);
    // Kept apart from got: unprotecting may shorten the packet, while the caller is still given
    // the byte count that was read.
    int clearLength = got;
    // The source is checked first, so a foreign datagram never reaches the SRTP context or its
    // failure counters. The version can be tested before decryption because SRTP leaves the RTP
    // header in clear.
    if (got >= 0 && IsForeignSource(source)) {
        _stats->foreignDrops.fetch_add(1, std::memory_order_relaxed);
    } else if (got >= 0 && !IsRTPVersion2(packet->GetBuffer(), got)) {
        // Another protocol on the port (STUN, for one) is not media.
        _stats->malformedDrops.fetch_add(1, std::memory_order_relaxed);
    } else if (got >= 0 && !Unprotect(false, packet->GetBuffer(), &clearLength)) {
        // Counted by Unprotect; nothing of it reaches a listener.
    } else if (got >= 0 && _rtpListener != nullptr) {
        packet->SetLength(clearLength);
        if (packet->IsValid() && packet->GetSequence() > _highestSeq) {
            _highestSeq = packet->GetSequence();
        }
        // The kind is tested first so that a datagram on the client transport never overwrites the
        // stored address. The listener hears of a new address before it gets the first packet from
        // there.
        if (kind == RTP_KIND_SERVER && UpdateSource(_remoteRtpAddr, _remoteRtpAddrLen, source, sourceLen)) {
            char host[TP_ADDRESS_TEXT_LEN] = {0};
            int port = 0;
            TPAddressToText(reinterpret_cast<const sockaddr*>(&source), sourceLen, host, &port);
            _rtpListener->onRemoteAddr(_sessionId, kind, host, port);
        }
        NotifyRTPPacket(_sessionId, kind, packet);
    } else if (got < 0 && WSAGetLastError() == WSAEMSGSIZE) {
        // Only a datagram too large for the buffer counts here; other failed reads, such as
        // finding nothing waiting, leave the counters alone.
        _stats->oversizeDrops.fetch_add(1, std::memory_order_relaxed);
    }
    // Cleared before the release, so the caller's field never points to a packet this method no
    // longer holds.
    slot = nullptr;
    packet->Release();
    return got;
}

// Reads into the transport's own buffer instead of a pooled packet, because one datagram can hold
// several RTCP packets; SplitRTCP copies each into its own. Unlike the RTP path, it makes no
// version check.
int CRTPSession::ReceiveRTCP(uint32_t kind)
{
    ITPObject* transport = TransportOfKind(kind);
    sockaddr_storage source = {};
    int sourceLen = sizeof(source);
    int got = SocketRecvFrom(transport->m_hSocket, transport->m_pRecvBuf, transport->m_nRecvBufLen, 0,
                             reinterpret_cast<sockaddr*>(&source), &sourceLen);
    int clearLength = got;
    if (got >= 0 && IsForeignSource(source)) {
        _stats->foreignDrops.fetch_add(1, std::memory_order_relaxed);
    } else if (got >= 0 && !Unprotect(true, transport->m_pRecvBuf, &clearLength)) {
        // Counted by Unprotect.
    } else if (got >= 0 && _rtcpListener != nullptr) {
        if (kind == RTP_KIND_RTCP_SERVER && UpdateSource(_remoteRtcpAddr, _remoteRtcpAddrLen, source, sourceLen)) {
            char host[TP_ADDRESS_TEXT_LEN] = {0};
            int port = 0;
            TPAddressToText(reinterpret_cast<const sockaddr*>(&source), sourceLen, host, &port);
            _rtcpListener->onRemoteAddr(_sessionId, kind, host, port);
        }
        // The statistics take the whole decrypted datagram before it is cut up.
        _stats->peer.OnDatagram(reinterpret_cast<const uint8_t*>(transport->m_pRecvBuf), clearLength, kRTPLocalSSRC);
        SplitRTCP(reinterpret_cast<const uint8_t*>(transport->m_pRecvBuf), clearLength, kind);
    } else if (got < 0 && WSAGetLastError() == WSAEMSGSIZE) {
        _stats->oversizeDrops.fetch_add(1, std::memory_order_relaxed);
    }
    return got;
}

bool CRTPSession::Unprotect(bool rtcp, char* data, int* length)
{
    // Without a context the length stays as the caller set it, the full size read.
    if (_srtp == nullptr) {
        return true;
    }
    uint8_t* bytes = reinterpret_cast<uint8_t*>(data);
    const CSRTPContext::Result result = rtcp ? _srtp->UnprotectRTCP(bytes, length) : _srtp->UnprotectRTP(bytes, length);
    if (result == CSRTPContext::kOk) {
        return true;
    }
    // Every result other than success and replay counts as an authentication failure.
    std::atomic<uint64_t>& counter = result == CSRTPContext::kReplay ? _stats->replays : _stats->authFailures;
    counter.fetch_add(1, std::memory_order_relaxed);
    return false;
}

// Walks the datagram by offset, one packet per round. One to three bytes left at the end are
// ignored.
void CRTPSession::SplitRTCP(const uint8_t* data, int length, uint32_t kind)
{
    int offset = 0;
    // Each piece is copied by its own length only, so a datagram of many tiny pieces costs no more
    // than one copy of the datagram.
    while (length - offset >= 4) {
        int remaining = length - offset;
        // The field is big-endian and holds the length in 32-bit words minus one: bytes 00 06 give
        // 6, so (6 + 1) * 4 = 28 bytes, and the next packet starts 28 further on.
        uint16_t words = static_cast<uint16_t>((data[offset + 2] << 8) | data[offset + 3]);
        uint16_t pieceLength = static_cast<uint16_t>((words + 1) * 4);
        // A field of 16383 gives 65536, which becomes 0 in 16 bits; without this test the offset
        // would stand still and the loop would never end. A piece longer than the rest ends the
        // cut, but packets already delivered stay delivered.
        if (pieceLength == 0 || pieceLength > remaining) {
            return;
        }
        CRTCPPacket* packet = GetRTCPPacketPool()->Get();
        _curRtcpPacket = packet;
        packet->SetData(reinterpret_cast<const char*>(data) + offset, pieceLength);
        packet->AddRef();
        offset += pieceLength;
        NotifyRTCPPacket(_sessionId, kind, packet);
        _curRtcpPacket = nullptr;
        packet->Release();
    }
}

// The named peer and the addresses of both clients are alternatives: matching one is enough,
// whether RTP or RTCP is being checked.
bool CRTPSession::IsForeignSource(const sockaddr_storage& source) const
{
    bool havePeer = _peerRequired;
    if (_peerFilterLen > 0 && SameHost(_peerFilter, source)) {
        return false;
    }
    for (const ITPObject* client : {_rtpClient, _rtcpClient}) {
        if (HasPeerAddress(client)) {
            if (SameHost(client->m_stRemoteAddr, source)) {
                return false;
            }
            havePeer = true;
        }
    }
    // With no peer known this is false and every source is accepted.
    return havePeer;
}

// Storing the new address makes the next datagram from it compare equal, so a change is reported
// once and not per datagram.
bool CRTPSession::UpdateSource(sockaddr_storage& stored, int32_t& storedLen, const sockaddr_storage& source,
                               int sourceLen)
{
    if (TPSameAddress(reinterpret_cast<const sockaddr*>(&stored), reinterpret_cast<const sockaddr*>(&source)) == 0) {
        return false;
    }
    stored = source;
    storedLen = sourceLen;
    return true;
}
