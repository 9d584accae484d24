#ifndef VTKIT_RTP_RTPDROPREFERENCE_H
#define VTKIT_RTP_RTPDROPREFERENCE_H

#include "AX_API/AX_Logger.h"

#include <atomic>
#include <cstdint>

// The first half of a pooled object's Release: atomically drops one reference and returns the new
// count, writing "error, _ref %d < 0" from the given source file when it fell below zero. The
// caller recycles or destroys the object only when the result is 0.
inline int32_t RTPDropReference(std::atomic<int32_t>& ref, const char* sourceFile, int line)
{
    const int32_t n = --ref;
    if (n < 0) {
        AX_GetLogger().Log(sourceFile, line, AX_LOG_DEBUG, "error, _ref %d < 0", n);
    }
    return n;
}

#endif
