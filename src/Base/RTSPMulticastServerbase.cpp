#include "Base/RTSPMulticastServerbase.h"

#include "Base/RTSPMulticastSession.h"
#include "Transport/ITPObject.h"
#include "platform/Socket.h"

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
      m_readSet(kSetCapacity),
      m_nMaxFd(0),
      m_pRecvBuf(new char[kRecvBufSize]()),
      m_nRecvBufSize(kRecvBufSize),
      m_readySet(kSetCapacity)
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
    if (pSession == nullptr)
        return -1;
    nbase::DMutexGuard guard(&m_mutex);
    for (int i = 0; i < kMaxSessions; ++i) {
        if (m_arrSessions[i] != nullptr)
            continue;
        m_arrSessions[i] = pSession;
        ++m_nCount;
        if (i > m_nMaxIndex)
            m_nMaxIndex = i;
        Rebuild();
        return i;
    }
    return -1;
}

int CRTSPMulticastServerbase::RemoveSession(int nIndex)
{
    nbase::DMutexGuard guard(&m_mutex);
    if (nIndex < 0 || nIndex >= kMaxSessions || m_arrSessions[nIndex] == nullptr)
        return -1;
    m_arrSessions[nIndex] = nullptr;
    --m_nCount;
    Rebuild();
    return 0;
}

int CRTSPMulticastServerbase::SetTimeout(int nSec, int nUsec)
{
    nbase::DMutexGuard guard(&m_mutex);
    m_nTimeoutSec = nSec;
    m_nTimeoutUsec = nUsec;
    return 0;
}

void CRTSPMulticastServerbase::Rebuild()
{
    m_readSet.Clear();
    m_nMaxFd = 0;
    for (int i = 0; i <= m_nMaxIndex; ++i) {
        CRTSPMulticastSession* pSession = m_arrSessions[i];
        if (pSession == nullptr)
            continue;
        nbase::DMutexGuard guard(&pSession->m_mutex);
        const SOCKET hSocket = SocketOf(pSession);
        if (hSocket != INVALID_SOCKET && m_readSet.Add(hSocket) && hSocket > m_nMaxFd)
            m_nMaxFd = hSocket;
    }
}

int CRTSPMulticastServerbase::Poll()
{
    nbase::DMutexGuard guard(&m_mutex);
    // Sessions may join or leave their group while registered: the set follows their current
    // sockets every round, so a closed socket never makes the select fail and a new one is heard.
    Rebuild();
    // The set's own count tells whether it is empty: descriptor 0 can be a socket.
    if (m_readSet.Count() == 0)
        return 1;
    m_readySet.CopyFrom(m_readSet);
    const timeval timeout = {m_nTimeoutSec, m_nTimeoutUsec};
    int nReady = select(m_nMaxFd + 1, &m_readySet, nullptr, nullptr, &timeout);
    if (nReady <= 0)
        return 1;
    for (int i = 0; i <= m_nMaxIndex && nReady > 0; ++i) {
        CRTSPMulticastSession* pSession = m_arrSessions[i];
        if (pSession == nullptr)
            continue;
        nbase::DMutexGuard sessionGuard(&pSession->m_mutex);
        const SOCKET hSocket = SocketOf(pSession);
        if (hSocket == INVALID_SOCKET || !m_readySet.IsSet(hSocket))
            continue;
        --nReady;
        ReadSocket(pSession, hSocket);
    }
    return 0;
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
