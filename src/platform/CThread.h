#ifndef VTKIT_PLATFORM_CTHREAD_H
#define VTKIT_PLATFORM_CTHREAD_H

#include <condition_variable>
#include <mutex>
#include <thread>

namespace Common {

// Thread base of the RTSP module objects: StartThread runs Run on a thread of the object's own,
// StopThread asks it to end and returns once it has. A subclass must call StopThread in its own
// destructor, since its Run is gone by the time this base's destructor runs.
class CThread {
public:
    CThread();
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Starts the thread. False when it already runs or no thread could be made.
    bool StartThread();
    // Asks Run to end and waits until the thread has ended. Called on the object's own thread it
    // only asks, as a thread cannot wait for itself. Does nothing when no thread runs.
    void StopThread();
    bool IsThreadRunning();

protected:
    // The thread's work. It should return soon after IsStopRequested turns true; the default
    // waits for StopThread.
    virtual void Run();
    bool IsStopRequested();
    // Waits up to the given milliseconds for a stop request; true when one was made.
    bool WaitForStop(int milliseconds);

private:
    // Run with anything it throws logged and dropped.
    void RunCaught();

    std::mutex m_mutex;
    std::condition_variable m_stopRequested;
    bool m_bStop;
    std::thread m_thread;
};

}  // namespace Common

#endif
