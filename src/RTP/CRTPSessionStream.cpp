// RTP over TCP (mode 1) in a CRTPSession: the TCP transports it opens, the acceptance of one peer,
// the send step that hands packets to a transport and keeps them until the transport reports them
// written, and the reassembly of received frames from the byte stream.
#include "RTP/CRTPSession.h"

#include <algorithm>
#include <cstring>

#include "AX_API/AX_Logger.h"
#include "AX_API/AX_OS.h"
#include "AX_API/CNewMutex.h"
#include "RTP/CRTPPacket.h"
#include "RTP/CRTPServerBase.h"
#include "RTP/FIFOBuffer.h"
#include "RTP/IRTPListener.h"
#include "RTP/StreamFrame.h"
#include "Transport/TPAddress.h"
#include "Transport/TPTCPClient.h"
#include "Transport/TPTCPServer.h"

namespace {

const char kSourceFile[] = "RTP\\CRTPSession";

// The most bytes handed to a reassembly buffer at once: its capacity less what an unfinished
// frame of at most one packet can leave in it.
const int32_t kReassemblyPiece = CFIFOBuffer::kCapacity - (CRTPPacket::kBufferSize - 1);

// Send ids of the two transports are counted separately; rows of the accepted connection are kept
// under their id with the top bit set, so the two never collide in _inFlight.
const uint32_t kServerRowFlag = 0x80000000u;

} // namespace

uint32_t CRTPSession::InFlightKey(int32_t objectId, uint32_t sendId)
{
    return objectId == RTP_KIND_SERVER ? (sendId | kServerRowFlag) : sendId;
}

int CRTPSession::ListenStream(const char* host, int port)
{
    DestroyTransport(_rtpServer);
    TPTCPServer* server = new TPTCPServer(this, RTP_KIND_SERVER);
    SetUpTransport(server);
    _rtpServer = server;
    server->SetMaxQueueRows(_queueLimit);
    return server->Listen(host, port, true);
}

int CRTPSession::ConnectStream(const char* host, int port)
{
    if (_rtpClient != nullptr) {
        return -1;
    }
    TPTCPClient* client = new TPTCPClient(this, RTP_KIND_CLIENT);
    SetUpTransport(client);
    _rtpClient = client;
    client->SetRecvBufferSize(static_cast<int32_t>(_recvBufSize * 3 / 2));
    client->SetNoDelay(1);
    client->SetMaxQueueRows(_queueLimit);
    const int result = _localAddr[0] != '\0' ? client->ConnectFrom(_localAddr, static_cast<int>(_localPort), host, port)
                                             : client->Connect(host, port);
    // Packets queued while nothing could carry them may leave now.
    if (_server != nullptr) {
        _server->WakeBy(NextDeadline());
    }
    return result;
}

int CRTPSession::ConfirmStreamPeer(const char* host, int port)
{
    sockaddr_storage address = {};
    int length = 0;
    if (TPResolveAddress(host, static_cast<uint16_t>(port), &address, &length) != 0) {
        return -1;
    }
    _mutex->Lock();
    int result = -1;
    if (TPSameAddress(reinterpret_cast<const sockaddr*>(&address), reinterpret_cast<const sockaddr*>(&_remoteRtpAddr)) ==
        0) {
        _peerConfirmed = true;
        result = 0;
        // Packets queued for the confirmed peer may leave now.
        if (_server != nullptr) {
            _server->WakeBy(NextDeadline());
        }
    }
    _mutex->Unlock();
    return result;
}

ITPObject* CRTPSession::StreamSender() const
{
    // The client towards the peer goes first; the accepted connection only once its peer is
    // confirmed. A client whose connection ended carries nothing more.
    if (_rtpClient != nullptr && _rtpClient->m_hSocket != INVALID_SOCKET) {
        return _rtpClient;
    }
    if (_rtpServer != nullptr && _peerConfirmed) {
        return _rtpServer;
    }
    return nullptr;
}

