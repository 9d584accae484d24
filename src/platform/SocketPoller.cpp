/*
 * Wraps one epoll instance together with an eventfd registered in it, so that a write from another
 * thread ends a blocked epoll_wait. Interest bits become epoll flags on the way in, epoll flags
 * become readiness bits on the way out, and the caller's token rides through the kernel in the
 * event's 64-bit data. The eventfd has a reserved token, which Wait keeps out of the caller's
 * array and reports through its flag instead.
 */
#include "platform/SocketPoller.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The wake-up descriptor's token; callers' tokens are never all ones (slot indexes and kinds).
const uint64_t kWakeToken = ~static_cast<uint64_t>(0);
// Events read from the system per wait when the caller's array is larger.
const int kMaxEventsPerWait = 256;

uint32_t ToEpoll(uint32_t interest)
{
    uint32_t events = 0;
    if ((interest & SocketPoller::kReadable) != 0) {
        events |= EPOLLIN;
    }
    if ((interest & SocketPoller::kWritable) != 0) {
        events |= EPOLLOUT;
    }
    return events;
}

uint32_t FromEpoll(uint32_t events)
{
    uint32_t ready = 0;
    if ((events & (EPOLLIN | EPOLLPRI)) != 0) {
        ready |= SocketPoller::kReadable;
    }
    if ((events & EPOLLOUT) != 0) {
        ready |= SocketPoller::kWritable;
    }
    // Epoll reports these two without being asked, so ToEpoll has no flag for them.
    if ((events & (EPOLLERR | EPOLLHUP)) != 0) {
        ready |= SocketPoller::kError;
    }
    return ready;
}

} // namespace

SocketPoller::SocketPoller()
    : _epoll(epoll_create1(EPOLL_CLOEXEC)), _wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (_epoll >= 0 && _wakeFd >= 0) {
        epoll_event event = {};
        event.events = EPOLLIN;
        event.data.u64 = kWakeToken;
        if (epoll_ctl(_epoll, EPOLL_CTL_ADD, _wakeFd, &event) == 0) {
            return;
        }
    }
    // Reached when either descriptor or the registration failed. Both are given up, so _epoll
    // alone can tell IsOpen whether the poller is complete.
    if (_epoll >= 0) {
        close(_epoll);
        _epoll = -1;
    }
    if (_wakeFd >= 0) {
        close(_wakeFd);
        _wakeFd = -1;
    }
}

SocketPoller::~SocketPoller()
{
    if (_epoll >= 0) {
        close(_epoll);
    }
    if (_wakeFd >= 0) {
        close(_wakeFd);
    }
}

bool SocketPoller::IsOpen() const
{
    return _epoll >= 0;
}

int SocketPoller::Add(SOCKET socket, uint64_t token, uint32_t interest)
{
    epoll_event event = {};
    event.events = ToEpoll(interest);
    event.data.u64 = token;
    if (epoll_ctl(_epoll, EPOLL_CTL_ADD, socket, &event) == 0) {
        return 0;
    }
    // The same event is retried as a change; if that fails too, errno is the one from the second
    // call.
    if (errno == EEXIST && epoll_ctl(_epoll, EPOLL_CTL_MOD, socket, &event) == 0) {
        return 0;
    }
    return -1;
}

int SocketPoller::Modify(SOCKET socket, uint64_t token, uint32_t interest)
{
    epoll_event event = {};
    event.events = ToEpoll(interest);
    event.data.u64 = token;
    return epoll_ctl(_epoll, EPOLL_CTL_MOD, socket, &event) == 0 ? 0 : -1;
}

int SocketPoller::Remove(SOCKET socket)
{
    epoll_event unused = {};
    return epoll_ctl(_epoll, EPOLL_CTL_DEL, socket, &unused) == 0 ? 0 : -1;
}

int SocketPoller::Wait(Event* events, int capacity, int timeoutMs, bool* woken)
{
    *woken = false;
    if (_epoll < 0) {
        errno = EBADF;
        return -1;
    }
    epoll_event ready[kMaxEventsPerWait];
    const int room = capacity < kMaxEventsPerWait ? capacity : kMaxEventsPerWait;
    // epoll_wait refuses a maximum of zero, so at least one event is asked for. With capacity 0
    // that event is dropped below, and level triggering reports it again later.
    const int count = epoll_wait(_epoll, ready, room > 0 ? room : 1, timeoutMs < 0 ? -1 : timeoutMs);
    if (count < 0) {
        // The eventfd is not read on this path, so a pending Wake still ends the next wait.
        if (errno == EINTR) {
            *woken = true;
            return 0;
        }
        return -1;
    }
    int filled = 0;
    for (int i = 0; i < count; ++i) {
        if (ready[i].data.u64 == kWakeToken) {
            *woken = true;
            continue;
        }
        if (filled < capacity) {
            events[filled].token = ready[i].data.u64;
            events[filled].ready = FromEpoll(ready[i].events);
            ++filled;
        }
    }
    if (*woken) {
        // One read takes every wake-up written so far; one written after it ends the next wait.
        uint64_t value = 0;
        ssize_t got = read(_wakeFd, &value, sizeof(value));
        (void)got;
    }
    return filled;
}

void SocketPoller::Wake()
{
    const uint64_t one = 1;
    // A closed poller has nobody to wake, and the counter cannot fill up in practice.
    ssize_t written = write(_wakeFd, &one, sizeof(one));
    (void)written;
}
