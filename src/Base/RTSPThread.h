#ifndef VTKIT_BASE_RTSPTHREAD_H
#define VTKIT_BASE_RTSPTHREAD_H

#include "AX_API/ThreadBase.h"

class CRTPServerBase;

namespace VTKIT {

// A driver's thread: repeats rounds of its receive server, each of which waits until a socket is
// ready, a session has work due, or the thread is woken (Stop wakes it). Without a server it ends
// after its first step.
class CRTSPThread : public ThreadBase {
public:
    explicit CRTSPThread(CRTPServerBase* pServer = nullptr);
    ~CRTSPThread() override;

    int RunOnce() override;

protected:
    void WakeForStop() override;

public:

    CRTPServerBase* m_pServer;
};

}  // namespace VTKIT

#endif
