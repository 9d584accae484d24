/*
 * Queues outgoing RTP packets, spaces them in time, protects them when an SRTP context is set, and
 * passes what arrives to the listeners. SendPacket fills the queue; UDP packets leave through
 * SendStep, run from the session's own Poll, from a server's round or, when a packet is already
 * due, straight from SendPacket. While the session is attached to a server, NextDeadline says how
 * long that server may wait. TCP mode branches off to the stream methods, and interleaved mode has
 * nothing to do in Poll. The session mutex guards the queue, the listeners and the link to the
 * server.
 */
#include "RTP/CRTPSession.h"

#include <cerrno>
#include <cstring>

#include "AX_API/AX_Logger.h"
#include "AX_API/AX_Mutex.h"
#include "AX_API/AX_OS.h"
#include "AX_API/CNewMutex.h"
#include "RTP/CRTCPPacket.h"
#include "RTP/CRTPPacket.h"
#include "RTP/CRTPServerBase.h"
#include "RTP/CSRTPContext.h"
#include "RTP/FIFOBuffer.h"
#include "RTP/IRTCPListener.h"
#include "RTP/IRTPListener.h"
#include "RTP/RTCPReport.h"
#include "Transport/ITPObject.h"
#include "Transport/TPUDPClient.h"
#include "Transport/TPUDPServer.h"
#include "platform/DPrintLog.h"
#include "platform/Socket.h"
#include "platform/SocketPoller.h"
#include "platform/SocketWaitList.h"

namespace {

const char kSourceFile[] = "RTP\\CRTPSession";

} // namespace

// A client transport without a socket of its own borrows the one of the server transport of the
// same pair, so its datagrams leave from the listening port. Any client other than _rtpClient is
// taken for the RTCP one.
SOCKET CRTPSession::SendSocket(const ITPObject* client) const
{
    if (client->m_hSocket != INVALID_SOCKET) {
        return client->m_hSocket;
    }
    const ITPObject* server = client == _rtpClient ? _rtpServer : _rtcpServer;
    return server != nullptr ? server->m_hSocket : INVALID_SOCKET;
}

// Returns the plain length on success, not the longer SRTP wire length, so callers can compare the
// result with what they passed in. Every failure is negative.
int CRTPSession::SendToPeer(const ITPObject* client, const char* data, int length)
{
    const bool rtcp = client == _rtcpClient;
    int wireLength = length;
    if (_srtp != nullptr) {
        // Protection works in place and lengthens the data, so it runs on a private copy: the
        // caller's packet stays in clear and the trailer has room. The length check keeps the copy
        // inside that buffer.
        const int capacity = CRTPPacket::kBufferSize + CSRTPContext::kMaxTrailer;
        if (length > CRTPPacket::kBufferSize) {
            return -1;
        }
        uint8_t* buffer = _srtpBuffer.get();
        memcpy(buffer, data, static_cast<size_t>(length));
        const int protectedOk = rtcp ? _srtp->ProtectRTCP(buffer, &wireLength, capacity)
                                     : _srtp->ProtectRTP(buffer, &wireLength, capacity);
        if (protectedOk != 0) {
            // A stream that must stay silent, or a datagram libsrtp refuses: nothing leaves in clear.
            return -1;
        }
        data = reinterpret_cast<const char*>(buffer);
    }
    int sent = SocketSendTo(SendSocket(client), data, wireLength, 0,
                            reinterpret_cast<const sockaddr*>(&client->m_stRemoteAddr), client->m_nRemoteAddrLen);
    if (sent == wireLength) {
        _stats->send.OnSent(rtcp, wireLength);
        _sendFailing = false;
        return length;
    }
    // Read before anything else runs, since later calls may overwrite errno.
    const int error = errno;
    const uint64_t failures = _stats->send.OnFailed(rtcp, error);
    // Only the first failure of an unbroken run is logged; the next successful send clears the
    // flag. The failure count covers the rest.
    if (!_sendFailing) {
        _sendFailing = true;
        nbase::DPrintLog::instance().Log(kSourceFile, __LINE__, "CRTPSession::SendToPeer", "", 4,
                                         "send to the peer failed, session[%u], error[%d] %s, failures[%llu]",
                                         _sessionId, error, strerror(error),
                                         static_cast<unsigned long long>(failures));
    }
    return sent < 0 ? sent : -1;
}

