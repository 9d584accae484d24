/*
 * Checks that one thread can take the mutex or its guard repeatedly while a second thread stays
 * out until the last release.
 */
#include "platform/DMutex.h"

#include "support/RecursiveLockCheck.h"

TEST(DMutex, ReentersOnItsThreadAndExcludesOthers)
{
    nbase::DMutex mutex;
    ExpectRecursiveAndExclusive(mutex);
}

TEST(DMutexGuard, HoldsUntilTheEndOfItsScope)
{
    nbase::DMutex mutex;
    std::atomic<bool> taken(false);
    std::thread other;
    {
        nbase::DMutexGuard outer(&mutex);
        nbase::DMutexGuard inner(&mutex);
        other = std::thread([&] {
            nbase::DMutexGuard guard(&mutex);
            taken = true;
        });
        // Gives the other thread time to reach the lock; without it the check could pass before
        // any contention.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(taken);
    }
    other.join();
    EXPECT_TRUE(taken);
}
