#include "AX_API/AX_Mutex.h"
#include "AX_API/CNewMutex.h"
#include "AX_API/CThreadMutex.h"

#include "support/RecursiveLockCheck.h"

#include <stdexcept>

namespace {

struct CountingMutex {
    int locks = 0;
    int unlocks = 0;
    void Lock() { ++locks; }
    void Unlock() { ++unlocks; }
};

}  // namespace

TEST(CThreadMutex, ReentersOnItsThreadAndExcludesOthers)
{
    CThreadMutex* mutex = new CThreadMutex;
    mutex->AddRef();
    ExpectRecursiveAndExclusive(*mutex);
    EXPECT_EQ(0, mutex->Lock());
    EXPECT_EQ(0, mutex->Unlock());
    EXPECT_EQ(0, mutex->Release());
}

TEST(CNullMutex, LocksWithoutExcluding)
{
    CNewMutex* mutex = new CNullMutex;
    mutex->AddRef();
    EXPECT_EQ(0, mutex->Lock());
    // The first thread still holds its lock here. A mutex that excluded others would block this
    // thread, and the join would never return.
    std::thread other([mutex] { EXPECT_EQ(0, mutex->Lock()); });
    other.join();
    EXPECT_EQ(0, mutex->Unlock());
    EXPECT_EQ(0, mutex->Release());
}

TEST(AX_Mutex, ReentersOnItsThreadAndExcludesOthers)
{
    AX_Mutex mutex;
    ExpectRecursiveAndExclusive(mutex);
    mutex.Destroy();
    // Destroying twice must do no harm.
    mutex.Destroy();
}

TEST(AX_Guard, LeavesOnceWhenAnExceptionLeavesTheScope)
{
    CountingMutex mutex;
    try {
        AX_Guard<CountingMutex> guard(mutex);
        throw std::runtime_error("leave");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(1, mutex.locks);
    EXPECT_EQ(1, mutex.unlocks);

    {
        // This guard is made from a pointer, the one above from a reference. The first Release
        // unlocks; the second and the destructor must not, so the total goes from 1 to 2.
        AX_Guard<CountingMutex> guard(&mutex);
        guard.Release();
        guard.Release();
    }
    EXPECT_EQ(2, mutex.locks);
    EXPECT_EQ(2, mutex.unlocks);
}
