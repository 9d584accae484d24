#include "Entity/RTSPEntityVtCall.h"

#include <cstdint>
#include <cstring>
#include <memory>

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
    : m_pAudioSession(nullptr), m_nVideoBufferDepth(10), m_pAudioDriver(nullptr), m_bMediaArrived(false),
      m_bSrtp(false)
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

namespace {

// A peer's ports as the host gives them: audio must name a port, video may be 0 (no video sent).
// Checked before anything changes, so that port + 1 for RTCP stays in range.
bool ValidPeerPorts(int nAudioPort, int nVideoPort)
{
    return nAudioPort >= 1 && nAudioPort <= 65535 && nVideoPort >= 0 && nVideoPort <= 65535;
}

} // namespace

int CRTSPEntityVtCall::PrepareSessions(const std::string& strMediaKey, MediaDataCallBack pfnMedia, void* pUser,
                                       PreparedPorts* pPrepared)
{
    VtVideoSession* pVideo = CreateVideoSession(pfnMedia, pUser, &pPrepared->nAudioId, &pPrepared->nVideoId);
    if (!pVideo)
        return RTSP_ERR_STATE;
    pVideo->SetMediaKey(strMediaKey);
    int nResult = PrepareUnit(pVideo, &pPrepared->nVideoPort);
    if (nResult < 0)
        return nResult;
    VtAudioSession* pAudio = CreateAudioSession(pPrepared->nAudioId, pfnMedia, pUser);
    pAudio->SetMediaKey(strMediaKey);
    nResult = PrepareUnit(pAudio, &pPrepared->nAudioPort);
    if (nResult == 0)
        m_stats.Attach(pAudio->m_pUnit->m_pRTPSession->GetStats(), pVideo->m_pUnit->m_pRTPSession->GetStats());
    return nResult;
}

int CRTSPEntityVtCall::PreStartVtCall(const tagPreStartVtCallParam& param, tagPreStartVtCallResp& resp,
                                      MediaDataCallBack pfnMedia, void* pUser)
{
    if (InOwnCallBack())
        return RTSP_ERR_IN_CALLBACK;
    nbase::DMutexGuard guard(&m_mutex);
    PreparedPorts prepared;
    const int nResult = PrepareSessions(param.strCallId, pfnMedia, pUser, &prepared);
    if (nResult < 0)
        return nResult;
    WriteResponse(resp, prepared.nAudioId, prepared.nVideoId, prepared.nAudioPort, prepared.nVideoPort);
    return 0;
}

int CRTSPEntityVtCall::InviteVtCall(const tagInviteVtCallParam& param, tagInviteVtCallResp& resp,
                                    MediaDataCallBack pfnMedia, void* pUser)
{
    if (InOwnCallBack())
        return RTSP_ERR_IN_CALLBACK;
    if (!ValidPeerPorts(param.nRemoteAudioPort, param.nRemoteVideoPort))
        return RTSP_ERR_FAILED;
    nbase::DMutexGuard guard(&m_mutex);
    PreparedPorts prepared;
    int nResult = PrepareSessions(std::string(), pfnMedia, pUser, &prepared);
    if (nResult < 0)
        return nResult;
    WriteResponse(resp, prepared.nAudioId, prepared.nVideoId, prepared.nAudioPort, prepared.nVideoPort);
    VtVideoSession* pVideo = VideoSession();
    VtAudioSession* pAudio = m_pAudioSession;
    pVideo->m_nMediaAttr1 = param.nMediaAttr1;
    pVideo->m_nMediaAttr2 = param.nMediaAttr2;
    pVideo->m_nMediaAttr3 = param.nMediaAttr3;
    pAudio->m_nMediaAttr1 = param.nMediaAttr1;
    pAudio->m_nMediaAttr2 = param.nMediaAttr2;
    pAudio->m_nMediaAttr3 = param.nMediaAttr3;
    pAudio->m_nAudioCodec = param.nAudioCodec;
    pAudio->m_nSampleRate = param.nAudioSampleRate;
    pAudio->m_nAudioAttr = param.nAudioAttr;
    // Without its threads (or its SRTP contexts) the call stays prepared, with the response
    // written: the host may start it with StartVtCall or stop it, as after PreStartVtCall.
    if (InstallSrtp() != 0 || CreateDrivers() != 0)
        return RTSP_ERR_FAILED;
    if (param.nRemoteVideoPort != 0)
        pVideo->m_pUnit->SetRemoteAddr(param.strRemoteIP.c_str(), param.nRemoteVideoPort,
                                       param.nRemoteVideoPort + 1);
    else // video goes nowhere, but only the peer may send it
        pVideo->m_pUnit->SetPeerHost(param.strRemoteIP.c_str());
    pVideo->m_nCallStatus = 3;
    pVideo->m_nCallType = param.nCallType;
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
    return AttachUnits();
}

