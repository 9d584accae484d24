/*
 * Runs a unit's RTP session over TCP, connecting to the peer and optionally servicing itself on
 * its own thread through Run().
 */
#include "Base/RTSPTCPUnit.h"

#include "RTP/CRTPSession.h"

namespace VTKIT {

namespace {

const int kConnectWaitSeconds = 5;

}  // namespace

CRTSPTCPUnit::CRTSPTCPUnit(int nSessionId, IRTSPUnitListener* pListener)
    : CRTSPBaseUnit(nSessionId, pListener), ThreadBase(0)
{
}

CRTSPTCPUnit::~CRTSPTCPUnit()
{
    // The thread calls this class's RunOnce, so it must end before the base destructors start.
    Stop();
}

int CRTSPTCPUnit::CreateRTPSession()
{
    return ReplaceRTPSession(2, nullptr, RTP_MODE_TCP);
}

int CRTSPTCPUnit::CreateSenderSession(CNewMutex* pMutex)
{
    ReplaceRTPSession(1, pMutex, RTP_MODE_TCP);
    return 0;
}

int CRTSPTCPUnit::SetRemoteAddr(const char* szHost, int nRTPPort, int)
{
    if (m_pRTPSession == nullptr)
        return -1;
    int nResult = -1;
    if (nRTPPort > 0) {
        // The wait applies to the connect alone; it returns to 0 on success and failure alike, so
        // later servicing does not block in select.
        m_pRTPSession->SetSelectTimeout(kConnectWaitSeconds, 0);
        nResult = m_pRTPSession->Connect(szHost, nRTPPort);
        m_pRTPSession->SetSelectTimeout(0, 0);
        if (nResult >= 0) {
            MarkStarted();
            return nResult;
        }
    }
    m_pRTPSession->CloseClient();
    return nResult;
}

bool CRTSPTCPUnit::Start()
{
    PrepareThreadServer(1);
    return ThreadBase::Start();
}

bool CRTSPTCPUnit::Stop()
{
    const bool bJoined = ThreadBase::Stop();
    // A thread that has not been joined may still be using the receive server.
    if (bJoined)
        ReleaseThreadServer();
    return bJoined;
}

int CRTSPTCPUnit::RunOnce()
{
    return Run();
}

void CRTSPTCPUnit::WakeForStop()
{
    WakeThread();
}

}  // namespace VTKIT
