#ifndef VTKIT_BASE_RTSPMULTICASTSERVERBASE_H
#define VTKIT_BASE_RTSPMULTICASTSERVERBASE_H

#include "platform/DMutex.h"
#include "platform/SocketPoller.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace VTKIT {

class CRTSPMulticastSession;

// Reads the group sockets of up to 1024 multicast sessions and hands every datagram to its
// session as it came. The sessions' sockets are registered with one poller under their slot: a
// round waits until one of them is ready or the server is woken, then reads the ready sockets in
// slot order. Sessions register and remove their own sockets as they join and leave their group
// (see CRTSPMulticastSession::AttachPoller), so nothing is rebuilt per round.
//
// Sessions are not owned and must stay registered only while they live. AddSession,
// RemoveSession and the reading part of a round are serialised by m_mutex; each session's socket
// is read under the session's own lock (server lock first). The wait itself holds neither, so a
// session can be added or removed while a round waits. Rounds are for one thread at a time.
class CRTSPMulticastServerbase {
public:
    static const int kMaxSessions = 1024;

    CRTSPMulticastServerbase();
    // Frees the buffer; registered sessions are not touched (the poller lives on while a session
    // still holds it).
    virtual ~CRTSPMulticastServerbase();

    // The slot index (0 to 1023), or -1 for a null session, when every slot is taken or the
    // poller could not be made.
    virtual int AddSession(CRTSPMulticastSession* pSession);
    // 0, or -1 when the index is outside 0 to 1023 or its slot is empty. After it the server no
    // longer reads the session.
    virtual int RemoveSession(int nIndex);
    // One round that waits at most the time-out given to SetTimeout: 0 when some socket was
    // ready, 1 when none was. With no session that has a socket it returns 1 at once.
    virtual int Poll();
    // The time-out of Poll's wait; returns 0.
    virtual int SetTimeout(int nSec, int nUsec);

    // One round that waits until a socket is ready or Wake is called, but at most maxWaitMs
    // milliseconds (negative: no limit; a multicast session only receives, so it has no deadline
    // of its own). 0 when some socket was ready, 1 when none was.
    int WaitStep(int nMaxWaitMs);
    // Ends the wait of the current or the next round; any thread.
    void Wake();

    // How the waits of the rounds ended so far: by a ready socket or a wake-up, or by their
    // time-out.
    uint64_t GetWakeupCount() const { return m_nWakeups.load(std::memory_order_relaxed); }
    uint64_t GetTimeoutCount() const { return m_nTimeouts.load(std::memory_order_relaxed); }

    nbase::DMutex m_mutex;
    int m_nTimeoutSec;
    int m_nTimeoutUsec;
    CRTSPMulticastSession* m_arrSessions[kMaxSessions];
    int m_nCount;
    int m_nMaxIndex;
    char* m_pRecvBuf;
    int m_nRecvBufSize;

private:
    static const int kMaxEvents = 256;

    int Round(int nWaitMs);
    // True when some registered session has a socket. Caller holds m_mutex.
    bool HasSocket();
    // Reads the session's socket until it has nothing more (or the cap is reached) and hands each
    // datagram to the session. Caller holds m_mutex and the session's lock.
    void ReadSocket(CRTSPMulticastSession* pSession, SOCKET hSocket);

    // Shared with the registered sessions: a session's socket leaves the poller before it is
    // closed, also when the session outlives the server.
    std::shared_ptr<SocketPoller> m_pPoller;
    SocketPoller::Event m_arrEvents[kMaxEvents];
    // The slots found ready by the current round's wait.
    bool m_arrReady[kMaxSessions];
    // One round at a time: the events and the ready marks belong to the round.
    std::mutex m_roundMutex;
    std::atomic<uint64_t> m_nWakeups;
    std::atomic<uint64_t> m_nTimeouts;

    CRTSPMulticastServerbase(const CRTSPMulticastServerbase&) = delete;
    CRTSPMulticastServerbase& operator=(const CRTSPMulticastServerbase&) = delete;
};

}  // namespace VTKIT

#endif
