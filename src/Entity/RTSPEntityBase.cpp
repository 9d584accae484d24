/*
 * Carries a media call through its RTSP exchange and takes it down again. Responses enter at
 * OnRtspResponse: a good OPTIONS answer is sent on as DESCRIBE, a good DESCRIBE answer as SETUP,
 * and the later kinds go to handlers that just return 0 here. A failure handled by
 * CloseAfterFailure posts CloseTask, which, like Shutdown, stops the module threads before
 * releasing the media. m_mutex covers the session and m_mutexRtspMdl the stopping and deletion of
 * modules; where both are held, m_mutex is taken first.
 */
#include "Entity/RTSPEntityBase.h"

#include <boost/bind/bind.hpp>
#include <boost/shared_ptr.hpp>

#include "Base/RTSPBaseUnit.h"
#include "Base/RTSPDriver.h"
#include "Base/RTSPMulticastUDPDriver.h"
#include "Base/RTSPTCPDriver.h"
#include "Base/RTSPUDPDriver.h"
#include "Entity/RTSPModule.h"
#include "Entity/RTSPRequest.h"
#include "Session/HostCallback.h"
#include "Session/MediaSession.h"
#include "api/CRTSPManager.h"
#include "platform/CMessageLoopPoolForSDK.h"
#include "platform/CTask.h"
#include "platform/DPrintLog.h"

