/*
 * Opens and binds a UDP socket in its constructor, then reads the actual address back from the
 * system, so that a port picked by the system is known. Port, Addr and SendTo all work from that
 * stored address, and the destructor closes the socket. Bind failures are kept as a result instead
 * of being raised, which lets a test check whether a port was free.
 */
#ifndef VTKIT_TESTS_UDPTESTSOCKET_H
#define VTKIT_TESTS_UDPTESTSOCKET_H

#include "platform/Socket.h"
#include "support/DescriptorLimit.h"

#include <cstring>
#include <string>
#include <unistd.h>

// A plain UDP socket on a loopback address (127.0.0.1 or ::1 unless told) and a port (chosen by
// the system unless told), for tests that need
// a peer or a port that is held.
class UdpTestSocket {
public:
    // The IPv4 address is taken in host byte order and converted below; it has no effect for IPv6,
    // which is bound to ::1.
    explicit UdpTestSocket(int family = AF_INET, uint16_t port = 0, bool reuse = false,
                           uint32_t ipv4 = INADDR_LOOPBACK)
    {
        m_hSocket = ::socket(family, SOCK_DGRAM, IPPROTO_UDP);
        int on = reuse ? 1 : 0;
        ::setsockopt(m_hSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_storage addr{};
        socklen_t len;
        if (family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(&addr);
            in->sin_family = AF_INET;
            in->sin_port = htons(port);
            in->sin_addr.s_addr = htonl(ipv4);
            len = sizeof(sockaddr_in);
        } else {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(port);
            in6->sin6_addr = in6addr_loopback;
            len = sizeof(sockaddr_in6);
        }
        // The length must match the family, 16 bytes for IPv4 and 28 for IPv6 on Linux, not the
        // size of the larger storage.
        m_bBound = ::bind(m_hSocket, reinterpret_cast<sockaddr*>(&addr), len) == 0;
        // Goes in as the room available and comes out as the real address length, which AddrLen
        // and SendTo then use.
        m_nLen = sizeof m_stAddr;
        ::getsockname(m_hSocket, reinterpret_cast<sockaddr*>(&m_stAddr), &m_nLen);
    }
    ~UdpTestSocket()
    {
        if (m_hSocket >= 0) {
            ::close(m_hSocket);
        }
    }
    // The object owns its descriptor; a copy would close it a second time, possibly hitting an
    // unrelated one that reused the number.
    UdpTestSocket(const UdpTestSocket&) = delete;
    UdpTestSocket& operator=(const UdpTestSocket&) = delete;

    SOCKET Handle() const { return m_hSocket; }
    bool Bound() const { return m_bBound; }
    uint16_t Port() const
    {
        return ntohs(m_stAddr.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in*>(&m_stAddr)->sin_port
                                                   : reinterpret_cast<const sockaddr_in6*>(&m_stAddr)->sin6_port);
    }
    const sockaddr* Addr() const { return reinterpret_cast<const sockaddr*>(&m_stAddr); }
    int AddrLen() const { return static_cast<int>(m_nLen); }

    // Sends to a port on 127.0.0.1 or ::1, by the socket's family.
    bool SendTo(uint16_t port, const std::string& data) const
    {
        // Starting from the own address gives the right family, and for IPv6 also the ::1 address.
        // IPv4 sets loopback explicitly because the socket may be bound to another address.
        sockaddr_storage to = m_stAddr;
        if (to.ss_family == AF_INET) {
            reinterpret_cast<sockaddr_in*>(&to)->sin_port = htons(port);
            reinterpret_cast<sockaddr_in*>(&to)->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        } else {
            reinterpret_cast<sockaddr_in6*>(&to)->sin6_port = htons(port);
        }
        // A datagram counts as sent only when its full size was accepted; empty data succeeds with
        // 0.
        return ::sendto(m_hSocket, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), m_nLen) ==
               static_cast<ssize_t>(data.size());
    }

private:
    SOCKET m_hSocket;
    bool m_bBound = false;
    sockaddr_storage m_stAddr{};
    socklen_t m_nLen = 0;
};

#endif
