/*
 * Connects a unit's RTP session to a thread that polls it, in one of two ways. After Init the
 * session goes into a server and thread owned here; after InitShared it goes to a server of the
 * shared pool, and that path is tested first. AddUnit leaves the slot in the unit's
 * m_nDriverHandle, which RemoveUnit needs to detach the session and then resets to -1. Init,
 * InitShared and UnInit share one count, changed under m_mutex.
 */
#include "Base/RTSPDriver.h"

#include "AX_API/CThreadMutex.h"
#include "Base/RTSPBaseUnit.h"
#include "Base/RTSPDriverPool.h"
#include "Base/RTSPThread.h"
#include "RTP/CRTPServerBase.h"

namespace VTKIT {

CRTSPDriver::CRTSPDriver()
    : m_nRefCount(0), m_pThread(nullptr), m_pServer(nullptr), m_pPool(nullptr), m_nPoolServer(-1)
{
}

CRTSPDriver::~CRTSPDriver()
{
    CRTSPDriver::UnInit();
    // A driver destroyed with Init calls still unmatched must not leave its thread running.
    nbase::DMutexGuard guard(&m_mutex);
    DestroyServerAndThread();
}

int CRTSPDriver::UnInit()
{
    nbase::DMutexGuard guard(&m_mutex);
    --m_nRefCount;
    // A count below zero also lands here, as when the destructor calls UnInit after the last
    // matched one (0 becomes -1); with both pointers already null the teardown does nothing.
    if (m_nRefCount <= 0)
        DestroyServerAndThread();
    return m_nRefCount;
}

int CRTSPDriver::AddUnit(CRTSPBaseUnit* pUnit)
{
    if (pUnit != nullptr && m_pPool != nullptr) {
        int nSlot = -1;
        // The pool needs two numbers to find the session again: the server, kept here, and the
        // slot, kept in the unit. One m_nPoolServer is why a pooled driver holds a single unit.
        m_nPoolServer = m_pPool->Add(pUnit->m_pRTPSession, &nSlot);
        pUnit->m_nDriverHandle = m_nPoolServer >= 0 ? nSlot : -1;
        return pUnit->m_nDriverHandle;
    }
    if (pUnit == nullptr || m_pServer == nullptr)
        return -1;
    pUnit->m_nDriverHandle = m_pServer->AddSession(pUnit->m_pRTPSession);
    return pUnit->m_nDriverHandle;
}

int CRTSPDriver::RemoveUnit(CRTSPBaseUnit* pUnit)
{
    if (pUnit != nullptr && m_pPool != nullptr && pUnit->m_nDriverHandle != -1) {
        m_pPool->Remove(m_nPoolServer, pUnit->m_nDriverHandle);
        pUnit->m_nDriverHandle = -1;
        m_nPoolServer = -1;
        return 0;
    }
    if (pUnit == nullptr || m_pServer == nullptr || pUnit->m_nDriverHandle == -1)
        return -1;
    m_pServer->RemoveSession(pUnit->m_nDriverHandle);
    pUnit->m_nDriverHandle = -1;
    return 0;
}

int CRTSPDriver::StartThread()
{
    if (m_pThread != nullptr && !m_pThread->Start())
        return -1;
    return 0;
}

bool CRTSPDriver::IsThreadRunning() const
{
    if (m_pPool != nullptr)
        return true;
    return m_pThread != nullptr && m_pThread->GetState() == 1;
}

int CRTSPDriver::StopThread()
{
    if (m_pThread != nullptr)
        m_pThread->Stop();
    return 0;
}

int CRTSPDriver::Init(int nKind)
{
    nbase::DMutexGuard guard(&m_mutex);
    // Later calls only raise the count, so the nKind of the call that creates the server decides
    // its mode.
    if (m_pServer == nullptr && m_pThread == nullptr) {
        m_pServer = new CRTPServerBase(new CThreadMutex(), nKind != 0);
        m_pThread = new CRTSPThread(m_pServer);
        StartThread();
    }
    ++m_nRefCount;
    return m_nRefCount;
}

int CRTSPDriver::InitShared()
{
    nbase::DMutexGuard guard(&m_mutex);
    m_pPool = &CRTSPDriverPool::Shared();
    ++m_nRefCount;
    return m_nRefCount;
}

// The caller holds m_mutex. The thread has ended before the server it polls goes away.
void CRTSPDriver::DestroyServerAndThread()
{
    StopThread();
    delete m_pServer;
    m_pServer = nullptr;
    delete m_pThread;
    m_pThread = nullptr;
}

}  // namespace VTKIT
