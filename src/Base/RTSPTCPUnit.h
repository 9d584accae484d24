#ifndef VTKIT_BASE_RTSPTCPUNIT_H
#define VTKIT_BASE_RTSPTCPUNIT_H

#include "AX_API/ThreadBase.h"
#include "Base/RTSPBaseUnit.h"

namespace VTKIT {

// A unit whose stream runs as RTP over TCP: it listens on its local port (bindLocalPort) and
// connects to the peer's RTP port. Started once the connection was made; it stops counting as
// started when the RTP session reports a connection closed. Serviced by the TCP driver; its own
// thread, when started, repeats Run() until stopped.
class CRTSPTCPUnit : public CRTSPBaseUnit, public ThreadBase {
public:
    CRTSPTCPUnit(int nSessionId, IRTSPUnitListener* pListener);
    ~CRTSPTCPUnit() override;

    // A receiver-report session over TCP.
    int CreateRTPSession() override;
    // A sender-report session over TCP guarded by pMutex (or a lock of its own when null).
    int CreateSenderSession(CNewMutex* pMutex) override;
    // Connects to the peer's RTP port, waiting up to 5 s: the socket, or -1 (no RTP session, a port
    // below 1, or the connect failed; the client side is then closed). nRTCPPort is not used.
    int SetRemoteAddr(const char* szHost, int nRTPPort, int nRTCPPort) override;

    // Makes the thread's receive server, then starts the thread.
    bool Start() override;
    // Stops the thread (waking its wait) and, once it has ended, deletes its receive server.
    bool Stop() override;
    int RunOnce() override;

protected:
    void WakeForStop() override;
};

}  // namespace VTKIT

#endif
