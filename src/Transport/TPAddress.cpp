/*
 * Converts between address text and binary socket addresses, and compares the binary form. Only
 * the host part goes through the resolver; ports are written and read separately, in network order
 * inside the structures. Both conversions store the resolver's result as the last socket error, on
 * success too, so an earlier error number is overwritten.
 */
#include "Transport/TPAddress.h"

#include <cstring>

namespace {

void StorePort(sockaddr_storage* addr, uint16_t port)
{
    if (addr->ss_family == AF_INET) {
        reinterpret_cast<sockaddr_in*>(addr)->sin_port = htons(port);
    } else if (addr->ss_family == AF_INET6) {
        reinterpret_cast<sockaddr_in6*>(addr)->sin6_port = htons(port);
    }
}

}  // namespace

int TPResolveAddress(const char* host, uint16_t port, sockaddr_storage* addr, int* addrLen)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps the resolver from listing the same address once per type. The
    // address itself serves UDP equally well.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* result = nullptr;
    const int rc = SocketGetAddrInfo(host, nullptr, &hints, &result);
    WSASetLastError(rc);
    if (rc != 0 || result == nullptr) {
        if (result != nullptr) {
            freeaddrinfo(result);
        }
        return -1;
    }
    const size_t len = result->ai_addrlen <= sizeof(sockaddr_storage) ? result->ai_addrlen : sizeof(sockaddr_storage);
    std::memcpy(addr, result->ai_addr, len);
    *addrLen = static_cast<int>(len);
    freeaddrinfo(result);
    // Comes after the copy: StorePort picks the field by the family just copied, and the resolver
    // was given no service to take a port from.
    StorePort(addr, port);
    return 0;
}

int TPSameAddress(const sockaddr* a, const sockaddr* b)
{
    // Families have to match, so an IPv4 address and its IPv4-mapped IPv6 form count as different.
    if (a->sa_family == AF_INET && b->sa_family == AF_INET) {
        const auto* x = reinterpret_cast<const sockaddr_in*>(a);
        const auto* y = reinterpret_cast<const sockaddr_in*>(b);
        return x->sin_port == y->sin_port && x->sin_addr.s_addr == y->sin_addr.s_addr ? 0 : -1;
    }
    if (a->sa_family == AF_INET6 && b->sa_family == AF_INET6) {
        const auto* x = reinterpret_cast<const sockaddr_in6*>(a);
        const auto* y = reinterpret_cast<const sockaddr_in6*>(b);
        return x->sin6_port == y->sin6_port && std::memcmp(&x->sin6_addr, &y->sin6_addr, 16) == 0 ? 0 : -1;
    }
    return -1;
}

int TPAddressToText(const sockaddr* addr, int addrLen, char* host, int* port)
{
    // NI_NUMERICHOST asks for digits, which avoids a reverse name lookup that could block.
    const int rc = SocketGetNameInfo(addr, addrLen, host, TP_ADDRESS_TEXT_LEN, nullptr, 0, NI_NUMERICHOST);
    WSASetLastError(rc);
    if (rc != 0) {
        return -1;
    }
    if (port != nullptr) {
        if (addr->sa_family == AF_INET) {
            *port = ntohs(reinterpret_cast<const sockaddr_in*>(addr)->sin_port);
        } else if (addr->sa_family == AF_INET6) {
            *port = ntohs(reinterpret_cast<const sockaddr_in6*>(addr)->sin6_port);
        }
    }
    return 0;
}
