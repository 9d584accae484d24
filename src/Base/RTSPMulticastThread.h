#ifndef VTKIT_BASE_RTSPMULTICASTTHREAD_H
#define VTKIT_BASE_RTSPMULTICASTTHREAD_H

#include "AX_API/ThreadBase.h"

namespace VTKIT {

class CRTSPMulticastServerbase;

// A multicast driver's thread: repeats rounds of its server, without pause while datagrams come
// and every 5 ms when idle. Without a server it ends after its first step.
class RTSPMulticastThread : public ThreadBase {
public:
    explicit RTSPMulticastThread(CRTSPMulticastServerbase* pServer = nullptr);
    ~RTSPMulticastThread() override;

    int RunOnce() override;

    CRTSPMulticastServerbase* m_pServer;
};

}  // namespace VTKIT

#endif
