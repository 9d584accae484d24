#include "Base/RTSPThread.h"

#include "RTP/CRTPServerBase.h"

namespace VTKIT {

CRTSPThread::CRTSPThread(CRTPServerBase* pServer) : ThreadBase(0), m_pServer(pServer)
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
    m_pServer->WaitStep(-1);
    return 0;
}

void CRTSPThread::WakeForStop()
{
    if (m_pServer != nullptr)
        m_pServer->Wake();
}

}  // namespace VTKIT
