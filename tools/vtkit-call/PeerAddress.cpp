/*
 * Turns a peer's host into numeric IPv4 text, or into a reason why that is impossible. A literal
 * IPv6 address is refused first, then the IPv4 lookup decides the result; a last lookup over both
 * families only picks the wording of the error.
 */
#include "PeerAddress.h"

#include <netdb.h>
#include <sys/socket.h>

namespace vtkitcall {

namespace {

// getaddrinfo for one family; 0 or its error code, with the first address as numeric text.
int Lookup(const std::string& host, int family, std::string& numeric, int flags = 0) {
  addrinfo hints{};
  hints.ai_family = family;
  // With one socket type set, getaddrinfo does not repeat each address for stream and raw sockets.
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = flags;
  addrinfo* list = nullptr;
  int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
  if (rc != 0) {
    return rc;
  }
  char text[NI_MAXHOST] = {};
  rc = getnameinfo(list->ai_addr, list->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
  // The list is freed before the result is checked, so a failed conversion does not leak it.
  freeaddrinfo(list);
  if (rc == 0) {
    numeric = text;
  }
  return rc;
}

// "[address]" is the address, as the library reads a bracketed host.
std::string Unbracketed(const std::string& host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

}  // namespace

bool ResolvePeer(const std::string& host, std::string& numeric, std::string& error) {
  const std::string address = Unbracketed(host);
  if (address.empty()) {
    error = "the peer's host name is empty";
    return false;
  }
  std::string ignored;
  // AI_NUMERICHOST rules out a name lookup, so a host name fails here and goes on to the IPv4
  // lookup.
  if (Lookup(address, AF_INET6, ignored, AI_NUMERICHOST) == 0) {
    error = "peer " + host + " is an IPv6 address: IPv6 is not supported (calls run over IPv4)";
    return false;
  }
  const int rc = Lookup(address, AF_INET, numeric);
  if (rc == 0) {
    return true;
  }
  std::string other;
  if (Lookup(address, AF_UNSPEC, other) == 0) {
    error = "peer " + host + " has no IPv4 address (calls run over IPv4)";
  } else {
    error = "peer " + host + " does not resolve: " + gai_strerror(rc);
  }
  return false;
}

}  // namespace vtkitcall
