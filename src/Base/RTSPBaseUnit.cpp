#include "Base/RTSPBaseUnit.h"

#include <climits>

#include "AX_API/CThreadMutex.h"
#include "Base/IRTSPUnitListener.h"
#include "RTP/CRTPPacket.h"
#include "RTP/CRTPServerBase.h"
#include "RTP/CRTPSession.h"
#include "api/CRTSPManager.h"
#include "platform/DPrintLog.h"

namespace VTKIT {

namespace {

const char* const kLogFile = "Base\\RTSPBaseUnit";
const int kSocketBufferSize = 716800;
// A search past many taken ports logs only its first failures, then one closing line.
const int kLoggedBindFailures = 3;

// Static audio payload types and the dynamic type of the library's own audio are not counted.
bool IsCountedPayloadType(int nType)
{
    return nType >= 25 && nType != 97;
}

// A peer drives these counts (a sequence going 2, 1, 2, 1 ... adds 65534 per step back): they stop
// at INT_MAX rather than overflow. nAmount is never negative.
void SaturatingAdd(int& nCounter, int nAmount)
{
    nCounter = nAmount > 0 && nCounter > INT_MAX - nAmount ? INT_MAX : nCounter + nAmount;
}

}  // namespace

CRTSPBaseUnit::CRTSPBaseUnit(int nSessionId, IRTSPUnitListener* pListener)
    : m_pRTPSession(nullptr),
      m_nDriverHandle(-1),
      m_nSessionId(nSessionId),
      m_pListener(pListener),
      m_bStarted(false),
      m_nFirstSeq(-1),
      m_nLastSeq(0),
      m_nCount(0),
      m_nCycleTimes(0),
      m_pThreadServer(nullptr),
      m_pThreadSession(nullptr),
      m_nThreadSlot(-1)
{
}

CRTSPBaseUnit::~CRTSPBaseUnit()
{
    m_pListener = nullptr;
    // The concrete unit has stopped its thread by now.
    ReleaseThreadServer();
    DeleteRTPSession();
}

int CRTSPBaseUnit::onRTPPacket(unsigned int, unsigned int, CRTPPacket* pPacket)
{
    if (pPacket == nullptr)
        return -1;
    int nLen = 0;
    const char* pData = reinterpret_cast<const char*>(pPacket->GetPayload(&nLen));
    // A datagram shorter than its own header has no payload.
    if (nLen < 0)
        nLen = 0;
    const int nType = pPacket->GetPayloadType();
    const int nSeq = static_cast<int>(pPacket->GetSequence());
    if (m_nFirstSeq == -1)
        m_nFirstSeq = nSeq;

    if (IsCountedPayloadType(nType)) {
        const int nLast = m_nLastSeq;
        int nLost = 0;
        if (nSeq < nLast)
            SaturatingAdd(m_nCycleTimes, 1);
        if (nLast != 0 && nSeq > nLast)
            nLost = nSeq - nLast - 1;
        if (nSeq < nLast && !(nLast == 65535 && nSeq == 0))
            nLost = nSeq - nLast + 65535;
        SaturatingAdd(m_nCount, nLost);
        if (nLost > 0) {
            nbase::DPrintLog::instance().Log(kLogFile, __LINE__, "VTKIT::CRTSPBaseUnit::onRTPPacket", "", 2,
                                             " m_nCycleTimes = %d, m_nCount = %d, m_nLastSeq = %d",
                                             m_nCycleTimes, m_nCount, nLast);
        }
        m_nLastSeq = nSeq;
    }
    OnPayload(pData, nLen, pPacket);
    return 0;
}

int CRTSPBaseUnit::onRemoteAddr(unsigned int, unsigned int, const char*, int)
{
    return 0;
}

int CRTSPBaseUnit::onClose(unsigned int, unsigned int)
{
    // The unit's own thread, whose round this runs in, stops serving the session at its next step.
    m_bStarted = false;
    if (m_pListener == nullptr)
        return 0;
    return m_pListener->OnUnitClose(m_nSessionId);
}

int CRTSPBaseUnit::onStreamData(unsigned int, unsigned int, const char*, int)
{
    return 0;
}

int CRTSPBaseUnit::CreateRTPSession()
{
    return 0;
}

int CRTSPBaseUnit::InitRTPSession()
{
    if (m_pRTPSession == nullptr)
        return -1;
    m_pRTPSession->SetRTPListener(this);
    m_pRTPSession->SetRTCPListener(this);
    m_pRTPSession->SetSelectTimeout(0, 0);
    m_pRTPSession->SetSocketBufferSize(2, kSocketBufferSize);
    m_pRTPSession->SetSocketBufferSize(1, kSocketBufferSize);
    return 0;
}

int CRTSPBaseUnit::CreateSenderSession(CNewMutex*)
{
    return 0;
}

int CRTSPBaseUnit::bindLocalPort(int* pPort)
{
    if (m_pRTPSession == nullptr)
        return -1;
    // Ports held by other processes are skipped: the search goes on until a pair binds or as many
    // pairs as the range holds were tried.
    CRTSPManager& manager = Common::CSingleton<CRTSPManager>::GetInstance();
    int nFirst = 0;
    int nLast = 0;
    manager.GetUDPPortRange(&nFirst, &nLast);
    const int nPairs = (nLast - nFirst) / 2 + 1;
    int nResult = -1;
    for (int i = 0; i < nPairs; ++i) {
        const int nPort = manager.GetUDPPort();
        if (pPort != nullptr)
            *pPort = nPort;
        nResult = m_pRTPSession->Listen("0.0.0.0", nPort);
        if (nResult >= 0)
            return nResult;
        if (i < kLoggedBindFailures) {
            nbase::DPrintLog::instance().Log(kLogFile, __LINE__, "VTKIT::CRTSPBaseUnit::bindLocalPort", "", 6,
                                             "Invite call to listen RTP port failed, port[%d], ret[%d]", nPort,
                                             nResult);
        }
    }
    if (nPairs > kLoggedBindFailures) {
        nbase::DPrintLog::instance().Log(kLogFile, __LINE__, "VTKIT::CRTSPBaseUnit::bindLocalPort", "", 6,
                                         "no free local UDP port pair from %d to %d, %d pairs tried", nFirst,
                                         nLast, nPairs);
    }
    return nResult;
}

int CRTSPBaseUnit::SetLocalAddr(const char* szIp, int nPort)
{
    if (m_pRTPSession == nullptr)
        return -1;
    return m_pRTPSession->SetLocalAddr(szIp, nPort);
}

int CRTSPBaseUnit::SetRemoteAddr(const char*, int, int)
{
    return 0;
}

int CRTSPBaseUnit::SetPeerHost(const char* szHost)
{
    if (m_pRTPSession == nullptr)
        return -1;
    m_pRTPSession->CloseClient();
    return m_pRTPSession->SetPeerAddress(szHost);
}

void CRTSPBaseUnit::SendTunnel(const char* pData, int nLen)
{
    if (pData == nullptr || pData[0] == '\0' || nLen < 0)
        return;
    CRTPPacket* pPacket = GetRTPPacketPool()->Get();
    // 128 leaves the second header byte at 0x80: marker set, payload type 0.
    pPacket->SetPayloadType(128);
    pPacket->SetPayload(pData, nLen);
    pPacket->AddRef();
    if (m_pRTPSession != nullptr) {
        m_pRTPSession->SendPacket(pPacket);
    } else {
        nbase::DPrintLog::instance().Log(kLogFile, __LINE__, "VTKIT::CRTSPBaseUnit::SendTunnel", "", 4,
                                         "m_pRTPSession is null");
    }
    pPacket->Release();
}

int CRTSPBaseUnit::GetLossRate(double* pRate)
{
    // Unsigned arithmetic wraps like the 32-bit sum it stands for.
    const int nExpected = static_cast<int>(static_cast<unsigned int>(m_nCycleTimes) * 65536u -
                                           static_cast<unsigned int>(m_nFirstSeq) +
                                           static_cast<unsigned int>(m_nLastSeq));
    if (pRate != nullptr)
        *pRate = nExpected != 0 ? static_cast<double>(m_nCount) / static_cast<double>(nExpected) : 0.0;
    return nExpected;
}

int CRTSPBaseUnit::Run()
{
    CRTPServerBase* pServer = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        pServer = m_pThreadServer;
        if (pServer != nullptr)
            SyncThreadSession(true);
    }
    if (pServer == nullptr) {
        if (m_pRTPSession != nullptr && m_bStarted)
            m_pRTPSession->Poll();
        return 0;
    }
    // The server is deleted only after the thread has ended, so it outlives this wait.
    pServer->WaitStep(-1);
    return 0;
}

