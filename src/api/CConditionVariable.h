#ifndef VTKIT_CCONDITIONVARIABLE_H
#define VTKIT_CCONDITIONVARIABLE_H

/// @file
/// @brief A condition variable with a stored result, for a host that waits for an answer.

#include "VTKITExport.h"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread_time.hpp>

namespace VTKIT {

/// @brief A condition variable with a stored result: one thread waits with a time-out for an
/// answer, another stores the answer and wakes it.
///
/// Any number of threads may wait at once; every operation is safe from any thread. The library
/// itself never waits on a host's instance. The object must outlive every waiter.
class VTKIT_EXPORT CConditionVariable {
public:
    /// @brief Creates the object with the stored result 0.
    CConditionVariable();
    /// @brief Destroys the object; nobody may be waiting on it.
    virtual ~CConditionVariable();
    CConditionVariable(const CConditionVariable&) = delete;             ///< Not copyable.
    CConditionVariable& operator=(const CConditionVariable&) = delete;  ///< Not copyable.

    /// @brief Waits for a ConditionVariableNotifyAll made during the wait and returns the stored
    /// result then.
    ///
    /// A result stored before the wait began does not end it; a stored ::RTSP_ERR_STOPPED (-403)
    /// does, at once: a stopped object is never waited on.
    /// @param seconds The longest wait, in whole seconds; zero or less times out at once.
    /// @return The result stored by the waking ConditionVariableNotifyAll (or stored after it);
    ///         ::RTSP_ERR_TIMEOUT (-405), which the time-out also stores; or ::RTSP_ERR_STOPPED.
    int ConditionVariableTimedWait(int seconds);
    /// @brief Stores the result and wakes every waiter; they all return it.
    /// @param result The result to store, usually 0 or a code of VTKITTypes.h.
    void ConditionVariableNotifyAll(int result);
    /// @brief Stores the result without waking anyone.
    /// @param result The result to store.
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
