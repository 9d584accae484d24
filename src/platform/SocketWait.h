#ifndef VTKIT_PLATFORM_SOCKETWAIT_H
#define VTKIT_PLATFORM_SOCKETWAIT_H

#include "platform/Socket.h"

// Waits until one of a few sockets is readable or timeoutMs milliseconds pass (0: only looks;
// negative: no limit), for a caller whose sockets change from one call to the next. Invalid
// sockets in the array are skipped. readable[i] tells about sockets[i]. Returns the number of
// readable sockets, 0 on time-out, or SOCKET_ERROR with the last error set (an interrupting signal
// counts as a time-out). At most kMaxSockets are looked at.
const int kSocketWaitMaxSockets = 8;
int SocketWaitReadable(const SOCKET* sockets, int count, int timeoutMs, bool* readable);

#endif
