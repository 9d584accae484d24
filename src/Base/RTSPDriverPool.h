#ifndef VTKIT_BASE_RTSPDRIVERPOOL_H
#define VTKIT_BASE_RTSPDRIVERPOOL_H

#include <cstdint>
#include <vector>

#include "platform/DMutex.h"

class CRTPServerBase;
class CRTPSession;

namespace VTKIT {

class CRTSPThread;

// The driver threads the calls share: a few receive servers (one per four processors, from two to
// four), each with one thread that waits for the sockets of every session it serves. A
// session goes to the server with the fewest sessions; a server and its thread are made for their
// first session and ended (the thread joined) when the last one leaves, so a process without calls
// holds no driver thread or descriptor.
//
// Each session stays on one server and so on one thread: its listener calls arrive in order, one
// at a time. Remove returns once the session's last listener call has ended.
class CRTSPDriverPool {
public:
    // The process-wide pool of the calls' drivers.
    static CRTSPDriverPool& Shared();

    // batchMs: after a round that moved data, a thread waits this long before it looks again, so
    // that under load one wake-up serves many packets. 0 serves every packet on its own wake-up.
    CRTSPDriverPool(int nServers, int nBatchMs);
    ~CRTSPDriverPool();

    // Registers the session: the server's number (0 or more), and in *pSlot the session's slot
    // there; -1 when no thread could be started for it or every server is full.
    int Add(CRTPSession* pSession, int* pSlot);
    // 0, or -1 for a server or slot that holds no session.
    int Remove(int nServer, int nSlot);
    // Sessions registered now, over all servers.
    int SessionCount();

private:
    struct Server {
        CRTPServerBase* pServer;
        CRTSPThread* pThread;
        int nSessions;
    };

    // The caller holds m_mutex.
    bool Open(Server& server);
    static void Close(Server& server);

    nbase::DMutex m_mutex;
    std::vector<Server> m_servers;
    int m_nBatchMs;

    CRTSPDriverPool(const CRTSPDriverPool&) = delete;
    CRTSPDriverPool& operator=(const CRTSPDriverPool&) = delete;
};

}  // namespace VTKIT

#endif
