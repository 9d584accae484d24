#ifndef VTKIT_PLATFORM_SOCKETPOLLER_H
#define VTKIT_PLATFORM_SOCKETPOLLER_H

#include <cstdint>

#include "platform/Socket.h"

// One thread's wait for its sockets: a set of registered sockets, each with a 64-bit token of the
// caller's choosing, and a wake-up that any thread may raise. Registrations are kept between waits
// (nothing is rebuilt or allocated per wait) and readiness is level-triggered: a socket left with
// data is reported again by the next wait.
//
// Add, Modify and Remove may be called from any thread, also while another thread waits; Wait is
// for one thread at a time. A socket must be removed before it is closed: a closed socket's number
// may be reused by another socket that would then be reported with the old token.
class SocketPoller {
public:
    enum : uint32_t {
        kReadable = 1,
        kWritable = 2,
        // Reported only: the socket has an error or the peer hung up (a read or write tells which).
        kError = 4,
    };

    struct Event {
        uint64_t token;
        uint32_t ready;  // kReadable, kWritable, kError bits
    };

    SocketPoller();
    ~SocketPoller();
    SocketPoller(const SocketPoller&) = delete;
    SocketPoller& operator=(const SocketPoller&) = delete;

    // False when the system could not make the poller (no descriptors left); every call then fails.
    bool IsOpen() const;

    // interest: kReadable and/or kWritable. Add on a socket already registered replaces its token
    // and interest. 0, or -1 with the socket error set.
    int Add(SOCKET socket, uint64_t token, uint32_t interest);
    int Modify(SOCKET socket, uint64_t token, uint32_t interest);
    // 0, or -1 when the socket was not registered (or is closed).
    int Remove(SOCKET socket);

    // Waits until a registered socket is ready, Wake is called, or timeoutMs milliseconds pass
    // (negative: no limit). Fills at most capacity events and returns their count: 0 after a
    // time-out or a wake-up with nothing ready; -1 on a failure other than an interrupting signal
    // (which counts as a wake-up). *woken tells whether a Wake ended or came during the wait; the
    // wake-up is consumed.
    int Wait(Event* events, int capacity, int timeoutMs, bool* woken);

    // Ends the current or the next Wait early; any thread, any time.
    void Wake();

private:
    int _epoll;
    int _wakeFd;
};

#endif
