/*
 * Runs ppoll over pollfd entries that live in the list's vector or, for WaitOne, in a single entry
 * on the stack. Interest is translated when an entry is made, the kernel writes its answer into
 * the same entry, and Ready translates that answer when asked. An entry added after a wait
 * therefore reads as not ready until the next one.
 */
#include "platform/SocketWaitList.h"

#include <time.h>

#include <algorithm>
#include <cerrno>

#include "platform/SocketPoller.h"

namespace {

short ToPoll(uint32_t interest)
{
    short events = 0;
    if ((interest & SocketPoller::kReadable) != 0) {
        events |= POLLIN;
    }
    if ((interest & SocketPoller::kWritable) != 0) {
        events |= POLLOUT;
    }
    return events;
}

int64_t NowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// One ppoll over the entries for at most the time-out, continued after an interrupting signal with
// the time that is left, so a signal neither ends the wait early nor lengthens it.
int PollEntries(pollfd* entries, size_t count, const timeval* timeout)
{
    if (timeout != nullptr && (timeout->tv_sec < 0 || timeout->tv_usec < 0)) {
        WSASetLastError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    if (count == 0 && timeout == nullptr) {
        WSASetLastError(WSAEINVAL);  // nothing could ever end the wait
        return SOCKET_ERROR;
    }
    // -1 stands for no limit and stays distinct from 0, which only looks. A time-out of 2 s and
    // 500000 us gives 2500000000 ns.
    const int64_t waitNs = timeout != nullptr ? static_cast<int64_t>(timeout->tv_sec) * 1000000000 +
                                                    static_cast<int64_t>(timeout->tv_usec) * 1000
                                              : -1;
    // Fixed once, on the monotonic clock, so repeated signals or a change of the wall clock cannot
    // stretch the wait.
    const int64_t deadline = waitNs >= 0 ? NowNs() + waitNs : 0;
    int rc;
    for (;;) {
        timespec ts;
        timespec* tsp = nullptr;
        if (waitNs >= 0) {
            // A 100 ms wait interrupted after 30 ms goes on with 70 ms. Past the deadline the
            // value is held at 0, because ppoll refuses a negative time.
            const int64_t left = std::max<int64_t>(0, deadline - NowNs());
            ts.tv_sec = static_cast<time_t>(left / 1000000000);
            ts.tv_nsec = static_cast<long>(left % 1000000000);
            tsp = &ts;
        }
        rc = ::ppoll(entries, count, tsp, nullptr);
        if (rc >= 0 || errno != EINTR) {
            break;
        }
    }
    if (rc < 0) {
        return SOCKET_ERROR;
    }
    for (size_t i = 0; i < count; ++i) {
        // ppoll counts a descriptor that is not open as ready, so rc alone would look like
        // success. One such entry fails the whole wait, even when other sockets are ready.
        if ((entries[i].revents & POLLNVAL) != 0) {
            WSASetLastError(WSAENOTSOCK);
            return SOCKET_ERROR;
        }
    }
    return rc;
}

uint32_t FromPoll(short revents)
{
    uint32_t ready = 0;
    if ((revents & (POLLIN | POLLPRI)) != 0) {
        ready |= SocketPoller::kReadable;
    }
    if ((revents & POLLOUT) != 0) {
        ready |= SocketPoller::kWritable;
    }
    if ((revents & (POLLERR | POLLHUP)) != 0) {
        ready |= SocketPoller::kError;
    }
    return ready;
}

}  // namespace

SocketWaitList::SocketWaitList() = default;

SocketWaitList::~SocketWaitList() = default;

void SocketWaitList::Clear()
{
    _entries.clear();
}

int SocketWaitList::Add(SOCKET s, uint32_t interest)
{
    _entries.push_back(pollfd{s, ToPoll(interest), 0});
    return static_cast<int>(_entries.size()) - 1;
}

int SocketWaitList::Wait(const timeval* timeout)
{
    return PollEntries(_entries.data(), _entries.size(), timeout);
}

uint32_t SocketWaitList::Ready(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= _entries.size()) {
        return 0;
    }
    return FromPoll(_entries[static_cast<size_t>(index)].revents);
}

int SocketWaitList::WaitOne(SOCKET s, uint32_t interest, const timeval* timeout, uint32_t* ready)
{
    pollfd entry{s, ToPoll(interest), 0};
    const int rc = PollEntries(&entry, 1, timeout);
    *ready = rc > 0 ? FromPoll(entry.revents) : 0;
    return rc;
}
