#ifndef VTKIT_TESTS_RTP_STREAMTESTSUPPORT_H
#define VTKIT_TESTS_RTP_STREAMTESTSUPPORT_H

// Helpers of the RTP-over-TCP tests: stream frames as a peer writes them, a view of a stream
// session's inner fields, and the queueing of a whole frame as one packet.

#include <cstdint>
#include <cstring>
#include <string>

#include "RTP/CRTPPacket.h"
#include "RTP/CRTPSession.h"

namespace streamtest {

struct FrameSpec {
    uint16_t sequence = 1;
    int length = 60;           // bytes of the whole frame
    uint8_t csrcCount = 0;
    uint8_t version = 2;
    bool extension = true;
    uint16_t profile = 1;
    uint16_t words = 1;
    int lengthField = -1;      // the length written into the frame; -1: the real length
};

// A frame of the length-in-extension format; the payload bytes count up from the sequence number.
inline std::string Frame(const FrameSpec& spec)
{
    std::string f(static_cast<size_t>(spec.length), '\0');
    const size_t ext = 12 + 4 * static_cast<size_t>(spec.csrcCount);
    f[0] = static_cast<char>((spec.version << 6) | (spec.extension ? 0x10 : 0) | (spec.csrcCount & 0x0F));
    f[1] = 96;
    f[2] = static_cast<char>(spec.sequence >> 8);
    f[3] = static_cast<char>(spec.sequence);
    if (f.size() >= ext + 8) {
        const int field = spec.lengthField >= 0 ? spec.lengthField : spec.length;
        f[ext] = static_cast<char>(spec.profile >> 8);
        f[ext + 1] = static_cast<char>(spec.profile);
        f[ext + 2] = static_cast<char>(spec.words >> 8);
        f[ext + 3] = static_cast<char>(spec.words);
        f[ext + 4] = static_cast<char>(field & 0xFF);
        f[ext + 5] = static_cast<char>((field >> 8) & 0xFF);
    }
    for (size_t i = ext + 8; i < f.size(); ++i) {
        f[i] = static_cast<char>(spec.sequence + i);
    }
    return f;
}

inline std::string Frame(uint16_t sequence, int length = 60)
{
    FrameSpec spec;
    spec.sequence = sequence;
    spec.length = length;
    return Frame(spec);
}

// Opens a stream session's inner fields to the tests.
class StreamProbe : public CRTPSession {
public:
    using CRTPSession::CRTPSession;
    using CRTPSession::_inFlight;
    using CRTPSession::_lastSendTime;
    using CRTPSession::_lastActualSend;
    using CRTPSession::_localRTPBuffer;
    using CRTPSession::_octetsSent;
    using CRTPSession::_packetsSent;
    using CRTPSession::_peerConfirmed;
    using CRTPSession::_remoteRTPBuffer;
    using CRTPSession::_rtpClient;
    using CRTPSession::_rtpServer;
    using CRTPSession::_sendQueue;
};

// Queues a whole frame as one packet; returns the SendPacket result.
inline int QueueFrame(CRTPSession& session, const std::string& frame)
{
    CRTPPacket* packet = GetRTPPacketPool()->Get();
    std::memcpy(packet->GetBuffer(), frame.data(), frame.size());
    packet->SetLength(static_cast<int32_t>(frame.size()));
    packet->AddRef();
    int result = session.SendPacket(packet);
    packet->Release();
    return result;
}

}  // namespace streamtest

#endif
