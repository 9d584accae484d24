#ifndef VTKIT_TESTS_TOOLS_LOOPBACK_UDP_H
#define VTKIT_TESTS_TOOLS_LOOPBACK_UDP_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

// A UDP socket on 127.0.0.1 and a port the system chose, written to *port; -1 when none was made.
inline int BindLoopbackUdp(int* port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return -1;
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

#endif
