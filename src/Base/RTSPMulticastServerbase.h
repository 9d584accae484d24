#ifndef VTKIT_BASE_RTSPMULTICASTSERVERBASE_H
#define VTKIT_BASE_RTSPMULTICASTSERVERBASE_H

#include "Transport/TPFdSet.h"
#include "platform/DMutex.h"

namespace VTKIT {

class CRTSPMulticastSession;

// Reads the group sockets of up to 1024 multicast sessions in one select round and hands every
// datagram to its session as it came. Sessions are not owned and must stay registered only while
// they live. AddSession, RemoveSession and Poll are serialised by m_mutex; each session's socket
// is read under the session's own lock (server lock first).
class CRTSPMulticastServerbase {
public:
    static const int kMaxSessions = 1024;
    static const int kSetCapacity = 4096;

    CRTSPMulticastServerbase();
    virtual ~CRTSPMulticastServerbase();

    // The slot index (0 to 1023), or -1 for a null session or when every slot is taken.
    virtual int AddSession(CRTSPMulticastSession* pSession);
    // 0, or -1 when the index is outside 0 to 1023 or its slot is empty.
    virtual int RemoveSession(int nIndex);
    // One round: 0 when some socket was ready, 1 when none was (or no session has a socket).
    virtual int Poll();
    // The time-out of the round's select; returns 0.
    virtual int SetTimeout(int nSec, int nUsec);

    nbase::DMutex m_mutex;
    int m_nTimeoutSec;
    int m_nTimeoutUsec;
    CRTSPMulticastSession* m_arrSessions[kMaxSessions];
    int m_nCount;
    int m_nMaxIndex;
    TPFdSet m_readSet;
    int m_nMaxFd;
    char* m_pRecvBuf;
    int m_nRecvBufSize;

private:
    // Refills the read set from the sessions' current sockets. Caller holds m_mutex.
    void Rebuild();
    // Reads the session's socket until it has nothing more (or the cap is reached) and hands each
    // datagram to the session. Caller holds m_mutex and the session's lock.
    void ReadSocket(CRTSPMulticastSession* pSession, SOCKET hSocket);

    TPFdSet m_readySet;

    CRTSPMulticastServerbase(const CRTSPMulticastServerbase&) = delete;
    CRTSPMulticastServerbase& operator=(const CRTSPMulticastServerbase&) = delete;
};

}  // namespace VTKIT

#endif
