#ifndef VTKIT_TRANSPORT_TPOBJECTLOCK_H
#define VTKIT_TRANSPORT_TPOBJECTLOCK_H

#include "AX_API/CNewMutex.h"

// Holds a transport object's lock for a scope and lets the holder step out of it for a listener
// call that may re-enter the object.
class TPObjectLock {
public:
    explicit TPObjectLock(CNewMutex* mutex) : m_pMutex(mutex) { Lock(); }
    ~TPObjectLock()
    {
        if (m_bHeld) {
            m_pMutex->Unlock();
        }
    }
    TPObjectLock(const TPObjectLock&) = delete;
    TPObjectLock& operator=(const TPObjectLock&) = delete;

    void Lock()
    {
        if (m_pMutex != nullptr && !m_bHeld) {
            m_pMutex->Lock();
            m_bHeld = true;
        }
    }
    void Unlock()
    {
        if (m_bHeld) {
            m_pMutex->Unlock();
            m_bHeld = false;
        }
    }

private:
    CNewMutex* m_pMutex;
    bool m_bHeld = false;
};

#endif
