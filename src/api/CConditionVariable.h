#ifndef VTKIT_CCONDITIONVARIABLE_H
#define VTKIT_CCONDITIONVARIABLE_H

#include "VTKITExport.h"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread_time.hpp>

namespace VTKIT {

// A condition variable with a stored result: one thread waits with a time-out for an answer,
// another stores the answer and wakes it. Every operation is safe from any thread.
class VTKIT_EXPORT CConditionVariable {
public:
    CConditionVariable();
    virtual ~CConditionVariable();
    CConditionVariable(const CConditionVariable&) = delete;
    CConditionVariable& operator=(const CConditionVariable&) = delete;

    // Waits at most the given number of seconds for a ConditionVariableNotifyAll made during the
    // wait and returns the stored result then. A time-out stores and returns RTSP_ERR_TIMEOUT
    // (-405), at once for zero or negative seconds; a stored RTSP_ERR_STOPPED (-403) returns at once.
    // A result stored before the wait began does not end it.
    int ConditionVariableTimedWait(int seconds);
    // Stores the result and wakes every waiter.
    void ConditionVariableNotifyAll(int result);
    // Stores the result without waking anyone.
    void ConditionVariableSetResult(int result);

private:
    // Waits once; false when the deadline passed or the wait failed.
    bool WaitUntil(boost::unique_lock<boost::mutex>& lock, const boost::system_time& deadline);

    boost::mutex m_mutex;
    int m_nResult;
    boost::condition_variable m_cond;
    // Counts the wake-ups, so that a spurious return of the underlying wait is told apart.
    unsigned int m_nNotifyCount;
};

}  // namespace VTKIT

#endif
