#ifndef VTKIT_BASE_RTSPTHREAD_H
#define VTKIT_BASE_RTSPTHREAD_H

#include "AX_API/ThreadBase.h"

class CRTPServerBase;

namespace VTKIT {

// A driver's thread: repeats rounds of its receive server, each of which waits until a socket is
// ready, a session has work due, or the thread is woken (Stop wakes it). Without a server it ends
// after its first step.
//
// nBatchMs above 0: after a round that moved data the thread pauses that long before its next
// wait, so that a thread serving many busy sessions takes the packets of that time in one round
// instead of waking for each; a thread whose sessions are quiet still wakes on the first packet.
class CRTSPThread : public ThreadBase {
public:
    explicit CRTSPThread(CRTPServerBase* pServer = nullptr, int nBatchMs = 0);
    ~CRTSPThread() override;

    int RunOnce() override;

protected:
    void WakeForStop() override;

public:

    CRTPServerBase* m_pServer;
    int m_nBatchMs;
};

}  // namespace VTKIT

#endif
