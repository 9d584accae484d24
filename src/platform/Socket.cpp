/*
 * Puts POSIX socket calls behind WSA-style results and error numbers. A failed system call leaves
 * its own value in errno, while Fail stores a WSA number there; WSAGetLastError translates only
 * when it is read, so both kinds share one per-thread slot. The two name lookups differ: they
 * return their error directly instead of SOCKET_ERROR. SocketRecv and SocketSend are the
 * address-free forms of SocketRecvFrom and SocketSendTo.
 */
#include "platform/Socket.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>

namespace {

// Error numbers of this layer lie above every system errno value, so errno can carry both.
constexpr int kFirstLayerError = 1000;

// Translates an errno value, folding some together. Numbers from kFirstLayerError up pass through
// unchanged, so 10040 stays 10040, while an unlisted system value becomes WSAEINVAL.
int FromErrno(int e)
{
    switch (e) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAENOTSOCK;
    case EACCES: case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: case ENFILE: return WSAEMFILE;
#if EAGAIN != EWOULDBLOCK
    // Where the two names share one value, a second label for it would not compile.
    case EAGAIN:
#endif
    case EWOULDBLOCK: return WSAEWOULDBLOCK;
    // A non-blocking connect that is still under way reports this, so callers see the same number
    // as for any other call that would block.
    case EINPROGRESS: return WSAEWOULDBLOCK;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    // EPIPE comes from sending on a connection that is already closed; callers see it as a reset.
    case ECONNRESET: case EPIPE: return WSAECONNRESET;
    case ENOBUFS: case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTUNREACH: case EHOSTDOWN: return WSAEHOSTUNREACH;
    default: return e >= kFirstLayerError ? e : WSAEINVAL;
    }
}

int FromAddrInfoError(int code)
{
    switch (code) {
    case 0: return 0;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_BADFLAGS: return WSAEINVAL;
    case EAI_FAIL: return WSANO_RECOVERY;
    case EAI_FAMILY: return WSAEAFNOSUPPORT;
    case EAI_MEMORY: return WSAENOBUFS;
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
    case EAI_SERVICE: return WSATYPE_NOT_FOUND;
    case EAI_SOCKTYPE: return WSAESOCKTNOSUPPORT;
    case EAI_OVERFLOW: return WSAEFAULT;
    // The real cause is in errno here, so no other call may come between the lookup and this
    // translation.
    case EAI_SYSTEM: return FromErrno(errno);
#ifdef EAI_NODATA
    case EAI_NODATA: return WSANO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return WSANO_DATA;
#endif
    default: return WSANO_RECOVERY;
    }
}

int Fail(int error)
{
    WSASetLastError(error);
    return SOCKET_ERROR;
}

}  // namespace

int WSAGetLastError()
{
    // Reading does not clear the error, but a later library call may overwrite errno, so it should
    // be read right after the failure.
    return FromErrno(errno);
}

void WSASetLastError(int error)
{
    errno = error;
}

int closesocket(SOCKET s)
{
    // The descriptor is released even when close reports EINTR, so that is not a failure here.
    if (::close(s) != 0 && errno != EINTR) {
        return SOCKET_ERROR;
    }
    return 0;
}

int ioctlsocket(SOCKET s, long cmd, unsigned long* argp)
{
    if (argp == nullptr) {
        return Fail(WSAEINVAL);
    }
    if (cmd == static_cast<long>(FIONBIO)) {
        const int flags = ::fcntl(s, F_GETFL, 0);
        if (flags < 0) {
            return SOCKET_ERROR;
        }
        // Just the non-blocking bit changes; the other status flags are written back as they were
        // read.
        const int wanted = *argp != 0 ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
        if (wanted != flags && ::fcntl(s, F_SETFL, wanted) != 0) {
            return SOCKET_ERROR;
        }
        return 0;
    }
    if (cmd == static_cast<long>(FIONREAD)) {
        // FIONREAD writes an int, while argp points to an unsigned long, which is wider on many
        // platforms; passing argp straight through could fill just part of it.
        int available = 0;
        if (::ioctl(s, FIONREAD, &available) != 0) {
            return SOCKET_ERROR;
        }
        *argp = static_cast<unsigned long>(available);
        return 0;
    }
    return Fail(WSAEINVAL);
}

int SocketRecvFrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen)
{
    if (len < 0 || (buf == nullptr && len > 0) || (fromlen != nullptr && *fromlen < 0)) {
        return Fail(WSAEFAULT);
    }
    // recvmsg is used because its msg_flags tell whether the datagram was cut, which the count
    // from a plain recvfrom does not show.
    iovec iov{buf, static_cast<size_t>(len)};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    if (from != nullptr && fromlen != nullptr) {
        msg.msg_name = from;
        msg.msg_namelen = static_cast<socklen_t>(*fromlen);
    }
    const ssize_t n = ::recvmsg(s, &msg, flags);
    if (n < 0) {
        return SOCKET_ERROR;
    }
    // The system may report the full address length even when it cut the address to fit. With room
    // for 16 bytes and a 28-byte address, *fromlen stays 16.
    if (from != nullptr && fromlen != nullptr) {
        *fromlen = static_cast<int>(std::min<socklen_t>(msg.msg_namelen, static_cast<socklen_t>(*fromlen)));
    }
    // A 150-byte datagram read into 100 bytes sets MSG_TRUNC. The sender's address has been stored
    // by then, so it is available despite the failure.
    if (msg.msg_flags & MSG_TRUNC) {
        return Fail(WSAEMSGSIZE);
    }
    // 0 is not an error: it can be an empty datagram or, on a stream, the peer having closed its
    // side.
    return static_cast<int>(n);
}

int SocketRecv(SOCKET s, char* buf, int len, int flags)
{
    return SocketRecvFrom(s, buf, len, flags, nullptr, nullptr);
}

int SocketSendTo(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen)
{
    if (len < 0 || (buf == nullptr && len > 0) || tolen < 0) {
        return Fail(WSAEFAULT);
    }
    // MSG_NOSIGNAL makes a closed stream fail with EPIPE instead of raising SIGPIPE. On a stream
    // the count can be lower than len, and the caller must send the rest.
    const ssize_t n = ::sendto(s, buf, static_cast<size_t>(len), flags | MSG_NOSIGNAL, to,
                               static_cast<socklen_t>(tolen));
    return n < 0 ? SOCKET_ERROR : static_cast<int>(n);
}

int SocketSend(SOCKET s, const char* buf, int len, int flags)
{
    // Without an address the socket must already be connected.
    return SocketSendTo(s, buf, len, flags, nullptr, 0);
}

int SocketGetAddrInfo(const char* host, const char* service, const addrinfo* hints, addrinfo** result)
{
    // On success the caller owns the list in *result and releases it with freeaddrinfo.
    return FromAddrInfoError(::getaddrinfo(host, service, hints, result));
}

int SocketGetNameInfo(const sockaddr* addr, int addrlen, char* host, int hostlen, char* serv, int servlen,
                      int flags)
{
    // A negative length would turn into a huge one when cast to the unsigned socklen_t.
    if (addrlen < 0 || hostlen < 0 || servlen < 0) {
        return WSAEFAULT;
    }
    return FromAddrInfoError(::getnameinfo(addr, static_cast<socklen_t>(addrlen), host,
                                           static_cast<socklen_t>(hostlen), serv,
                                           static_cast<socklen_t>(servlen), flags));
}
