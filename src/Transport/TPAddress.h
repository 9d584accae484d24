#ifndef VTKIT_TRANSPORT_TPADDRESS_H
#define VTKIT_TRANSPORT_TPADDRESS_H

#include "platform/Socket.h"

#include <cstdint>

// Longest numeric address text (an IPv6 address) plus its terminator.
constexpr int TP_ADDRESS_TEXT_LEN = 46;

// Resolves a host name or numeric address text (IPv4 or IPv6) and stores the first address found,
// with the port in network order, in *addr and its length in *addrLen. Returns 0, or -1 when
// resolution fails or finds nothing; then the outputs are unchanged and WSAGetLastError holds the
// resolver's error number.
int TPResolveAddress(const char* host, uint16_t port, sockaddr_storage* addr, int* addrLen);

// 0 when both are IPv4 with the same address and port, or both IPv6 with the same address and port
// (flow information and scope are not compared); -1 otherwise.
int TPSameAddress(const sockaddr* a, const sockaddr* b);

// Writes the numeric host text of an address into host (TP_ADDRESS_TEXT_LEN bytes) and, when port
// is not null and the address is IPv4 or IPv6, its port in host order. Returns 0, or -1 when the
// conversion fails (WSAGetLastError then holds the error number).
int TPAddressToText(const sockaddr* addr, int addrLen, char* host, int* port);

#endif
