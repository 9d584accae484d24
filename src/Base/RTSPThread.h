#ifndef VTKIT_BASE_RTSPTHREAD_H
#define VTKIT_BASE_RTSPTHREAD_H

#include "AX_API/ThreadBase.h"

class CRTPServerBase;

namespace VTKIT {

// A driver's polling thread: repeats rounds of its receive server, without pause while data moves
// and every 10 ms when idle. Without a server it ends after its first step.
class CRTSPThread : public ThreadBase {
public:
    explicit CRTSPThread(CRTPServerBase* pServer = nullptr);
    ~CRTSPThread() override;

    int RunOnce() override;

    CRTPServerBase* m_pServer;
};

}  // namespace VTKIT

#endif
