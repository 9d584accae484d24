#include "Base/RTSPThread.h"

#include "AX_API/AX_OS.h"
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
    if (m_pServer->Poll() == 0)
        return 0;
    AX_Sleep(10);
    return 0;
}

}  // namespace VTKIT
