#ifndef VTKIT_AX_API_AX_THREAD_H
#define VTKIT_AX_API_AX_THREAD_H

#include <cstdint>

// Start routine of a thread made by AX_CreateThread; its result is the thread's exit code.
typedef unsigned (*AX_ThreadProc)(void* arg);

// Handle of a thread made by AX_CreateThread, null when there is none.
struct AX_ThreadRecord;
typedef AX_ThreadRecord* AX_HANDLE;

// Creation flag: the thread is held before its start routine until AX_ResumeThread.
const uint32_t AX_CREATE_SUSPENDED = 4;
// Priority that leaves the new thread at the default scheduling of its creator.
const int32_t AX_PRIORITY_DEFAULT = 127;
// Exit code of a thread whose start routine threw.
const uint32_t AX_THREAD_EXIT_THROWN = 0xFFFFFFFFu;

// Starts a thread running start(arg). The thread id is written through threadId and, when handle
// is not null, a handle through handle (the caller closes it with AX_CloseThreadHandle; with a null
// handle pointer no handle stays open). Both are written before the start routine runs.
// Any priority other than AX_PRIORITY_DEFAULT holds the thread, gives it that priority (see
// AX_PriorityToNice; a refused raise is not an error) and then releases it, unless flags hold
// AX_CREATE_SUSPENDED, which keeps it held until AX_ResumeThread. stackSize 0 is the system default.
// Returns 0, or -1 (with one ERR log line) when no thread could be made. Anything the start routine
// throws ends the thread with exit code AX_THREAD_EXIT_THROWN and one ERR log line, not the process.
int32_t AX_CreateThread(AX_ThreadProc start, void* arg, uint32_t flags, uint32_t* threadId, AX_HANDLE* handle,
    int32_t priority, int32_t stackSize);

// Called inside a handler: logs one ERR line saying that context threw the exception being
// handled. Never throws.
void AX_LogCurrentException(const char* file, int line, const char* context);

// For tests: while a check is set, AX_CreateThread asks it before each creation and fails, as when
// the system has no thread to give, whenever it answers false. Null removes it.
typedef bool (*AX_ThreadCreationCheck)();
void AX_SetThreadCreationCheck(AX_ThreadCreationCheck check);

// Lets a held thread run its start routine. Returns 0, or -1 for a null handle.
int32_t AX_ResumeThread(AX_HANDLE handle);

// Waits without time limit for the thread to end and stores its exit code through exitCode (may be
// null). Returns 0, or -1 for a null handle, a thread already waited for, or the calling thread itself.
int32_t AX_WaitThread(AX_HANDLE handle, uint32_t* exitCode);

// Gives up the handle. A thread not waited for runs on detached; a held thread is released, since
// nothing could resume it afterwards.
void AX_CloseThreadHandle(AX_HANDLE handle);

// The niceness a thread priority stands for on Linux: -5 per priority step, within -20 to 19
// (1 above normal: -5, 2 highest: -10, 15 time-critical: -20; -1: 5, -2: 10, -15 idle: 19).
int32_t AX_PriorityToNice(int32_t priority);

#endif
