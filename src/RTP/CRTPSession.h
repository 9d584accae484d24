#ifndef VTKIT_RTP_CRTPSESSION_H
#define VTKIT_RTP_CRTPSESSION_H

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include "RTP/PacketQueue.h"
#include "RTP/RTPStreamStats.h"
#include "Transport/ITPListener.h"
#include "platform/Socket.h"

class CNewMutex;
class CRTPPacket;
class CRTCPPacket;
class CFIFOBuffer;
class ITPObject;
class IRTPListener;
class IRTCPListener;
class CRTPServerBase;
class CSRTPContext;
class SocketPoller;
class SocketWaitList;
class TPUDPClient;

// Packet kinds reported to the listeners; the same numbers are the object ids of the transports.
enum : uint32_t {
    RTP_KIND_CLIENT = 100,      // RTP on the transport this side opened towards the peer
    RTP_KIND_RTCP_CLIENT = 101, // RTCP on the client side (UDP only)
    RTP_KIND_SERVER = 102,      // RTP on the local listening port
    RTP_KIND_RTCP_SERVER = 103, // RTCP on the local listening port + 1 (UDP only)
};

// Transport modes, fixed at construction.
enum : uint32_t {
    RTP_MODE_UDP = 0,
    RTP_MODE_TCP = 1,
    RTP_MODE_INTERLEAVED = 2,
};

// One RTP/RTCP session of one media stream: up to four transports (RTP and RTCP client towards the
// peer, RTP and RTCP server on the local port pair), a queue of packets sent paced at one per
// 10 ms, listeners told about every received packet, and an RTCP report every 5 s.
//
// Driven from outside: either by repeated calls of Poll or by a CRTPServerBase that does the
// socket work of many sessions in one select. Both read through the same receive path below.
//
// Once a peer address is known (a client transport exists, or SetPeerAddress named the peer), RTP
// and RTCP arriving from any other IP address are dropped before they reach a listener and counted
// (GetForeignDropCount); the source port is not compared, so a peer behind NAT still gets through.
// RTP whose version bits are not 2 is dropped and counted as malformed.
//
// A client transport that would bind the port the session listens on keeps only the peer's address
// and sends through the listening socket, so each local port has exactly one socket.
class CRTPSession : public ITPListener {
    friend class CRTPServerBase;

public:
    // mutex may be null: the session then makes a CNullMutex of its own. One reference is held.
    CRTPSession(uint32_t sessionId, uint32_t role, CNewMutex* mutex, uint32_t mode);
    ~CRTPSession() override;

    CRTPSession(const CRTPSession&) = delete;
    CRTPSession& operator=(const CRTPSession&) = delete;

    // ITPListener. In UDP mode the session reads its sockets itself, so onRecv only offers the
    // bytes to the listener's onStreamData; the TCP callbacks act in mode 1 only.
    int32_t onRecv(int32_t objectId, uint32_t peer, char* data, int32_t length) override;
    int32_t onClose(int32_t objectId, uint32_t peer) override;
    int32_t onConnect(int32_t objectId, uint32_t peer, const char* host, int32_t port) override;
    int32_t onSent(int32_t objectId, uint32_t peer, uint32_t sendId, int32_t count) override;
    int32_t onQueueSize(int32_t objectId, uint32_t peer, uint32_t reserved, uint32_t rows) override;
    int32_t onTimer(int32_t timerId, uint32_t value) override;

    // Listener calls; the session id replaces the incoming id for RTP. Callers call them only
    // when the matching listener is set.
    virtual int NotifyRTPPacket(uint32_t sessionId, uint32_t kind, CRTPPacket* packet);
    virtual int NotifyRTCPPacket(uint32_t sessionId, uint32_t kind, CRTCPPacket* packet);

    // Under the lock; return 0. Listeners are not owned.
    int SetRTPListener(IRTPListener* listener);
    int SetRTCPListener(IRTCPListener* listener);

    // The next RTP sequence number: 1 first, 65535 never used (65534 is followed by 0). No lock.
    uint16_t NextSequence();

