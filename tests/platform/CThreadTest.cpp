/*
 * Runs small subclasses of the thread class, and the class itself, through starting, stopping and
 * joining. Atomic counters written in Run let the test thread see how far the worker got.
 * StopThread called from another thread joins, so results can be read right after it; called on
 * the worker itself it only leaves a request that WaitForStop picks up.
 */
#include "platform/CThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

// Counts its runs; stops itself on the first step when asked to.
class Looper : public Common::CThread {
public:
    explicit Looper(bool stopSelf = false) : _stopSelf(stopSelf) {}
    // Stops here rather than leaving it to the base destructor, because by then the counters and
    // the Run override would be gone while the thread might still use them.
    ~Looper() override { StopThread(); }

    std::atomic<int> runs{0};
    std::atomic<int> finished{0};

protected:
    void Run() override
    {
        ++runs;
        if (_stopSelf)
            StopThread();
        // An empty body suffices: each pass waits with an argument of 5 and the loop ends once a
        // stop was requested, even one made before the loop began.
        while (!WaitForStop(5)) {
        }
        ++finished;
    }

private:
    bool _stopSelf;
};

}  // namespace

TEST(CThread, StopThreadReturnsOnlyAfterTheThreadEnded)
{
    Looper looper;
    ASSERT_TRUE(looper.StartThread());
    EXPECT_FALSE(looper.StartThread()) << "a running object starts no second thread";
    EXPECT_TRUE(looper.IsThreadRunning());
    looper.StopThread();
    EXPECT_EQ(1, looper.finished.load());
    EXPECT_FALSE(looper.IsThreadRunning());
    // A repeated stop with no thread left must return without harm, and the object must still be
    // startable afterwards.
    looper.StopThread();

    ASSERT_TRUE(looper.StartThread());
    looper.StopThread();
    EXPECT_EQ(2, looper.runs.load());
    EXPECT_EQ(2, looper.finished.load());
}

TEST(CThread, StopThreadOnItsOwnThreadOnlyAsks)
{
    Looper looper(true);
    ASSERT_TRUE(looper.StartThread());
    // Polls at most 500 times for 10 ms, about 5 seconds, so a lost request fails the test instead
    // of hanging it.
    for (int i = 0; i < 500 && looper.finished == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(1, looper.finished.load()) << "the request made on the own thread must end the loop";
    EXPECT_TRUE(looper.IsThreadRunning()) << "not yet joined";
    looper.StopThread();
    EXPECT_FALSE(looper.IsThreadRunning());
}

TEST(CThread, DefaultRunWaitsForStop)
{
    Common::CThread thread;
    ASSERT_TRUE(thread.StartThread());
    thread.StopThread();
    EXPECT_FALSE(thread.IsThreadRunning());
}

namespace {

class Thrower : public Common::CThread {
public:
    ~Thrower() override { StopThread(); }
    std::atomic<bool> ran{false};

protected:
    void Run() override
    {
        ran = true;
        throw std::runtime_error("run failed");
    }
};

}  // namespace

TEST(CThread, ARunThatThrowsEndsOnlyItsThread)
{
    Thrower thrower;
    ASSERT_TRUE(thrower.StartThread());
    for (int i = 0; i < 500 && !thrower.ran; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(thrower.ran);
    thrower.StopThread();
    EXPECT_FALSE(thrower.IsThreadRunning());
}