// A null mutex is replaced by a CNullMutex, which leaves the session without real locking. With
// both send times at 0 the first packet finds its slot long past and is due at once.
CRTPSession::CRTPSession(uint32_t sessionId, uint32_t role, CNewMutex* mutex, uint32_t mode)
    : _mutex(mutex ? mutex : new CNullMutex),
      _queueLimit(50),
      _rtcpListener(nullptr),
      _rtpListener(nullptr),
      _sessionId(sessionId),
      _role(role),
      _timeoutSec(0),
      _timeoutUsec(1),
      _sequence(0),
      _rtpClient(nullptr),
      _rtcpClient(nullptr),
      _rtpServer(nullptr),
      _rtcpServer(nullptr),
      _mode(mode),
      _timestamp(0),
      _localAddr(),
      _localPort(0),
      _remoteAddr(),
      _remotePort(0),
      _listenAddr(),
      _listenPort(0),
      _maxPacketSize(1472),
      _payloadType(97),
      _rtcpEnabled(1),
      _rtcpInterval(5000),
      _lastRtcpTime(AX_GetTickCount()),
      _recvBufSize(32768),
      _sendBufSize(32768),
      _octetsSent(0),
      _packetsSent(0),
      _highestSeq(0),
      _curPacket(nullptr),
      _curRtcpPacket(nullptr),
      _remoteRtpAddr(),
      _remoteRtpAddrLen(0),
      _peerKey(0),
      _peerConfirmed(false),
      _remoteRtcpAddr(),
      _remoteRtcpAddrLen(0),
      _sendInterval(10),
      _lastSendTime(0),
      _lastActualSend(0),
      _remoteRTPBuffer(nullptr),
      _localRTPBuffer(nullptr),
      _stats(std::make_shared<RTPStreamStats>()),
      _sendFailing(false),
      _peerRequired(false),
      _peerFilter(),
      _peerFilterLen(0),
      _server(nullptr),
      _poller(nullptr),
      _serverSlot(-1),
      _waitList(new SocketWaitList)
{
    _mutex->AddRef();
}

// A server keeps only a bare pointer and is not told here, so the session must be removed from it
// first. Transports go before the queued packets, and the mutex is unlocked before its reference
// is given up because that may be the last one.
CRTPSession::~CRTPSession()
{
    _mutex->Lock();
    DestroyTransport(_rtpServer);
    DestroyTransport(_rtcpServer);
    DestroyTransport(_rtpClient);
    DestroyTransport(_rtcpClient);
    delete _remoteRTPBuffer;
    _remoteRTPBuffer = nullptr;
    delete _localRTPBuffer;
    _localRTPBuffer = nullptr;
    ReleaseQueued();
    _mutex->Unlock();
    delete _waitList;
    _mutex->Release();
    _mutex = nullptr;
}

int32_t CRTPSession::onRecv(int32_t objectId, uint32_t peer, char* data, int32_t length)
{
    if (_mode == RTP_MODE_TCP) {
        return onRecvStream(objectId, peer, data, length);
    }
    if (_rtpListener != nullptr) {
        _rtpListener->onStreamData(_sessionId, peer, data, length);
    }
    return 0;
}

int32_t CRTPSession::onClose(int32_t objectId, uint32_t peer)
{
    (void)peer;
    if (_mode == RTP_MODE_TCP) {
        onCloseStream(objectId);
    }
    if (_mode == RTP_MODE_TCP && _rtpListener != nullptr) {
        return _rtpListener->onClose(_sessionId, RTP_KIND_SERVER);
    }
    return 0;
}