int CRTPSession::SendStreamStep(uint64_t now, bool wholeQueue)
{
    if (_sendQueue.empty() || now < PacingDue()) {
        return 0;
    }
    ITPObject* transport = StreamSender();
    if (transport == nullptr) {
        return 0;
    }
    // As in the datagram send step: the next slot follows the last by exactly the interval while
    // the queue keeps up, so late steps do not push every later packet back.
    PacingSent(now);
    int handed = 0;
    while (!_sendQueue.empty()) {
        CRTPPacket* packet = _sendQueue.front();
        int length = std::max(0, packet->GetHeaderLength() + packet->GetPayloadLength());
        uint32_t peer = transport == _rtpClient ? packet->GetSequence() : _peerKey;
        int sendId = transport->PostSend(peer, packet->GetBuffer(), length);
        if (sendId < 0) {
            break;
        }
        // The queue's reference moves to _inFlight and is released when the row is written.
        _inFlight[InFlightKey(transport == _rtpClient ? RTP_KIND_CLIENT : RTP_KIND_SERVER,
                              static_cast<uint32_t>(sendId))] = packet;
        _sendQueue.pop_front();
        ++handed;
        if (!wholeQueue) {
            break;
        }
    }
    return handed;
}

int CRTPSession::PollStream()
{
    uint64_t now = AX_GetTickCount();
    int result = SendStreamStep(now, false) > 0 ? 0 : 1;
    for (ITPObject* transport : {_rtpServer, _rtcpServer, _rtpClient, _rtcpClient}) {
        if (transport != nullptr && transport->Poll() == 0) {
            result = 0;
        }
    }
    return result;
}

int32_t CRTPSession::onSentStream(int32_t objectId, uint32_t sendId, int32_t count)
{
    auto found = _inFlight.find(InFlightKey(objectId, sendId));
    if (found == _inFlight.end()) {
        AX_GetLogger().Log(kSourceFile, __LINE__, AX_LOG_DEBUG, "what the ??\n");
        return 0;
    }
    if (count != 0) {
        AX_GetLogger().Log(kSourceFile, __LINE__, AX_LOG_DEBUG, "warning : RTP over TCP, send partial!!\n");
        return 0;
    }
    CRTPPacket* packet = found->second;
    const int length = std::max(0, packet->GetHeaderLength() + packet->GetPayloadLength());
    _stats->send.OnSent(false, length);
    ++_packetsSent;
    _octetsSent += static_cast<uint32_t>(length);
    _inFlight.erase(found);
    packet->Release();
    return 0;
}

int32_t CRTPSession::onConnectStream(int32_t objectId, uint32_t peer, const char* host, int32_t port)
{
    if (objectId != RTP_KIND_CLIENT && objectId != RTP_KIND_SERVER) {
        AX_GetLogger().Log(kSourceFile, __LINE__, AX_LOG_DEBUG, "onConnect wtf? \n");
        return 0;
    }
    if (_remoteRtpAddr.ss_family != 0) {
        return -1;
    }
    sockaddr_storage address = {};
    int length = 0;
    if (TPResolveAddress(host, static_cast<uint16_t>(port), &address, &length) != 0) {
        return -1;
    }
    // Once the session knows its peer, a connection from another host is not that peer.
    if (IsForeignSource(address)) {
        _stats->foreignDrops.fetch_add(1, std::memory_order_relaxed);
        return -1;
    }
    _remoteRtpAddr = address;
    _remoteRtpAddrLen = length;
    _peerKey = peer;
    if (_rtpListener != nullptr) {
        return _rtpListener->onRemoteAddr(_sessionId, RTP_KIND_SERVER, host, port);
    }
    return 0;
}

void CRTPSession::onCloseStream(int32_t objectId)
{
    // The transport drops the connection's rows without reporting them: their packets go too.
    const bool server = objectId == RTP_KIND_SERVER;
    for (auto it = _inFlight.begin(); it != _inFlight.end();) {
        if (((it->first & kServerRowFlag) != 0) == server) {
            it->second->Release();
            it = _inFlight.erase(it);
        } else {
            ++it;
        }
    }
    // An unfinished frame of the ended connection must not prefix the bytes of a later one.
    CFIFOBuffer* buffer = server ? _localRTPBuffer : _remoteRTPBuffer;
    if (buffer != nullptr) {
        buffer->RemoveData(buffer->GetDataLen());
    }
}

