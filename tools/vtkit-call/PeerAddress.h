#ifndef VTKIT_CALL_PEER_ADDRESS_H
#define VTKIT_CALL_PEER_ADDRESS_H

#include <string>

namespace vtkitcall {

// Resolves the peer's host name or address to numeric text, preferring IPv4 (the library's local
// address is IPv4). False with a one-line reason in `error` when it does not resolve.
bool ResolvePeer(const std::string& host, std::string& numeric, std::string& error);

}  // namespace vtkitcall

#endif
