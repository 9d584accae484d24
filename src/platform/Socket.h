#ifndef VTKIT_PLATFORM_SOCKET_H
#define VTKIT_PLATFORM_SOCKET_H

// The socket vocabulary the transport objects and the RTP stack are written against: a socket
// handle type, closing, non-blocking mode, a per-thread last error with fixed error numbers, and
// datagram and stream calls with the semantics the callers rely on. Waiting for sockets belongs
// to SocketPoller (many sockets, registered once) and SocketWaitList (an object's own few). This
// layer is the only code that knows the platform; everything above it includes this header
// instead of the system's socket headers.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstdint>

typedef int SOCKET;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

// Error numbers reported by WSAGetLastError. System errors are translated to these; numbers set
// with WSASetLastError are returned as they were set.
enum : int {
    WSAEINTR = 10004,
    WSAEBADF = 10009,
    WSAEACCES = 10013,
    WSAEFAULT = 10014,
    WSAEINVAL = 10022,
    WSAEMFILE = 10024,
    WSAEWOULDBLOCK = 10035,
    WSAEINPROGRESS = 10036,
    WSAEALREADY = 10037,
    WSAENOTSOCK = 10038,
    WSAEDESTADDRREQ = 10039,
    WSAEMSGSIZE = 10040,
    WSAEPROTOTYPE = 10041,
    WSAENOPROTOOPT = 10042,
    WSAEPROTONOSUPPORT = 10043,
    WSAESOCKTNOSUPPORT = 10044,
    WSAEOPNOTSUPP = 10045,
    WSAEAFNOSUPPORT = 10047,
    WSAEADDRINUSE = 10048,
    WSAEADDRNOTAVAIL = 10049,
    WSAENETDOWN = 10050,
    WSAENETUNREACH = 10051,
    WSAENETRESET = 10052,
    WSAECONNABORTED = 10053,
    WSAECONNRESET = 10054,
    WSAENOBUFS = 10055,
    WSAEISCONN = 10056,
    WSAENOTCONN = 10057,
    WSAESHUTDOWN = 10058,
    WSAETIMEDOUT = 10060,
    WSAECONNREFUSED = 10061,
    WSAEHOSTUNREACH = 10065,
    WSATYPE_NOT_FOUND = 10109,
    WSAHOST_NOT_FOUND = 11001,
    WSATRY_AGAIN = 11002,
    WSANO_RECOVERY = 11003,
    WSANO_DATA = 11004,
};

// Last error of the calling thread: the number of the last failed call of this layer or of a
// system socket call, or the number last given to WSASetLastError, whichever came later.
int WSAGetLastError();
void WSASetLastError(int error);

// Closes a socket. 0, or SOCKET_ERROR with the last error set.
int closesocket(SOCKET s);

// FIONBIO: *argp non-zero switches the socket to non-blocking mode, 0 back to blocking.
// FIONREAD: stores the number of bytes that can be read at once in *argp.
// 0, or SOCKET_ERROR with the last error set (WSAEINVAL for another command or a null argp).
int ioctlsocket(SOCKET s, long cmd, unsigned long* argp);

// Receives one datagram (or stream bytes) into buf. A datagram longer than len is consumed and
// reported as a failure with WSAEMSGSIZE rather than handed over cut. from/fromlen may be null;
// *fromlen is the room in from on entry and the sender's address length on return.
// Returns the byte count, or SOCKET_ERROR with the last error set.
int SocketRecvFrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen);
int SocketRecv(SOCKET s, char* buf, int len, int flags);

// Sends bytes; a connection closed by the peer is reported as a failure (WSAECONNRESET or
// WSAESHUTDOWN) and never raises a signal in the process.
// Returns the byte count written, or SOCKET_ERROR with the last error set.
int SocketSendTo(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen);
int SocketSend(SOCKET s, const char* buf, int len, int flags);

// Name resolution returning 0 or one of the error numbers above (WSAHOST_NOT_FOUND, ...).
int SocketGetAddrInfo(const char* host, const char* service, const addrinfo* hints, addrinfo** result);
int SocketGetNameInfo(const sockaddr* addr, int addrlen, char* host, int hostlen, char* serv, int servlen,
                      int flags);

#endif
