#include "PeerAddress.h"

#include <netdb.h>
#include <sys/socket.h>

namespace vtkitcall {

namespace {

// getaddrinfo for one family; 0 or its error code, with the first address as numeric text.
int Lookup(const std::string& host, int family, std::string& numeric) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
  if (rc != 0) {
    return rc;
  }
  char text[NI_MAXHOST] = {};
  rc = getnameinfo(list->ai_addr, list->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
  freeaddrinfo(list);
  if (rc == 0) {
    numeric = text;
  }
  return rc;
}

}  // namespace

bool ResolvePeer(const std::string& host, std::string& numeric, std::string& error) {
  if (host.empty()) {
    error = "the peer's host name is empty";
    return false;
  }
  const int rc = Lookup(host, AF_INET, numeric);
  if (rc == 0) {
    return true;
  }
  std::string other;
  if (Lookup(host, AF_UNSPEC, other) == 0) {
    error = "peer " + host + " has no IPv4 address (calls run over IPv4)";
  } else {
    error = "peer " + host + " does not resolve: " + gai_strerror(rc);
  }
  return false;
}

}  // namespace vtkitcall
