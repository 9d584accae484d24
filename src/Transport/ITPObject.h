#ifndef VTKIT_TRANSPORT_ITPOBJECT_H
#define VTKIT_TRANSPORT_ITPOBJECT_H

#include "AX_API/CNewMutex.h"
#include "AX_API/CObjectPool.h"
#include "Transport/DataRow.h"
#include "Transport/ITPListener.h"
#include "Transport/TPPeerRecord.h"
#include "Transport/TPRowQueue.h"
#include "platform/Socket.h"

#include <cstdint>
#include <functional>
#include <unordered_map>

class SocketPoller;
class TPObjectLock;

// First-in-first-out queue of rows waiting to be sent; every queued row holds one reference.
typedef TPRowQueue TPSendQueue;

// Object ids the RTP session gives its transport objects.
enum : int32_t {
    TP_OBJECT_RTP_CLIENT = 100,
    TP_OBJECT_RTCP_CLIENT = 101,
    TP_OBJECT_RTP_SERVER = 102,
    TP_OBJECT_RTCP_SERVER = 103,
};

// Result codes of the transport operations, besides 0 or more for success.
enum : int32_t {
    TP_ERR_FAILED = -1,
    TP_ERR_NO_MEMORY = -2,  // SetRecvBufferSize; SetSocketBufferSize uses -2 for a negative size
    TP_ERR_BIND = -10,
    TP_ERR_NOT_SUPPORTED = -101,
    TP_ERR_UNKNOWN_PEER = -102,
    TP_ERR_NON_BLOCKING = -103,
};

// Send ids run from 1 up to one below this value and then start again at 1.
constexpr int32_t TP_SEND_ID_WRAP = 0x7FFF0000;

// Base of the socket-owning transport objects. An object owns no thread: every operation runs on
// its caller's thread, and the caller (the RTP session, under its own lock) serialises all calls;
// the object lock installed by the subclasses is a CNullMutex. Sends are posted as rows that point
// into the caller's bytes and go out when the object is polled; the listener hears of each
// completed row through onSent. Sockets are non-blocking.
class ITPObject {
public:
    ITPObject(ITPListener* listener, int32_t objectId);
    virtual ~ITPObject();
    ITPObject(const ITPObject&) = delete;
    ITPObject& operator=(const ITPObject&) = delete;

    // Forgets a peer: 0, or -102 for an unknown one. Base: -101.
    virtual int32_t ClosePeer(uint32_t peer);
    // Opens a listening socket on the address (null: any IPv4 address) and port: the socket, or a
    // negative code. Base: -101.
    virtual int32_t Listen(const char* address, int32_t port, bool reuse);
    // Opens a socket bound to the local address and port and aimed at the remote: the socket, or
    // a negative code. Base: -101.
    virtual int32_t ConnectFrom(const char* localAddress, int32_t localPort, const char* remoteAddress,
                                int32_t remotePort);
    virtual int32_t Connect(const char* remoteAddress, int32_t remotePort);
    // Queues data (not copied) for the peer; returns the send id (1 or more) or a negative code.
    virtual int32_t PostSend(uint32_t peer, const char* data, int32_t len) = 0;
    // Closes the socket(s) and drops queued rows without onSent. Base: 0.
    virtual int32_t Close();
    // One wait of up to the object's time-out on its own socket(s), then reading and sending:
    // 0 after activity, 1 on time-out, -1 when no socket is open or the wait failed.
    virtual int32_t Poll() = 0;
    virtual int32_t PollNoSelect() = 0;
    // The queue of rows for a peer, or null. Base: the object's one queue whatever the peer.
    virtual TPSendQueue* GetSendQueue(uint32_t peer);
    // Drops every queued row; returns 0.
    virtual int32_t ClearSendQueue();
    // Writes bytes to the peer at once: the count written or a negative code.
    virtual int32_t RawSend(uint32_t peer, const char* data, int32_t len) = 0;
    // Does the work a ready socket of the object asks for, as a SocketPoller reported it: token
    // is the attached token with the socket's own 16 bits (AttachPoller), ready its bits
    // (SocketPoller::kReadable, kWritable, kError; an error counts as both, so the next receive
    // or send tells what it is). Reads, accepts, writes queued rows. Returns the number of actions
    // taken; *changed is set when a connection of the object began or ended (TCP only).
    virtual int32_t OnReady(uint64_t token, uint32_t ready, bool* changed) = 0;
    // Writes rows queued since the last wait at once, as a ready-to-write report for every socket
    // with rows would, so a driver that has just posted rows need not wait a round for them.
    // Returns the actions taken; *changed as for OnReady.
    virtual int32_t SendPending(bool* changed);

    // Registers every open socket of the object with the poller under the token (the low 16
    // bits stay 0: each socket puts its own there, 0 for the object's first socket), readable,
    // and for a TCP object writable while rows wait for that socket or a connect is in progress;
    // sockets opened later are registered as they open, and each is removed from the poller before
    // it is closed. Called again it moves the registrations to the new poller or token; a null
    // poller removes them. The caller holds the object's owner's lock. Returns 0.
    virtual int32_t AttachPoller(SocketPoller* poller, uint64_t token);

