/*
 * Tests the clock, thread identity and thread creation. Most thread tests start a routine that
 * records its id, niceness and completion in a Probe on the test's stack, then wait and compare.
 * The probe must therefore outlive the thread: a test with a handle joins it, and the one without
 * polls a flag.
 */
#include "AX_API/AX_OS.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <sys/resource.h>
#include <thread>

namespace {

struct Probe {
    std::atomic<bool> ran{false};
    std::atomic<uint32_t> tid{0};
    // Starts outside Linux's niceness range of -20 to 19, so a value that was never recorded
    // cannot pass for a real one.
    std::atomic<int> nice{-100};
};

unsigned RecordAndReturn(void* arg)
{
    Probe* probe = static_cast<Probe*>(arg);
    probe->tid = AX_GetCurrentThreadId();
    // On Linux this reads the niceness of the calling thread, not of the whole process.
    probe->nice = getpriority(PRIO_PROCESS, 0);
    // Set last, so whoever sees ran as true also finds the id and niceness filled in.
    probe->ran = true;
    return 42;
}

// Waits up to five seconds for the probe's thread to have run.
bool WaitRan(const Probe& probe)
{
    for (int i = 0; i < 500 && !probe.ran; ++i)
        AX_Sleep(10);
    return probe.ran;
}

}  // namespace

TEST(AX_OS, TickCountNeverDecreasesAndFollowsSleep)
{
    uint64_t previous = AX_GetTickCount();
    for (int i = 0; i < 10000; ++i) {
        const uint64_t now = AX_GetTickCount();
        ASSERT_GE(now, previous);
        previous = now;
    }
    const uint64_t before = AX_GetTickCount();
    EXPECT_EQ(0, AX_Sleep(50));
    // One tick less than the sleep leaves room for rounding in the two readings.
    EXPECT_GE(AX_GetTickCount() - before, 49u);
}

TEST(AX_OS, IsCurrentThreadKnowsOnlyItsOwnId)
{
    const uint32_t mine = AX_GetCurrentThreadId();
    EXPECT_EQ(1, AX_IsCurrentThread(mine));
    uint32_t other = 0;
    // The join makes the other thread's write visible before it is compared.
    std::thread([&] { other = AX_GetCurrentThreadId(); }).join();
    EXPECT_NE(mine, other);
    EXPECT_EQ(0, AX_IsCurrentThread(other));
}

TEST(AX_CreateThread, DefaultPriorityRunsAtOnceAndReportsItsIdAndExitCode)
{
    Probe probe;
    uint32_t tid = 0;
    AX_HANDLE handle = nullptr;
    ASSERT_EQ(0, AX_CreateThread(RecordAndReturn, &probe, 0, &tid, &handle, AX_PRIORITY_DEFAULT, 0));
    ASSERT_NE(nullptr, handle);
    uint32_t exitCode = 0;
    EXPECT_EQ(0, AX_WaitThread(handle, &exitCode));
    EXPECT_EQ(42u, exitCode);
    EXPECT_TRUE(probe.ran);
    EXPECT_EQ(tid, probe.tid.load());
    EXPECT_EQ(-1, AX_WaitThread(handle, nullptr)) << "a thread can be waited for once";
    AX_CloseThreadHandle(handle);
}

TEST(AX_CreateThread, SuspendedThreadWaitsForResume)
{
    struct Row { int32_t priority; };
    // Suspension has to hold both for the default priority and for one that needs a niceness set.
    for (const Row row : {Row{AX_PRIORITY_DEFAULT}, Row{-2}}) {
        Probe probe;
        uint32_t tid = 0;
        AX_HANDLE handle = nullptr;
        ASSERT_EQ(0, AX_CreateThread(RecordAndReturn, &probe, AX_CREATE_SUSPENDED, &tid, &handle, row.priority, 0));
        // Gives a thread that wrongly started at once ample time to show itself.
        AX_Sleep(100);
        EXPECT_FALSE(probe.ran) << "priority " << row.priority;
        EXPECT_EQ(0, AX_ResumeThread(handle));
        EXPECT_EQ(0, AX_WaitThread(handle, nullptr));
        EXPECT_TRUE(probe.ran);
        AX_CloseThreadHandle(handle);
    }
}

TEST(AX_CreateThread, OtherPriorityStartsItsWorkAlreadyAtThatNiceness)
{
    Probe probe;
    AX_HANDLE handle = nullptr;
    uint32_t tid = 0;
    // Lowering is always permitted, so the niceness is certain to be set.
    ASSERT_EQ(0, AX_CreateThread(RecordAndReturn, &probe, 0, &tid, &handle, -2, 0));
    EXPECT_EQ(0, AX_WaitThread(handle, nullptr));
    EXPECT_EQ(AX_PriorityToNice(-2), probe.nice.load());
    AX_CloseThreadHandle(handle);
}

TEST(AX_CreateThread, PriorityMapsToNicenessWithinLinuxLimits)
{
    struct Row { int32_t priority; int32_t nice; };
    // Each step of priority is worth 5 of niceness with the sign turned: 2 gives -10. Beyond the
    // limits the result is clamped, so 15 would give -75 and becomes -20, and -15 would give 75
    // and becomes 19.
    const Row rows[] = {{0, 0}, {1, -5}, {2, -10}, {15, -20}, {-1, 5}, {-2, 10}, {-15, 19}, {1000, -20}, {-1000, 19}};
    for (const Row& r : rows)
        EXPECT_EQ(r.nice, AX_PriorityToNice(r.priority)) << r.priority;
}

TEST(AX_CreateThread, WithoutHandlePointerTheThreadStillRunsWithAStackSize)
{
    Probe probe;
    uint32_t tid = 0;
    // With no handle there is nothing to join, so completion can be seen only through the probe.
    ASSERT_EQ(0, AX_CreateThread(RecordAndReturn, &probe, 0, &tid, nullptr, AX_PRIORITY_DEFAULT, 256 * 1024));
    ASSERT_TRUE(WaitRan(probe));
    EXPECT_EQ(tid, probe.tid.load());
    AX_Sleep(50);  // lets the detached thread finish before the probe goes out of scope
}

TEST(AX_CreateThread, AStartRoutineThatThrowsEndsOnlyItsThread)
{
    AX_HANDLE handle = nullptr;
    // A lambda without captures converts to the plain function pointer that a start routine needs.
    auto thrower = [](void*) -> unsigned { throw std::runtime_error("start routine failed"); };
    ASSERT_EQ(0, AX_CreateThread(thrower, nullptr, 0, nullptr, &handle, AX_PRIORITY_DEFAULT, 0));
    uint32_t exitCode = 0;
    EXPECT_EQ(0, AX_WaitThread(handle, &exitCode));
    // The exception must not leave the thread, which would end the whole process; it becomes this
    // exit code, and the wait itself still succeeds.
    EXPECT_EQ(AX_THREAD_EXIT_THROWN, exitCode);
    AX_CloseThreadHandle(handle);
}