int32_t CRTPSession::onConnect(int32_t objectId, uint32_t peer, const char* host, int32_t port)
{
    if (_mode == RTP_MODE_TCP) {
        return onConnectStream(objectId, peer, host, port);
    }
    (void)objectId;
    (void)peer;
    (void)host;
    (void)port;
    return 0;
}

int32_t CRTPSession::onSent(int32_t objectId, uint32_t peer, uint32_t sendId, int32_t count)
{
    if (_mode == RTP_MODE_TCP) {
        return onSentStream(objectId, sendId, count);
    }
    (void)objectId;
    (void)peer;
    (void)sendId;
    (void)count;
    return 0;
}

int32_t CRTPSession::onQueueSize(int32_t objectId, uint32_t peer, uint32_t reserved, uint32_t rows)
{
    (void)objectId;
    (void)peer;
    (void)reserved;
    (void)rows;
    return 0;
}

int32_t CRTPSession::onTimer(int32_t timerId, uint32_t value)
{
    (void)timerId;
    (void)value;
    return 0;
}

// The caller must have checked that _rtpListener is set. The listener gets the session's own id,
// whatever id was passed in.
int CRTPSession::NotifyRTPPacket(uint32_t sessionId, uint32_t kind, CRTPPacket* packet)
{
    (void)sessionId;
    // Counted before the listener runs, so that a host reading the figures from its callback sees
    // the packet it was just handed.
    _stats->receive.OnPacket(reinterpret_cast<const uint8_t*>(packet->GetBuffer()), packet->GetLength(), AX_GetMicroTickCount());
    return _rtpListener->onRTPPacket(_sessionId, kind, packet);
}

int CRTPSession::NotifyRTCPPacket(uint32_t sessionId, uint32_t kind, CRTCPPacket* packet)
{
    return _rtcpListener->onRTCPPacket(sessionId, kind, packet);
}

// UDP mode only, else -1. A null context returns the session to plain sending. The scratch buffer
// is made with the first context and kept for later ones; taking the lock keeps the swap out of a
// send that SendPacket or Poll has under way.
int CRTPSession::SetSRTP(std::unique_ptr<CSRTPContext> context)
{
    AX_Guard<CNewMutex> guard(_mutex);
    if (_mode != RTP_MODE_UDP) {
        return -1;
    }
    if (context != nullptr && _srtpBuffer == nullptr) {
        _srtpBuffer.reset(new uint8_t[CRTPPacket::kBufferSize + CSRTPContext::kMaxTrailer]);
    }
    _srtp = std::move(context);
    return 0;
}

int CRTPSession::SetRTPListener(IRTPListener* listener)
{
    _mutex->Lock();
    _rtpListener = listener;
    _mutex->Unlock();
    return 0;
}

int CRTPSession::SetRTCPListener(IRTCPListener* listener)
{
    _mutex->Lock();
    _rtcpListener = listener;
    _mutex->Unlock();
    return 0;
}

// The first call gives 1, and 65534 is followed by 0.
uint16_t CRTPSession::NextSequence()
{
    ++_sequence;
    if (_sequence == 65535) {
        _sequence = 0;
    }
    return _sequence;
}

// The number is used up here, so packets should be queued in the order they were made. No
// reference is added; SendPacket takes the queue's own.
CRTPPacket* CRTPSession::NewPacket()
{
    CRTPPacket* packet = GetRTPPacketPool()->Get();
    packet->SetSequence(NextSequence());
    return packet;
}

