#ifndef VTKIT_BASE_RTSPBASEUNIT_H
#define VTKIT_BASE_RTSPBASEUNIT_H

#include <atomic>
#include <cstdint>
#include <mutex>

#include "RTP/IRTCPListener.h"
#include "RTP/IRTPListener.h"

class CNewMutex;
class CRTCPPacket;
class CRTPPacket;
class CRTPServerBase;
class CRTPSession;

namespace VTKIT {

class IRTSPUnitListener;

// The transport end of one media session: owns the stream's RTP session, binds its local ports,
// counts lost RTP packets and hands each received payload to its media session. The concrete
// units replace the session-creating operations and SetRemoteAddr.
//
// The entity reads m_pRTPSession directly to send, and a driver writes m_nDriverHandle, so the
// members are public. The listener operations and the counters run on the polling thread only.
class CRTSPBaseUnit : public IRTPListener, public IRTCPListener {
public:
    CRTSPBaseUnit(int nSessionId, IRTSPUnitListener* pListener);
    virtual ~CRTSPBaseUnit();

    int onRTPPacket(unsigned int nSessionId, unsigned int nKind, CRTPPacket* pPacket) override;
    int onRemoteAddr(unsigned int nSessionId, unsigned int nKind, const char* szHost, int nPort) override;
    int onClose(unsigned int nSessionId, unsigned int nKind) override;
    int onStreamData(unsigned int nSessionId, unsigned int nPeer, const char* pData, int nLen) override;

    // Base versions create nothing and return 0.
    virtual int CreateRTPSession();
    // Listeners, select time-out 0, 716800-byte socket buffers; -1 without RTP session.
    virtual int InitRTPSession();
    virtual int CreateSenderSession(CNewMutex* pMutex);
    // Listens on ports drawn from the call manager, skipping taken ones, until a pair binds or as
    // many ports as the manager's range holds were tried; the first non-negative Listen result, or
    // the last negative one. *pPort holds the last port tried. Logs the first three failures and,
    // when all fail in a longer range, one closing line (level 6).
    virtual int bindLocalPort(int* pPort);
    virtual int SetLocalAddr(const char* szIp, int nPort);
    virtual int SetRemoteAddr(const char* szHost, int nRTPPort, int nRTCPPort);
    // For a stream that sends to nobody: closes the sending side and takes media only from szHost
    // from now on. 0, or -1 without RTP session or when the host does not resolve (then nothing
    // is taken at all).
    virtual int SetPeerHost(const char* szHost);
    // Queues one RTP packet with the marker set and payload type 0.
    virtual void SendTunnel(const char* pData, int nLen);
    // Returns the number of packets expected; *pRate receives lost / expected.
    virtual int GetLossRate(double* pRate);
    // One step of a unit thread. With the thread's receive server (see PrepareThreadServer) it
    // waits in one round of that server: until a socket of the RTP session is ready, the session
    // has work due or the thread is woken. The RTP session is served only while the unit is
    // started; before that the step waits until it is woken (the start wakes it). Without the
    // server it polls the RTP session once when started, without waiting. Returns 0.
    virtual int Run();
    virtual int OnPayload(const char* pData, int nLen, CRTPPacket* pPacket);

    // The unit ignores RTCP.
    int onRTCPPacket(unsigned int nSessionId, unsigned int nKind, CRTCPPacket* pPacket) override;

    CRTPSession* m_pRTPSession;
    int m_nDriverHandle;
    int m_nSessionId;
    IRTSPUnitListener* m_pListener;
    // Set by the host thread that gives the peer, cleared by the driver thread that sees the
    // connection close, read by the unit's own thread.
    std::atomic<bool> m_bStarted;
    int m_nFirstSeq;
    int m_nLastSeq;
    // Lost packets and sequence cycles; both stop at INT_MAX.
    int m_nCount;
    int m_nCycleTimes;

protected:
    // Applies the configuration of InitRTPSession to a session just made. Units give their session
    // a thread lock when none is supplied: the host thread queues packets while a driver thread
    // sends them.
    int ReplaceRTPSession(unsigned int nRole, CNewMutex* pMutex, unsigned int nMode);
    void DeleteRTPSession();
    // The unit counts as started from now on; wakes the unit's thread so that it serves the RTP
    // session.
    void MarkStarted();

    // The receive server of the unit's own thread: made (mode 0 UDP, 1 TCP) before the thread
    // starts, deleted once it has ended; WakeThread ends the thread's current wait.
    void PrepareThreadServer(uint8_t nMode);
    void ReleaseThreadServer();
    void WakeThread();

private:
    // Registers the RTP session with the thread's server while the unit is started, and takes it
    // off otherwise (or when it is about to go). Caller holds m_threadMutex.
    void SyncThreadSession(bool bKeep);

    // Guards the thread's server and what is registered with it: the unit's thread, the host
    // thread that starts or stops it and the one that replaces the RTP session.
    std::mutex m_threadMutex;
    CRTPServerBase* m_pThreadServer;
    CRTPSession* m_pThreadSession;
    int m_nThreadSlot;

    CRTSPBaseUnit(const CRTSPBaseUnit&) = delete;
    CRTSPBaseUnit& operator=(const CRTSPBaseUnit&) = delete;
};

}  // namespace VTKIT

#endif
