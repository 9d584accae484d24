/*
 * Implements the shared mutex interface on a recursive pthread mutex; pthread results are dropped,
 * so callers see 0.
 */
#include "AX_API/CThreadMutex.h"

#include "AX_API/RecursiveMutexInit.h"

CThreadMutex::CThreadMutex()
{
    InitRecursiveMutex(&_mutex);
}

CThreadMutex::~CThreadMutex()
{
    pthread_mutex_destroy(&_mutex);
}

int32_t CThreadMutex::Lock()
{
    pthread_mutex_lock(&_mutex);
    return 0;
}

int32_t CThreadMutex::Unlock()
{
    pthread_mutex_unlock(&_mutex);
    return 0;
}
