/*
 * Thin layer over one recursive pthread mutex; _destroyed lets Destroy run early without the
 * destructor destroying the mutex a second time.
 */
#include "AX_API/AX_Mutex.h"

#include "AX_API/RecursiveMutexInit.h"

AX_Mutex::AX_Mutex() : _destroyed(0)
{
    InitRecursiveMutex(&_mutex);
}

AX_Mutex::~AX_Mutex()
{
    Destroy();
}

void AX_Mutex::Lock()
{
    pthread_mutex_lock(&_mutex);
}

void AX_Mutex::Unlock()
{
    pthread_mutex_unlock(&_mutex);
}

void AX_Mutex::Destroy()
{
    if (_destroyed == 0) {
        _destroyed = 1;
        pthread_mutex_destroy(&_mutex);
    }
}
