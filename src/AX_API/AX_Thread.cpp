/*
 * Runs start routines on pthreads behind a gate. ThreadEntry publishes its kernel id and waits
 * until Release opens the gate, so AX_CreateThread can hand out the id and handle and set the
 * priority first. The thread and the handle each hold the shared record, which keeps the exit code
 * readable after the thread has ended. AX_WaitThread has to come before AX_CloseThreadHandle,
 * after which the handle must not be used.
 */
#include "AX_API/AX_Thread.h"

#include "AX_API/AX_Logger.h"
#include "AX_API/AX_OS.h"

#include <atomic>
#include <cerrno>
#include <exception>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>

// Shared by the new thread and the handle; whichever lets go last deletes it.
struct AX_ThreadRecord {
    AX_ThreadProc start = nullptr;
    void* arg = nullptr;
    pthread_t thread{};
    std::mutex mutex;
    std::condition_variable changed;
    // 0 until the new thread stores its id; AX_CreateThread waits for that.
    uint32_t tid = 0;
    bool released = false;
    bool waited = false;
    // Written without the mutex; the join in AX_WaitThread orders the write before the read.
    uint32_t exitCode = 0;
    std::atomic<int> holders{2};
};

namespace {

std::atomic<AX_ThreadCreationCheck> g_creationCheck{nullptr};

void DropRecord(AX_ThreadRecord* record)
{
    // fetch_sub returns the count before the subtraction, so 1 marks the last holder.
    if (record->holders.fetch_sub(1) == 1)
        delete record;
}

void* ThreadEntry(void* p)
{
    AX_ThreadRecord* record = static_cast<AX_ThreadRecord*>(p);
    {
        std::unique_lock<std::mutex> lock(record->mutex);
        record->tid = AX_GetCurrentThreadId();
        record->changed.notify_all();
        // The predicate also covers a release that came before this wait, and spurious wake-ups.
        record->changed.wait(lock, [record] { return record->released; });
    }
    try {
        record->exitCode = record->start(record->arg);
    } catch (...) {
        record->exitCode = AX_THREAD_EXIT_THROWN;
        AX_LogCurrentException("AX_API\\AX_OS", __LINE__, "the thread's start routine");
    }
    // The record may be gone after this, so the exit code is stored earlier.
    DropRecord(record);
    return nullptr;
}

void Release(AX_ThreadRecord* record)
{
    std::lock_guard<std::mutex> lock(record->mutex);
    record->released = true;
    record->changed.notify_all();
}

}  // namespace

int32_t AX_PriorityToNice(int32_t priority)
{
    const long nice = -5L * priority;
    // Priority 15 gives -75, limited to -20; -15 gives 75, limited to 19.
    return static_cast<int32_t>(nice < -20 ? -20 : (nice > 19 ? 19 : nice));
}

int32_t AX_CreateThread(AX_ThreadProc start, void* arg, uint32_t flags, uint32_t* threadId, AX_HANDLE* handle,
    int32_t priority, int32_t stackSize)
{
    const AX_ThreadCreationCheck check = g_creationCheck.load();
    if (check != nullptr && !check()) {
        AX_GetLogger().Log("AX_API\\AX_OS", __LINE__, AX_LOG_ERR, "_beginthreadex failed, errno %d", EAGAIN);
        return -1;
    }
    AX_ThreadRecord* record = new AX_ThreadRecord;
    record->start = start;
    record->arg = arg;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stackSize > 0) {
        size_t size = static_cast<size_t>(stackSize);
        // pthread_attr_setstacksize rejects a size below this minimum, which would leave the
        // default in force.
        if (size < static_cast<size_t>(PTHREAD_STACK_MIN))
            size = PTHREAD_STACK_MIN;
        pthread_attr_setstacksize(&attr, size);
    }
    const int rc = pthread_create(&record->thread, &attr, ThreadEntry, record);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // No thread started to drop its share, so the record is deleted directly.
        delete record;
        AX_GetLogger().Log("AX_API\\AX_OS", __LINE__, AX_LOG_ERR, "_beginthreadex failed, errno %d", rc);
        return -1;
    }

    uint32_t tid;
    {
        std::unique_lock<std::mutex> lock(record->mutex);
        record->changed.wait(lock, [record] { return record->tid != 0; });
        tid = record->tid;
    }
    if (threadId != nullptr)
        *threadId = tid;
    if (handle != nullptr)
        *handle = record;

    // The thread waits at its gate, so it starts its work with the priority already set.
    if (priority != AX_PRIORITY_DEFAULT)
        setpriority(PRIO_PROCESS, static_cast<id_t>(tid), AX_PriorityToNice(priority));
    if ((flags & AX_CREATE_SUSPENDED) == 0)
        Release(record);
    // Closing also opens the gate, so without a handle even AX_CREATE_SUSPENDED does not keep the
    // thread held.
    if (handle == nullptr)
        AX_CloseThreadHandle(record);
    return 0;
}

void AX_LogCurrentException(const char* file, int line, const char* context)
{
    const char* reason = "an exception of unknown type";
    try {
        // Rethrowing reveals the type of the exception being handled; with none in flight this
        // would terminate the process.
        throw;
    } catch (const std::exception& e) {
        // The text outlives this block because the caller's handler still holds the exception.
        reason = e.what();
    } catch (...) {
    }
    try {
        AX_GetLogger().Log(file, line, AX_LOG_ERR, "%s threw %s", context, reason);
    } catch (...) {
        // Without memory for the line the exception is dropped silently.
    }
}

void AX_SetThreadCreationCheck(AX_ThreadCreationCheck check)
{
    g_creationCheck = check;
}

int32_t AX_ResumeThread(AX_HANDLE handle)
{
    if (handle == nullptr)
        return -1;
    Release(handle);
    return 0;
}

int32_t AX_WaitThread(AX_HANDLE handle, uint32_t* exitCode)
{
    if (handle == nullptr || handle->waited || pthread_equal(handle->thread, pthread_self()))
        return -1;
    // A thread still held at its gate blocks this join until something resumes it.
    if (pthread_join(handle->thread, nullptr) != 0)
        return -1;
    handle->waited = true;
    if (exitCode != nullptr)
        *exitCode = handle->exitCode;
    return 0;
}

void AX_CloseThreadHandle(AX_HANDLE handle)
{
    if (handle == nullptr)
        return;
    // A joined thread must not be detached; an unjoined one needs it to free its resources at
    // exit.
    if (!handle->waited)
        pthread_detach(handle->thread);
    Release(handle);
    DropRecord(handle);
}
