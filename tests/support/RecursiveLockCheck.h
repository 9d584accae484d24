#ifndef VTKIT_TESTS_SUPPORT_RECURSIVELOCKCHECK_H
#define VTKIT_TESTS_SUPPORT_RECURSIVELOCKCHECK_H

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

// Locks the mutex twice on this thread and checks that another thread gets it only after the
// second unlock.
template <class Mutex>
void ExpectRecursiveAndExclusive(Mutex& mutex)
{
    mutex.Lock();
    mutex.Lock();
    std::atomic<bool> taken(false);
    std::thread other([&] {
        mutex.Lock();
        taken = true;
        mutex.Unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(taken) << "another thread entered while the mutex was held twice";
    mutex.Unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(taken) << "another thread entered while the mutex was still held once";
    mutex.Unlock();
    other.join();
    EXPECT_TRUE(taken);
}

#endif
