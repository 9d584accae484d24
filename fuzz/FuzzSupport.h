#ifndef VTKIT_FUZZ_FUZZSUPPORT_H
#define VTKIT_FUZZ_FUZZSUPPORT_H

#include <cstdio>
#include <cstdlib>

#include "RTP/CRTPPacket.h"

// Shared by the fuzz programs.

// Stops the fuzz run with a message when an invariant does not hold; libFuzzer then keeps the
// input that broke it as a reproducer.
#define FUZZ_CHECK(condition)                                                                   \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (0)

// Takes an object from a pool and returns it, so that the pool holds a free object from the first
// input on and its free count is a baseline that each input must restore.
template <class Pool> bool WarmPool(Pool* pool)
{
    auto* object = pool->Get();
    object->AddRef();
    object->Release();
    return pool->FreeCount() > 0;
}

// An RTP packet as a listener receives it: its payload lies inside its valid bytes, and it holds
// one reference, the one its deliverer releases after the call.
inline void CheckReceivedPacket(CRTPPacket* packet)
{
    int payloadLength = -1;
    const char* payload = packet->GetPayload(&payloadLength);
    const char* begin = packet->GetBuffer();
    FUZZ_CHECK(payloadLength >= 0 && payload >= begin && payload + payloadLength <= begin + packet->GetLength());
    FUZZ_CHECK(packet->AddRef() == 2);
    FUZZ_CHECK(packet->Release() == 1);
}

#endif
