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
        if (self->RunOnce() < 0) {
            self->_state = 2;
            return 0;
        }
    }
    return 0;
}
