#include "Base/RTSPMulticastUnit.h"

#include "Base/IRTSPUnitListener.h"
#include "Base/RTSPMulticastSession.h"
#include "RTP/CRTPPacket.h"
#include "Transport/ITPObject.h"

#include <cstring>

namespace VTKIT {

namespace {

const int kGroupSocketBuffer = 2097152;

}  // namespace

CRTSPMulticastUnit::CRTSPMulticastUnit(int nSessionId, IRTSPUnitListener* pListener)
    : CRTSPUDPUnit(nSessionId, pListener), m_pMulticastSession(nullptr), m_bMulticast(false), m_bRawFrame(false)
{
}

CRTSPMulticastUnit::~CRTSPMulticastUnit()
{
    Stop();
    delete m_pMulticastSession;
    m_pMulticastSession = nullptr;
}

int CRTSPMulticastUnit::CreateRTPSession()
{
    delete m_pMulticastSession;
    m_pMulticastSession = nullptr;
    m_bMulticast = true;
    m_pMulticastSession = new CRTSPMulticastSession(m_nSessionId);
    CRTSPMulticastSession* pSession = m_pMulticastSession;
    nbase::DMutexGuard guard(&pSession->m_mutex);
    pSession->m_pListener = this;
    pSession->m_nMode = 0;
    if (pSession->m_pTransport != nullptr)
        pSession->m_pTransport->SetSelectTimeout(0, 0);
    pSession->m_nSockBufB = kGroupSocketBuffer;
    pSession->m_nSockBufA = kGroupSocketBuffer;
    return 0;
}

int CRTSPMulticastUnit::OnPayload(const char* pData, int nLen, CRTPPacket* pPacket)
{
    if (m_pListener == nullptr)
        return 0;
    return HandUp(m_nSessionId, pData, nLen, pPacket);
}

int CRTSPMulticastUnit::OnSessionData(int nSessionId, const char* pData, int nLen)
{
    if (m_pListener == nullptr)
        return 0;
    if (nLen < 0 || nLen > CRTPPacket::kBufferSize || (pData == nullptr && nLen > 0))
        return -1;
    // The datagram goes up in a packet of its own, as packets of an RTP session do, so that a
    // session that keeps whole packets (video) can hold it past this call.
    CRTPPacket* pPacket = GetRTPPacketPool()->Get();
    pPacket->AddRef();
    if (nLen > 0)
        std::memcpy(pPacket->GetBuffer(), pData, static_cast<size_t>(nLen));
    pPacket->SetLength(nLen);
    int nPayloadLen = 0;
    const char* pPayload = pPacket->GetPayload(&nPayloadLen);
    const int nResult = HandUp(nSessionId, pPayload, nPayloadLen, pPacket);
    pPacket->Release();
    return nResult;
}

int CRTSPMulticastUnit::HandUp(int nSessionId, const char* pPayload, int nPayloadLen, CRTPPacket* pPacket)
{
    if (pPacket != nullptr && m_bRawFrame)
        return m_pListener->OnUnitData(nSessionId, pPacket->GetBuffer(), pPacket->GetLength(), pPacket);
    if (pPacket != nullptr && m_bMulticast) {
        // A received packet's frame header holds nothing of its own: it is written here, so the
        // frame says what follows it.
        pPacket->SetInterleaveHeader(0);
        return m_pListener->OnUnitData(nSessionId, pPacket->GetFrame(), pPacket->GetFrameLength(), pPacket);
    }
    return CRTSPBaseUnit::OnPayload(pPayload, nPayloadLen, pPacket);
}

}  // namespace VTKIT
