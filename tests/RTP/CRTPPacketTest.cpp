/*
 * Checks the RTP packet buffer: header fields, payload bounds, the 4-byte interleave header in
 * front of the data and the return to a pool. The header length is worked out from the first bytes
 * of the buffer on demand, so SetPayload, GetPayload and IsValid depend on what byte 0 holds at
 * that moment. Received packets are imitated by writing raw bytes and then the length.
 * GetPayloadLength is plain arithmetic and may be negative, while GetPayload reports 0 for a
 * malformed packet.
 */
#include "RTP/CRTPPacket.h"

#include "RTP/ConcurrentFirstUse.h"
#include "RTP/HexBytes.h"
#include "RTP/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace {

// The cast matters because char may be signed: 0x80 would then compare as -128.
uint8_t Byte(const CRTPPacket& p, int offset)
{
    return static_cast<uint8_t>(p.GetBuffer()[offset]);
}

// A heap packet without pool, filled as a receive path fills one: raw bytes, then the length.
struct Received {
    Received(std::initializer_list<std::pair<int, uint8_t>> bytes, int32_t length) : packet(new CRTPPacket())
    {
        // Bytes that are not listed stay zero from the constructor, so a row names only the ones
        // that matter to its case.
        for (const auto& b : bytes) {
            packet->GetBuffer()[b.first] = static_cast<char>(b.second);
        }
        packet->SetLength(length);
    }
    std::unique_ptr<CRTPPacket> packet;
};

}  // namespace

TEST(CRTPPacket, NewPacketHasVersionTwoAndEmptyPayload)
{
    CRTPPacket p;
    EXPECT_EQ(0x80, Byte(p, 0));
    EXPECT_EQ(0, p.GetLength());
    EXPECT_EQ(5120, p.GetBufferSize());
    EXPECT_EQ(12, p.GetHeaderLength());
    // 0 bytes of data less 12 of header; the result is not clamped.
    EXPECT_EQ(-12, p.GetPayloadLength());
    EXPECT_EQ(p.GetBuffer(), p.GetFrame() + 4) << "the frame header sits right before the data";
    EXPECT_EQ(nullptr, p.GetPool());
    for (int i = 1; i < 5120; ++i) {
        ASSERT_EQ(0, Byte(p, i)) << "at " << i;
    }
}

TEST(CRTPPacket, HeaderAndPayloadLengthsFollowCsrcExtensionAndPadding)
{
    struct Row {
        uint8_t byte0;
        int extensionAt;  // offset of the 16-bit extension length, or -1
        uint16_t extensionWords;
        int32_t length;
        uint8_t last;  // the last valid byte: the padding count when P is set
        int32_t header;
        int32_t payload;
    };
    // The header is 12 bytes, 4 for each CSRC entry and, with X, 4 more plus 4 for each extension
    // word. The payload is the rest less the padding count. For 0xB1 that is 12 + 4 + 4 + 8 = 28
    // and 100 - 28 - 4 = 68. The extension length sits 2 bytes into the extension head, here at 12
    // + 4 + 2 = 18.
    const Row rows[] = {
        {0x80, -1, 0, 172, 7, 12, 160},           // last byte ignored without P
        {0x83, -1, 0, 100, 0, 24, 76},            // CC = 3
        {0x90, 14, 1, 60, 0, 20, 40},             // X, extension of one word
        {0x92, 22, 3, 100, 0, 36, 64},            // CC = 2 moves the extension head by 8
        {0xA0, -1, 0, 1000, 200, 12, 788},        // P with a count of 200
        {0xB1, 18, 2, 100, 4, 28, 68},            // P, X and CC together
        {0x8F, -1, 0, 72, 0, 72, 0},              // 15 CSRC entries, no payload
    };
    for (const Row& r : rows) {
        CRTPPacket p;
        p.GetBuffer()[0] = static_cast<char>(r.byte0);
        if (r.extensionAt >= 0) {
            p.GetBuffer()[r.extensionAt] = static_cast<char>(r.extensionWords >> 8);
            p.GetBuffer()[r.extensionAt + 1] = static_cast<char>(r.extensionWords & 0xFF);
        }
        p.GetBuffer()[r.length - 1] = static_cast<char>(r.last);
        p.SetLength(r.length);
        SCOPED_TRACE(HexBytes(p.GetBuffer(), 1));
        EXPECT_EQ(r.header, p.GetHeaderLength());
        EXPECT_EQ(r.payload, p.GetPayloadLength());
        EXPECT_TRUE(p.IsValid());
        // Starts at -1 so that a length which GetPayload fails to write cannot pass for a real
        // one.
        int32_t length = -1;
        EXPECT_EQ(p.GetBuffer() + r.header, p.GetPayload(&length));
        EXPECT_EQ(r.payload, length);
    }
}

