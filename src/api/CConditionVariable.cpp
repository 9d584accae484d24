/*
 * Lets threads wait for a result from another thread, using a notify counter under the same mutex
 * as the result to tell a real wake-up from a spurious one.
 */
#include "api/CConditionVariable.h"

#include "api/VTKITTypes.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/thread_time.hpp>

namespace VTKIT {

CConditionVariable::CConditionVariable() : m_nResult(0), m_nNotifyCount(0)
{
}

CConditionVariable::~CConditionVariable()
{
}

int CConditionVariable::ConditionVariableTimedWait(int seconds)
{
    boost::unique_lock<boost::mutex> lock(m_mutex);
    if (m_nResult == RTSP_ERR_STOPPED)
        return m_nResult;
    // The deadline is absolute, so a spurious wake-up does not lengthen the wait.
    const boost::system_time deadline = boost::get_system_time() + boost::posix_time::seconds(seconds);
    const unsigned int notifiesBefore = m_nNotifyCount;
    while (m_nNotifyCount == notifiesBefore) {
        // A deadline already passed is refused by the underlying wait, so it is handled here.
        if (boost::get_system_time() >= deadline || !WaitUntil(lock, deadline)) {
            // A notify may arrive just as the wait times out; the recheck keeps its result from
            // being overwritten by the time-out code.
            if (m_nNotifyCount == notifiesBefore)
                m_nResult = RTSP_ERR_TIMEOUT;
            break;
        }
    }
    return m_nResult;
}

bool CConditionVariable::WaitUntil(boost::unique_lock<boost::mutex>& lock, const boost::system_time& deadline)
{
    try {
        return m_cond.timed_wait(lock, deadline);
    } catch (const boost::thread_exception&) {
        return false;
    }
}

void CConditionVariable::ConditionVariableNotifyAll(int result)
{
    boost::lock_guard<boost::mutex> lock(m_mutex);
    m_nResult = result;
    ++m_nNotifyCount;
    m_cond.notify_all();
}

// The counter stays unchanged, so threads already waiting remain in their loop.
void CConditionVariable::ConditionVariableSetResult(int result)
{
    boost::lock_guard<boost::mutex> lock(m_mutex);
    m_nResult = result;
}

}  // namespace VTKIT
