#ifndef VTKIT_BASE_RTSPMULTICASTTHREAD_H
#define VTKIT_BASE_RTSPMULTICASTTHREAD_H

#include "AX_API/ThreadBase.h"

namespace VTKIT {

class CRTSPMulticastServerbase;

// A multicast driver's thread: repeats rounds of its server, each of which waits until a group
// socket is ready or the thread is woken (Stop wakes it); an idle thread sleeps until then.
// Without a server it ends after its first step.
class RTSPMulticastThread : public ThreadBase {
public:
    explicit RTSPMulticastThread(CRTSPMulticastServerbase* pServer = nullptr);
    ~RTSPMulticastThread() override;

    int RunOnce() override;

protected:
    void WakeForStop() override;

public:

    CRTSPMulticastServerbase* m_pServer;
};

}  // namespace VTKIT

#endif
