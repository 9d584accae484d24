#ifndef VTKIT_PLATFORM_DMUTEX_H
#define VTKIT_PLATFORM_DMUTEX_H

#include <mutex>

namespace nbase {

// Re-entrant mutex: the holding thread may lock it again and unlocks it as often.
class DMutex {
public:
    DMutex() = default;
    DMutex(const DMutex&) = delete;
    DMutex& operator=(const DMutex&) = delete;

    void Lock() { _mutex.lock(); }
    void Unlock() { _mutex.unlock(); }

private:
    std::recursive_mutex _mutex;
};

// Holds a DMutex for the life of a block scope.
class DMutexGuard {
public:
    explicit DMutexGuard(DMutex* mutex) : _mutex(mutex) { _mutex->Lock(); }
    ~DMutexGuard() { _mutex->Unlock(); }
    DMutexGuard(const DMutexGuard&) = delete;
    DMutexGuard& operator=(const DMutexGuard&) = delete;

private:
    DMutex* _mutex;
};

}  // namespace nbase

#endif
