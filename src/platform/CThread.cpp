/*
 * Runs an overridable Run on one std::thread and asks it to end through m_bStop and a condition
 * variable, both used under m_mutex. StartThread enters Run by way of RunCaught; StopThread sets
 * the flag, wakes the waiters and joins. A thread whose Run has returned still counts as running
 * until StopThread takes its handle, so a restart needs StopThread first.
 */
#include "platform/CThread.h"

#include "platform/DPrintLog.h"

#include <chrono>
#include <system_error>

namespace Common {

CThread::CThread() : m_bStop(false)
{
}

CThread::~CThread()
{
    StopThread();
    // Destroyed by its own thread: that thread ends on its own after this.
    if (m_thread.joinable())
        m_thread.detach();
}

bool CThread::StartThread()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_thread.joinable())
        return false;
    // A flag left set by the last stop would end the new Run at once.
    m_bStop = false;
    try {
        m_thread = std::thread(&CThread::RunCaught, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CThread::StopThread()
{
    std::thread ended;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
        m_stopRequested.notify_all();
        if (!m_thread.joinable() || m_thread.get_id() == std::this_thread::get_id())
            return;
        // Moved out so that the join happens without the mutex, which Run needs to read the flag.
        ended = std::move(m_thread);
    }
    ended.join();
}

bool CThread::IsThreadRunning()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_thread.joinable();
}

void CThread::RunCaught()
{
    try {
        Run();
    } catch (...) {
        // The thread ends as if Run had returned; the process goes on.
        nbase::DPrintLog::instance().LogCurrentException("platform\\CThread", __LINE__, "Common::CThread::Run", 6,
                                                         "the thread's work");
    }
}

void CThread::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_stopRequested.wait(lock, [this] { return m_bStop; });
}

bool CThread::IsStopRequested()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bStop;
}

bool CThread::WaitForStop(int milliseconds)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate absorbs spurious wake-ups and catches a stop requested before the wait began;
    // 0 milliseconds just polls the flag.
    return m_stopRequested.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_bStop; });
}

}  // namespace Common