int32_t CRTPSession::onRecvStream(int32_t objectId, uint32_t peer, char* data, int32_t length)
{
    if (_rtpListener != nullptr && _rtpListener->onStreamData(_sessionId, peer, data, length) > 0) {
        return 0;
    }
    for (int32_t offset = 0; offset < length; offset += kReassemblyPiece) {
        Reassemble(objectId, data + offset, std::min(kReassemblyPiece, length - offset));
    }
    return 0;
}

void CRTPSession::Reassemble(int32_t objectId, const char* data, int32_t length)
{
    CFIFOBuffer** slot = nullptr;
    const char* overflowLine = nullptr;
    if (objectId == RTP_KIND_CLIENT) {
        slot = &_remoteRTPBuffer;
        overflowLine = "warning: _remoteRTPBuffer->AddData() failed!!\n";
    } else if (objectId == RTP_KIND_SERVER) {
        slot = &_localRTPBuffer;
        overflowLine = "warning: _localRTPBuffer->AddData() failed!!\n";
    } else {
        return;
    }
    if (*slot == nullptr) {
        *slot = new CFIFOBuffer();
    }
    CFIFOBuffer* buffer = *slot;
    if (buffer->AddData(data, length) != 0) {
        AX_GetLogger().Log(kSourceFile, __LINE__, AX_LOG_DEBUG, "%s", overflowLine);
    }
    for (;;) {
        int32_t frameLength = 0;
        StreamFrameStatus status =
            ParseStreamFrame(reinterpret_cast<const uint8_t*>(buffer->GetData()), buffer->GetDataLen(), &frameLength);
        if (status == STREAM_FRAME_FAULT) {
            AX_GetLogger().Log(kSourceFile, __LINE__, AX_LOG_DEBUG,
                               "wrong protocol: extenstion detection fault while over TCP! \n");
            return;
        }
        if (status == STREAM_FRAME_NEED_MORE) {
            return;
        }
        if ((static_cast<uint8_t>(buffer->GetData()[0]) >> 6) != 2) {
            // Framed, but not RTP version 2: dropped as the datagram path drops it.
            _stats->malformedDrops.fetch_add(1, std::memory_order_relaxed);
            buffer->RemoveData(frameLength);
            continue;
        }
        CRTPPacket* packet = GetRTPPacketPool()->Get();
        packet->AddRef();
        _curPacket = packet;
        if (frameLength <= packet->GetBufferSize()) {
            memcpy(packet->GetBuffer(), buffer->GetData(), static_cast<size_t>(frameLength));
            packet->SetLength(frameLength);
            if (packet->IsValid() && packet->GetSequence() > _highestSeq) {
                _highestSeq = packet->GetSequence();
            }
        }
        if (_rtpListener != nullptr) {
            NotifyRTPPacket(_sessionId, static_cast<uint32_t>(objectId), packet);
        }
        _curPacket = nullptr;
        packet->Release();
        buffer->RemoveData(frameLength);
    }
}

void CRTPSession::ReleaseInFlightWithoutRow()
{
    // Rows a transport kept (a row partly written goes on to its end) still point into their
    // packets; every other in-flight packet has lost its row.
    std::map<uint32_t, CRTPPacket*> kept;
    auto keep = [&](ITPObject* transport, int32_t objectId, uint32_t peer) {
        TPSendQueue* queue = transport != nullptr ? transport->GetSendQueue(peer) : nullptr;
        if (queue == nullptr) {
            return;
        }
        for (DataRow* row : *queue) {
            auto found = _inFlight.find(InFlightKey(objectId, row->m_nSendId));
            if (found != _inFlight.end()) {
                kept.insert(*found);
                _inFlight.erase(found);
            }
        }
    };
    keep(_rtpClient, RTP_KIND_CLIENT, 0);
    keep(_rtpServer, RTP_KIND_SERVER, _peerKey);
    for (auto& entry : _inFlight) {
        entry.second->Release();
    }
    _inFlight.swap(kept);
}
