/*
 * Does a single poll over a small array on the stack, after packing the valid sockets together.
 */
#include "platform/SocketWait.h"

#include <poll.h>

#include <cerrno>

int SocketWaitReadable(const SOCKET* sockets, int count, int timeoutMs, bool* readable)
{
    pollfd entries[kSocketWaitMaxSockets];
    int index[kSocketWaitMaxSockets];
    int used = 0;
    for (int i = 0; i < count && i < kSocketWaitMaxSockets; ++i) {
        readable[i] = false;
        if (sockets[i] != INVALID_SOCKET) {
            entries[used] = pollfd{sockets[i], POLLIN, 0};
            // Remembers the caller's position: for {INVALID_SOCKET, 7}, socket 7 sits in entry 0
            // with index[0] = 1, so its result goes to readable[1].
            index[used] = i;
            ++used;
        }
    }
    const int ready = poll(entries, static_cast<nfds_t>(used), timeoutMs < 0 ? -1 : timeoutMs);
    if (ready < 0) {
        return errno == EINTR ? 0 : SOCKET_ERROR;
    }
    int found = 0;
    for (int i = 0; i < used; ++i) {
        // An error or a hang-up is reported as readable: the read tells which.
        if ((entries[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
            readable[index[i]] = true;
            ++found;
        }
    }
    return found;
}
