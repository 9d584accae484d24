/*
 * Posts tasks to named queues of the thread pool and judges it by the traces they leave: a shared
 * order list and atomic counters. The tests cover order within a queue, queues running in
 * parallel, and shutdown from outside and from a pool thread. Tasks hold pointers or references to
 * locals of the test, so each test waits or shuts the pool down before those locals go.
 */
#include "platform/CCachedThreadPool.h"
#include "platform/CMessageLoopPoolForSDK.h"
#include "platform/CTask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Records when it runs and when it is deleted.
class RecordingTask : public Common::CTask {
public:
    RecordingTask(int index, std::vector<int>* order, std::mutex* mutex, std::atomic<int>* deleted)
        : _index(index), _order(order), _mutex(mutex), _deleted(deleted)
    {
    }
    // Counts deletion whether or not Exec ran, which is how a refused task shows up.
    ~RecordingTask() override { ++*_deleted; }
    void Exec() override
    {
        std::lock_guard<std::mutex> lock(*_mutex);
        _order->push_back(_index);
    }

private:
    int _index;
    std::vector<int>* _order;
    std::mutex* _mutex;
    std::atomic<int>* _deleted;
};

// Waits up to five seconds for the counter to reach the value.
bool WaitFor(const std::atomic<int>& counter, int value)
{
    for (int i = 0; i < 500 && counter < value; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return counter >= value;
}

}  // namespace

TEST(CCachedThreadPool, QueueRunsEachTaskOnceInOrderOnAnotherThreadThenDeletesIt)
{
    Common::CCachedThreadPool pool;
    std::vector<int> order;
    std::mutex mutex;
    std::atomic<int> deleted(0);
    std::atomic<int> foreignThreads(0);
    const std::thread::id caller = std::this_thread::get_id();
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(pool.PostTask("VTKIT_TASK", new RecordingTask(i, &order, &mutex, &deleted)));
        pool.PostTask("VTKIT_TASK", new Common::CFunctionTask([&] {
            if (std::this_thread::get_id() != caller)
                ++foreignThreads;
        }));
    }
    ASSERT_TRUE(WaitFor(deleted, 200));
    // The counter reaching 200 does not cover the last function task, which is queued behind the
    // last recording task; the shutdown finishes it before foreignThreads is read.
    pool.Shutdown();
    std::vector<int> expected;
    for (int i = 0; i < 200; ++i)
        expected.push_back(i);
    EXPECT_EQ(expected, order);
    EXPECT_EQ(200, deleted.load());
    EXPECT_EQ(200, foreignThreads.load());
}

TEST(CCachedThreadPool, QueuesRunSideBySide)
{
    Common::CCachedThreadPool pool;
    std::atomic<int> released(0);
    std::atomic<int> waitedOut(0);
    // The task on "a" can only finish early if the task on "b" runs while it waits.
    pool.PostTask("a", new Common::CFunctionTask([&] {
        // With one thread for both queues, "b" could not run until this wait gave up after five
        // seconds, and waitedOut would become 1.
        if (!WaitFor(released, 1))
            ++waitedOut;
    }));
    pool.PostTask("b", new Common::CFunctionTask([&] { ++released; }));
    pool.Shutdown();
    EXPECT_EQ(1, released.load());
    EXPECT_EQ(0, waitedOut.load());
}

TEST(CCachedThreadPool, ShutdownFinishesQueuedTasksAndRefusesLaterOnes)
{
    Common::CCachedThreadPool pool;
    std::vector<int> order;
    std::mutex mutex;
    std::atomic<int> deleted(0);
    // Goes first so that every recording task is queued behind the one that throws.
    pool.PostTask("q", new Common::CFunctionTask([] { throw std::runtime_error("task failed"); }));
    for (int i = 0; i < 10; ++i) {
        // The short sleeps keep tasks waiting in the queue when Shutdown is called.
        pool.PostTask("q", new Common::CFunctionTask([] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }));
        pool.PostTask("q", new RecordingTask(i, &order, &mutex, &deleted));
    }
    pool.Shutdown();
    EXPECT_EQ(10u, order.size()) << "a throwing task must not stop its queue";
    // The pool takes ownership even when it refuses, so the caller must not delete the task. Ten
    // tasks that ran plus this one give 11 deletions.
    EXPECT_FALSE(pool.PostTask("q", new RecordingTask(99, &order, &mutex, &deleted)));
    EXPECT_EQ(11, deleted.load()) << "a refused task is deleted unrun";
    EXPECT_EQ(10u, order.size());
    EXPECT_FALSE(pool.PostTask("q", nullptr));
}

TEST(CCachedThreadPool, ShutdownFromItsOwnThreadDoesNotHang)
{
    Common::CCachedThreadPool* pool = new Common::CCachedThreadPool;
    std::atomic<int> done(0);
    // A thread cannot join itself, so Shutdown has to return here without waiting for the thread
    // it runs on.
    pool->PostTask("q", new Common::CFunctionTask([&] {
        pool->Shutdown();
        ++done;
    }));
    // The pool may be deleted only once the task has come back from Shutdown, since the task still
    // uses it.
    ASSERT_TRUE(WaitFor(done, 1));
    delete pool;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the detached thread ends meanwhile
}

TEST(CMessageLoopPoolForSDK, SingletonPoolRunsPostedTasks)
{
    Common::CMessageLoopPoolForSDK& pool = Common::CSingleton<Common::CMessageLoopPoolForSDK>::GetInstance();
    EXPECT_EQ(&pool, &Common::CSingleton<Common::CMessageLoopPoolForSDK>::GetInstance());
    std::atomic<int> ran(0);
    EXPECT_TRUE(pool.GetCachedThreadPool().PostTask("VTKIT_TASK", new Common::CFunctionTask([&] { ++ran; })));
    // The second post goes through the wrapper's own PostTask, so both ways in are covered.
    EXPECT_TRUE(pool.PostTask("VTKIT_TASK", new Common::CFunctionTask([&] { ++ran; })));
    // No shutdown ends this test, so the wait also keeps ran alive until both tasks have used it.
    EXPECT_TRUE(WaitFor(ran, 2));
    // The pool's thread is left running: the process end must join it without hanging.
}
