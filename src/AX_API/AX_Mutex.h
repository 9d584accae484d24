#ifndef VTKIT_AX_API_AX_MUTEX_H
#define VTKIT_AX_API_AX_MUTEX_H

#include <cstdint>
#include <pthread.h>

// Plain recursive mutex of the OS layer. Holders lock it through AX_Guard or with Lock/Unlock.
class AX_Mutex {
public:
    AX_Mutex();
    ~AX_Mutex();
    AX_Mutex(const AX_Mutex&) = delete;
    AX_Mutex& operator=(const AX_Mutex&) = delete;

    void Lock();
    void Unlock();
    // Releases the underlying mutex once; later calls, and the destructor after it, do nothing.
    void Destroy();

private:
    pthread_mutex_t _mutex;
    int32_t _destroyed;
};

// Scoped lock: enters the mutex on construction and leaves it once, on Release or at the end of
// the scope (also when an exception leaves it).
template <class T>
class AX_Guard {
public:
    explicit AX_Guard(T& mutex) : _mutex(&mutex), _state(0) { _mutex->Lock(); }
    explicit AX_Guard(T* mutex) : _mutex(mutex), _state(0) { _mutex->Lock(); }
    virtual ~AX_Guard() { Release(); }
    AX_Guard(const AX_Guard&) = delete;
    AX_Guard& operator=(const AX_Guard&) = delete;

    void Release()
    {
        if (_state != -1) {
            _mutex->Unlock();
            _state = -1;
        }
    }

private:
    T* _mutex;
    int32_t _state;
};

#endif