    // A packet from the process-wide RTP pool carrying NextSequence(), reference count 0. The caller
    // fills it, calls AddRef, SendPacket and Release. No lock.
    CRTPPacket* NewPacket();

    // Queues the packet (one reference taken). 0 queued; -1 no RTP transport exists; -2 mode 1 and
    // the queue holds 50 packets. In mode 0 a queue of more than 50 is emptied first.
    // A session served by a receive server does not wait for the server's round: a UDP packet that
    // may leave at once (nothing queued before it, 10 ms since the last) is sent on the caller's
    // thread, and one that must wait tells the server when it is due.
    int SendPacket(CRTPPacket* packet);

    // One step of sending and receiving: 0 when something was sent or received, 1 when idle.
    int Poll();

    // Drops every queued and in-flight packet and the transports' own send queues.
    int ClearQueues();

    // One compound RTCP report (SR+SDES, 72 bytes, or RR+SDES, 52 bytes) on the RTCP client.
    // -1 outside mode 0 or when sendto failed; 0 otherwise, also without an RTCP client (nothing
    // is sent then). Both restart the report timer; the SR resets the sent counters.
    int SendSenderReport();
    int SendReceiverReport();

    // Session transports. Listen, Connect and SetRemoteRTP return -1 for an empty host or a port
    // below 1, else the transport's result (a socket, or negative). Mode 2: Listen and Connect
    // return 0, SetRemoteRTP and ConnectRTCP -1. RTCP always uses the RTP port + 1, except that
    // ConnectRTCP takes the peer's RTCP port as given.
    int Listen(const char* host, int port);
    int Connect(const char* host, int port);
    int SetRemoteRTP(const char* host, int port);
    int ConnectRTCP(const char* host, int port);
    // Local address and RTP port the client transports bind to; ignored for an empty host or a port
    // below 1. Affects client transports created afterwards. When the session already listens on
    // that port (the RTP server for the RTP client, the RTCP server for the RTCP client), the client
    // binds nothing and its datagrams leave through the listening socket. Returns 0.
    int SetLocalAddr(const char* host, int port);
    // kind 1 send, 2 receive socket buffer for transports created afterwards; other kinds are
    // ignored. Returns 0.
    int SetSocketBufferSize(int kind, int size);
    // Stored and passed to the existing transports at once. Returns 0.
    int SetSelectTimeout(int seconds, int microseconds);
    // Close and destroy the client (100, 101) or server (102, 103) transports: 0 if one existed,
    // else -1. They take no lock: call them from the thread that controls the session, never while
    // it is being polled.
    int CloseClient();
    int CloseServer();

    // Takes RTP and RTCP only from this host from now on, also while no client transport exists
    // (a stream that sends to nobody). 0, or -1 for a host that does not resolve: every datagram is
    // then foreign. A null or empty host lifts the restriction and returns 0.
    int SetPeerAddress(const char* host);

    // Protects everything the session sends (RTP and RTCP) with the context and takes only what it
    // authenticates; the rest is dropped before any listener and counted (auth failures, replays).
    // Mode 0 only: -1 in the other modes, and the context is dropped. Set it before the session is
    // served by a thread; null turns protection off. A session without a context sends and takes
    // its datagrams unchanged.
    int SetSRTP(std::unique_ptr<CSRTPContext> context);
    bool HasSRTP() const { return _srtp != nullptr; }