int CRTSPEntityVtCall::StartVtCall(const tagStartVtCallParam& param)
{
    if (InOwnCallBack())
        return RTSP_ERR_IN_CALLBACK;
    if (!ValidPeerPorts(param.nRemoteAudioPort, param.nRemoteVideoPort))
        return RTSP_ERR_FAILED;
    nbase::DMutexGuard guard(&m_mutex);
    VtVideoSession* pVideo = VideoSession();
    VtAudioSession* pAudio = m_pAudioSession;
    if (!pVideo || !pAudio || !pVideo->m_pUnit || !pAudio->m_pUnit)
        return RTSP_ERR_STATE;
    // The threads and the SRTP contexts come first: a call that cannot have them stays as it was.
    if (InstallSrtp() != 0 || CreateDrivers() != 0)
        return RTSP_ERR_FAILED;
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
    return AttachUnits();
}

namespace {

// A driver on the shared driver threads (a thread is made, if need be, when the unit is added),
// or null when it cannot run.
CRTSPDriver* NewRunningDriver()
{
    CRTSPDriver* pDriver = new CRTSPDriver;
    pDriver->InitShared();
    if (pDriver->IsThreadRunning())
        return pDriver;
    delete pDriver;
    return nullptr;
}

} // namespace

int CRTSPEntityVtCall::CreateDrivers()
{
    if (!m_pVideoDriver)
        m_pVideoDriver = NewRunningDriver();
    if (m_pVideoDriver && !m_pAudioDriver)
        m_pAudioDriver = NewRunningDriver();
    if (m_pVideoDriver && m_pAudioDriver)
        return 0;
    // Only a call without drivers gets here (a running call keeps both): it stays without.
    ReleaseDrivers();
    nbase::DPrintLog::instance().Log(kLogSource, __LINE__, "VTKIT::CRTSPEntityVtCall::CreateDrivers", "", 6,
                                     "the call's media threads could not be started");
    return RTSP_ERR_FAILED;
}

int CRTSPEntityVtCall::AttachUnits()
{
    CRTSPBaseUnit* pVideoUnit = m_pSession->m_pUnit;
    CRTSPBaseUnit* pAudioUnit = m_pAudioSession->m_pUnit;
    bool bAttached = true;
    if (pVideoUnit->m_nDriverHandle == -1)
        bAttached = m_pVideoDriver->AddUnit(pVideoUnit) >= 0;
    if (bAttached && pAudioUnit->m_nDriverHandle == -1)
        bAttached = m_pAudioDriver->AddUnit(pAudioUnit) >= 0;
    if (bAttached)
        return 0;
    // Half a call would receive one kind of media only: the call goes back to prepared, with
    // nothing left queued (a later start queues its own opening packet).
    DetachUnits();
    ReleaseDrivers();
    for (CRTSPBaseUnit* pUnit : {pVideoUnit, pAudioUnit}) {
        if (pUnit->m_pRTPSession)
            pUnit->m_pRTPSession->ClearQueues();
    }
    nbase::DPrintLog::instance().Log(kLogSource, __LINE__, "VTKIT::CRTSPEntityVtCall::AttachUnits", "", 6,
                                     "a unit of the call could not be attached to its driver");
    return RTSP_ERR_FAILED;
}

void CRTSPEntityVtCall::DetachUnits()
{
    if (m_pVideoDriver && m_pSession && m_pSession->m_pUnit)
        m_pVideoDriver->RemoveUnit(m_pSession->m_pUnit);
    if (m_pAudioDriver && m_pAudioSession && m_pAudioSession->m_pUnit)
        m_pAudioDriver->RemoveUnit(m_pAudioSession->m_pUnit);
}

int CRTSPEntityVtCall::InstallSrtp()
{
    CRTPSession* pAudio = m_pAudioSession->m_pUnit->m_pRTPSession;
    CRTPSession* pVideo = m_pSession->m_pUnit->m_pRTPSession;
    // A context made again for a running call would start its SRTCP index anew under the same key.
    if (m_srtp.audioSend.Empty() || !pAudio || !pVideo || IsStarted())
        return 0;
    std::unique_ptr<CSRTPContext> audio(new CSRTPContext);
    std::unique_ptr<CSRTPContext> video(new CSRTPContext);
    bool bReady = audio->Init(m_srtp.suite, m_srtp.audioSend, m_srtp.audioRecv) == 0;
    if (bReady && !m_srtp.videoSend.Empty())
        bReady = video->Init(m_srtp.suite, m_srtp.videoSend, m_srtp.videoRecv) == 0;
    if (!bReady) {
        nbase::DPrintLog::instance().Log(kLogSource, __LINE__, "VTKIT::CRTSPEntityVtCall::InstallSrtp", "", 6,
                                         "[VCAL] the SRTP library refused the call's keys");
        return RTSP_ERR_FAILED;
    }
    // Without video keys the video context stays unready: the stream sends and takes nothing.
    pAudio->SetSRTP(std::move(audio));
    pVideo->SetSRTP(std::move(video));
    m_srtp.Clear();
    m_bSrtp = true;
    return 0;
}

