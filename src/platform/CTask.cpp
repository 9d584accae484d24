/*
 * Wraps a callable as a task for the pool.
 */
#include "platform/CTask.h"

#include <utility>

namespace Common {

CFunctionTask::CFunctionTask(boost::function<void()> function) : m_function(std::move(function))
{
}

CFunctionTask::~CFunctionTask()
{
}

void CFunctionTask::Exec()
{
    // Calling an empty boost::function throws, so Exec does nothing then.
    if (m_function)
        m_function();
}

}  // namespace Common
