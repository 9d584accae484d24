#ifndef VTKIT_AX_API_CTHREADMUTEX_H
#define VTKIT_AX_API_CTHREADMUTEX_H

#include "AX_API/CNewMutex.h"

#include <pthread.h>

// Recursive thread mutex: the holding thread may lock it again, and every Lock needs its Unlock.
class CThreadMutex : public CNewMutex {
public:
    CThreadMutex();
    ~CThreadMutex() override;
    CThreadMutex(const CThreadMutex&) = delete;
    CThreadMutex& operator=(const CThreadMutex&) = delete;

    int32_t Lock() override;
    int32_t Unlock() override;

private:
    pthread_mutex_t _mutex;
};

#endif
