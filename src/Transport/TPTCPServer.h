#ifndef VTKIT_TRANSPORT_TPTCPSERVER_H
#define VTKIT_TRANSPORT_TPTCPSERVER_H

#include "AX_API/AX_Mutex.h"
#include "Transport/TPTCPObject.h"
#include "platform/SocketWaitList.h"

#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The listening side of RTP over TCP. Accepted connections are offered to the listener with
// onConnect (0 keeps them) and kept as clients under process-wide client ids; each client's
// received chunks go to onRecv, and rows posted for a client are written through that client's
// own queue, a partly written row continued first. Peer argument of the notifications: the client
// id.
//
// The listening port is bound without address reuse, so no other socket of any process can bind
// it while the server holds it.
class TPTCPServer : public TPTCPObject {
public:
    TPTCPServer(ITPListener* listener, int32_t objectId);
    ~TPTCPServer() override;

    // Asks for the client to be closed by the next Poll. The one operation that may be called from
    // any thread. Returns 0, also for an unknown id.
    int32_t ClosePeer(uint32_t clientId) override;
    // Binds the address (null: 0.0.0.0) and port and listens with a backlog of 32: the listening
    // socket, -1 (socket, bind or listen failed) or -103. The reuse flag is not used.
    int32_t Listen(const char* address, int32_t port, bool reuse) override;
    // -102 for an unknown client or one whose connection ended, -1 while its queue holds the row limit, else the send id.
    int32_t PostSend(uint32_t clientId, const char* data, int32_t len) override;
    // Closes every client and the listening socket and drops every queue without notifications.
    int32_t Close() override;
    int32_t Poll() override;
    int32_t PollNoSelect() override;
    TPSendQueue* GetSendQueue(uint32_t clientId) override;
    // Drops every queued row except a row already partly written, which stays so the client's
    // stream is continued where it stopped.
    int32_t ClearSendQueue() override;
    int32_t RawSend(uint32_t clientId, const char* data, int32_t len) override;
    // Own bits 0 (the listening socket): accepts one connection, which is registered with the
    // poller and sets *changed. A client's bits: reads once when readable (an ended connection
    // sets *changed and is closed before the call returns), then writes its rows while each goes
    // out whole. A token of a client that is gone does nothing.
    int32_t OnReady(uint64_t token, uint32_t ready, bool* changed) override;
    int32_t SendPending(bool* changed) override;
    // Registers the listening socket (own bits 0) and every client (its own bits) with the poller.
    int32_t AttachPoller(SocketPoller* poller, uint64_t token) override;

    // The number of accepted clients not yet closed.
    int32_t GetClientCount() const { return static_cast<int32_t>(m_mapPeers.size()); }

protected:
    std::deque<int32_t> m_queClosePending;
    AX_Mutex m_mtxClosePending;

private:
    void CloseAll(int32_t* listenResult);
    void CloseClientSocket(TPPeerRecord* client);
    void CloseClient(uint32_t clientId);
    void RunPendingCloses();
    // Accepts one waiting connection; true when a client was added.
    bool AcceptOne(TPObjectLock& lock);
    // One recv for the client. A positive count goes to onRecv; otherwise the client has ended:
    // onClose (lock released around it) and the client is noted as ended. Returns false then.
    bool ReceiveFrom(TPPeerRecord* client, TPObjectLock& lock);
    // The client's queue if it holds rows and the client has not ended, else null.
    TPSendQueue* WritableQueue(const TPPeerRecord& client) const;
    // Write attempts on the queue's head row, at most as many as it held rows, until one does not
    // complete its row. Returns the attempts.
    int32_t WriteQueue(TPSendQueue& queue);
    void DropEmptyQueues();
    // Brings the client's registration in line with its queue: readable, writable while rows
    // wait. An ended client stays out of the poller.
    void WatchClient(TPPeerRecord* client);
    // Own bits for a new client: the next value from 1 up that no client holds, or 0 when all are
    // held (the client is then not registered).
    uint16_t NextToken();

    // Sockets of clients whose connection ended and that wait to be closed; nothing more is
    // written to them.
    std::unordered_set<SOCKET> m_setEnded;
    // Own token bits of the clients, to their client ids.
    std::unordered_map<uint16_t, uint32_t> m_mapTokens;
    uint16_t m_nLastToken;
    // Poll's wait and the clients it was made for, kept between calls so a Poll in steady use
    // allocates nothing.
    SocketWaitList m_waitList;
    std::vector<TPPeerRecord> m_vecPolled;
};

#endif