// A full queue is handled by mode. TCP refuses the new packet with -2 once 50 are waiting (the
// default limit). UDP drops the old ones instead: the 52nd packet finds 51 waiting, all 51 are
// released and the new one is queued alone. The caller's own reference is left alone in every
// case.
int CRTPSession::SendPacket(CRTPPacket* packet)
{
    AX_Guard<CNewMutex> guard(_mutex);
    if (_mode == RTP_MODE_TCP && _sendQueue.size() >= _queueLimit) {
        _stats->send.OnQueueDrops(1);
        return -2;
    }
    if (_mode == RTP_MODE_UDP && _sendQueue.size() > _queueLimit) {
        AX_GetLogger().Log(kSourceFile, __LINE__, AX_LOG_DEBUG, "rtp buffer exceed ,clean all.");
        _stats->send.OnQueueDrops(_sendQueue.size());
        for (CRTPPacket* queued : _sendQueue) {
            queued->Release();
        }
        _sendQueue.clear();
    }
    if (_rtpClient == nullptr && _rtpServer == nullptr) {
        return -1;
    }
    if (!_sendQueue.push_back(packet)) {
        _stats->send.OnQueueDrops(1);
        return _mode == RTP_MODE_TCP ? -2 : -1;
    }
    // Taken only once the packet is in the queue, so a refused packet keeps its count. The lock
    // stops a sender from releasing it before this line.
    packet->AddRef();
    if (_server == nullptr || _sendQueue.size() != 1) {
        // Without a server the session's own Poll sends it; behind other packets, the server
        // already knows when the queue's front is due.
        return 0;
    }
    const uint64_t now = AX_GetTickCount();
    // A UDP packet whose time has come is sent on the caller's thread, which spares waking the
    // server. Otherwise the server is told the nearest deadline, as its current wait may end later
    // than that.
    if (_mode == RTP_MODE_UDP && _rtpClient != nullptr && now >= PacingDue()) {
        SendStep(now, true);
        return 0;
    }
    _server->WakeBy(NextDeadline());
    return 0;
}

// 0 when something moved, 1 when idle; interleaved mode is always idle here.
int CRTPSession::Poll()
{
    _mutex->Lock();
    int result = _mode == RTP_MODE_UDP ? PollUDP() : _mode == RTP_MODE_TCP ? PollStream() : 1;
    _mutex->Unlock();
    return result;
}

int CRTPSession::PollUDP()
{
    uint64_t now = AX_GetTickCount();
    int result = SendStep(now, false);

    // The kinds with an open socket, in receive order, and one wait over them.
    uint32_t kinds[4];
    _waitList->Clear();
    for (uint32_t kind : kReceiveOrder) {
        ITPObject* transport = TransportOfKind(kind);
        if (transport != nullptr && transport->m_hSocket != INVALID_SOCKET) {
            // Indexed by the place the wait list gave the socket, so that a ready entry can be
            // traced back to its kind below.
            kinds[_waitList->Add(transport->m_hSocket, SocketPoller::kReadable)] = kind;
        }
    }
    // The session lock is held during this wait, so a long time-out also holds up SendPacket on
    // other threads. The default is one microsecond.
    const timeval timeout = {_timeoutSec, _timeoutUsec};
    int ready = _waitList->Count() > 0 ? _waitList->Wait(&timeout) : 0;
    for (int i = 0; i < _waitList->Count() && ready > 0; ++i) {
        if (_waitList->Ready(i) == 0) {
            continue;
        }
        // Counts down to end the scan once every ready socket has been handled.
        --ready;
        const uint32_t kind = kinds[i];
        bool rtp = kind == RTP_KIND_SERVER || kind == RTP_KIND_CLIENT;
        int got = rtp ? ReceiveRTP(kind, _curPacket) : ReceiveRTCP(kind);
        if (got >= 0 && (rtp ? _rtpListener != nullptr : _rtcpListener != nullptr)) {
            result = 0;
        }
    }
    ReportStep(now);
    return result;
}

// The place of a kind in this table is also the kind index in its poller token, so registering and
// looking up must both go through it.
const uint32_t CRTPSession::kReceiveOrder[4] = {RTP_KIND_SERVER, RTP_KIND_CLIENT, RTP_KIND_RTCP_SERVER,
                                                RTP_KIND_RTCP_CLIENT};