TEST(CRTPPacket, SetPayloadFillsUpToTheDataAreaAndRefusesMore)
{
    std::vector<char> bytes(5120, 'x');
    CRTPPacket p;
    ASSERT_EQ(0, p.SetPayload("tunnel", 6));
    EXPECT_EQ(18, p.GetLength());
    EXPECT_EQ(0, std::memcmp(p.GetBuffer() + 12, "tunnel", 6));

    // The data area has 5120 bytes and the header takes 12, so 5108 is the limit and 5109 is one
    // too many.
    EXPECT_EQ(-1, p.SetPayload(bytes.data(), 5109));
    EXPECT_EQ(-1, p.SetPayload(bytes.data(), -1));
    EXPECT_EQ(-1, p.SetPayload(nullptr, 5));
    EXPECT_EQ(18, p.GetLength()) << "a refused payload leaves the packet as it was";
    EXPECT_EQ(0, std::memcmp(p.GetBuffer() + 12, "tunnel", 6));

    ASSERT_EQ(0, p.SetPayload(bytes.data(), 5108));
    EXPECT_EQ(5120, p.GetLength());
    EXPECT_EQ(5108, p.GetPayloadLength());

    CRTPPacket csrc;
    // SetPayload takes the start of the payload from this byte: 12 + 15 x 4 = 72, which leaves
    // 5120 - 72 = 5048 bytes.
    csrc.GetBuffer()[0] = static_cast<char>(0x8F);  // the payload starts behind 15 CSRC entries
    EXPECT_EQ(-1, csrc.SetPayload(bytes.data(), 5049));
    ASSERT_EQ(0, csrc.SetPayload(bytes.data(), 5048));
    EXPECT_EQ(5120, csrc.GetLength());
}

TEST(CRTPPacket, SecondHeaderByteKeepsMarkerAndDoesNotMaskPayloadType)
{
    CRTPPacket p;
    p.SetPayloadType(97);
    p.SetMarker(true);
    // The marker is the top bit and 97 is 0x61, so together they give 0xE1.
    EXPECT_EQ(0xE1, Byte(p, 1));
    EXPECT_EQ(97, p.GetPayloadType());
    EXPECT_TRUE(p.GetMarker());
    p.SetPayloadType(0);
    EXPECT_EQ(0x80, Byte(p, 1)) << "a new payload type keeps the marker";
    p.SetMarker(false);
    EXPECT_EQ(0x00, Byte(p, 1));

    CRTPPacket tunnel;
    tunnel.SetPayloadType(128);
    EXPECT_EQ(0x80, Byte(tunnel, 1)) << "128 sets the marker with payload type 0";
    EXPECT_EQ(0, tunnel.GetPayloadType());
    EXPECT_EQ(0x80, Byte(tunnel, 0));
}

TEST(CRTPPacket, FieldsAreBigEndian)
{
    CRTPPacket p;
    p.SetSequence(0x1234);
    p.SetTimestamp(0xA1B2C3D4);
    p.SetSSRC(0x01020304);
    EXPECT_EQ("80 00 12 34 A1 B2 C3 D4 01 02 03 04", HexBytes(p.GetBuffer(), 12));
    EXPECT_EQ(0x1234, p.GetSequence());
    EXPECT_EQ(0xA1B2C3D4u, p.GetTimestamp());
    EXPECT_EQ(0x01020304u, p.GetSSRC());
}

TEST(CRTPPacket, InterleaveHeaderCarriesChannelAndLength)
{
    CRTPPacket p;
    std::vector<char> payload(160, 'a');
    ASSERT_EQ(0, p.SetPayload(payload.data(), 160));
    ASSERT_EQ(172, p.GetLength());
    EXPECT_EQ(0, p.SetInterleaveHeader(1));
    // 0x24 opens the frame, then come the channel and the length in two bytes, high byte first:
    // 172 is 0x00AC. The fifth byte is already the first one of the RTP header. The frame length
    // adds these 4 bytes to 172.
    EXPECT_EQ("24 01 00 AC 80", HexBytes(p.GetFrame(), 5));
    EXPECT_EQ(176, p.GetFrameLength());

    p.SetLength(5120);
    // The header is written again after SetLength so that it carries the new length; 5120 is
    // 0x1400.
    p.SetInterleaveHeader(0);
    EXPECT_EQ("24 00 14 00", HexBytes(p.GetFrame(), 4));
}

