#ifndef VTKIT_AX_API_RECURSIVEMUTEXINIT_H
#define VTKIT_AX_API_RECURSIVEMUTEXINIT_H

#include <pthread.h>

// Initialises a pthread mutex that its holder may lock again.
void InitRecursiveMutex(pthread_mutex_t* mutex);

#endif
