#include "Entity/RTSPEntityVtCall.h"

#include <cstdint>

#include "Base/RTSPBaseUnit.h"
#include "Base/RTSPDriver.h"
#include "Base/RTSPTCPDriver.h"
#include "Base/RTSPUDPDriver.h"
#include "Base/RTSPUDPUnit.h"
#include "Entity/RTSPModule.h"
#include "Entity/RTSPRequest.h"
#include "RTP/CRTPPacket.h"
#include "RTP/CRTPSession.h"
#include "Session/VtAudioSession.h"
#include "Session/VtVideoSession.h"
#include "api/CRTSPManager.h"
#include "platform/DPrintLog.h"

namespace VTKIT {

namespace {

const char* const kLogSource = "Entity\\RTSPEntityVtCall";
const int kSessionIdRange = 655000;
const int kAudioPayloadType = 97;

} // namespace

CRTSPEntityVtCall::CRTSPEntityVtCall()
    : m_pAudioSession(nullptr), m_nVideoBufferDepth(10), m_pAudioDriver(nullptr), m_bMediaArrived(false)
{
}

CRTSPEntityVtCall::~CRTSPEntityVtCall()
{
    Shutdown();
    try {
        // Nothing is normally left here; this covers an audio session or drivers without a video session.
        ReleaseMedia();
        ReleaseDrivers();
    } catch (...) {
    }
}

std::string CRTSPEntityVtCall::GetLocalIP()
{
    // The host's name often resolves to a loopback address (127.0.1.1), and a socket bound to that
    // cannot reach a peer on another machine. The wildcard address bound with the receiving port
    // sends from that port and lets the kernel pick the source address of the route to the peer.
    return "0.0.0.0";
}

VtVideoSession* CRTSPEntityVtCall::VideoSession() const
{
    return static_cast<VtVideoSession*>(m_pSession);
}

void CRTSPEntityVtCall::DrawSessionIds(int* pAudioId, int* pVideoId)
{
    CRTSPManager& manager = Common::CSingleton<CRTSPManager>::GetInstance();
    *pAudioId = manager.GetSequence() % kSessionIdRange;
    *pVideoId = manager.GetSequence() % kSessionIdRange;
}

int CRTSPEntityVtCall::PrepareUnit(MediaSession* pSession, int* pPort)
{
    if (!pSession->CreateUnit(RTSP_TRANS_UDP) || !pSession->m_pUnit) {
        ReleaseMedia();
        return RTSP_ERR_STATE;
    }
    int nResult = pSession->m_pUnit->bindLocalPort(pPort);
    if (nResult < 0) {
        ReleaseMedia();
        return nResult;
    }
    pSession->m_pUnit->SetLocalAddr(GetLocalIP().c_str(), *pPort);
    return 0;
}

namespace {

template <typename Response>
void WriteResponse(Response& resp, int nAudioId, int nVideoId, int nAudioPort, int nVideoPort)
{
    resp.nAudioSessionId = nAudioId;
    resp.nVideoSessionId = nVideoId;
    resp.nAudioLocalPort = nAudioPort;
    resp.nVideoLocalPort = nVideoPort;
}

} // namespace

VtVideoSession* CRTSPEntityVtCall::CreateVideoSession(MediaDataCallBack pfnMedia, void* pUser, int* pAudioId,
                                                      int* pVideoId)
{
    if (m_pSession || m_pAudioSession)
        return nullptr;
    DrawSessionIds(pAudioId, pVideoId);
    m_bMediaArrived = false;
    VtVideoSession* pVideo = new VtVideoSession(*pVideoId, this);
    m_pSession = pVideo;
    pVideo->m_nMaxCache = m_nVideoBufferDepth;
    pVideo->SetMediaCallBack(pfnMedia, pUser);
    return pVideo;
}

VtAudioSession* CRTSPEntityVtCall::CreateAudioSession(int nAudioId, MediaDataCallBack pfnMedia, void* pUser)
{
    m_pAudioSession = new VtAudioSession(nAudioId, this);
    m_pAudioSession->SetMediaCallBack(pfnMedia, pUser);
    return m_pAudioSession;
}

int CRTSPEntityVtCall::PreStartVtCall(const tagPreStartVtCallParam& param, tagPreStartVtCallResp& resp,
                                      MediaDataCallBack pfnMedia, void* pUser)
{
    nbase::DMutexGuard guard(&m_mutex);
    int nAudioId = 0;
    int nVideoId = 0;
    VtVideoSession* pVideo = CreateVideoSession(pfnMedia, pUser, &nAudioId, &nVideoId);
    if (!pVideo)
        return RTSP_ERR_STATE;
    pVideo->SetMediaKey(param.strCallId);
    int nVideoPort = 0;
    int nResult = PrepareUnit(pVideo, &nVideoPort);
    if (nResult < 0)
        return nResult;

    VtAudioSession* pAudio = CreateAudioSession(nAudioId, pfnMedia, pUser);
    pAudio->SetMediaKey(param.strCallId);
    int nAudioPort = 0;
    nResult = PrepareUnit(pAudio, &nAudioPort);
    if (nResult < 0)
        return nResult;
    WriteResponse(resp, nAudioId, nVideoId, nAudioPort, nVideoPort);
    return 0;
}

int CRTSPEntityVtCall::InviteVtCall(const tagInviteVtCallParam& param, tagInviteVtCallResp& resp,
                                    MediaDataCallBack pfnMedia, void* pUser)
{
    nbase::DMutexGuard guard(&m_mutex);
    int nAudioId = 0;
    int nVideoId = 0;
    VtVideoSession* pVideo = CreateVideoSession(pfnMedia, pUser, &nAudioId, &nVideoId);
    if (!pVideo)
        return RTSP_ERR_STATE;
    pVideo->m_nMediaAttr1 = param.nMediaAttr1;
    pVideo->m_nMediaAttr2 = param.nMediaAttr2;
    pVideo->m_nMediaAttr3 = param.nMediaAttr3;
    int nVideoPort = 0;
    int nResult = PrepareUnit(pVideo, &nVideoPort);
    if (nResult < 0)
        return nResult;
    if (param.nRemoteVideoPort != 0)
        pVideo->m_pUnit->SetRemoteAddr(param.strRemoteIP.c_str(), param.nRemoteVideoPort,
                                       param.nRemoteVideoPort + 1);
    else // video goes nowhere, but only the peer may send it
        pVideo->m_pUnit->SetPeerHost(param.strRemoteIP.c_str());
    pVideo->m_nCallStatus = 3;
    pVideo->m_nCallType = param.nCallType;

    VtAudioSession* pAudio = CreateAudioSession(nAudioId, pfnMedia, pUser);
    int nAudioPort = 0;
    nResult = PrepareUnit(pAudio, &nAudioPort);
    if (nResult < 0)
        return nResult;
    pAudio->m_nMediaAttr1 = param.nMediaAttr1;
    pAudio->m_nMediaAttr2 = param.nMediaAttr2;
    pAudio->m_nMediaAttr3 = param.nMediaAttr3;
    pAudio->m_nAudioCodec = param.nAudioCodec;
    pAudio->m_nSampleRate = param.nAudioSampleRate;
    pAudio->m_nAudioAttr = param.nAudioAttr;
    pAudio->m_pUnit->SetRemoteAddr(param.strRemoteIP.c_str(), param.nRemoteAudioPort,
                                   param.nRemoteAudioPort + 1);
    nbase::DPrintLog::instance().Log(kLogSource, __LINE__, "VTKIT::CRTSPEntityVtCall::InviteVtCall", "", 4,
                                     "TransitModule::start call RTP listen end");
    pAudio->m_nCallStatus = 3;
    pAudio->m_nCallType = param.nCallType;
    if (param.nCallType == 0 || param.nCallType == 2) {
        pVideo->m_nCallStatus = 2;
        pAudio->m_nCallStatus = 2;
    }
    AttachDrivers();
    WriteResponse(resp, nAudioId, nVideoId, nAudioPort, nVideoPort);
    return 0;
}

int CRTSPEntityVtCall::StartVtCall(const tagStartVtCallParam& param)
{
    nbase::DMutexGuard guard(&m_mutex);
    VtVideoSession* pVideo = VideoSession();
    VtAudioSession* pAudio = m_pAudioSession;
    if (!pVideo || !pAudio || !pVideo->m_pUnit || !pAudio->m_pUnit)
        return RTSP_ERR_STATE;
    // A running call's units are taken off their drivers while their peers change.
    DetachUnits();
    pAudio->m_pUnit->SetRemoteAddr(param.strRemoteIP.c_str(), param.nRemoteAudioPort,
                                   param.nRemoteAudioPort + 1);
    pAudio->m_nAudioCodec = param.nAudioCodec;
    pAudio->m_nSampleRate = param.nAudioSampleRate;
    pAudio->m_nAudioAttr = param.nAudioAttr;
    if (param.nRemoteVideoPort != 0)
        pVideo->m_pUnit->SetRemoteAddr(param.strRemoteIP.c_str(), param.nRemoteVideoPort,
                                       param.nRemoteVideoPort + 1);
    else // video goes nowhere, but only the peer may send it
        pVideo->m_pUnit->SetPeerHost(param.strRemoteIP.c_str());
    nbase::DPrintLog::instance().Log(kLogSource, __LINE__, "VTKIT::CRTSPEntityVtCall::StartVtCall", "", 4,
                                     "TransitModule::start call RTP listen end");
    pAudio->m_nMediaAttr1 = param.nMediaAttr1;
    pAudio->m_nMediaAttr2 = param.nMediaAttr2;
    pAudio->m_nCallStatus = 2;
    pAudio->m_nCallType = param.nCallType;
    pVideo->m_nMediaAttr1 = param.nMediaAttr1;
    pVideo->m_nMediaAttr2 = param.nMediaAttr2;
    pVideo->m_nCallStatus = 2;
    pVideo->m_nCallType = param.nCallType;
    AttachDrivers();
    return 0;
}

void CRTSPEntityVtCall::AttachDrivers()
{
    if (!m_pVideoDriver) {
        m_pVideoDriver = new CRTSPDriver;
        m_pVideoDriver->Init(0);
    }
    if (!m_pAudioDriver) {
        m_pAudioDriver = new CRTSPDriver;
        m_pAudioDriver->Init(0);
    }
    CRTSPBaseUnit* pVideoUnit = m_pSession->m_pUnit;
    CRTSPBaseUnit* pAudioUnit = m_pAudioSession->m_pUnit;
    if (pVideoUnit->m_nDriverHandle == -1)
        m_pVideoDriver->AddUnit(pVideoUnit);
    if (pAudioUnit->m_nDriverHandle == -1)
        m_pAudioDriver->AddUnit(pAudioUnit);
}

void CRTSPEntityVtCall::DetachUnits()
{
    if (m_pVideoDriver && m_pSession && m_pSession->m_pUnit)
        m_pVideoDriver->RemoveUnit(m_pSession->m_pUnit);
    if (m_pAudioDriver && m_pAudioSession && m_pAudioSession->m_pUnit)
        m_pAudioDriver->RemoveUnit(m_pAudioSession->m_pUnit);
}

int CRTSPEntityVtCall::StopVtCall()
{
    {
        nbase::DMutexGuard guard(&m_mutex);
        if (!m_pSession)
            return RTSP_ERR_STATE;
        SetSessionState(m_pSession, 2);
    }
    {
        nbase::DMutexGuard guard(&m_mutex);
        SetSessionState(m_pAudioSession, 2);
    }
    ConditionVariableNotifyAll(RTSP_ERR_STOPPED);
    StopRtspMdlThreads();
    nbase::DMutexGuard guard(&m_mutex);
    if (m_pSession) {
        if (m_pSession->m_bTeardown)
            SendTeardown();
        ReleaseMedia();
    }
    return 0;
}

int CRTSPEntityVtCall::ReleaseMedia()
{
    {
        nbase::DMutexGuard guard(&m_mutex);
        if (m_pAudioSession) {
            if (m_pAudioSession->m_pUnit && m_pAudioDriver) {
                m_pAudioDriver->StopThread();
                m_pAudioDriver->RemoveUnit(m_pAudioSession->m_pUnit);
            }
            delete m_pAudioSession;
            m_pAudioSession = nullptr;
        }
    }
    CRTSPEntityBase::ReleaseMedia();
    return 0;
}

int CRTSPEntityVtCall::ReleaseDrivers()
{
    nbase::DMutexGuard guard(&m_mutex);
    delete m_pVideoDriver;
    m_pVideoDriver = nullptr;
    delete m_pAudioDriver;
    m_pAudioDriver = nullptr;
    return 0;
}

int CRTSPEntityVtCall::ModifyVtCallStatus(int)
{
    nbase::DMutexGuard guard(&m_mutex);
    if (!m_pSession || !m_pAudioSession)
        return RTSP_ERR_STATE;
    m_pAudioSession->m_nCallStatus = 4;
    VideoSession()->m_nCallStatus = 4;
    return 0;
}

int CRTSPEntityVtCall::SendAudioData(char* pData, int nLen)
{
    if (nLen < 0 || nLen > kMaxAudioBlock || (!pData && nLen > 0))
        return RTSP_ERR_FAILED;
    nbase::DMutexGuard guard(&m_mutex);
    if (!m_pSession || !m_pAudioSession)
        return RTSP_ERR_STATE;
    CRTSPBaseUnit* pUnit = m_pAudioSession->m_pUnit;
    if (!pUnit)
        return 0;
    CRTPSession* pRTPSession = pUnit->m_pRTPSession;
    if (!pRTPSession)
        return RTSP_ERR_FAILED;
    m_pAudioSession->m_nTimestamp += static_cast<uint32_t>(nLen);
    CRTPPacket* pPacket = pRTPSession->NewPacket();
    pPacket->SetPayloadType(m_pAudioSession->m_nAudioCodec == 1 ? kAudioPayloadType : 0);
    pPacket->SetPayload(pData, nLen);
    pPacket->SetMarker(true);
    pPacket->SetTimestamp(m_pAudioSession->m_nTimestamp);
    pPacket->AddRef();
    pRTPSession->SendPacket(pPacket);
    pPacket->Release();
    return 0;
}

int CRTSPEntityVtCall::GetId()
{
    return CRTSPEntityBase::GetId();
}

int CRTSPEntityVtCall::OnSessionNotify(int nEvent, MediaSession*)
{
    // Runs on a driver thread with the session's lock held: the entity lock must not be taken here.
    if (nEvent == 0 && !m_bMediaArrived.exchange(true))
        FireEvent(RTSP_EVENT_MEDIA_ARRIVED, nullptr, 0);
    return 0;
}

int CRTSPEntityVtCall::OnSetupResponse(CRTSPRequest* pRequest)
{
    static const char* const kFunc = "VTKIT::CRTSPEntityVtCall::OnSetupResponse";
    nbase::DMutexGuard guard(&m_mutex);
    if (!m_pSession) {
        nbase::DPrintLog::instance().Log(kLogSource, __LINE__, kFunc, "", 4,
                                         "[VCAL] CRTSPEntityTalk::OnSetupResponse pTalkSession is NULL");
        return RTSP_ERR_STOPPED;
    }
    CRTSPModule* pModule = nullptr;
    {
        nbase::DMutexGuard guardMdl(&m_mutexRtspMdl);
        pModule = m_pRtspMdl;
    }
    if (!pModule) {
        nbase::DPrintLog::instance().Log(kLogSource, __LINE__, kFunc, "", 6,
                                         "[VCAL] CRTSPEntityTalk::OnSetupResponse  rtsp not Find RtspMdl[%d]", 0);
        return RTSP_ERR_STOPPED;
    }
    int nResult = pRequest->m_nResult;
    if (nResult != 0) {
        CloseAfterFailure();
        return nResult;
    }
    m_pSession->m_strRtspSession = pRequest->m_strSession;
    m_pSession->m_nRtspState = 2;
    CRTSPBaseUnit* pUnit = m_pSession->m_pUnit;
    const int nTransport = pModule->GetTransport();
    if (nTransport != 2) {
        int nRTPPort = 0;
        int nRTCPPort = 0;
        if (ParseServerPort(pRequest->m_strTransport.c_str(), &nRTPPort, &nRTCPPort) != 0) {
            CloseAfterFailure();
            return RTSP_ERR_NO_SERVER_PORT;
        }
        if (!pUnit || pUnit->SetRemoteAddr(pModule->GetServerAddr().c_str(), nRTPPort, nRTCPPort) < 0) {
            CloseAfterFailure();
            return RTSP_ERR_SET_REMOTE;
        }
    }
    if (pUnit && nTransport == RTSP_TRANS_TCP)
        Common::CSingleton<CRTSPTCPDriver>::GetInstance().AddUnit(pUnit);
    else if (pUnit && nTransport == RTSP_TRANS_UDP)
        Common::CSingleton<CRTSPUDPDriver>::GetInstance().AddUnit(pUnit);
    int nState = 0;
    {
        nbase::DMutexGuard guardSession(&m_pSession->m_mutex);
        nState = m_pSession->m_nState;
    }
    if (nState == 1)
        return 0;
    pRequest->m_nRequestType = RTSP_REQ_PLAY;
    nResult = pModule->SendRequest(pRequest, 0);
    if (nResult == 0)
        return 0;
    CloseAfterFailure();
    return nResult;
}

int CRTSPEntityVtCall::OnPlayResponse(CRTSPRequest* pRequest)
{
    static const char* const kFunc = "VTKIT::CRTSPEntityVtCall::OnPlayResponse";
    nbase::DMutexGuard guard(&m_mutex);
    if (!m_pSession) {
        nbase::DPrintLog::instance().Log(kLogSource, __LINE__, kFunc, "", 4,
                                         "[VCAL] CRTSPEntityTalk::OnPlayResponse pTalkSession is NULL");
        return RTSP_ERR_STOPPED;
    }
    const int nResult = pRequest->m_nResult;
    if (nResult != 0) {
        nbase::DPrintLog::instance().Log(kLogSource, __LINE__, kFunc, "", 4,
                                         "[VCAL] CRTSPEntityTalk::OnPlayResponse failed: retVal[%d]", nResult);
        CloseAfterFailure();
        return nResult;
    }
    if (m_pSession->m_nRtspState != 3)
        m_pSession->m_nRtspState = 3;
    return 0;
}

int CRTSPEntityVtCall::OnPauseResponse(CRTSPRequest*)
{
    nbase::DMutexGuard guard(&m_mutex);
    SetSessionState(m_pSession, 1);
    return 0;
}

int CRTSPEntityVtCall::OnRtspSessionClosed(int, int)
{
    {
        nbase::DMutexGuard guard(&m_mutex);
        SetSessionState(m_pSession, 2);
    }
    CloseAfterFailure();
    FireEvent(RTSP_EVENT_RTSP_CLOSED, nullptr, 0);
    return 0;
}

} // namespace VTKIT
