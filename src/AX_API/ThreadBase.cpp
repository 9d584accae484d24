#include "AX_API/ThreadBase.h"

#include "AX_API/AX_OS.h"

ThreadBase::ThreadBase(int32_t stackSize) : _stackSize(stackSize), _state(0), _handle(nullptr), _threadId(0)
{
}

ThreadBase::~ThreadBase()
{
    Stop();
}

bool ThreadBase::Start()
{
    if (_state != 0)
        return true;
    _state = 1;
    if (AX_CreateThread(&ThreadBase::ThreadProc, this, 0, &_threadId, &_handle, AX_PRIORITY_DEFAULT, _stackSize) != 0) {
        _state = 0;
        return false;
    }
    return true;
}

bool ThreadBase::Stop()
{
    if (_state == 0)
        return true;
    _state = 2;
    if (AX_IsCurrentThread(_threadId))
        return false;
    WakeForStop();
    AX_WaitThread(_handle, nullptr);
    AX_CloseThreadHandle(_handle);
    _handle = nullptr;
    _threadId = 0;
    _state = 0;
    return true;
}

unsigned ThreadBase::ThreadProc(void* arg)
{
    ThreadBase* self = static_cast<ThreadBase*>(arg);
    if (self == nullptr || self->_state != 1)
        return 0;
    while (self->_state == 1) {
        if (self->RunOnceCaught() < 0) {
            self->_state = 2;
            return 0;
        }
    }
    return 0;
}

// A step that throws is logged and counts as done: the loop goes on with the next step, so one
// failed step (out of memory on one datagram, say) does not end the thread's work.
int32_t ThreadBase::RunOnceCaught()
{
    try {
        return RunOnce();
    } catch (...) {
        AX_LogCurrentException("AX_API\\ThreadBase", __LINE__, "a step of the thread");
    }
    return 0;
}
