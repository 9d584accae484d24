#include "platform/Socket.h"

#include "Transport/TPFdSet.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <vector>

namespace {

// Error numbers of this layer lie above every system errno value, so errno can carry both.
constexpr int kFirstLayerError = 1000;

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
    case EAGAIN:
#endif
    case EWOULDBLOCK: return WSAEWOULDBLOCK;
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

int64_t NowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void AddPollEntries(std::vector<pollfd>& fds, const TPFdSet* set, uint32_t count, short events)
{
    for (uint32_t i = 0; i < count; ++i) {
        fds.push_back(pollfd{set->At(i), events, 0});
    }
}

}  // namespace

int WSAGetLastError()
{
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
        const int wanted = *argp != 0 ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
        if (wanted != flags && ::fcntl(s, F_SETFL, wanted) != 0) {
            return SOCKET_ERROR;
        }
        return 0;
    }
    if (cmd == static_cast<long>(FIONREAD)) {
        int available = 0;
        if (::ioctl(s, FIONREAD, &available) != 0) {
            return SOCKET_ERROR;
        }
        *argp = static_cast<unsigned long>(available);
        return 0;
    }
    return Fail(WSAEINVAL);
}

int select(int /*nfds*/, TPFdSet* readSet, TPFdSet* writeSet, TPFdSet* exceptSet, const timeval* timeout)
{
    if (timeout != nullptr && (timeout->tv_sec < 0 || timeout->tv_usec < 0)) {
        return Fail(WSAEINVAL);
    }
    const uint32_t nRead = readSet ? readSet->Count() : 0;
    const uint32_t nWrite = writeSet ? writeSet->Count() : 0;
    const uint32_t nExcept = exceptSet ? exceptSet->Count() : 0;
    if (nRead + nWrite + nExcept == 0 && timeout == nullptr) {
        return Fail(WSAEINVAL);  // nothing could ever end the wait
    }

    std::vector<pollfd> fds;
    fds.reserve(nRead + nWrite + nExcept);
    AddPollEntries(fds, readSet, nRead, POLLIN);
    AddPollEntries(fds, writeSet, nWrite, POLLOUT);
    AddPollEntries(fds, exceptSet, nExcept, POLLPRI);
    std::sort(fds.begin(), fds.end(), [](const pollfd& a, const pollfd& b) { return a.fd < b.fd; });
    size_t merged = 0;
    for (size_t i = 0; i < fds.size(); ++i) {
        if (merged > 0 && fds[merged - 1].fd == fds[i].fd) {
            fds[merged - 1].events |= fds[i].events;
        } else {
            fds[merged++] = fds[i];
        }
    }
    fds.resize(merged);

    const int64_t waitNs = timeout ? static_cast<int64_t>(timeout->tv_sec) * 1000000000 +
                                         static_cast<int64_t>(timeout->tv_usec) * 1000
                                   : -1;
    const int64_t deadline = waitNs >= 0 ? NowNs() + waitNs : 0;
    int rc;
    for (;;) {
        timespec ts;
        timespec* tsp = nullptr;
        if (waitNs >= 0) {
            const int64_t left = std::max<int64_t>(0, deadline - NowNs());
            ts.tv_sec = static_cast<time_t>(left / 1000000000);
            ts.tv_nsec = static_cast<long>(left % 1000000000);
            tsp = &ts;
        }
        rc = ::ppoll(fds.data(), fds.size(), tsp, nullptr);
        if (rc >= 0 || errno != EINTR) {
            break;
        }
    }
    if (rc < 0) {
        return SOCKET_ERROR;
    }
    for (const pollfd& p : fds) {
        if (p.revents & POLLNVAL) {
            return Fail(WSAENOTSOCK);
        }
    }

    // Keeps in a set the sockets whose poll result shows one of the wanted conditions; returns how
    // many stayed. fds is sorted by descriptor and holds each descriptor once.
    auto keepReady = [&fds](TPFdSet* set, short wanted) {
        return set->RemoveIf([&](SOCKET s) {
            auto it = std::lower_bound(fds.begin(), fds.end(), s,
                                       [](const pollfd& p, SOCKET v) { return p.fd < v; });
            return it == fds.end() || it->fd != s || (it->revents & wanted) == 0;
        });
    };
    // A socket with an error or a hang-up is reported readable and writable, so the caller's next
    // receive or send returns the failure instead of waiting.
    uint32_t ready = 0;
    if (readSet) {
        ready += keepReady(readSet, POLLIN | POLLHUP | POLLERR);
    }
    if (writeSet) {
        ready += keepReady(writeSet, POLLOUT | POLLERR | POLLHUP);
    }
    if (exceptSet) {
        ready += keepReady(exceptSet, POLLPRI | POLLERR);
    }
    return static_cast<int>(std::min<uint32_t>(ready, INT_MAX));
}

int SocketRecvFrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen)
{
    if (len < 0 || (buf == nullptr && len > 0) || (fromlen != nullptr && *fromlen < 0)) {
        return Fail(WSAEFAULT);
    }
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
    if (from != nullptr && fromlen != nullptr) {
        *fromlen = static_cast<int>(std::min<socklen_t>(msg.msg_namelen, static_cast<socklen_t>(*fromlen)));
    }
    if (msg.msg_flags & MSG_TRUNC) {
        return Fail(WSAEMSGSIZE);
    }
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
    const ssize_t n = ::sendto(s, buf, static_cast<size_t>(len), flags | MSG_NOSIGNAL, to,
                               static_cast<socklen_t>(tolen));
    return n < 0 ? SOCKET_ERROR : static_cast<int>(n);
}

int SocketSend(SOCKET s, const char* buf, int len, int flags)
{
    return SocketSendTo(s, buf, len, flags, nullptr, 0);
}

int SocketGetAddrInfo(const char* host, const char* service, const addrinfo* hints, addrinfo** result)
{
    return FromAddrInfoError(::getaddrinfo(host, service, hints, result));
}

int SocketGetNameInfo(const sockaddr* addr, int addrlen, char* host, int hostlen, char* serv, int servlen,
                      int flags)
{
    if (addrlen < 0 || hostlen < 0 || servlen < 0) {
        return WSAEFAULT;
    }
    return FromAddrInfoError(::getnameinfo(addr, static_cast<socklen_t>(addrlen), host,
                                           static_cast<socklen_t>(hostlen), serv,
                                           static_cast<socklen_t>(servlen), flags));
}
