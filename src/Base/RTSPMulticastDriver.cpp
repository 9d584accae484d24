/*
 * Runs the multicast sessions of its units on one server and one thread, both made by the first
 * Init. AddUnit puts a unit's session into a server slot and records that slot in the unit, and
 * RemoveUnit uses it to take the session out. Init must come before AddUnit, since without a
 * server both unit operations return -1.
 */
#include "Base/RTSPMulticastDriver.h"

#include "Base/RTSPMulticastServerbase.h"
#include "Base/RTSPMulticastThread.h"
#include "Base/RTSPMulticastUnit.h"

namespace VTKIT {

CRTSPMulticastDriver::CRTSPMulticastDriver() : m_nRefCount(0), m_pThread(nullptr), m_pServer(nullptr)
{
}

CRTSPMulticastDriver::~CRTSPMulticastDriver()
{
    CRTSPMulticastDriver::UnInit();
    // A driver destroyed with Init calls still unmatched must not leave its thread running.
    nbase::DMutexGuard guard(&m_mutex);
    DestroyServerAndThread();
}

int CRTSPMulticastDriver::UnInit()
{
    nbase::DMutexGuard guard(&m_mutex);
    --m_nRefCount;
    if (m_nRefCount <= 0)
        DestroyServerAndThread();
    return m_nRefCount;
}

int CRTSPMulticastDriver::AddUnit(CRTSPMulticastUnit* pUnit)
{
    if (pUnit == nullptr || m_pServer == nullptr || pUnit->m_pMulticastSession == nullptr)
        return -1;
    // The server hands out the lowest free slot: with 0 and 2 taken, the unit gets 1. A full
    // server gives -1, which RemoveUnit treats as not attached.
    pUnit->m_nDriverHandle = m_pServer->AddSession(pUnit->m_pMulticastSession);
    return pUnit->m_nDriverHandle;
}

int CRTSPMulticastDriver::RemoveUnit(CRTSPBaseUnit* pUnit)
{
    if (pUnit == nullptr || m_pServer == nullptr || pUnit->m_nDriverHandle == -1)
        return -1;
    // The server takes the lock its rounds hold while reading, so once this returns its thread no
    // longer reads the session.
    m_pServer->RemoveSession(pUnit->m_nDriverHandle);
    pUnit->m_nDriverHandle = -1;
    return 0;
}

int CRTSPMulticastDriver::Init()
{
    nbase::DMutexGuard guard(&m_mutex);
    if (m_pServer == nullptr && m_pThread == nullptr) {
        m_pServer = new CRTSPMulticastServerbase();
        m_pThread = new RTSPMulticastThread(m_pServer);
        m_pThread->Start();
    }
    ++m_nRefCount;
    return m_nRefCount;
}

// The caller holds m_mutex. The thread has ended before the server it polls goes away.
void CRTSPMulticastDriver::DestroyServerAndThread()
{
    if (m_pThread != nullptr)
        m_pThread->Stop();
    delete m_pServer;
    m_pServer = nullptr;
    delete m_pThread;
    m_pThread = nullptr;
}

}  // namespace VTKIT
