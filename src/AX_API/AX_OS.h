#ifndef VTKIT_AX_API_AX_OS_H
#define VTKIT_AX_API_AX_OS_H

// Chief header of the OS layer: clock, sleep, thread creation, and everything else of the layer.
#include "AX_API/AX_IAddRefAble.h"
#include "AX_API/AX_Logger.h"
#include "AX_API/AX_Mutex.h"
#include "AX_API/CNewMutex.h"
#include "AX_API/CThreadMutex.h"
#include "AX_API/ThreadBase.h"
#include "AX_API/AX_Thread.h"

#include <cstdint>

// Milliseconds of a monotonic clock with no defined epoch; only differences are meaningful.
uint64_t AX_GetTickCount();

// Microseconds of the same monotonic clock.
uint64_t AX_GetMicroTickCount();

// Sleeps the given number of milliseconds (resuming after signals) and returns 0.
int32_t AX_Sleep(uint32_t milliseconds);

// The kernel id of the calling thread.
uint32_t AX_GetCurrentThreadId();

// Returns 1 when the calling thread has the given id, else 0.
int32_t AX_IsCurrentThread(uint32_t threadId);

#endif
