/*
 * Checks by use count that a task made from a bound function runs on each Exec and keeps its
 * shared argument alive until the task is deleted.
 */
#include "platform/CTask.h"

#include <gtest/gtest.h>

#include <boost/bind/bind.hpp>

#include <memory>

namespace {

void Increment(std::shared_ptr<int> counter)
{
    ++*counter;
}

}  // namespace

TEST(CFunctionTask, ExecCallsTheFunctionAndDeletionReleasesIt)
{
    std::shared_ptr<int> counter = std::make_shared<int>(0);
    Common::CTask* task = new Common::CFunctionTask(boost::bind(&Increment, counter));
    EXPECT_EQ(2, counter.use_count());
    task->Exec();
    task->Exec();
    EXPECT_EQ(2, *counter);
    delete task;
    EXPECT_EQ(1, counter.use_count());
}
