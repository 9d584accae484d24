/*
 * Runs the service thread with and without a server and counts its rounds through an overridden
 * RunOnce. Without a server the thread ends after one round; with an idle server it blocks until
 * Wake or Stop. The atomic round counter and the server's wake-up and time-out counters let the
 * test watch the thread from outside.
 */
#include "Base/RTSPThread.h"

#include "AX_API/CThreadMutex.h"
#include "RTP/CRTPServerBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using VTKIT::CRTSPThread;

namespace {

// Counts the rounds the thread makes.
class CountingThread : public CRTSPThread {
public:
    explicit CountingThread(CRTPServerBase* pServer) : CRTSPThread(pServer) {}
    // The thread calls the overridden RunOnce and touches m_nRounds, so it must have ended before
    // this part of the object is destroyed.
    ~CountingThread() override { Stop(); }
    int RunOnce() override
    {
        ++m_nRounds;
        return CRTSPThread::RunOnce();
    }
    std::atomic<int> m_nRounds{0};
};

bool WaitForRounds(const CountingThread& thread, int nRounds)
{
    // Gives up after about 3 s (300 sleeps of 10 ms).
    for (int i = 0; i < 300 && thread.m_nRounds < nRounds; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return thread.m_nRounds >= nRounds;
}

}  // namespace

TEST(CRTSPThread, EndsByItselfWithoutServer)
{
    CountingThread thread(nullptr);
    EXPECT_TRUE(thread.Start());
    ASSERT_TRUE(WaitForRounds(thread, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(1, thread.m_nRounds);
    EXPECT_TRUE(thread.Stop());
}

TEST(CRTSPThread, WaitsForWorkAndStopsPromptlyWhileWaiting)
{
    CRTPServerBase server(new CThreadMutex(), false);
    // Declared after the server, so it is destroyed, and its thread stopped, before the server
    // goes.
    CountingThread thread(&server);
    EXPECT_TRUE(thread.Start());
    ASSERT_TRUE(WaitForRounds(thread, 1));
    // With no sessions there is no deadline: the thread waits until it is woken.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LE(thread.m_nRounds, 2);
    EXPECT_EQ(server.GetTimeoutCount(), 0u);
    const int nIdleRounds = thread.m_nRounds;
    for (int i = 0; i < 3; ++i) {
        // Read before Wake, so the change cannot be missed; waiting for it keeps the three
        // wake-ups from merging into one round.
        const uint64_t nWakeups = server.GetWakeupCount();
        server.Wake();
        for (int n = 0; n < 300 && server.GetWakeupCount() == nWakeups; ++n)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(thread.m_nRounds, nIdleRounds + 3);
    // Stop ends a wait that has no time-out at all.
    EXPECT_TRUE(thread.Stop());
    const int nRounds = thread.m_nRounds;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(nRounds, thread.m_nRounds);
}
