/*
 * Sets the recursive type through a temporary attribute object, not needed once the mutex is
 * initialised.
 */
#include "AX_API/RecursiveMutexInit.h"

void InitRecursiveMutex(pthread_mutex_t* mutex)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}