namespace VTKIT {

const std::string g_strTaskQueueName("VTKIT_TASK");

namespace {

const char* const kLogSource = "Entity\\RTSPEntityBase";

} // namespace

CRTSPEntityBase::CRTSPEntityBase()
    : m_pSession(nullptr),
      m_pVideoDriver(nullptr),
      m_pRtspMdl(nullptr),
      m_pMulticastRtspMdl(nullptr),
      m_nId(0),
      m_pfnEventCallBack(nullptr),
      m_pEventUser(nullptr),
      m_bEventsSilenced(false)
{
    m_nId = Common::CSingleton<CRTSPManager>::GetInstance().GetSequence();
}

CRTSPEntityBase::~CRTSPEntityBase()
{
    Shutdown();
}

// Can run on an entity that CloseTask has already emptied: each step then finds null pointers and
// does nothing. The order is fixed: mark the session, silence the callbacks, stop the module
// threads, send the teardown, release the media.
void CRTSPEntityBase::Shutdown()
{
    try {
        {
            nbase::DMutexGuard guard(&m_mutex);
            SetSessionState(m_pSession, 2);
        }
        ClearCallBacks();
        // Called with m_mutex released, because the response handlers on a module's thread take
        // that lock; stopping the thread while holding it could leave both waiting for each other.
        StopRtspMdlThreads();
        bool bSession = false;
        {
            nbase::DMutexGuard guard(&m_mutex);
            bSession = m_pSession != nullptr;
            // This comes after StopRtspMdlThreads, which clears the modules' requests, so the
            // teardown is not among those cleared there.
            if (bSession && m_pSession->m_bTeardown)
                SendTeardown();
        }
        if (bSession)
            ReleaseMedia();
    } catch (...) {
        // A destructor must not throw; whatever was not released here stays with the process.
    }
}

// The caller holds m_mutex so that the session cannot be deleted meanwhile; the state itself is
// guarded by the session's own lock.
void CRTSPEntityBase::SetSessionState(MediaSession* pSession, int nState)
{
    if (!pSession)
        return;
    nbase::DMutexGuard guard(&pSession->m_mutex);
    pSession->m_nState = nState;
}

void CRTSPEntityBase::ClearCallBacks()
{
    {
        // The exclusive lock waits for any FireEvent still inside the host's function, so once
        // this block is left no event call with the old user pointer is running or can begin. It
        // is released before m_mutex is taken, so the two are not held together here.
        boost::unique_lock<boost::shared_mutex> lock(m_lockEventCallBack);
        m_pfnEventCallBack = nullptr;
        m_pEventUser = nullptr;
    }
    nbase::DMutexGuard guard(&m_mutex);
    if (m_pSession)
        m_pSession->SetMediaCallBack(nullptr, nullptr);
}

int CRTSPEntityBase::OnSessionNotify(int, MediaSession*)
{
    return 0;
}

// Detaches the unit from its driver, then deletes the modules, then the session. Callers stop the
// module threads beforehand, since m_mutex is held throughout. A second call finds no session and
// returns 0.
int CRTSPEntityBase::ReleaseMedia()
{
    nbase::DMutexGuard guard(&m_mutex);
    if (!m_pSession)
        return 0;
    CRTSPBaseUnit* pUnit = m_pSession->m_pUnit;
    // Only an attached unit has a driver to leave: a call that never started makes no
    // process-wide driver on its way out.
    if (pUnit && pUnit->m_nDriverHandle != -1) {
        // The order of the tests picks the driver: the entity's own driver wins, then the
        // multicast flag, and only then the transport. A multicast session set to RTSP_TRANS_UDP
        // therefore leaves the multicast driver, not the UDP one.
        if (m_pVideoDriver) {
            m_pVideoDriver->StopThread();
            m_pVideoDriver->RemoveUnit(pUnit);
        } else if (m_pSession->m_bMulticast) {
            Common::CSingleton<CRTSPMulticastUDPDriver>::GetInstance().RemoveUnit(pUnit);
        } else if (m_pSession->m_nTransport == RTSP_TRANS_TCP) {
            Common::CSingleton<CRTSPTCPDriver>::GetInstance().RemoveUnit(pUnit);
        } else if (m_pSession->m_nTransport == RTSP_TRANS_UDP) {
            Common::CSingleton<CRTSPUDPDriver>::GetInstance().RemoveUnit(pUnit);
        }
    }
    // Must precede the delete below: ReleaseRtspMdl reads the unit from m_pSession to detach it
    // from the interleaved connection.
    ReleaseRtspMdl();
    delete m_pSession;
    m_pSession = nullptr;
    ReleaseDrivers();
    return 0;
}

int CRTSPEntityBase::ReleaseDrivers()
{
    return 0;
}

int CRTSPEntityBase::FireEvent(int nEvent, void* pData, unsigned int nLen)
{
    // Held in shared mode during the host's call, so events may be delivered from several threads
    // at once while RegisterEventCallBack and ClearCallBacks wait for them to return.
    boost::shared_lock<boost::shared_mutex> lock(m_lockEventCallBack);
    // A callback registered with a null user pointer receives no events.
    if (m_pfnEventCallBack && m_pEventUser && !m_bEventsSilenced) {
        HostCallback::Invoke(static_cast<const IMediaSessListener*>(this), "the host's event callback",
                             [&] { m_pfnEventCallBack(nEvent, pData, nLen, m_pEventUser); });
    }
    return 0;
}

bool CRTSPEntityBase::InOwnCallBack() const
{
    // Must use the same cast as FireEvent: with several base classes the listener part can have
    // another address than the entity, and the lookup goes by that pointer.
    return HostCallback::IsInside(static_cast<const IMediaSessListener*>(this));
}

int CRTSPEntityBase::OnRtspSessionClosed(int, int)
{
    return 0;
}

int CRTSPEntityBase::OnSetupResponse(CRTSPRequest*)
{
    return 0;
}

int CRTSPEntityBase::OnPlayResponse(CRTSPRequest*)
{
    return 0;
}

int CRTSPEntityBase::OnPauseResponse(CRTSPRequest*)
{
    return 0;
}

int CRTSPEntityBase::OnTeardownResponse(CRTSPRequest*)
{
    return 0;
}

int CRTSPEntityBase::OnResponseKind9(CRTSPRequest*)
{
    return 0;
}

int CRTSPEntityBase::OnResponseKind8(CRTSPRequest*)
{
    return 0;
}

// Continues with DESCRIBE by reusing the response record as the next request. The record's
// m_bMulticastMdl selects the module, and a missing module or session yields RTSP_ERR_STOPPED
// without starting a close.
int CRTSPEntityBase::OnOptionPresponse(CRTSPRequest* pRequest)
{
    static const char* const kFunc = "VTKIT::CRTSPEntityBase::OnOptionPresponse";
    nbase::DMutexGuard guard(&m_mutex);
    CRTSPModule* pModule = nullptr;
    int nSessionId = 0;
    if (pRequest->m_bMulticastMdl) {
        if (!m_pMulticastRtspMdl) {
            nbase::DPrintLog::instance().Log(kLogSource, __LINE__, kFunc, "", 6,
                "[VCAL] CRTSPEntityBase::OnOptionPresponse m_pRtspMdl is NULL");
            return RTSP_ERR_STOPPED;
        }
        pModule = m_pMulticastRtspMdl;
        nSessionId = pModule->GetMediaSessionId();
    } else {
        if (!m_pSession) {
            nbase::DPrintLog::instance().Log(kLogSource, __LINE__, kFunc, "", 6,
                "[VCAL] CRTSPEntityBase::OnOptionPresponse m_pSession is NULL");
            return RTSP_ERR_STOPPED;
        }
        if (!m_pRtspMdl) {
            nbase::DPrintLog::instance().Log(kLogSource, __LINE__, kFunc, "", 6,
                "[VCAL] CRTSPEntityBase::OnOptionPresponse m_pRtspMdl is NULL");
            return RTSP_ERR_STOPPED;
        }
        pModule = m_pRtspMdl;
        nSessionId = m_pSession->m_nSessionId;
    }
    // The response's own result and a failed send share the path below. With a result of 404, say,
    // nothing is sent, the failure is logged, the close is posted and 404 is returned.
    int nResult = pRequest->m_nResult;
    if (nResult == 0) {
        pRequest->m_nRequestType = RTSP_REQ_DESCRIBE;
        nResult = pModule->SendRequest(pRequest, 0);
        if (nResult == 0)
            return 0;
    }
    nbase::DPrintLog::instance().Log(kLogSource, __LINE__, kFunc, "", 4,
        "[VCAL] CRTSPEntityBase::OnOptionPresponse failed! iMediaSessionID = %d", nSessionId);
    CloseAfterFailure();
    return nResult;
}

int CRTSPEntityBase::OnDescribeResponse(CRTSPRequest* pRequest)
{
    static const char* const kFunc = "VTKIT::CRTSPEntityBase::OnDescribeResponse";
    nbase::DMutexGuard guard(&m_mutex);
    // The multicast module's exchange is not carried on to SETUP here, and the 0 wakes no waiter.
    if (pRequest->m_bMulticastMdl)
        return 0;
    if (!m_pSession) {
        nbase::DPrintLog::instance().Log(kLogSource, __LINE__, kFunc, "", 6,
            "[VCAL] CRTSPEntityBase::OnDescribeResponse m_pSession is NULL");
        return RTSP_ERR_STOPPED;
    }
    if (!m_pRtspMdl) {
        nbase::DPrintLog::instance().Log(kLogSource, __LINE__, kFunc, "", 6,
            "[VCAL] CRTSPEntityReal::OnDescribeResponse m_pRtspMdl is NULL");
        return RTSP_ERR_STOPPED;
    }
    if (pRequest->m_nResult != 0) {
        nbase::DPrintLog::instance().Log(kLogSource, __LINE__, kFunc, "", 4,
            "[VCAL] CRTSPEntityBase::OnDescribeResponse failed! iMediaSessionID = %d",
            m_pSession->m_nSessionId);
        CloseAfterFailure();
        return pRequest->m_nResult;
    }
    pRequest->m_nRequestType = RTSP_REQ_SETUP;
    // Takes one track per SETUP and leaves the rest in the record: with tracks a and b, a becomes
    // the URL and b stays for later. With an empty list the URL already in the record is used.
    if (!pRequest->m_vecTracks.empty()) {
        pRequest->m_strTrackUrl = pRequest->m_vecTracks.front();
        pRequest->m_vecTracks.erase(pRequest->m_vecTracks.begin());
    }
    return m_pRtspMdl->SendRequest(pRequest, 0);
}

// The handlers call this with m_mutex already held, so the lock must be one the same thread can
// take again. The media are not released here but by a posted task, because the caller is on the
// module's thread, which the release has to stop.
void CRTSPEntityBase::CloseAfterFailure()
{
    nbase::DMutexGuard guard(&m_mutex);
    if (!m_pSession)
        return;
    if (m_pSession->m_bTeardown)
        SendTeardown();
    PostCloseTask();
}

int CRTSPEntityBase::OnClientNotify1()
{
    return 0;
}

int CRTSPEntityBase::OnClientNotify3()
{
    return 0;
}

int CRTSPEntityBase::OnClientNotify4()
{
    return 0;
}

int CRTSPEntityBase::OnRtspClose(int nCode, int nMediaSessionId)
{
    bool bOurs = false;
    {
        nbase::DMutexGuard guard(&m_mutexRtspMdl);
        // Only the main module's session id counts as ours; a report with another id, or one
        // arriving after the module is gone, is answered with RTSP_ERR_STATE. The lock is dropped
        // before the handler is called.
        bOurs = m_pRtspMdl && m_pSession && m_pRtspMdl->GetMediaSessionId() == nMediaSessionId;
    }
    if (!bOurs)
        return RTSP_ERR_STATE;
    OnRtspSessionClosed(nCode, nMediaSessionId);
    return 0;
}

int CRTSPEntityBase::OnRtspResponse(CRTSPRequest* pRequest)
{
    if (!pRequest)
        return 0;
    int nResult = 0;
    // The kind is read before the handler runs, as the OPTIONS and DESCRIBE handlers overwrite it
    // with the next request's kind.
    switch (pRequest->m_nRequestType) {
    case RTSP_REQ_OPTIONS:
        nResult = OnOptionPresponse(pRequest);
        // Success means that the exchange goes on with another request, so only a failure is final
        // enough to notify the waiter.
        if (nResult != 0)
            ConditionVariableNotifyAll(nResult);
        break;
    case RTSP_REQ_DESCRIBE:
        nResult = OnDescribeResponse(pRequest);
        if (nResult != 0)
            ConditionVariableNotifyAll(nResult);
        break;
    case RTSP_REQ_SETUP:
        nResult = OnSetupResponse(pRequest);
        // A good SETUP stores RTSP_ERR_PLAY_PENDING without notifying; the PLAY response replaces
        // it with the final result.
        if (nResult == 0)
            ConditionVariableSetResult(RTSP_ERR_PLAY_PENDING);
        else
            ConditionVariableNotifyAll(nResult);
        break;
    case RTSP_REQ_PLAY:
        nResult = OnPlayResponse(pRequest);
        ConditionVariableNotifyAll(nResult);
        break;
    case RTSP_REQ_PAUSE:
        nResult = OnPauseResponse(pRequest);
        break;
    case RTSP_REQ_TEARDOWN:
        nResult = OnTeardownResponse(pRequest);
        ConditionVariableNotifyAll(nResult);
        break;
    case 8:
        nResult = OnResponseKind8(pRequest);
        break;
    case 9:
        nResult = OnResponseKind9(pRequest);
        break;
    default:
        break;
    }
    return nResult;
}

bool CRTSPEntityBase::RegisterEventCallBack(EventCallBack pfn, void* pUser)
{
    boost::unique_lock<boost::shared_mutex> lock(m_lockEventCallBack);
    m_pfnEventCallBack = pfn;
    m_pEventUser = pUser;
    return true;
}

int CRTSPEntityBase::GetId()
{
    return m_nId;
}

int CRTSPEntityBase::StopRtspMdlThreads()
{
    // Stops the modules without deleting them, so their pointers stay usable for the teardown and
    // for ReleaseRtspMdl afterwards.
    nbase::DMutexGuard guard(&m_mutexRtspMdl);
    CRTSPModule* apModules[] = {m_pRtspMdl, m_pMulticastRtspMdl};
    for (CRTSPModule* pModule : apModules) {
        if (!pModule)
            continue;
        pModule->StopThread();
        pModule->ClearRequests();
    }
    return 0;
}

int CRTSPEntityBase::ReleaseMulticastRtspMdl()
{
    nbase::DMutexGuard guard(&m_mutexRtspMdl);
    if (m_pMulticastRtspMdl) {
        m_pMulticastRtspMdl->StopThread();
        m_pMulticastRtspMdl->ClearRequests();
        delete m_pMulticastRtspMdl;
        m_pMulticastRtspMdl = nullptr;
    }
    return 0;
}

int CRTSPEntityBase::ReleaseRtspMdl()
{
    // Takes and frees m_mutexRtspMdl by itself before the lock below is acquired.
    ReleaseMulticastRtspMdl();
    nbase::DMutexGuard guard(&m_mutexRtspMdl);
    if (m_pRtspMdl) {
        m_pRtspMdl->StopThread();
        m_pRtspMdl->ClearRequests();
        // The unit must let go of the module's connection before the module is deleted.
        if (m_pSession)
            m_pRtspMdl->DetachInterleaved(m_pSession->m_pUnit);
        delete m_pRtspMdl;
        m_pRtspMdl = nullptr;
    }
    return 0;
}

// The caller holds m_mutex, which keeps the session alive while its fields are copied into the
// request. Returns -1 without session or module; otherwise 0, whatever the send returned.
int CRTSPEntityBase::SendTeardown()
{
    if (!m_pSession || !m_pRtspMdl)
        return -1;
    CRTSPRequest request;
    request.m_nRequestType = RTSP_REQ_TEARDOWN;
    request.m_nMediaFunc = m_pSession->m_eMediaFunc;
    request.m_nMediaSessionID = m_pSession->m_nSessionId;
    request.m_bNeedTeardown = m_pSession->m_bTeardown;
    request.m_strSession = m_pSession->m_strRtspSession;
    request.m_strRtspText1 = m_pSession->m_strRtspText1;
    request.m_strRtspText2 = m_pSession->m_strRtspText2;
    request.m_strTrackUrl = m_pSession->m_strRtspText3;
    m_pRtspMdl->SendRequest(&request, 0);
    return 0;
}

int CRTSPEntityBase::PostCloseTask()
{
    // The task gets a weak pointer, so a queued close does not prolong the entity's life; if the
    // entity goes first, the task finds nothing to do.
    boost::weak_ptr<CRTSPEntityBase> wpSelf = weak_from_this();
    if (wpSelf.expired())
        return -1; // not owned by a shared pointer: there is nobody a task could keep alive
    Common::CTask* pTask = new Common::CFunctionTask(boost::bind(&CRTSPEntityBase::CloseTask, wpSelf));
    Common::CSingleton<Common::CMessageLoopPoolForSDK>::GetInstance().PostTask(g_strTaskQueueName, pTask);
    return 0;
}

void CRTSPEntityBase::CloseTask(boost::weak_ptr<CRTSPEntityBase> wpEntity)
{
    // The shared pointer keeps the entity alive through both steps. If it turns out to be the last
    // owner, the destructor runs at the end of this function and Shutdown finds the session
    // already released.
    boost::shared_ptr<CRTSPEntityBase> spEntity = wpEntity.lock();
    if (!spEntity)
        return;
    // Needs to come first and without m_mutex, as ReleaseMedia holds that lock while it deletes
    // the modules.
    spEntity->StopRtspMdlThreads();
    spEntity->ReleaseMedia();
}

} // namespace VTKIT
