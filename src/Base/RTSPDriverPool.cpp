#include "Base/RTSPDriverPool.h"

#include <algorithm>
#include <thread>

#include "AX_API/AX_OS.h"
#include "AX_API/CThreadMutex.h"
#include "Base/RTSPThread.h"
#include "RTP/CRTPServerBase.h"

namespace VTKIT {

namespace {

// A thread serves many calls, and the fewer threads share the packets, the more packets each
// wake-up serves: one thread per four processors, at least two (the audio and the video of a call
// then move on separate threads) and at most four (more cost more wake-ups than they save).
int DefaultServerCount()
{
    const unsigned nCores = std::thread::hardware_concurrency();
    return static_cast<int>(std::min(4u, std::max(2u, nCores / 4)));
}

// Under load a round every millisecond serves a millisecond's packets at once; an idle thread
// still wakes on the first packet.
const int kDefaultBatchMs = 1;

}  // namespace

CRTSPDriverPool& CRTSPDriverPool::Shared()
{
    static CRTSPDriverPool pool(DefaultServerCount(), kDefaultBatchMs);
    return pool;
}

CRTSPDriverPool::CRTSPDriverPool(int nServers, int nBatchMs)
    : m_servers(static_cast<size_t>(std::max(1, nServers)), Server{nullptr, nullptr, 0}), m_nBatchMs(nBatchMs)
{
}

CRTSPDriverPool::~CRTSPDriverPool()
{
    nbase::DMutexGuard guard(&m_mutex);
    for (Server& server : m_servers)
        Close(server);
}

bool CRTSPDriverPool::Open(Server& server)
{
    server.pServer = new CRTPServerBase(new CThreadMutex(), 0);
    server.pThread = new CRTSPThread(server.pServer, m_nBatchMs);
    if (server.pThread->Start())
        return true;
    Close(server);
    return false;
}

void CRTSPDriverPool::Close(Server& server)
{
    if (server.pThread != nullptr)
        server.pThread->Stop();
    delete server.pThread;
    server.pThread = nullptr;
    delete server.pServer;
    server.pServer = nullptr;
}

int CRTSPDriverPool::Add(CRTPSession* pSession, int* pSlot)
{
    if (pSession == nullptr)
        return -1;
    nbase::DMutexGuard guard(&m_mutex);
    int nChosen = -1;
    for (int i = 0; i < static_cast<int>(m_servers.size()); ++i) {
        const int nSessions = m_servers[i].nSessions;
        if (nSessions < CRTPServerBase::kMaxSessions && (nChosen < 0 || nSessions < m_servers[nChosen].nSessions))
            nChosen = i;
    }
    if (nChosen < 0) {
        m_servers.push_back(Server{nullptr, nullptr, 0});
        nChosen = static_cast<int>(m_servers.size()) - 1;
    }
    Server& server = m_servers[nChosen];
    if (server.pServer == nullptr && !Open(server))
        return -1;
    const int nSlot = server.pServer->AddSession(pSession);
    if (nSlot < 0) {
        if (server.nSessions == 0)
            Close(server);
        return -1;
    }
    ++server.nSessions;
    if (pSlot != nullptr)
        *pSlot = nSlot;
    return nChosen;
}

int CRTSPDriverPool::Remove(int nServer, int nSlot)
{
    CRTPServerBase* pServer = nullptr;
    {
        nbase::DMutexGuard guard(&m_mutex);
        if (nServer < 0 || nServer >= static_cast<int>(m_servers.size()) || m_servers[nServer].pServer == nullptr)
            return -1;
        pServer = m_servers[nServer].pServer;
    }
    // Outside the pool's lock: the removal waits for a round serving the session, and that
    // round's listener may be adding or removing another call's session.
    if (pServer->RemoveSession(nSlot) != 0)
        return -1;
    nbase::DMutexGuard guard(&m_mutex);
    Server& server = m_servers[nServer];
    --server.nSessions;
    // The last session gone, server and thread end, unless this is that thread (a listener
    // removing the session): they then stay, waiting without a deadline, for the next session.
    if (server.nSessions == 0 && !AX_IsCurrentThread(server.pThread->GetThreadId()))
        Close(server);
    return 0;
}

int CRTSPDriverPool::SessionCount()
{
    nbase::DMutexGuard guard(&m_mutex);
    int nCount = 0;
    for (const Server& server : m_servers)
        nCount += server.nSessions;
    return nCount;
}

}  // namespace VTKIT