void CRTSPBaseUnit::MarkStarted()
{
    // Set before the wake-up: a step that missed it waits, and the wake-up ends that wait.
    m_bStarted = true;
    WakeThread();
}

void CRTSPBaseUnit::PrepareThreadServer(uint8_t nMode)
{
    std::lock_guard<std::mutex> lock(m_threadMutex);
    if (m_pThreadServer == nullptr)
        m_pThreadServer = new CRTPServerBase(new CThreadMutex(), nMode);
}

void CRTSPBaseUnit::ReleaseThreadServer()
{
    std::lock_guard<std::mutex> lock(m_threadMutex);
    if (m_pThreadServer == nullptr)
        return;
    SyncThreadSession(false);
    delete m_pThreadServer;
    m_pThreadServer = nullptr;
}

void CRTSPBaseUnit::WakeThread()
{
    std::lock_guard<std::mutex> lock(m_threadMutex);
    if (m_pThreadServer != nullptr)
        m_pThreadServer->Wake();
}

void CRTSPBaseUnit::SyncThreadSession(bool bKeep)
{
    CRTPSession* pWanted = bKeep && m_bStarted ? m_pRTPSession : nullptr;
    if (m_pThreadServer == nullptr || pWanted == m_pThreadSession)
        return;
    if (m_pThreadSession != nullptr)
        m_pThreadServer->RemoveSession(m_nThreadSlot);
    m_pThreadSession = nullptr;
    m_nThreadSlot = -1;
    if (pWanted != nullptr) {
        m_nThreadSlot = m_pThreadServer->AddSession(pWanted);
        if (m_nThreadSlot >= 0)
            m_pThreadSession = pWanted;
    }
}

