#include "Base/RTSPStdTCPUnit.h"

#include "AX_API/CThreadMutex.h"
#include "RTP/CRTPSessStdTcp.h"

namespace VTKIT {

CRTSPStdTCPUnit::CRTSPStdTCPUnit(int nSessionId, IRTSPUnitListener* pListener) : CRTSPBaseUnit(nSessionId, pListener)
{
}

CRTSPStdTCPUnit::~CRTSPStdTCPUnit()
{
}

int CRTSPStdTCPUnit::CreateRTPSession()
{
    DeleteRTPSession();
    // A lock of its own, as every unit's session has: the RTSP layer's thread sends through it
    // while another thread may attach or detach the sink.
    m_pRTPSession = new CRTPSessStdTcp(static_cast<unsigned int>(m_nSessionId), 2, new CThreadMutex());
    return InitRTPSession();
}

}  // namespace VTKIT
