#include "Session/VtVideoSession.h"

#include "Base/RTSPBaseUnit.h"
#include "RTP/CRTPPacket.h"

#include <cstdint>
#include <iterator>

namespace VTKIT {

namespace {

// The whole RTP packet without its padding; a packet whose own fields run past its valid bytes
// (a malformed datagram) is handed over as empty.
int WholePacketLength(const CRTPPacket* pPacket)
{
    if (!pPacket->IsValid())
        return 0;
    return pPacket->GetHeaderLength() + pPacket->GetPayloadLength();
}

}  // namespace

VtVideoSession::VtVideoSession(int nSessionId, IMediaSessListener* pListener)
    : MediaSession(nSessionId, pListener),
      m_nCallStatus(0),
      m_nCallType(2),
      m_nMediaAttr1(0),
      m_nMediaAttr2(0),
      m_nMediaAttr3(0)
{
    m_nDataKind = RTSP_DATA_VIDEO;
}

VtVideoSession::~VtVideoSession()
{
    // The unit goes first so that no driver thread can deliver into the cache being emptied.
    delete m_pUnit;
    m_pUnit = nullptr;
    nbase::DMutexGuard guard(&m_mutexCache);
    ReleaseCache();
}

int VtVideoSession::OnUnitData(int /*nSessionId*/, const char* pData, int nLen, CRTPPacket* pPacket)
try {
    nbase::DMutexGuard guard(&m_mutex);
    if (m_nState == 2 || m_pMediaCallBack == nullptr)
        return 0;
    if (!NotifyFirstData(UsablePayloadLength(pData, nLen, pPacket, nLen)) || pPacket == nullptr)
        return 0;
    nbase::DMutexGuard cacheGuard(&m_mutexCache);
    const size_t nDepth = m_nMaxCache < 1 ? 1 : static_cast<size_t>(m_nMaxCache);
    if (m_lstCache.size() >= nDepth)
        DeliverFirst();
    Insert(pPacket);
    return 0;
} catch (...) {
    return DropReceiveFailure();
}

int VtVideoSession::OnUnitClose(int /*nSessionId*/)
{
    nbase::DMutexGuard guard(&m_mutexCache);
    ReleaseCache();
    return 0;
}

bool VtVideoSession::CreateUnit(int nTransport)
{
    return CreateUnitWithSenderSession(nTransport);
}

void VtVideoSession::DeliverFirst()
{
    CRTPPacket* pFirst = m_lstCache.front();
    m_lstCache.pop_front();
    CallHost(reinterpret_cast<char*>(pFirst->GetBuffer()), WholePacketLength(pFirst));
    pFirst->Release();
}

// Walks from the last packet towards the second and places p after the first packet e with a
// lower sequence number or a lower timestamp; a newer timestamp keeps p behind e across the wrap
// of the sequence number. The first packet is compared by sequence number only.
void VtVideoSession::Insert(CRTPPacket* p)
{
    InsertIntoCache(p);
    // Taken once the packet is in the list: a list node that cannot be allocated leaves no reference.
    p->AddRef();
}

void VtVideoSession::InsertIntoCache(CRTPPacket* p)
{
    if (m_lstCache.empty()) {
        m_lstCache.push_back(p);
        return;
    }
    const uint16_t nSeq = p->GetSequence();
    const uint32_t nTs = p->GetTimestamp();
    auto it = std::prev(m_lstCache.end());
    for (; it != m_lstCache.begin(); --it) {
        CRTPPacket* e = *it;
        if (static_cast<uint16_t>(e->GetSequence()) < nSeq || static_cast<uint32_t>(e->GetTimestamp()) < nTs) {
            m_lstCache.insert(std::next(it), p);
            return;
        }
    }
    if (static_cast<uint16_t>((*it)->GetSequence()) < nSeq)
        m_lstCache.insert(std::next(it), p);
    else
        m_lstCache.push_front(p);
}

void VtVideoSession::ReleaseCache()
{
    for (CRTPPacket* pPacket : m_lstCache)
        pPacket->Release();
    m_lstCache.clear();
}

}  // namespace VTKIT