int CRTSPBaseUnit::OnPayload(const char* pData, int nLen, CRTPPacket* pPacket)
{
    if (m_pListener == nullptr)
        return 0;
    return m_pListener->OnUnitData(m_nSessionId, pData, nLen, pPacket);
}

int CRTSPBaseUnit::onRTCPPacket(unsigned int, unsigned int, CRTCPPacket*)
{
    return 0;
}

int CRTSPBaseUnit::ReplaceRTPSession(unsigned int nRole, CNewMutex* pMutex, unsigned int nMode)
{
    DeleteRTPSession();
    if (pMutex == nullptr)
        pMutex = new CThreadMutex();
    m_pRTPSession = new CRTPSession(static_cast<unsigned int>(m_nSessionId), nRole, pMutex, nMode);
    return InitRTPSession();
}

void CRTSPBaseUnit::DeleteRTPSession()
{
    if (m_pRTPSession == nullptr)
        return;
    {
        // Off the thread's server before it goes; the thread's next step registers its successor.
        std::lock_guard<std::mutex> lock(m_threadMutex);
        SyncThreadSession(false);
    }
    m_pRTPSession->CloseClient();
    m_pRTPSession->CloseServer();
    m_pRTPSession->ClearQueues();
    delete m_pRTPSession;
    m_pRTPSession = nullptr;
}

}  // namespace VTKIT
