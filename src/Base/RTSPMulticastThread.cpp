/*
 * Runs a multicast server's rounds on a thread: each RunOnce is one wait without a time limit,
 * which WakeForStop must interrupt for Stop to finish.
 */
#include "Base/RTSPMulticastThread.h"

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
    m_pServer->WaitStep(-1);
    return 0;
}

void RTSPMulticastThread::WakeForStop()
{
    if (m_pServer != nullptr)
        m_pServer->Wake();
}

}  // namespace VTKIT
