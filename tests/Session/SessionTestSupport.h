#ifndef VTKIT_TESTS_SESSION_SESSIONTESTSUPPORT_H
#define VTKIT_TESTS_SESSION_SESSIONTESTSUPPORT_H

#include "RTP/CRTPPacket.h"
#include "Session/IMediaSessListener.h"
#include "Session/MediaSession.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sessiontest {

struct Delivery {
    int nFunc;
    std::string strKey;
    int nKind;
    std::vector<unsigned char> data;
    void* pUser;
};

// Stands in for the entity (first-data notices) and for the host (media callback).
class Recorder : public VTKIT::IMediaSessListener {
public:
    int OnSessionNotify(int nEvent, VTKIT::MediaSession* pSession) override
    {
        notices.push_back(nEvent);
        pNotified = pSession;
        return 0;
    }

    static int OnMedia(VTKIT::rtsp_media_func_e eFunc, const char* szKey, int nKind, char* pData, int nLen,
                       void* pUser)
    {
        Recorder* self = static_cast<Recorder*>(pUser);
        const unsigned char* p = reinterpret_cast<const unsigned char*>(pData);
        self->deliveries.push_back(
            Delivery{static_cast<int>(eFunc), szKey, nKind, std::vector<unsigned char>(p, p + nLen), pUser});
        return 0;
    }

    void Attach(VTKIT::MediaSession& session) { session.SetMediaCallBack(&Recorder::OnMedia, this); }

    std::vector<int> notices;
    VTKIT::MediaSession* pNotified = nullptr;
    std::vector<Delivery> deliveries;
};

// A packet outside any pool, holding one reference for the test.
inline CRTPPacket* MakePacket(uint16_t nSeq, uint32_t nTs, const std::string& strPayload)
{
    CRTPPacket* p = new CRTPPacket();
    p->AddRef();
    p->SetPayloadType(96);
    p->SetSequence(nSeq);
    p->SetTimestamp(nTs);
    p->SetPayload(strPayload.data(), static_cast<int>(strPayload.size()));
    return p;
}

// Hands a packet to the session as a unit does: its payload, its length and the packet.
inline int Feed(VTKIT::MediaSession& session, CRTPPacket* p)
{
    int nLen = 0;
    const char* pData = reinterpret_cast<const char*>(p->GetPayload(&nLen));
    return session.OnUnitData(session.m_nSessionId, pData, nLen, p);
}

inline uint16_t SequenceOf(const Delivery& d)
{
    return static_cast<uint16_t>((d.data.at(2) << 8) | d.data.at(3));
}

}  // namespace sessiontest

#endif
