/*
 * Runs a ThreadBase subclass through start, step and stop and checks the state, thread id and step
 * count after each move. The states seen are 0 before Start and after a joining Stop, 1 while the
 * loop runs, and 2 when the loop was told to end but no other thread has called Stop yet. Steps
 * run on the started thread while the test polls from its own, so the counters are atomic and the
 * set of thread ids sits behind a mutex.
 */
#include "AX_API/ThreadBase.h"

#include "AX_API/AX_Logger.h"
#include "AX_API/AX_OS.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <vector>
#include <set>

namespace {

// A worker whose step is chosen by the test: count, stop itself, or end the loop.
class Worker : public ThreadBase {
public:
    enum Mode { kCount, kStopSelf, kEndLoop, kThrowFirst };
    explicit Worker(Mode mode) : _mode(mode) {}
    // Stopping has to happen here: once this destructor is over, the members and the RunOnce
    // override are gone, and a join in the base destructor would come too late for a step in
    // progress.
    ~Worker() override { Stop(); }

    int32_t RunOnce() override
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _threads.insert(AX_GetCurrentThreadId());
        }
        // Counted before the mode is looked at, so a step that ends the loop or throws counts as
        // well.
        ++steps;
        if (_mode == kStopSelf && steps == 1) {
            selfStop = Stop() ? 1 : 0;
            stateAfterSelfStop = GetState();
        }
        if (_mode == kEndLoop)
            return -1;
        if (_mode == kThrowFirst && steps == 1)
            throw std::bad_alloc();
        AX_Sleep(1);
        return 0;
    }

    size_t ThreadCount()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _threads.size();
    }

    // Waits up to five seconds for the given number of steps.
    bool WaitSteps(int n)
    {
        for (int i = 0; i < 500 && steps < n; ++i)
            AX_Sleep(10);
        return steps >= n;
    }

    // Waits up to five seconds for the given state.
    bool WaitState(int32_t state)
    {
        for (int i = 0; i < 500 && GetState() != state; ++i)
            AX_Sleep(10);
        return GetState() == state;
    }

    std::atomic<int> steps{0};
    std::atomic<int> selfStop{-1};
    std::atomic<int32_t> stateAfterSelfStop{-1};

private:
    Mode _mode;
    std::mutex _mutex;
    std::set<uint32_t> _threads;
};

}  // namespace

TEST(ThreadBase, StartTwiceMakesOneThreadAndStopJoinsIt)
{
    Worker worker(Worker::kCount);
    EXPECT_EQ(0, worker.GetState());
    EXPECT_TRUE(worker.Start());
    EXPECT_TRUE(worker.Start());
    EXPECT_EQ(1, worker.GetState());
    ASSERT_TRUE(worker.WaitSteps(5));
    EXPECT_NE(0u, worker.GetThreadId());
    EXPECT_TRUE(worker.Stop());
    EXPECT_EQ(0, worker.GetState());
    EXPECT_EQ(0u, worker.GetThreadId());
    const int steps = worker.steps;
    // At about 1 ms per step, a thread still running would add steps well within these 30 ms.
    AX_Sleep(30);
    EXPECT_EQ(steps, worker.steps.load()) << "the thread went on after Stop returned";
    EXPECT_EQ(1u, worker.ThreadCount());
}

TEST(ThreadBase, StopWithoutStartReturnsTrue)
{
    Worker worker(Worker::kCount);
    EXPECT_TRUE(worker.Stop());
    EXPECT_EQ(0, worker.GetState());
    EXPECT_EQ(0, worker.steps.load());
}

TEST(ThreadBase, StopOnItsOwnThreadReturnsFalseAndALaterStopJoins)
{
    Worker worker(Worker::kStopSelf);
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(worker.WaitSteps(1));
    ASSERT_TRUE(worker.WaitState(2));
    // WaitSteps(1) can return while the step is still inside its own Stop; selfStop stays -1 until
    // that call has returned.
    for (int i = 0; i < 500 && worker.selfStop < 0; ++i)
        AX_Sleep(10);
    EXPECT_EQ(0, worker.selfStop.load());
    EXPECT_EQ(2, worker.stateAfterSelfStop.load());
    EXPECT_NE(0u, worker.GetThreadId()) << "the own-thread Stop must keep id and handle";
    AX_Sleep(30);
    EXPECT_EQ(1, worker.steps.load()) << "the loop must end after the step that stopped it";
    EXPECT_TRUE(worker.Stop());
    EXPECT_EQ(0, worker.GetState());
    EXPECT_EQ(0u, worker.GetThreadId());
}

TEST(ThreadBase, NegativeStepLeavesStoppingUntilStopThenStartsAgain)
{
    Worker worker(Worker::kEndLoop);
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(worker.WaitState(2));
    EXPECT_EQ(1, worker.steps.load());
    EXPECT_TRUE(worker.Start()) << "state 2: true without a new thread";
    AX_Sleep(30);
    EXPECT_EQ(1, worker.steps.load());
    EXPECT_EQ(2, worker.GetState());
    EXPECT_TRUE(worker.Stop());
    EXPECT_EQ(0, worker.GetState());
    ASSERT_TRUE(worker.Start());
    // The count goes on from the first run: it made 1 step, so 2 needs one step of the new thread.
    ASSERT_TRUE(worker.WaitSteps(2));
    EXPECT_TRUE(worker.Stop());
    EXPECT_EQ(2u, worker.ThreadCount());
}

TEST(ThreadBase, DestroyingARunningObjectJoinsIt)
{
    Worker* worker = new Worker(Worker::kCount);
    ASSERT_TRUE(worker->Start());
    ASSERT_TRUE(worker->WaitSteps(2));
    delete worker;
    // A thread left running would now step on freed memory, which the sanitizer build reports.
    AX_Sleep(30);
}

TEST(ThreadBase, AStepThatThrowsIsLoggedAndTheLoopGoesOn)
{
    std::mutex mutex;
    std::vector<std::string> lines;
    AX_GetLogger().SetCaptureSink([&](int, const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    });
    {
        // The inner scope joins the thread before the sink is removed, so lines can be read below
        // without the lock.
        Worker worker(Worker::kThrowFirst);
        ASSERT_TRUE(worker.Start());
        EXPECT_TRUE(worker.WaitSteps(5));
        EXPECT_EQ(1, worker.GetState());
        EXPECT_TRUE(worker.Stop());
    }
    // The sink refers to this test's local variables and must be gone before they are.
    AX_GetLogger().SetCaptureSink({});
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("a step of the thread threw std::bad_alloc")) << lines[0];
}