    // Counters of the receive and send paths; any thread may read them.
    // Datagrams dropped because they came from an address other than the peer's.
    uint64_t GetForeignDropCount() const { return _stats->foreignDrops.load(std::memory_order_relaxed); }
    // RTP datagrams dropped because they were not RTP version 2 (or empty).
    uint64_t GetMalformedDropCount() const { return _stats->malformedDrops.load(std::memory_order_relaxed); }
    // RTP packets and RTCP reports whose sendto failed; a failed RTP packet is dropped, not retried.
    uint64_t GetSendFailureCount() const
    {
        const RTPSendFigures send = _stats->send.Read();
        return send.failures + send.reportFailures;
    }
    // Every figure of the stream (the counters above among them). The pointer stays valid after the
    // session is gone; any thread may read through it.
    const std::shared_ptr<RTPStreamStats>& GetStats() const { return _stats; }

protected:
    CNewMutex* _mutex;
    PacketQueue _sendQueue;
    uint64_t _queueLimit;
    std::map<uint32_t, CRTPPacket*> _inFlight;
    IRTCPListener* _rtcpListener;
    IRTPListener* _rtpListener;
    uint32_t _sessionId;
    uint32_t _role;
    int32_t _timeoutSec;
    int32_t _timeoutUsec;
    uint16_t _sequence;
    ITPObject* _rtpClient;
    ITPObject* _rtcpClient;
    ITPObject* _rtpServer;
    ITPObject* _rtcpServer;
    uint32_t _mode;
    uint32_t _timestamp;
    char _localAddr[64];
    uint32_t _localPort;
    char _remoteAddr[64];
    uint32_t _remotePort;
    char _listenAddr[64];
    uint32_t _listenPort;
    uint32_t _maxPacketSize;
    uint32_t _payloadType;
    uint32_t _rtcpEnabled;
    uint64_t _rtcpInterval;
    uint64_t _lastRtcpTime;
    uint32_t _recvBufSize;
    uint32_t _sendBufSize;
    uint32_t _octetsSent;
    uint32_t _packetsSent;
    uint32_t _highestSeq;
    CRTPPacket* _curPacket;
    CRTCPPacket* _curRtcpPacket;
    sockaddr_storage _remoteRtpAddr;
    int32_t _remoteRtpAddrLen;
    uint32_t _peerKey;
    bool _peerConfirmed;
    sockaddr_storage _remoteRtcpAddr;
    int32_t _remoteRtcpAddrLen;
    uint64_t _sendInterval;
    // Pacing: the slot of the last packet sent (slots follow each other by _sendInterval) and when
    // it actually left.
    uint64_t _lastSendTime;
    uint64_t _lastActualSend;
    CFIFOBuffer* _remoteRTPBuffer;
    CFIFOBuffer* _localRTPBuffer;
    // Written by the send and receive paths, each figure by one thread at a time or atomically.
    std::shared_ptr<RTPStreamStats> _stats;
    // True from a failed send until the next one that succeeds: one log line per run of failures.
    bool _sendFailing;
    // The peer named by SetPeerAddress; _peerRequired with _peerFilterLen 0 refuses every source.
    bool _peerRequired;
    sockaddr_storage _peerFilter;
    int32_t _peerFilterLen;
    // SRTP: the context, and the buffer a datagram is protected in on its way out (under the lock).
    std::unique_ptr<CSRTPContext> _srtp;
    std::unique_ptr<uint8_t[]> _srtpBuffer;

    // Cuts a received RTCP datagram into packets by their length fields and delivers each.
    void SplitRTCP(const uint8_t* data, int length, uint32_t kind);

    // The receive server serving the session, its poller and the session's slot there; set and
    // cleared by the server under the session lock.
    CRTPServerBase* _server;
    SocketPoller* _poller;
    int _serverSlot;
    // The session's own step waits for its sockets through this list.
    SocketWaitList* _waitList;

private:
    // The order in which a step reads the four kinds, in the session's Poll and in the server's.
    static const uint32_t kReceiveOrder[4];
    ITPObject* TransportOfKind(uint32_t kind) const;
    int PollUDP();
    // Sends the front packet if one is due: 0 when a packet left (or, for the server, was tried).
    // The session's own step sends header plus payload and counts only what left; the receive
    // server's step sends the packet's whole length and counts it before the send.
    int SendStep(uint64_t now, bool serverStep);
    // Pacing of the send queue: one packet per slot, slots _sendInterval apart. A packet that
    // leaves late keeps the schedule (the next slot follows its slot, not its send), and slots
    // missed while the queue was empty stay usable for a while, so that a host whose packets come
    // in late bursts catches up; two packets never leave less than half an interval apart. After
    // more than kPacingBankedSlots missed slots the schedule starts again from the next send.
    static const uint64_t kPacingBankedSlots = 10;
    // The tick from which the front packet may leave, and the record of a packet that left.
    uint64_t PacingDue() const;
    void PacingSent(uint64_t now);
    // The report step shared with the receive server.
    void ReportStep(uint64_t now);
    // The tick of the session's next work in a server round (a paced send, a report), or
    // UINT64_MAX. Caller holds the lock.
    uint64_t NextDeadline() const;
    // Attach and detach the session's transports to a server's poller; take the lock themselves.
    void AttachToServer(CRTPServerBase* server, SocketPoller* poller, int slot);
    void DetachFromServer();
    // Registers the transports' current sockets with the server's poller, if there is one. Caller
    // holds the lock.
    void RegisterTransports();
    int SendReport(bool sender);

