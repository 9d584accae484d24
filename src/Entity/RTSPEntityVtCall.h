#ifndef VTKIT_ENTITY_RTSPENTITYVTCALL_H
#define VTKIT_ENTITY_RTSPENTITYVTCALL_H

#include <atomic>
#include <string>

#include "Entity/RTSPEntityBase.h"
#include "Entity/VtCallStats.h"
#include "RTP/CSRTPContext.h"
#include "api/VTKITTypes.h"

namespace VTKIT {

class CRTSPBaseUnit;
class CRTSPDriver;
class MediaSession;
class VtAudioSession;
class VtVideoSession;

// The media side of one video-talk call: a video and an audio session, each with a UDP unit on a
// local port pair, two polling drivers of the call's own, audio sent as RTP, events to the host.
// Every operation runs under the entity lock; the host's callbacks run on the driver threads.
class CRTSPEntityVtCall : public CRTSPEntityBase {
public:
    CRTSPEntityVtCall();
    ~CRTSPEntityVtCall() override;

    int PreStartVtCall(const tagPreStartVtCallParam& param, tagPreStartVtCallResp& resp,
                       MediaDataCallBack pfnMedia, void* pUser);
    int StartVtCall(const tagStartVtCallParam& param);
    int InviteVtCall(const tagInviteVtCallParam& param, tagInviteVtCallResp& resp,
                     MediaDataCallBack pfnMedia, void* pUser);
    int StopVtCall();
    int ModifyVtCallStatus(int nStatus);
    int SendAudioData(char* pData, int nLen);
    // Stores the call's SRTP suite and keys for its start (decoded; the text is not kept).
    int SetVtCallSrtp(const tagVtCallSrtpParam& param);
    int GetId();
    // Called inside one of the call's own callbacks when the call is to end there: no media
    // callback and no event is delivered after the callback running on this thread has returned.
    // The threads keep running until the call is stopped or destroyed on another thread.
    void SilenceCallBacks();
    // The figures of both streams; no entity lock (see CVtCallStats).
    int GetVtCallStats(tagVtCallStats& stats) const;

    int OnSessionNotify(int nEvent, MediaSession* pSession) override;
    int ReleaseMedia() override;
    int ReleaseDrivers() override;
    int OnRtspSessionClosed(int nCode, int nMediaSessionId) override;
    int OnSetupResponse(CRTSPRequest* pRequest) override;
    int OnPlayResponse(CRTSPRequest* pRequest) override;
    int OnPauseResponse(CRTSPRequest* pRequest) override;

    // The largest audio block that fits one RTP packet behind its 12-byte header; with SRTP the
    // longest tag (16 bytes) must fit too, so that a peer's 5120-byte buffer takes the packet.
    static const int kMaxAudioBlock = 5108;
    static const int kMaxSrtpAudioBlock = kMaxAudioBlock - 16;

    // The local address the call's sending sockets bind to, together with the receiving port.
    static std::string GetLocalIP();

    VtAudioSession* m_pAudioSession;
    int m_nVideoBufferDepth;
    CRTSPDriver* m_pAudioDriver;

protected:
    VtVideoSession* VideoSession() const;
    // Creates the session's UDP unit, binds its port and records the local address: 0, -3 without
    // unit, or the binding code; any failure releases the call's media.
    int PrepareUnit(MediaSession* pSession, int* pPort);
    void DrawSessionIds(int* pAudioId, int* pVideoId);
    // The opening of PreStartVtCall and InviteVtCall: null when the call is not idle; otherwise
    // draws both session ids and creates the video session with the host's callback.
    VtVideoSession* CreateVideoSession(MediaDataCallBack pfnMedia, void* pUser, int* pAudioId, int* pVideoId);
    VtAudioSession* CreateAudioSession(int nAudioId, MediaDataCallBack pfnMedia, void* pUser);
    struct PreparedPorts {
        int nAudioId = 0;
        int nVideoId = 0;
        int nAudioPort = 0;
        int nVideoPort = 0;
    };
    // The common part of PreStartVtCall and InviteVtCall: both sessions with their units on bound
    // ports. 0; -3 when the call is not idle; the binding code (the call is idle again).
    int PrepareSessions(const std::string& strMediaKey, MediaDataCallBack pfnMedia, void* pUser,
                        PreparedPorts* pPrepared);
    // Creates whichever driver is missing, each with its polling thread running: 0, or -1 when a
    // thread could not be made; then the call has no drivers.
    int CreateDrivers();
    // Registers each unit with its driver once: 0, or -1 when a unit could not be attached; then
    // neither unit is attached and the drivers are gone (the call is prepared).
    int AttachUnits();
    // Takes both units off their drivers so that their peers can be changed while nothing polls them.
    void DetachUnits();
    // Started: the audio unit is attached to its driver, so the opening packet has been queued.
    bool IsStarted() const;
    // Gives both RTP sessions their SRTP contexts from the stored keys, once per prepared call,
    // and wipes the stored keys. 0 (also without keys), or -1 when libsrtp refused (no context is
    // left on either session).
    int InstallSrtp();

private:
    // Event 100 is raised once per prepared call, whichever session receives first.
    std::atomic<bool> m_bMediaArrived;
    CVtCallStats m_stats;
    // The SRTP keys given for the next start; empty keys: a plain call.
    struct SrtpKeys {
        SRTPSuite suite = SRTPSuite::AesCm128HmacSha1_80;
        CSRTPMasterKey audioSend;
        CSRTPMasterKey audioRecv;
        CSRTPMasterKey videoSend;
        CSRTPMasterKey videoRecv;
        void Clear()
        {
            audioSend.Clear();
            audioRecv.Clear();
            videoSend.Clear();
            videoRecv.Clear();
        }
    };
    SrtpKeys m_srtp;
    // True from InstallSrtp until the call's media is released: SendAudioData keeps room for a tag.
    bool m_bSrtp;
};

} // namespace VTKIT

#endif
