#ifndef VTKIT_AX_API_CNEWMUTEX_H
#define VTKIT_AX_API_CNEWMUTEX_H

#include "AX_API/AX_IAddRefAble.h"

// Mutex interface shared between objects by reference count. No timed or try variant exists.
class CNewMutex : public AX_IAddRefAble {
public:
    // Both always return 0.
    virtual int32_t Lock() = 0;
    virtual int32_t Unlock() = 0;
};

// A mutex that excludes nothing: objects used from one thread lock it unconditionally at no cost.
class CNullMutex : public CNewMutex {
public:
    int32_t Lock() override { return 0; }
    int32_t Unlock() override { return 0; }
};

#endif