    // 1 sets TCP_NODELAY on TCP connections opened afterwards. Returns 0.
    int32_t SetNoDelay(int32_t noDelay);
    // Replaces the receive buffer at once: 0, -1 for a size below 1, -2 when allocation fails
    // (the old buffer stays).
    int32_t SetRecvBufferSize(int32_t size);
    // The time-out of Poll's wait (and of the TCP client's connect): 0, or -1 when either value
    // is negative.
    int32_t SetSelectTimeout(int32_t seconds, int32_t microseconds);
    // which 1: SO_SNDBUF, 2: SO_RCVBUF for sockets opened afterwards (0 or less: system default).
    // 0, -1 for another which, -2 for a negative size.
    int32_t SetSocketBufferSize(int32_t which, int32_t size);

    // Read directly by the RTP session, which sends and receives on the UDP sockets itself.
    SOCKET m_hSocket;
    // Clients: the remote peer. Servers: the local address the socket is bound to.
    sockaddr_storage m_stRemoteAddr;
    int32_t m_nRemoteAddrLen;

protected:
    // The subclasses' constructors install a CNullMutex as object lock (one reference held);
    // their destructors close the object and then release it.
    void InstallNullMutex();
    void ReleaseMutex();
    // Common PostSend: queues a row for the peer and returns its send id. Caller holds no lock.
    int32_t QueueRow(uint32_t peer, const char* data, int32_t len);
    // One attempt on the head row of m_queSend; true when it went out completely (then onSent
    // with count 0 was raised and the row released). Caller holds the lock.
    bool SendHeadRow();
    // As many attempts as rows were queued when it began. Caller holds the lock.
    void SendQueuedRows();
    void DropQueuedRows();
    void DropPeers();
    // Waits up to the object's time-out for m_hSocket to be readable, or writable when wantWrite.
    // Returns the wait's result (0 after the time-out, negative on failure) and what the socket
    // is ready for; an error or hang-up counts as both.
    int WaitOwnSocket(bool wantWrite, bool* readable, bool* writable);
    // One datagram into m_pRecvBuf: the byte count, or SOCKET_ERROR (a datagram longer than the
    // buffer included, which is then dropped).
    int ReceiveDatagram(sockaddr_storage* from, int* fromLen);
    // Delivers one received datagram to the listener (there is one when it is called). The lock
    // may be released around an onConnect when unlockAround is given.
    typedef std::function<void(int len, const sockaddr_storage& from, int fromLen, TPObjectLock* unlockAround)>
        DatagramHandler;
    // Poll of a datagram object: wait for the socket, read at most one datagram (one of 1 or
    // more bytes is handed on), then one pass over the queued rows. Caller holds the lock.
    int32_t PollDatagrams(TPObjectLock& lock, const DatagramHandler& handle);
    // OnReady of a datagram object: one attempt on the head row, then, when the socket is
    // readable, every waiting datagram (one of 0 bytes ends the loop). Returns the actions.
    int32_t DrainDatagrams(uint32_t ready, const DatagramHandler& handle);
    // The clients' ConnectFrom rule: with a local port other than 0, records the local address to
    // bind (the given text, or 0.0.0.0 / :: by the family of the remote). Caller holds no lock.
    void RecordLocalAddress(const char* localAddress, int32_t localPort, const char* remoteAddress,
                            int32_t remotePort);
    // Non-blocking mode for m_hSocket: true on success.
    bool SetNonBlocking();
    void ApplySocketBuffers();
    // Closes m_hSocket when it is open, removing it from the poller first; the result of
    // closesocket, or 0.
    int32_t CloseSocket();

    // What the object's own socket waits for in the attached poller. Base: readable; the TCP
    // client adds writable while rows wait or its connect is in progress.
    virtual uint32_t OwnInterest() const;
    // Brings the registration of m_hSocket (own bits 0) in line with OwnInterest. Caller holds
    // the lock.
    void WatchOwnSocket();
    // Registers the socket under the attached token with its own bits, or changes the interest
    // it is registered with; *registered holds what is registered now (0: nothing) and spares the
    // call when nothing changes. Nothing happens without a poller.
    void WatchSocket(SOCKET s, uint16_t own, uint32_t interest, uint32_t* registered);
    // Removes the socket from the attached poller when it is registered there.
    void UnwatchSocket(SOCKET s, uint32_t* registered);

    // The poller the object's sockets are registered with, its token, and what m_hSocket is
    // registered for (0: not registered); see AttachPoller.
    SocketPoller* m_pPoller;
    uint64_t m_nPollToken;
    uint32_t m_nWatched;
    int32_t m_nSendSeq;
    sockaddr_storage m_stLocalAddr;
    int32_t m_nLocalAddrLen;
    ITPListener* m_pListener;
    CNewMutex* m_pMutex;
    std::unordered_map<uint32_t, TPPeerRecord*> m_mapPeers;
    TPSendQueue m_queSend;
    std::unordered_map<uint32_t, TPSendQueue*> m_mapPeerQueues;
    int32_t m_nObjectId;
    int32_t m_nNoDelay;
    int32_t m_nSockRecvBuf;
    int32_t m_nSockSendBuf;

public:
    int32_t m_nRecvBufLen;

protected:
    int32_t m_nTimeoutSec;
    int32_t m_nTimeoutUsec;

public:
    // Every receive of the object lands here and is overwritten by the next one.
    char* m_pRecvBuf;

protected:
    CObjectPool<DataRow> m_RowPool;

private:
    uint32_t NextSendId();
};

#endif
