/*
 * Carries received payloads from a transport unit to the host's media callback and creates that
 * unit. A delivery takes m_mutex, drops data of a stopped session, validates the length, gives the
 * listener its first-data notice and then calls the host, all under the one lock. Exceptions end
 * in this code and never reach the unit's driver thread.
 */
#include "Session/MediaSession.h"

#include "Base/RTSPBaseUnit.h"
#include "Base/RTSPMulticastUnit.h"
#include "Base/RTSPStdTCPUnit.h"
#include "Base/RTSPTCPUnit.h"
#include "Base/RTSPUDPUnit.h"
#include "RTP/CRTPPacket.h"
#include "Session/HostCallback.h"

#include <cstdint>
#include <utility>

namespace VTKIT {

MediaSession::MediaSession(int nSessionId, IMediaSessListener* pListener)
    : m_pMediaCallBack(nullptr),
      m_pUserData(nullptr),
      m_nState(0),
      m_nDataKind(0),
      m_eMediaFunc(RTSP_MEDIA_FUNC_VTCALL),
      m_nRtspState(0),
      m_nTransport(RTSP_TRANS_STDTCP),
      m_bMulticast(false),
      m_bMulticastRaw(false),
      m_nSessionId(nSessionId),
      m_bDataNotified(false),
      m_pListener(pListener),
      m_pUnit(nullptr),
      m_bTeardown(false),
      m_nMaxCache(10)
{
}

MediaSession::~MediaSession()
{
    // A derived destructor may have deleted the unit already and set the pointer to null, which
    // makes this delete do nothing.
    delete m_pUnit;
    m_pUnit = nullptr;
}

int MediaSession::OnUnitData(int /*nSessionId*/, const char* pData, int nLen, CRTPPacket* pPacket)
try {
    nbase::DMutexGuard guard(&m_mutex);
    if (m_nState == 2)
        return 0;
    // Passing nLen as its own maximum leaves only the pointer, sign and packet bounds to be
    // tested. An unusable payload gives 0, and the host is still called with that length.
    const int nUsable = UsablePayloadLength(pData, nLen, pPacket, nLen);
    if (NotifyFirstData(nUsable) && m_pMediaCallBack != nullptr)
        CallHost(const_cast<char*>(pData), nUsable);
    return 0;
} catch (...) {
    // The guard is a local of the try block, so m_mutex is already released when this handler
    // runs.
    return DropReceiveFailure();
}

void MediaSession::CallHost(char* pData, int nLen)
{
    // The caller holds m_mutex and has checked the callback for null. The listener is the owner
    // mark, and IsInside compares addresses, so it must be asked with this same pointer.
    HostCallback::Invoke(m_pListener, "the host's media callback", [&] {
        m_pMediaCallBack(m_eMediaFunc, m_strMediaKey.c_str(), m_nDataKind, pData, nLen, m_pUserData);
    });
}

int MediaSession::DropReceiveFailure()
{
    // Valid only inside a catch handler, because the log call reads the exception being handled.
    HostCallback::LogCurrent("the delivery of a received unit");
    return 0;
}

int MediaSession::OnUnitClose(int /*nSessionId*/)
{
    return 0;
}

bool MediaSession::CreateUnit(int nTransport)
{
    if (m_pUnit != nullptr)
        return true;
    m_nTransport = nTransport;
    if (m_bMulticast) {
        CRTSPMulticastUnit* pUnit = new CRTSPMulticastUnit(m_nSessionId, this);
        pUnit->m_bMulticast = m_bMulticast;
        pUnit->m_bRawFrame = m_bMulticastRaw;
        m_pUnit = pUnit;
        return true;
    }
    // Any other kind leaves the unit null and returns false, so a later call can try again.
    if (nTransport == RTSP_TRANS_UDP)
        m_pUnit = new CRTSPUDPUnit(m_nSessionId, this);
    else if (nTransport == RTSP_TRANS_TCP)
        m_pUnit = new CRTSPTCPUnit(m_nSessionId, this);
    else if (nTransport == RTSP_TRANS_STDTCP)
        m_pUnit = new CRTSPStdTCPUnit(m_nSessionId, this);
    return m_pUnit != nullptr;
}

bool MediaSession::CreateUnitWithSenderSession(int nTransport)
{
    const bool bHadUnit = m_pUnit != nullptr;
    // The qualified name bypasses virtual dispatch: a derived CreateUnit calls this method, and an
    // unqualified call would recurse without end.
    const bool bCreated = MediaSession::CreateUnit(nTransport);
    if (!bHadUnit && m_pUnit != nullptr)
        m_pUnit->CreateSenderSession(nullptr);
    return bCreated;
}

int MediaSession::Reserved()
{
    return 0;
}

void MediaSession::SetMediaCallBack(MediaDataCallBack pfn, void* pUser)
{
    // Both values change under the lock a delivery holds, so a callback is never paired with
    // another one's user pointer.
    nbase::DMutexGuard guard(&m_mutex);
    m_pMediaCallBack = pfn;
    m_pUserData = pUser;
}

void MediaSession::SetMediaKey(std::string strKey)
{
    m_strMediaKey = std::move(strKey);
}

std::string MediaSession::GetRtspSession() const { return m_strRtspSession; }
std::string MediaSession::GetRtspText1() const { return m_strRtspText1; }
std::string MediaSession::GetRtspText2() const { return m_strRtspText2; }
std::string MediaSession::GetRtspText3() const { return m_strRtspText3; }

int MediaSession::UsablePayloadLength(const char* pData, int nLen, CRTPPacket* pPacket, int nMax)
{
    if (pData == nullptr || nLen < 0 || nLen > nMax)
        return 0;
    if (pPacket != nullptr) {
        // The frame header in front of the data area counts: multicast units hand up the frame.
        const uintptr_t nBegin = reinterpret_cast<uintptr_t>(pPacket->GetFrame());
        const uintptr_t nData = reinterpret_cast<uintptr_t>(pData);
        if (pPacket->GetLength() < 0 || pPacket->GetLength() > pPacket->GetBufferSize())
            return 0;
        const int nValid = pPacket->GetFrameLength();
        // Testing nData < nBegin first keeps the unsigned differences from wrapping. With 104
        // valid bytes and data at offset 16, nLen may be at most 88.
        if (nData < nBegin || nData - nBegin > static_cast<uintptr_t>(nValid)
            || static_cast<uintptr_t>(nLen) > static_cast<uintptr_t>(nValid) - (nData - nBegin))
            return 0;
    }
    return nLen;
}

bool MediaSession::NotifyFirstData(int nUsableLen)
{
    if (m_bDataNotified || nUsableLen < 1)
        return true;
    if (m_pListener != nullptr)
        m_pListener->OnSessionNotify(0, this);
    m_bDataNotified = true;
    // Tested again because the listener may have stopped the session during the notice; false
    // tells the caller to deliver nothing.
    return m_nState != 2;
}

}  // namespace VTKIT
