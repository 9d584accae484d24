/*
 * Repeats a receive server's rounds, waiting without limit until WakeForStop or work ends the
 * wait.
 */
#include "Base/RTSPThread.h"

#include "AX_API/AX_OS.h"
#include "RTP/CRTPServerBase.h"

namespace VTKIT {

CRTSPThread::CRTSPThread(CRTPServerBase* pServer, int nBatchMs)
    : ThreadBase(0), m_pServer(pServer), m_nBatchMs(nBatchMs)
{
}

CRTSPThread::~CRTSPThread()
{
    Stop();
}

int CRTSPThread::RunOnce()
{
    if (m_pServer == nullptr)
        return -1;
    // The state test skips the pause once a stop has begun, so Stop need not wait it out.
    if (m_pServer->WaitStep(-1) == 0 && m_nBatchMs > 0 && GetState() == 1)
        AX_Sleep(m_nBatchMs);
    return 0;
}

void CRTSPThread::WakeForStop()
{
    if (m_pServer != nullptr)
        m_pServer->Wake();
}

}  // namespace VTKIT
