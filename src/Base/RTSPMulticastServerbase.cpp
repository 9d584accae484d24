#include "Base/RTSPMulticastServerbase.h"

#include "Base/RTSPMulticastSession.h"
#include "Transport/ITPObject.h"
#include "platform/Socket.h"

#include <climits>
#include <cstring>

namespace VTKIT {

namespace {

const int kRecvBufSize = 5120;

// A flooded group socket must not hold the multicast thread for ever: past this many datagrams in
// one round the rest waits for the next round (the socket is still ready then).
const int kMaxReadsPerRound = 1024;

// The session's open socket, or INVALID_SOCKET. Caller holds the session's lock.
SOCKET SocketOf(const CRTSPMulticastSession* pSession)
{
    return pSession->m_pTransport != nullptr ? pSession->m_pTransport->m_hSocket : INVALID_SOCKET;
}

}  // namespace

CRTSPMulticastServerbase::CRTSPMulticastServerbase()
    : m_nTimeoutSec(0),
      m_nTimeoutUsec(0),
      m_arrSessions(),
      m_nCount(0),
      m_nMaxIndex(0),
      m_pRecvBuf(new char[kRecvBufSize]()),
      m_nRecvBufSize(kRecvBufSize),
      m_pPoller(std::make_shared<SocketPoller>()),
      m_arrEvents(),
      m_arrReady(),
      m_nWakeups(0),
      m_nTimeouts(0)
{
}

CRTSPMulticastServerbase::~CRTSPMulticastServerbase()
{
    nbase::DMutexGuard guard(&m_mutex);
    delete[] m_pRecvBuf;
    m_pRecvBuf = nullptr;
}

int CRTSPMulticastServerbase::AddSession(CRTSPMulticastSession* pSession)
{
    if (pSession == nullptr || !m_pPoller->IsOpen())
        return -1;
    nbase::DMutexGuard guard(&m_mutex);
    for (int i = 0; i < kMaxSessions; ++i) {
        if (m_arrSessions[i] != nullptr)
            continue;
        m_arrSessions[i] = pSession;
        ++m_nCount;
        if (i > m_nMaxIndex)
            m_nMaxIndex = i;
        pSession->AttachPoller(m_pPoller, static_cast<uint64_t>(i));
        return i;
    }
    return -1;
}

int CRTSPMulticastServerbase::RemoveSession(int nIndex)
{
    nbase::DMutexGuard guard(&m_mutex);
    if (nIndex < 0 || nIndex >= kMaxSessions || m_arrSessions[nIndex] == nullptr)
        return -1;
    m_arrSessions[nIndex]->AttachPoller(nullptr, 0);
    m_arrSessions[nIndex] = nullptr;
    m_arrReady[nIndex] = false;
    --m_nCount;
    return 0;
}

int CRTSPMulticastServerbase::SetTimeout(int nSec, int nUsec)
{
    nbase::DMutexGuard guard(&m_mutex);
    m_nTimeoutSec = nSec;
    m_nTimeoutUsec = nUsec;
    return 0;
}

int CRTSPMulticastServerbase::Poll()
{
    int nWaitMs = 0;
    {
        nbase::DMutexGuard guard(&m_mutex);
        // Without a socket there is nothing the wait could end on but its time-out.
        if (!HasSocket())
            return 1;
        const long long nMs = static_cast<long long>(m_nTimeoutSec) * 1000 + m_nTimeoutUsec / 1000;
        nWaitMs = nMs < 0 ? 0 : (nMs > INT_MAX ? INT_MAX : static_cast<int>(nMs));
    }
    return Round(nWaitMs);
}

int CRTSPMulticastServerbase::WaitStep(int nMaxWaitMs)
{
    return Round(nMaxWaitMs);
}

void CRTSPMulticastServerbase::Wake()
{
    m_pPoller->Wake();
}

bool CRTSPMulticastServerbase::HasSocket()
{
    for (int i = 0; i <= m_nMaxIndex; ++i) {
        CRTSPMulticastSession* pSession = m_arrSessions[i];
        if (pSession == nullptr)
            continue;
        nbase::DMutexGuard guard(&pSession->m_mutex);
        if (SocketOf(pSession) != INVALID_SOCKET)
            return true;
    }
    return false;
}

int CRTSPMulticastServerbase::Round(int nWaitMs)
{
    std::lock_guard<std::mutex> round(m_roundMutex);
    bool bWoken = false;
    int nEvents = m_pPoller->Wait(m_arrEvents, kMaxEvents, nWaitMs, &bWoken);
    if (nEvents > 0 || bWoken)
        m_nWakeups.fetch_add(1, std::memory_order_relaxed);
    else
        m_nTimeouts.fetch_add(1, std::memory_order_relaxed);
    if (nEvents <= 0)
        return 1;

    nbase::DMutexGuard guard(&m_mutex);
    // The poller reports in no particular order; the sockets are read in slot order.
    int nFirst = kMaxSessions;
    int nLast = -1;
    for (int i = 0; i < nEvents; ++i) {
        const uint64_t nToken = m_arrEvents[i].token;
        if (nToken >= static_cast<uint64_t>(kMaxSessions))
            continue;
        const int nSlot = static_cast<int>(nToken);
        m_arrReady[nSlot] = true;
        if (nSlot < nFirst)
            nFirst = nSlot;
        if (nSlot > nLast)
            nLast = nSlot;
    }
    int nResult = 1;
    for (int i = nFirst; i <= nLast; ++i) {
        if (!m_arrReady[i])
            continue;
        m_arrReady[i] = false;
        CRTSPMulticastSession* pSession = m_arrSessions[i];
        if (pSession == nullptr)
            continue;
        nbase::DMutexGuard sessionGuard(&pSession->m_mutex);
        // The session may have left or changed its group since the wait; its socket now is read
        // (it does not block: nothing ready reads nothing).
        const SOCKET hSocket = SocketOf(pSession);
        if (hSocket == INVALID_SOCKET)
            continue;
        nResult = 0;
        ReadSocket(pSession, hSocket);
    }
    return nResult;
}

void CRTSPMulticastServerbase::ReadSocket(CRTSPMulticastSession* pSession, SOCKET hSocket)
{
    for (int n = 0; n < kMaxReadsPerRound; ++n) {
        std::memset(m_pRecvBuf, 0, static_cast<size_t>(m_nRecvBufSize));
        sockaddr_storage from;
        int nFromLen = static_cast<int>(sizeof from);
        const int nGot = SocketRecvFrom(hSocket, m_pRecvBuf, m_nRecvBufSize, 0, reinterpret_cast<sockaddr*>(&from),
                                        &nFromLen);
        if (nGot < 0) {
            // A datagram longer than the buffer was consumed whole and is dropped, not delivered
            // cut; the ones behind it are still read.
            if (WSAGetLastError() == WSAEMSGSIZE)
                continue;
            return;
        }
        if (pSession->m_pTransport == nullptr)
            return;
        pSession->OnRecvData(m_pRecvBuf, nGot);
        if (nGot == 0)
            return;
    }
}

}  // namespace VTKIT
