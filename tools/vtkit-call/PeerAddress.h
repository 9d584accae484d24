#ifndef VTKIT_CALL_PEER_ADDRESS_H
#define VTKIT_CALL_PEER_ADDRESS_H

#include <string>

namespace vtkitcall {

// Resolves the peer's host name or address to numeric IPv4 text: the library binds a call's
// sending sockets to its IPv4 local address, so an IPv6 peer would silently get nothing. An address
// in brackets ("[127.0.0.1]") is taken as the address. False with a one-line reason in `error` when
// the host is an IPv6 address, does not resolve or has no IPv4 address.
bool ResolvePeer(const std::string& host, std::string& numeric, std::string& error);

}  // namespace vtkitcall

#endif
