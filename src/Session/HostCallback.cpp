/*
 * Keeps a per-thread chain of the host callbacks now running, linked through frames on the stack
 * of Invoke.
 */
#include "Session/HostCallback.h"

#include "platform/DPrintLog.h"

namespace VTKIT {

namespace {

// The innermost callback running on this thread.
thread_local const void* t_pInnermost = nullptr;

}  // namespace

void HostCallback::Enter(Frame* pFrame)
{
    pFrame->pOuter = static_cast<const Frame*>(t_pInnermost);
    t_pInnermost = pFrame;
}

void HostCallback::Leave(const Frame* pFrame)
{
    // Frames must leave in reverse order of entry, before Invoke returns and its frame dies.
    t_pInnermost = pFrame->pOuter;
}

bool HostCallback::IsInside(const void* pOwner)
{
    // If a callback of A leads to one of B, both owners are found here.
    for (const Frame* p = static_cast<const Frame*>(t_pInnermost); p != nullptr; p = p->pOuter) {
        if (p->pOwner == pOwner)
            return true;
    }
    return false;
}

void HostCallback::LogCurrent(const char* szWhat)
{
    nbase::DPrintLog::instance().LogCurrentException("Session\\HostCallback", __LINE__, "VTKIT::HostCallback::Invoke",
                                                     4, szWhat);
}

}  // namespace VTKIT