TEST(CRTPPacket, MalformedReceivedPacketsCarryNoPayload)
{
    struct Row {
        const char* what;
        Received received;
    };
    // Each row breaks one bound. With 0x92 the head ends at 24 and 16 extension words reach to 88,
    // past the 60 bytes received. With a length of 20 only 8 bytes lie behind the header, fewer
    // than the padding count of 9.
    Row rows[] = {
        {"shorter than the fixed header", Received({{0, 0x80}}, 5)},
        {"empty datagram", Received({{0, 0x80}}, 0)},
        {"CSRC list past the end", Received({{0, 0x8F}}, 40)},
        {"extension head past the end", Received({{0, 0x90}}, 14)},
        {"extension words past the end", Received({{0, 0x90}, {14, 0xFF}, {15, 0xFF}}, 100)},
        {"extension behind CSRC past the end", Received({{0, 0x92}, {22, 0x00}, {23, 0x10}}, 60)},
        {"padding count past the payload", Received({{0, 0xA0}, {99, 200}}, 100)},
        {"padding count reaching into the header", Received({{0, 0xA0}, {19, 9}}, 20)},
        {"negative length", Received({{0, 0xA0}}, -7)},
        {"length past the data area", Received({{0, 0xA0}}, 6000)},
    };
    for (Row& r : rows) {
        CRTPPacket& p = *r.received.packet;
        SCOPED_TRACE(r.what);
        EXPECT_FALSE(p.IsValid());
        int32_t length = -1;
        char* payload = p.GetPayload(&length);
        EXPECT_EQ(0, length);
        // Lengths such as -7 and 6000 are limited to the data area first, so the pointer can be
        // checked against bytes that exist. Even without a payload it must point into the valid
        // part or right behind it.
        const int32_t valid = std::min(std::max(p.GetLength(), 0), p.GetBufferSize());
        EXPECT_GE(payload, p.GetBuffer());
        EXPECT_LE(payload, p.GetBuffer() + valid);
        EXPECT_EQ(payload, p.GetPayload(nullptr));
        // The plain arithmetic must read only inside the data area (the sanitizer build checks).
        (void)p.GetPayloadLength();
        (void)p.GetHeaderLength();
    }

    // A padding count that exactly fills the space behind the header is valid: no payload.
    Received allPadding({{0, 0xA0}, {99, 88}}, 100);
    EXPECT_TRUE(allPadding.packet->IsValid());
    int32_t length = -1;
    allPadding.packet->GetPayload(&length);
    EXPECT_EQ(0, length);
}

TEST(CRTPPacket, ReleaseReturnsAPooledPacketClearedAndReusesItFirst)
{
    CObjectPool<CRTPPacket> pool;
    CRTPPacket* p = pool.Get();
    EXPECT_EQ(&pool, p->GetPool());
    // Get hands out the packet with a count of 0, so the first AddRef gives 1 and the user has to
    // make that call.
    EXPECT_EQ(1, p->AddRef());
    EXPECT_EQ(2, p->AddRef());
    p->GetBuffer()[0] = static_cast<char>(0xB3);
    p->SetSequence(77);
    std::vector<char> payload(5000, 'z');
    p->SetLength(12);
    // Back to a plain 12-byte header before SetPayload, because 0xB3 would announce CSRC entries,
    // an extension and padding. The length becomes 5012, or 0x1394, which is what the frame header
    // checked at the end still shows.
    p->GetBuffer()[0] = static_cast<char>(0x80);
    ASSERT_EQ(0, p->SetPayload(payload.data(), 5000));
    p->SetInterleaveHeader(3);

    EXPECT_EQ(1, p->Release());
    EXPECT_EQ(0u, pool.FreeCount()) << "still referenced";
    EXPECT_EQ(0, p->Release());
    EXPECT_EQ(1u, pool.FreeCount());

    CRTPPacket* again = pool.Get();
    EXPECT_EQ(p, again);
    EXPECT_EQ(0, again->GetLength());
    EXPECT_EQ(0x80, Byte(*again, 0));
    for (int i = 1; i < 5120; ++i) {
        ASSERT_EQ(0, Byte(*again, i)) << "at " << i;
    }
    EXPECT_EQ("24 03 13 94", HexBytes(again->GetFrame(), 4)) << "the frame header is left as it was";
    EXPECT_EQ(1, again->AddRef()) << "the count restarts from 0";
    EXPECT_EQ(0, again->Release());
}

TEST(CRTPPacket, ProcessPoolIsCreatedOnceUnderConcurrentFirstUse)
{
    const std::set<CObjectPool<CRTPPacket>*> seen = ResultsOfConcurrentCalls(GetRTPPacketPool);
    ASSERT_EQ(1u, seen.size());
    ASSERT_NE(nullptr, *seen.begin());

    CRTPPacket* p = GetRTPPacketPool()->Get();
    EXPECT_EQ(*seen.begin(), p->GetPool());
    p->AddRef();
    p->Release();
    // Exactly one free packet is expected, so the test relies on no other packet having been
    // returned to this pool before.
    EXPECT_EQ(1u, GetRTPPacketPool()->FreeCount());

    EXPECT_EQ(0, DestroyRTPPacketPool());
    EXPECT_EQ(0, DestroyRTPPacketPool()) << "nothing happens without a pool";
    // The destroy call ended the old pool, so the earlier pointers must not be used from here on.
    // The new pool is recognised by its empty free list and not by its address, which the
    // allocator may hand out again.
    CObjectPool<CRTPPacket>* fresh = GetRTPPacketPool();
    ASSERT_NE(nullptr, fresh);
    EXPECT_EQ(0u, fresh->FreeCount());
    // Leaves no pool behind, so a later user starts with a new one.
    DestroyRTPPacketPool();
}