namespace {

// Why a key text was refused, for the log; the text itself never goes there.
const char* CheckSrtpKey(SRTPSuite suite, const std::string& strText, CSRTPMasterKey* pKey, const char* szWhich)
{
    if (strText.empty() || pKey->Parse(suite, strText.c_str()))
        return nullptr;
    return szWhich;
}

} // namespace

int CRTSPEntityVtCall::SetVtCallSrtp(const tagVtCallSrtpParam& param)
{
    static const char* const kFunc = "VTKIT::CRTSPEntityVtCall::SetVtCallSrtp";
    SrtpKeys keys;
    const char* szFault = nullptr;
    if (!param.strSuite.empty() && !CSRTPContext::ParseSuite(param.strSuite.c_str(), &keys.suite))
        szFault = "an unknown crypto suite";
    const struct {
        const std::string& strText;
        CSRTPMasterKey* pKey;
        const char* szWhich;
    } kKeys[] = {{param.strSendKey, &keys.audioSend, "the audio send key"},
                 {param.strRecvKey, &keys.audioRecv, "the audio receive key"},
                 {param.strVideoSendKey, &keys.videoSend, "the video send key"},
                 {param.strVideoRecvKey, &keys.videoRecv, "the video receive key"}};
    for (const auto& key : kKeys) {
        if (!szFault)
            szFault = CheckSrtpKey(keys.suite, key.strText, key.pKey, key.szWhich);
    }
    if (!szFault && (keys.audioSend.Empty() != keys.audioRecv.Empty() || keys.videoSend.Empty() != keys.videoRecv.Empty()))
        szFault = "only one key of a pair";
    if (!szFault && keys.audioSend.Empty() && !keys.videoSend.Empty())
        szFault = "video keys without audio keys";
    for (size_t i = 0; !szFault && i < 4; ++i) {
        for (size_t j = i + 1; j < 4; ++j) {
            const CSRTPMasterKey& a = *kKeys[i].pKey;
            const CSRTPMasterKey& b = *kKeys[j].pKey;
            if (!a.Empty() && a.Length() == b.Length() && memcmp(a.Bytes(), b.Bytes(), a.Length()) == 0)
                szFault = "two equal keys";
        }
    }
    if (szFault) {
        nbase::DPrintLog::instance().Log(kLogSource, __LINE__, kFunc, "", 4, "[VCAL] SRTP parameters refused: %s",
                                         szFault);
        return RTSP_ERR_FAILED;
    }
    nbase::DMutexGuard guard(&m_mutex);
    if (IsStarted())
        return RTSP_ERR_STATE;
    m_srtp = keys;
    // Contexts left by a start that failed give way to the new parameters.
    for (MediaSession* pSession : {static_cast<MediaSession*>(m_pSession), static_cast<MediaSession*>(m_pAudioSession)}) {
        if (pSession && pSession->m_pUnit && pSession->m_pUnit->m_pRTPSession)
            pSession->m_pUnit->m_pRTPSession->SetSRTP(nullptr);
    }
    m_bSrtp = false;
    return 0;
}

bool CRTSPEntityVtCall::IsStarted() const
{
    return m_pAudioSession && m_pAudioSession->m_pUnit && m_pAudioSession->m_pUnit->m_nDriverHandle != -1;
}

int CRTSPEntityVtCall::StopVtCall()
{
    if (InOwnCallBack())
        return RTSP_ERR_IN_CALLBACK;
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
    m_srtp.Clear();
    return 0;
}

void CRTSPEntityVtCall::SilenceCallBacks()
{
    m_bEventsSilenced = true;
    // No entity lock here: this thread holds the lock of the session whose callback it runs, and the
    // entity lock is always taken before a session lock. None is needed either: the last handle is
    // gone, so no other thread changes the sessions. The session lock of the running callback is
    // ours already; the other one is taken once its own callback, if any, has returned.
    SetSessionState(m_pSession, 2);
    SetSessionState(m_pAudioSession, 2);
}

int CRTSPEntityVtCall::ReleaseMedia()
{
    m_stats.Detach();
    {
        nbase::DMutexGuard guard(&m_mutex);
        m_bSrtp = false;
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
    if (m_bSrtp && nLen > kMaxSrtpAudioBlock)
        return RTSP_ERR_FAILED;
    // Audio of a call not yet started would wait in the queue and reach the peer, stale, ahead of
    // the opening packet that StartVtCall queues.
    if (!m_pSession || !IsStarted())
        return RTSP_ERR_STATE;
    CRTSPBaseUnit* pUnit = m_pAudioSession->m_pUnit;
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

int CRTSPEntityVtCall::GetVtCallStats(tagVtCallStats& stats) const
{
    return m_stats.Read(stats);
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
