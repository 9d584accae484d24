/*
 * Builds the layer's clocks, sleep and thread ids on Linux system calls.
 */
#include "AX_API/AX_OS.h"

#include <cerrno>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

uint64_t AX_GetTickCount()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Both parts are whole milliseconds, rounded down: 2 s and 3999999 ns give 2003.
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

uint64_t AX_GetMicroTickCount()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

int32_t AX_Sleep(uint32_t milliseconds)
{
    timespec left;
    left.tv_sec = static_cast<time_t>(milliseconds / 1000u);
    left.tv_nsec = static_cast<long>(milliseconds % 1000u) * 1000000L;
    // An interrupted nanosleep stores the unslept time in left, so the next round sleeps only the
    // rest; any other error ends the loop.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return 0;
}

uint32_t AX_GetCurrentThreadId()
{
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

int32_t AX_IsCurrentThread(uint32_t threadId)
{
    return AX_GetCurrentThreadId() == threadId ? 1 : 0;
}
