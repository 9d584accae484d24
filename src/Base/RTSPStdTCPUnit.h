#ifndef VTKIT_BASE_RTSPSTDTCPUNIT_H
#define VTKIT_BASE_RTSPSTDTCPUNIT_H

#include "Base/RTSPBaseUnit.h"

namespace VTKIT {

// A unit whose stream is interleaved on an RTSP connection of an RTSP layer: its RTP session
// (CRTPSessStdTcp) has no sockets, sends through the sink that layer attaches and receives the
// frames that layer cuts out. Never started by itself.
class CRTSPStdTCPUnit : public CRTSPBaseUnit {
public:
    CRTSPStdTCPUnit(int nSessionId, IRTSPUnitListener* pListener);
    ~CRTSPStdTCPUnit() override;

    // An interleaved receiver-report session.
    int CreateRTPSession() override;
};

}  // namespace VTKIT

#endif
