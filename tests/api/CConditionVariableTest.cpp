/*
 * Checks how CConditionVariable's timed wait relates to its stored result: a wait runs to its
 * time-out unless a notice arrives during it or the stored result is RTSP_ERR_STOPPED. The
 * single-threaded cases also measure elapsed time, since the return value alone cannot tell an
 * early return from a full wait. The last case starts threads and repeats the notice while an
 * atomic counter reports how many waiters have returned.
 */
#include "api/CConditionVariable.h"
#include "api/VTKITTypes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using VTKIT::CConditionVariable;
using Clock = std::chrono::steady_clock;

namespace {

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Notifies with the result every 50 ms until all waiters have returned (at most ten seconds), so
// that a waiter that had not begun to wait at the first notice is still woken.
void NotifyUntilDone(CConditionVariable& cv, int result, const std::atomic<int>& done, int waiters)
{
    for (int i = 0; i < 200 && done < waiters; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        cv.ConditionVariableNotifyAll(result);
    }
}

}  // namespace

TEST(CConditionVariable, TimesOutAfterTheGivenSecondsAndStoresTimeout)
{
    CConditionVariable cv;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(VTKIT::RTSP_ERR_TIMEOUT, cv.ConditionVariableTimedWait(1));
    EXPECT_GE(SecondsSince(start), 0.95);
    EXPECT_LT(SecondsSince(start), 5.0);
}

TEST(CConditionVariable, ResultStoredBeforeTheWaitDoesNotEndIt)
{
    CConditionVariable cv;
    // The stored 7 must neither shorten the wait nor come back from it; the time-out takes its
    // place.
    cv.ConditionVariableSetResult(7);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(VTKIT::RTSP_ERR_TIMEOUT, cv.ConditionVariableTimedWait(1));
    EXPECT_GE(SecondsSince(start), 0.95);
}

TEST(CConditionVariable, NonPositiveSecondsTimeOutAtOnce)
{
    for (int seconds : {0, -1, -3600}) {
        CConditionVariable cv;
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(VTKIT::RTSP_ERR_TIMEOUT, cv.ConditionVariableTimedWait(seconds)) << seconds;
        EXPECT_LT(SecondsSince(start), 0.5) << seconds;
    }
}

TEST(CConditionVariable, StoppedObjectReturnsAtOnceUntilAnotherResultIsStored)
{
    CConditionVariable cv;
    cv.ConditionVariableNotifyAll(VTKIT::RTSP_ERR_STOPPED);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(VTKIT::RTSP_ERR_STOPPED, cv.ConditionVariableTimedWait(10));
    EXPECT_EQ(VTKIT::RTSP_ERR_STOPPED, cv.ConditionVariableTimedWait(10));
    EXPECT_LT(SecondsSince(start), 2.0);
    // Storing 0 lifts the stopped state, so the zero-second wait below reports a time-out instead
    // of RTSP_ERR_STOPPED.
    cv.ConditionVariableSetResult(0);
    EXPECT_EQ(VTKIT::RTSP_ERR_TIMEOUT, cv.ConditionVariableTimedWait(0));
}

TEST(CConditionVariable, NotifyDuringTheWaitWakesEveryWaiterWithTheResult)
{
    CConditionVariable cv;
    std::atomic<int> done(0);
    // Sized before the threads start, so no element moves; each thread writes its own index, and
    // the test reads them only after the joins.
    std::vector<int> results(2, 0);
    std::vector<double> took(2, 0);
    std::vector<std::thread> waiters;
    for (int w = 0; w < 2; ++w) {
        waiters.emplace_back([&, w] {
            const Clock::time_point start = Clock::now();
            // Thirty seconds is well beyond the ten or so that NotifyUntilDone keeps trying, so
            // the 20-second limit below separates woken waiters from timed-out ones.
            results[w] = cv.ConditionVariableTimedWait(30);
            took[w] = SecondsSince(start);
            ++done;
        });
    }
    NotifyUntilDone(cv, 5, done, 2);
    for (std::thread& t : waiters)
        t.join();
    for (int w = 0; w < 2; ++w) {
        EXPECT_EQ(5, results[w]);
        EXPECT_LT(took[w], 20.0) << "woken by the notice, not by the time-out";
    }
}
