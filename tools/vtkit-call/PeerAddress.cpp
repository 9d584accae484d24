#include "PeerAddress.h"

#include <netdb.h>
#include <sys/socket.h>

namespace vtkitcall {

bool ResolvePeer(const std::string& host, std::string& numeric, std::string& error) {
  if (host.empty()) {
    error = "the peer's host name is empty";
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
  if (rc != 0 || list == nullptr) {
    error = "peer " + host + " does not resolve: " + gai_strerror(rc);
    return false;
  }
  const addrinfo* chosen = list;
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET) {
      chosen = ai;
      break;
    }
  }
  char text[NI_MAXHOST] = {};
  const int nameRc = getnameinfo(chosen->ai_addr, chosen->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
  freeaddrinfo(list);
  if (nameRc != 0) {
    error = "peer " + host + " does not resolve: " + gai_strerror(nameRc);
    return false;
  }
  numeric = text;
  return true;
}

}  // namespace vtkitcall
