#ifndef VTKIT_BASE_RTSPUDPUNIT_H
#define VTKIT_BASE_RTSPUDPUNIT_H

#include "AX_API/ThreadBase.h"
#include "Base/RTSPBaseUnit.h"

namespace VTKIT {

// The unit of both streams of a call: its RTP session runs over UDP, receives on the port pair that
// bindLocalPort found and sends from that same pair to the peer's pair. Normally serviced by a
// driver; its own thread, when started, repeats Run() until stopped.
class CRTSPUDPUnit : public CRTSPBaseUnit, public ThreadBase {
public:
    CRTSPUDPUnit(int nSessionId, IRTSPUnitListener* pListener);
    ~CRTSPUDPUnit() override;

    // A receiver-report session.
    int CreateRTPSession() override;
    // A sender-report session guarded by pMutex (or a lock of its own when pMutex is null).
    int CreateSenderSession(CNewMutex* pMutex) override;
    // Opens the sending sockets towards the peer and queues the opening "tunnel" packet. An address
    // in square brackets is taken from between them. Closes the sending side on failure.
    int SetRemoteAddr(const char* szHost, int nRTPPort, int nRTCPPort) override;
    // The base version, with an address in square brackets taken from between them.
    int SetPeerHost(const char* szHost) override;

    // Makes the thread's receive server, then starts the thread.
    bool Start() override;
    // Stops the thread (waking its wait) and, once it has ended, deletes its receive server.
    bool Stop() override;
    int RunOnce() override;

protected:
    void WakeForStop() override;
};

// Reads the server_port parameter of an RTSP transport text: 0 with the ports written, -1 without
// text or parameter, -2 when no "=" follows it (ports untouched in both cases). *pRTCPPort is 0 when
// only one port is given.
int ParseServerPort(const char* szTransport, int* pRTPPort, int* pRTCPPort);

}  // namespace VTKIT

#endif