    // The receive path, used by Poll and by CRTPServerBase. Each reads one datagram from the
    // transport of the given kind and returns the byte count, or -1 when the read failed (nothing
    // to read, a datagram larger than the buffer). Datagrams from a foreign address are read,
    // counted and dropped; they still return their byte count.
    int ReceiveRTP(uint32_t kind, CRTPPacket*& slot);
    int ReceiveRTCP(uint32_t kind);
    // True when a peer address is known and the source's IP address differs from it.
    bool IsForeignSource(const sockaddr_storage& source) const;
    // Stores a changed source address; returns true when it differed from the stored one.
    static bool UpdateSource(sockaddr_storage& stored, int32_t& storedLen, const sockaddr_storage& source,
                             int sourceLen);

    // Replaces a transport field by a new one of the given kind, set up with the session's sizes.
    template <class T> T* ReplaceTransport(ITPObject*& field, int objectId);
    void SetUpTransport(ITPObject* transport) const;
    int OpenClient(TPUDPClient* client, const char* host, int port, int localPortOffset);
    // The socket a client's datagrams leave from: its own, or the listening socket it shares.
    SOCKET SendSocket(const ITPObject* client) const;
    // sendto towards the client's peer, protected first when the session has an SRTP context; counts
    // a failure and logs the first of each run. Returns length when the whole datagram left.
    int SendToPeer(const ITPObject* client, const char* data, int length);
    // Checks and decrypts a received datagram in place when the session has an SRTP context: true
    // with *length the clear length, false when it is to be dropped (counted).
    bool Unprotect(bool rtcp, char* data, int* length);
    static void DestroyTransport(ITPObject*& field);
    void ReleaseQueued();

    // RTP over TCP (mode 1), in CRTPSessionStream.cpp. The caller holds the session lock.
    int ListenStream(const char* host, int port);
    int ConnectStream(const char* host, int port);
    // Takes the lock itself.
    int ConfirmStreamPeer(const char* host, int port);
    int PollStream();
    // Hands the front packet (or the whole queue) to the client, or to the accepted connection
    // once its peer is confirmed; each moves into _inFlight. Returns the packets handed over.
    int SendStreamStep(uint64_t now, bool wholeQueue);
    // The transport SendStreamStep hands packets to now, or null when none can take them.
    ITPObject* StreamSender() const;
    int32_t onRecvStream(int32_t objectId, uint32_t peer, char* data, int32_t length);
    int32_t onConnectStream(int32_t objectId, uint32_t peer, const char* host, int32_t port);
    int32_t onSentStream(int32_t objectId, uint32_t sendId, int32_t count);
    // The connection of the transport ended or the transport goes: its rows are dropped without
    // onSent, so their in-flight packets are released, and its unfinished frame is discarded.
    void onCloseStream(int32_t objectId);
    // Cuts whole frames out of the connection's buffer and delivers each as one packet.
    void Reassemble(int32_t objectId, const char* data, int32_t length);
    // After the transports cleared their queues: releases the in-flight packets whose rows went.
    void ReleaseInFlightWithoutRow();
    static uint32_t InFlightKey(int32_t objectId, uint32_t sendId);
};

#endif
