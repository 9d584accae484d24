#include "Base/RTSPMulticastThread.h"

#include "AX_API/AX_OS.h"
#include "Base/RTSPMulticastServerbase.h"

namespace VTKIT {

RTSPMulticastThread::RTSPMulticastThread(CRTSPMulticastServerbase* pServer) : ThreadBase(0), m_pServer(pServer)
{
}

RTSPMulticastThread::~RTSPMulticastThread()
{
    Stop();
}

int RTSPMulticastThread::RunOnce()
{
    if (m_pServer == nullptr)
        return -1;
    if (m_pServer->Poll() == 0)
        return 0;
    AX_Sleep(5);
    return 0;
}

}  // namespace VTKIT
