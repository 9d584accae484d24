#ifndef VTKIT_TESTS_SUPPORT_TCPTESTSOCKET_H
#define VTKIT_TESTS_SUPPORT_TCPTESTSOCKET_H

// Plain TCP sockets on 127.0.0.1 that play the far end of a transport object or a session in the
// tests: a listener, and a connection that sends, receives with a deadline, or resets.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace tcptest {

inline sockaddr_in Loopback(int port)
{
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

inline int LocalPort(int fd)
{
    sockaddr_in a = {};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// One end of a TCP connection (blocking socket).
class Connection {
public:
    explicit Connection(int fd = -1) : _fd(fd) {}
    ~Connection() { Close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&& other) noexcept : _fd(other._fd) { other._fd = -1; }
    Connection& operator=(Connection&& other) noexcept
    {
        if (this != &other) {
            Close();
            _fd = other._fd;
            other._fd = -1;
        }
        return *this;
    }

    // Connects to 127.0.0.1:port; false on failure. A receive buffer size above 0 is set first.
    bool ConnectTo(int port, int recvBuffer = 0)
    {
        Close();
        _fd = socket(AF_INET, SOCK_STREAM, 0);
        if (recvBuffer > 0) {
            setsockopt(_fd, SOL_SOCKET, SO_RCVBUF, &recvBuffer, sizeof recvBuffer);
        }
        sockaddr_in a = Loopback(port);
        return connect(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    int Fd() const { return _fd; }
    int Port() const { return LocalPort(_fd); }

    bool Send(const std::string& bytes) const
    {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = send(_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // Reads until count bytes arrived, the peer closed or the wait passed.
    std::string Receive(size_t count, int waitMs = 10000) const
    {
        std::string got;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        char buffer[65536];
        while (got.size() < count) {
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
            pollfd p = {_fd, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) != 1) {
                break;
            }
            ssize_t n = recv(_fd, buffer, std::min(sizeof buffer, count - got.size()), 0);
            if (n <= 0) {
                break;
            }
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }

    // True when the peer closed the connection (a read gives 0 or an error) within the wait.
    bool SeesClose(int waitMs = 10000) const
    {
        pollfd p = {_fd, POLLIN, 0};
        if (poll(&p, 1, waitMs) != 1) {
            return false;
        }
        char byte;
        return recv(_fd, &byte, 1, MSG_DONTWAIT) <= 0;
    }

    // Closes with a reset instead of an orderly end.
    void Reset()
    {
        linger l = {1, 0};
        setsockopt(_fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        Close();
    }
    void Close()
    {
        if (_fd >= 0) {
            close(_fd);
            _fd = -1;
        }
    }

private:
    int _fd;
};

// A listening socket on 127.0.0.1 with a port from the system. A receive buffer size above 0
// is inherited by the accepted connections.
class Listener {
public:
    explicit Listener(int recvBuffer = 0)
    {
        _fd = socket(AF_INET, SOCK_STREAM, 0);
        if (recvBuffer > 0) {
            setsockopt(_fd, SOL_SOCKET, SO_RCVBUF, &recvBuffer, sizeof recvBuffer);
        }
        sockaddr_in a = Loopback(0);
        bind(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(_fd, 8);
        _port = LocalPort(_fd);
    }
    ~Listener() { close(_fd); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int Port() const { return _port; }
    // The next connection, or an empty one when none came within the wait.
    Connection Accept(int waitMs = 10000) const
    {
        pollfd p = {_fd, POLLIN, 0};
        if (poll(&p, 1, waitMs) != 1) {
            return Connection();
        }
        return Connection(accept(_fd, nullptr, nullptr));
    }

private:
    int _fd;
    int _port = 0;
};

// A port on 127.0.0.1 on which nothing listens at the moment of the call.
inline int ClosedPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int port = LocalPort(fd);
    close(fd);
    return port;
}

// Bytes that differ from their neighbours, so a lost, doubled or moved piece of a stream shows.
inline std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    }
    return bytes;
}

// Offers ports on which nothing listens to tryListen until it takes one (true); returns that port,
// or 0 after 20 refusals.
inline int ListenOnAFreePort(const std::function<bool(int)>& tryListen)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int port = ClosedPort();
        if (tryListen(port)) {
            return port;
        }
    }
    return 0;
}

}  // namespace tcptest

#endif