ITPObject* CRTPSession::TransportOfKind(uint32_t kind) const
{
    switch (kind) {
    case RTP_KIND_CLIENT:
        return _rtpClient;
    case RTP_KIND_RTCP_CLIENT:
        return _rtcpClient;
    case RTP_KIND_SERVER:
        return _rtpServer;
    case RTP_KIND_RTCP_SERVER:
        return _rtcpServer;
    default:
        return nullptr;
    }
}

// Sends at most one packet a call. A server step measures the whole packet, counts it before
// sending and reports 0 even if the send fails; a step from Poll measures header plus payload and
// counts and reports only a success.
int CRTPSession::SendStep(uint64_t now, bool serverStep)
{
    if (_rtpClient == nullptr || _sendQueue.empty() || now < PacingDue()) {
        return 1;
    }
    // Done before the send, so a failed packet uses up its slot too and errors do not speed up the
    // queue.
    PacingSent(now);
    CRTPPacket* packet = _sendQueue.front();
    int length = serverStep ? packet->GetLength() : packet->GetHeaderLength() + packet->GetPayloadLength();
    if (length < 0) {
        length = 0;
    }
    if (serverStep) {
        ++_packetsSent;
        _octetsSent += static_cast<uint32_t>(length);
    }
    int sent = SendToPeer(_rtpClient, packet->GetBuffer(), length);
    // A failed packet is dropped (counted and logged by SendToPeer): retrying it every step would
    // hold the queue behind it for as long as the error lasts.
    _sendQueue.pop_front();
    packet->Release();
    if (sent != length) {
        return serverStep ? 0 : 1;
    }
    if (!serverStep) {
        ++_packetsSent;
        _octetsSent += static_cast<uint32_t>(length);
    }
    return 0;
}

void CRTPSession::ReportStep(uint64_t now)
{
    if (_rtcpEnabled == 0 || _rtcpClient == nullptr || now - _lastRtcpTime < _rtcpInterval) {
        return;
    }
    if (_role == 1) {
        SendSenderReport();
    } else if (_role == 2) {
        SendReceiverReport();
    }
    // Moved on even when the role sends no report: NextDeadline does not look at the role, and a
    // deadline left in the past would keep ending the server's wait.
    _lastRtcpTime = now;
}

// The later of two limits: the next slot of a steady grid, and half an interval after the last
// real send. With interval 10, last slot 100 and last send at 108, the slot is 110 but the spacing
// gives 113, so 113 wins.
uint64_t CRTPSession::PacingDue() const
{
    const uint64_t slot = _lastSendTime + _sendInterval;
    const uint64_t spaced = _lastActualSend + _sendInterval / 2;
    return slot > spaced ? slot : spaced;
}

// Requires now to be at or past the slot, as the unsigned difference would wrap. A small delay
// keeps the grid: the packet sent at 113 is booked on slot 110, so the next is due at 120, not
// 123. After a longer gap the grid restarts at now, which limits the catching up.
void CRTPSession::PacingSent(uint64_t now)
{
    const uint64_t slot = _lastSendTime + _sendInterval;
    _lastSendTime = now - slot < kPacingBankedSlots * _sendInterval ? slot : now;
    _lastActualSend = now;
}

// UINT64_MAX means nothing is due. A queue with no transport to send it sets no deadline, since
// that deadline could not be met and would stay in the past.
uint64_t CRTPSession::NextDeadline() const
{
    uint64_t due = UINT64_MAX;
    const bool canSend =
        _mode == RTP_MODE_UDP ? _rtpClient != nullptr : _mode == RTP_MODE_TCP && StreamSender() != nullptr;
    if (canSend && !_sendQueue.empty()) {
        due = PacingDue();
    }
    if (_mode == RTP_MODE_UDP && _rtcpEnabled != 0 && _rtcpClient != nullptr && _lastRtcpTime + _rtcpInterval < due) {
        due = _lastRtcpTime + _rtcpInterval;
    }
    return due;
}

