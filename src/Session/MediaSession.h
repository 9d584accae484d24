#ifndef VTKIT_SESSION_MEDIASESSION_H
#define VTKIT_SESSION_MEDIASESSION_H

#include "Base/IRTSPUnitListener.h"
#include "Session/IMediaSessListener.h"
#include "api/VTKITTypes.h"
#include "platform/DMutex.h"

#include <string>

class CRTPPacket;

namespace VTKIT {

class CRTSPBaseUnit;

// Transport kinds of a session's unit (argument of CreateUnit).
constexpr int RTSP_TRANS_UDP = 0;
constexpr int RTSP_TRANS_TCP = 1;
constexpr int RTSP_TRANS_STDTCP = 2;

// One media stream of a call: owns the stream's transport unit, receives its payloads and hands
// them to the host's media callback. The entity reads and writes the members directly, always
// under its own lock; the fields marked below are guarded by m_mutex as well.
class MediaSession : public IRTSPUnitListener {
public:
    MediaSession(int nSessionId, IMediaSessListener* pListener);
    ~MediaSession() override;

    // Runs on the unit's driver thread. Drops everything once m_nState is 2; tells the listener
    // of the first non-empty payload once; hands the payload to the media callback under m_mutex.
    int OnUnitData(int nSessionId, const char* pData, int nLen, CRTPPacket* pPacket) override;
    int OnUnitClose(int nSessionId) override;

    // Creates the unit of the transport kind (only RTSP_TRANS_UDP has one so far), or a multicast
    // unit whatever the kind when m_bMulticast is set. A session that already has a unit keeps it
    // and its kind. Returns whether the session has a unit.
    virtual bool CreateUnit(int nTransport);

    // No caller in the library; does nothing.
    virtual int Reserved();

    // Stores the media callback and its user pointer under m_mutex; two nulls remove it.
    void SetMediaCallBack(MediaDataCallBack pfn, void* pUser);
    void SetMediaKey(std::string strKey);

    std::string GetRtspSession() const;
    std::string GetRtspText1() const;
    std::string GetRtspText2() const;
    std::string GetRtspText3() const;

    MediaDataCallBack m_pMediaCallBack;  // guarded by m_mutex
    void* m_pUserData;                   // guarded by m_mutex
    nbase::DMutex m_mutex;               // held while the media callback and the notice run
    int m_nState;                        // guarded by m_mutex; 2 = stopped, data is dropped
    int m_nDataKind;
    rtsp_media_func_e m_eMediaFunc;
    int m_nRtspState;
    int m_nTransport;
    bool m_bMulticast;
    bool m_bMulticastRaw;
    int m_nSessionId;
    std::string m_strMediaKey;
    std::string m_strRtspSession;
    std::string m_strRtspText1;
    std::string m_strRtspText2;
    std::string m_strRtspText3;
    bool m_bDataNotified;  // guarded by m_mutex
    IMediaSessListener* m_pListener;
    CRTSPBaseUnit* m_pUnit;  // owned
    bool m_bTeardown;
    int m_nMaxCache;

protected:
    // The length of the payload that may be read: 0 for a null pointer, a negative length, a length
    // above nMax, or bytes that do not lie inside the frame header and valid bytes of pPacket
    // (when one is given).
    // Received lengths come from the network, so every reader goes through this.
    static int UsablePayloadLength(const char* pData, int nLen, CRTPPacket* pPacket, int nMax);

    // The first-data notice, once per session, for a payload of at least one byte. Caller holds
    // m_mutex.
    void NotifyFirstData(int nUsableLen);

    // MediaSession::CreateUnit, then an RTP session in the sender-report role on a unit made by
    // this call. A unit that existed before keeps its RTP session: replacing it would drop the
    // bound ports and leave a driver holding the old one.
    bool CreateUnitWithSenderSession(int nTransport);

private:
    MediaSession(const MediaSession&) = delete;
    MediaSession& operator=(const MediaSession&) = delete;
};

}  // namespace VTKIT

#endif
