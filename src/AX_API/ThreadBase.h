#ifndef VTKIT_AX_API_THREADBASE_H
#define VTKIT_AX_API_THREADBASE_H

#include "AX_API/AX_Thread.h"

#include <atomic>
#include <cstdint>

// A thread that repeats one step of work, RunOnce, until it is told to stop.
// States: 0 stopped, 1 running, 2 stopping. Start moves 0 to 1; Stop, or RunOnce returning a
// negative value, moves 1 to 2; Stop from another thread joins and moves to 0.
// A subclass must call Stop in its own destructor: by the time this base's destructor runs, the
// subclass's RunOnce no longer exists.
class ThreadBase {
public:
    explicit ThreadBase(int32_t stackSize = 0);
    virtual ~ThreadBase();
    ThreadBase(const ThreadBase&) = delete;
    ThreadBase& operator=(const ThreadBase&) = delete;

    // Starts the thread in state 0 and returns whether it runs; in state 1 or 2 it returns true at
    // once and starts no second thread.
    virtual bool Start();
    // Ends the loop after the current step and joins the thread, then returns true. Called on the
    // object's own thread it returns false without joining, leaving the state at 2.
    virtual bool Stop();
    // One bounded step of work on the object's thread; a negative result ends the loop. A step that
    // throws is logged and the loop goes on.
    virtual int32_t RunOnce() = 0;

    int32_t GetState() const { return _state; }
    uint32_t GetThreadId() const { return _threadId; }

protected:
    // Called by Stop after it asked the loop to end and before it waits for the thread: a step
    // that blocks (in a wait for sockets, say) is ended here. The base does nothing.
    virtual void WakeForStop() {}

    int32_t _stackSize;
    std::atomic<int32_t> _state;
    AX_HANDLE _handle;
    uint32_t _threadId;

private:
    static unsigned ThreadProc(void* arg);
    int32_t RunOnceCaught();
};

#endif
