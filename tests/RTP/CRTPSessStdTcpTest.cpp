/*
 * A CRTPSessStdTcp is exercised here without a socket: a recording sink takes the outgoing frames,
 * and incoming bodies are passed straight to onRecv. Outgoing data becomes RTP packets, each
 * behind a 4-byte interleaving prefix of '$' (0x24), channel and 16-bit length. Offsets into a
 * recorded frame are therefore the RTP offsets plus 4, and the payload starts at 16.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HexBytes.h"
#include "RTP/CRTPPacket.h"
#include "RTP/CRTPSessStdTcp.h"
#include "RTP/IRTPFrameSink.h"
#include "SessionTestSupport.h"

namespace {

struct SentFrame {
    uint32_t sinkId;
    std::vector<uint8_t> bytes;
};

class RecordingSink : public IRTPFrameSink {
public:
    int SendFrame(uint32_t sinkId, const char* frame, int32_t length, CRTPPacket* packet) override
    {
        // The raw pointer must be the start of the packet's own frame, so a sink may use either
        // one.
        EXPECT_EQ(packet->GetFrame(), frame);
        // Copied, so the recorded bytes stay valid whatever becomes of the packet after the call.
        frames.push_back({sinkId, std::vector<uint8_t>(frame, frame + length)});
        return 0;
    }
    std::vector<SentFrame> frames;
};

// Big-endian RTP bytes 4 to 7, found at 8 to 11 behind the prefix.
uint32_t Timestamp(const std::vector<uint8_t>& frame)
{
    return (uint32_t(frame[8]) << 24) | (uint32_t(frame[9]) << 16) | (uint32_t(frame[10]) << 8) | frame[11];
}

uint16_t Sequence(const std::vector<uint8_t>& frame)
{
    return static_cast<uint16_t>((frame[6] << 8) | frame[7]);
}

}  // namespace

TEST(CRTPSessStdTcp, SendDataCutsABlockIntoInterleavedFrames)
{
    CRTPSessStdTcp session(4, 2, nullptr);
    RecordingSink sink;
    EXPECT_EQ(0, session.SetSink(77, &sink));
    std::string block(3000, '\0');
    // 253 does not divide the 1460-byte payload size, so neighbouring frames start at different
    // values and a swapped or repeated piece shows in the final comparison.
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<char>(i % 253);
    }
    EXPECT_EQ(0, session.SendData(1, block.data(), 3000));
    ASSERT_EQ(3u, sink.frames.size());
    // The length covers the RTP header and payload: 0x05C0 is 1472 = 12 + 1460, and 0x5C is 92 =
    // 12 + 80. The payloads add up to 1460 + 1460 + 80 = 3000.
    const char* headers[] = {"24 01 05 C0", "24 01 05 C0", "24 01 00 5C"};
    std::string payloads;
    for (size_t i = 0; i < 3; ++i) {
        const std::vector<uint8_t>& f = sink.frames[i].bytes;
        EXPECT_EQ(77u, sink.frames[i].sinkId);
        EXPECT_EQ(headers[i], HexBytes(f.data(), 4)) << i;
        EXPECT_EQ(0x80, f[4]) << "version 2, nothing else";
        EXPECT_EQ(97, f[5]) << "marker clear, payload type 97";
        EXPECT_EQ(Sequence(sink.frames[0].bytes) + i, Sequence(f));
        EXPECT_EQ(Timestamp(sink.frames[0].bytes), Timestamp(f));
        EXPECT_EQ("00 00 00 00", HexBytes(f.data() + 12, 4)) << "SSRC 0";
        payloads.append(f.begin() + 16, f.end());
    }
    EXPECT_EQ(block, payloads);
    EXPECT_EQ(1u, Timestamp(sink.frames[0].bytes));

    // The overload without a channel uses channel 0; 0x16 is 22 = 12 + 10.
    EXPECT_EQ(0, session.SendData(block.data(), 10));
    ASSERT_EQ(4u, sink.frames.size());
    EXPECT_EQ("24 00 00 16", HexBytes(sink.frames[3].bytes.data(), 4));
    EXPECT_EQ(2u, Timestamp(sink.frames[3].bytes)) << "one timestamp step per block";
}

// A missing sink is no error: real bytes are dropped with 0. An empty or negative length gives -1
// with or without a sink.
TEST(CRTPSessStdTcp, SendsNothingWithoutSinkOrBytes)
{
    CRTPSessStdTcp session(4, 2, nullptr);
    RecordingSink sink;
    EXPECT_EQ(0, session.SendData(1, "abc", 3));
    EXPECT_EQ(-1, session.SendData(1, "abc", 0));
    session.SetSink(1, &sink);
    EXPECT_EQ(-1, session.SendData(1, "abc", 0));
    EXPECT_EQ(-1, session.SendData(1, "abc", -5));
    EXPECT_TRUE(sink.frames.empty());
    session.SetSink(1, nullptr);
    EXPECT_EQ(0, session.SendData(1, "abc", 3));
    EXPECT_TRUE(sink.frames.empty());
    CRTPPacket* packet = session.NewPacket();
    // The test holds its own reference while it uses the packet and gives it back with Release.
    packet->AddRef();
    EXPECT_EQ(-1, session.SendPacket(packet)) << "no RTP transport in mode 2";
    packet->Release();
}

TEST(CRTPSessStdTcp, SendInterleavedFramesAReadyPacketOnChannelZero)
{
    CRTPSessStdTcp session(4, 2, nullptr);
    RecordingSink sink;
    session.SetSink(5, &sink);
    CRTPPacket* packet = session.NewPacket();
    packet->AddRef();
    packet->SetPayload("xyz", 3);
    EXPECT_EQ(0, session.SendInterleaved(packet));
    ASSERT_EQ(1u, sink.frames.size());
    // 0x0F is 15 = 12 + 3; with the prefix the frame is 19 bytes.
    EXPECT_EQ("24 00 00 0F", HexBytes(sink.frames[0].bytes.data(), 4));
    EXPECT_EQ(19u, sink.frames[0].bytes.size());
    packet->Release();
}

TEST(CRTPSessStdTcp, EveryReceivedFrameBodyIsOnePacket)
{
    CRTPSessStdTcp session(4, 2, nullptr);
    rtptest::RecordingListener listener;
    session.SetRTPListener(&listener);
    std::vector<uint8_t> body = rtptest::RtpDatagram(12, "media");
    // The body comes without the 4-byte prefix, so the delivered bytes equal it exactly.
    session.onRecv(0, 0, reinterpret_cast<char*>(body.data()), static_cast<int32_t>(body.size()));
    std::vector<char> tooLong(5121, '\x80');
    session.onRecv(0, 0, tooLong.data(), static_cast<int32_t>(tooLong.size()));
    ASSERT_EQ(2u, listener.rtp.size());
    EXPECT_EQ(100u, listener.rtp[0].kind);
    EXPECT_EQ(4u, listener.rtp[0].sessionId);
    EXPECT_EQ(body, listener.rtp[0].bytes);
    EXPECT_EQ(0, listener.rtp[1].length) << "a body longer than a packet arrives empty";
}