// Poller and slot must be stored first, because RegisterTransports builds the tokens from them.
void CRTPSession::AttachToServer(CRTPServerBase* server, SocketPoller* poller, int slot)
{
    AX_Guard<CNewMutex> guard(_mutex);
    _server = server;
    _poller = poller;
    _serverSlot = slot;
    RegisterTransports();
}

// With _server null, SendPacket only queues again and the session's own Poll has to send. Packets
// already queued are kept.
void CRTPSession::DetachFromServer()
{
    AX_Guard<CNewMutex> guard(_mutex);
    for (ITPObject* transport : {_rtpServer, _rtpClient, _rtcpServer, _rtcpClient}) {
        if (transport != nullptr) {
            transport->AttachPoller(nullptr, 0);
        }
    }
    _server = nullptr;
    _poller = nullptr;
    _serverSlot = -1;
}

void CRTPSession::RegisterTransports()
{
    if (_poller == nullptr) {
        return;
    }
    for (int i = 0; i < 4; ++i) {
        ITPObject* transport = TransportOfKind(kReceiveOrder[i]);
        if (transport != nullptr) {
            // For example, slot 3 and kind index 1 give the token 0x300010000.
            transport->AttachPoller(_poller, CRTPServerBase::TokenOf(_serverSlot, i));
        }
    }
}

int CRTPSession::SendSenderReport()
{
    return SendReport(true);
}

int CRTPSession::SendReceiverReport()
{
    return SendReport(false);
}

int CRTPSession::SendReport(bool sender)
{
    if (_mode != RTP_MODE_UDP) {
        return -1;
    }
    // Restarts the interval, so a report asked for directly also puts off the next periodic one.
    // This holds even without an RTCP client, when nothing is sent and the result is 0.
    _lastRtcpTime = AX_GetTickCount();
    _stats->receive.CloseInterval();
    char datagram[kRTCPReportBufferSize];
    int length;
    if (sender) {
        length = BuildSenderReportDatagram(datagram, sizeof(datagram), _timestamp, _packetsSent, _octetsSent,
                                           _sessionId);
        _packetsSent = 0;
        _octetsSent = 0;
    } else {
        length = BuildReceiverReportDatagram(datagram, sizeof(datagram), _highestSeq, _sessionId);
    }
    if (_rtcpClient == nullptr) {
        return 0;
    }
    return SendToPeer(_rtcpClient, datagram, length) < 0 ? -1 : 0;
}

// In TCP mode the packets in flight are left alone until the transports have cleared their own
// queues; only then can ReleaseInFlightWithoutRow tell which ones are no longer needed. The other
// modes release both sets at once.
int CRTPSession::ClearQueues()
{
    _mutex->Lock();
    if (_mode == RTP_MODE_TCP) {
        for (CRTPPacket* packet : _sendQueue) {
            packet->Release();
        }
        _sendQueue.clear();
    } else {
        ReleaseQueued();
    }
    for (ITPObject* transport : {_rtpServer, _rtpClient, _rtcpServer, _rtcpClient}) {
        if (transport != nullptr) {
            transport->ClearSendQueue();
        }
    }
    if (_mode == RTP_MODE_TCP) {
        ReleaseInFlightWithoutRow();
    }
    _mutex->Unlock();
    return 0;
}

// Gives back one reference for each entry, queued or in flight, and empties both containers so
// none is released twice. The caller holds the lock.
void CRTPSession::ReleaseQueued()
{
    for (CRTPPacket* packet : _sendQueue) {
        packet->Release();
    }
    _sendQueue.clear();
    for (auto& entry : _inFlight) {
        entry.second->Release();
    }
    _inFlight.clear();
}
