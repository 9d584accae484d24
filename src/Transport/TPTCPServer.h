#ifndef VTKIT_TRANSPORT_TPTCPSERVER_H
#define VTKIT_TRANSPORT_TPTCPSERVER_H

#include "AX_API/AX_Mutex.h"
#include "Transport/TPTCPObject.h"

#include <deque>
#include <unordered_set>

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
    int32_t FillFdSets(int* maxSocket, TPFdSet* readSet, TPFdSet* writeSet) override;
    int32_t OnSelect(int* ready, TPFdSet* readSet, TPFdSet* writeSet, bool* changed) override;

protected:
    std::deque<int32_t> m_queClosePending;
    AX_Mutex m_mtxClosePending;

private:
    void CloseAll(int32_t* listenResult);
    void CloseClient(uint32_t clientId);
    void RunPendingCloses();
    // Accepts one waiting connection; true when a client was added.
    bool AcceptOne(TPObjectLock& lock);
    // One recv for the client. A positive count goes to onRecv; otherwise the client has ended:
    // onClose (lock released around it) and the client is noted as ended. Returns false then.
    bool ReceiveFrom(TPPeerRecord* client, TPObjectLock& lock);
    // The queue of the socket's client if it holds rows and its client has not ended, else null.
    TPSendQueue* WritableQueue(SOCKET s, TPSendQueue* queue) const;
    void DropEmptyQueues();

    // Sockets of clients whose connection ended and that wait to be closed; nothing more is
    // written to them.
    std::unordered_set<SOCKET> m_setEnded;
};

#endif
