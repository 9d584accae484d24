#ifndef VTKIT_SESSION_VTVIDEOSESSION_H
#define VTKIT_SESSION_VTVIDEOSESSION_H

#include "Session/MediaSession.h"
#include "platform/DMutex.h"

#include <list>

namespace VTKIT {

// The video stream of a call: keeps the latest m_nMaxCache received RTP packets ordered by
// sequence number and timestamp, and hands the oldest one, as a whole RTP packet (header and
// payload, no padding), to the media callback when a further packet arrives at a full cache.
// Without a media callback received video is dropped and no first data is reported.
class VtVideoSession : public MediaSession {
public:
    VtVideoSession(int nSessionId, IMediaSessListener* pListener);
    ~VtVideoSession() override;

    int OnUnitData(int nSessionId, const char* pData, int nLen, CRTPPacket* pPacket) override;
    // Releases every cached packet; the packets are not delivered. Takes m_mutexCache only.
    int OnUnitClose(int nSessionId) override;
    bool CreateUnit(int nTransport) override;

    int m_nCallStatus;
    int m_nCallType;
    int m_nMediaAttr1;
    int m_nMediaAttr2;
    int m_nMediaAttr3;
    nbase::DMutex m_mutexCache;
    std::list<CRTPPacket*> m_lstCache;  // guarded by m_mutexCache; each entry holds one reference

private:
    // The caller holds m_mutex and m_mutexCache.
    void DeliverFirst();
    void Insert(CRTPPacket* pPacket);
    void InsertIntoCache(CRTPPacket* pPacket);
    // The caller holds m_mutexCache.
    void ReleaseCache();
};

}  // namespace VTKIT

#endif
