/*
 * Carries RTP through a sink and a receive callback instead of sockets. Outgoing blocks are cut
 * into packets, numbered and handed to the sink at once under the session lock, so the inherited
 * send queue and its pacing play no part. Incoming bodies are copied into a pooled packet and
 * shown to the RTP listener.
 */
#include "RTP/CRTPSessStdTcp.h"

#include <algorithm>
#include <cstring>

#include "AX_API/CNewMutex.h"
#include "RTP/CRTPPacket.h"
#include "RTP/IRTPFrameSink.h"
#include "RTP/IRTPListener.h"

namespace {

const int32_t kFixedHeader = 12;

} // namespace

CRTPSessStdTcp::CRTPSessStdTcp(uint32_t sessionId, uint32_t role, CNewMutex* mutex)
    : CRTPSession(sessionId, role, mutex, RTP_MODE_INTERLEAVED), _sink(nullptr), _sinkId(0), _reserved(0)
{
}

int32_t CRTPSessStdTcp::onRecv(int32_t, uint32_t, char* data, int32_t length)
{
    // Held for the length of the listener call; a listener that keeps the packet longer needs a
    // reference of its own.
    CRTPPacket* packet = GetRTPPacketPool()->Get();
    packet->AddRef();
    _curPacket = packet;
    if (data != nullptr && length >= 0 && length <= packet->GetBufferSize()) {
        memcpy(packet->GetBuffer(), data, static_cast<size_t>(length));
        packet->SetLength(length);
    }
    if (_rtpListener != nullptr) {
        NotifyRTPPacket(_sessionId, RTP_KIND_CLIENT, packet);
    }
    _curPacket = nullptr;
    packet->Release();
    return 0;
}

int CRTPSessStdTcp::SendData(uint8_t channel, const char* data, int32_t length)
{
    _mutex->Lock();
    if (length < 1 || data == nullptr) {
        _mutex->Unlock();
        return -1;
    }
    if (_sink != nullptr) {
        ++_timestamp;
        // With the default packet size of 1472 the room is 1472 - 12 = 1460, so a block of 3000
        // bytes leaves as 1460, 1460 and 80.
        const int32_t room = static_cast<int32_t>(_maxPacketSize) - kFixedHeader;
        for (int32_t offset = 0; offset < length;) {
            CRTPPacket* packet = GetRTPPacketPool()->Get();
            packet->AddRef();
            packet->SetMarker(false);
            packet->SetPayloadType(static_cast<uint8_t>(_payloadType));
            packet->SetSSRC(0);
            packet->SetTimestamp(_timestamp);
            packet->SetSequence(NextSequence());
            const int32_t count = std::min(room, length - offset);
            packet->SetPayload(data + offset, count);
            offset += count;
            packet->SetInterleaveHeader(channel);
            _sink->SendFrame(_sinkId, packet->GetFrame(), packet->GetFrameLength(), packet);
            packet->Release();
        }
    }
    _mutex->Unlock();
    return 0;
}

int CRTPSessStdTcp::SendData(const char* data, int32_t length)
{
    return SendData(0, data, length);
}

int CRTPSessStdTcp::SendInterleaved(CRTPPacket* packet)
{
    _mutex->Lock();
    if (_sink != nullptr && packet != nullptr) {
        packet->SetInterleaveHeader(0);
        _sink->SendFrame(_sinkId, packet->GetFrame(), packet->GetFrameLength(), packet);
    }
    _mutex->Unlock();
    return 0;
}

// Id and sink change together under the lock, so a send on another thread cannot pair the new id
// with the old sink.
int CRTPSessStdTcp::SetSink(uint32_t sinkId, IRTPFrameSink* sink)
{
    _mutex->Lock();
    _sinkId = sinkId;
    _sink = sink;
    _mutex->Unlock();
    return 0;
}
