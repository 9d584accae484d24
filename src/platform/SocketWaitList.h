#ifndef VTKIT_PLATFORM_SOCKETWAITLIST_H
#define VTKIT_PLATFORM_SOCKETWAITLIST_H

#include <poll.h>
#include <sys/time.h>

#include <cstdint>
#include <vector>

#include "platform/Socket.h"

// A wait of one thread on the few sockets of one object that is driven by its own calls rather
// than by a SocketPoller: a list of sockets, each with what it waits for, and one wait over the
// list. The list keeps its room when cleared, so a list refilled for every wait allocates nothing
// once it has held its largest count. Readiness uses SocketPoller's bits (kReadable, kWritable,
// kError), so a caller handles a wait of its own and a poller's event with one piece of code.
class SocketWaitList {
public:
    SocketWaitList();
    ~SocketWaitList();
    SocketWaitList(const SocketWaitList&) = delete;
    SocketWaitList& operator=(const SocketWaitList&) = delete;

    // Empties the list and keeps its room.
    void Clear();
    // Appends a socket with its interest (kReadable and/or kWritable; 0 still reports errors and
    // hang-ups). Returns its index.
    int Add(SOCKET s, uint32_t interest);
    int Count() const { return static_cast<int>(_entries.size()); }

    // Waits until a socket of the list is ready for what it asks, has an error or a hang-up, or the
    // time-out passes (null: no limit). Interrupting signals do not end the wait early.
    // Returns the number of sockets found ready, 0 after the time-out, or SOCKET_ERROR with the
    // last error set: WSAENOTSOCK when the list holds a socket that is not open, WSAEINVAL for a
    // negative time-out or an empty list without a time-out.
    int Wait(const timeval* timeout);
    // What the socket at the index was found ready for by the last Wait: kReadable (data, a
    // connection to accept, or the peer's end of the stream), kWritable, kError (an error or a
    // hang-up: the next receive or send tells which).
    uint32_t Ready(int index) const;

    // The same wait for one socket, without a list: the result of Wait, and *ready as Ready(0).
    static int WaitOne(SOCKET s, uint32_t interest, const timeval* timeout, uint32_t* ready);

private:
    std::vector<pollfd> _entries;
};

#endif
