/*
 * Builds RTCP packets field by field and compares the buffer with the expected wire bytes. The
 * builders for report blocks, sender information and SDES chunks append to one packet and update
 * its count and length field as they go, so blocks and chunks must be added in order from number
 * 1. A refused call returns a negative code and must leave the buffer untouched, which the tests
 * prove by comparing dumps taken before and after. The last part covers received data, the 16-bit
 * length computation and the reuse of packets through a pool, where a count that falls to 0
 * returns the packet.
 */
#include "RTP/CRTCPPacket.h"

#include "RTP/ConcurrentFirstUse.h"
#include "RTP/HexBytes.h"
#include "RTP/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// itemLength is passed apart from the text, so a test can declare more bytes than the text has.
// The copy is cut at the field size and adds no terminator; bytes behind the text stay zero from
// the initialisation.
RTCPSDESChunk Chunk(uint32_t ssrc, const char* text, uint8_t itemLength)
{
    RTCPSDESChunk chunk{};
    chunk.ssrc = ssrc;
    chunk.itemType = 3;
    chunk.itemLength = itemLength;
    std::memcpy(chunk.text, text, std::min(std::strlen(text), sizeof chunk.text));
    return chunk;
}

// Dumps GetSize() bytes and not just GetLength(), so a stray write behind the packet's current end
// is noticed too.
std::string Contents(CRTCPPacket& p)
{
    return HexBytes(p.GetBuffer(), static_cast<size_t>(p.GetSize()));
}

}  // namespace

TEST(CRTCPPacket, ConstructorsZeroTheBufferAndSetTheType)
{
    CRTCPPacket sized(300);
    EXPECT_EQ(300, sized.GetSize());
    // A negative size falls back to the default of 200 bytes.
    CRTCPPacket negative(-5);
    EXPECT_EQ(200, negative.GetSize());
    CRTCPPacket pooled;
    EXPECT_EQ(200, pooled.GetSize());
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(0, sized.GetBuffer()[i]);
    }

    CRTCPPacket rr(CRTCPPacket::kTypeRR);
    EXPECT_EQ(200, rr.GetSize());
    EXPECT_EQ("00 C9 00 00 00", HexBytes(rr.GetBuffer(), 5));
    rr.SetVersion(2);
    EXPECT_EQ(0x80, static_cast<uint8_t>(rr.GetBuffer()[0]));
    // 0x3F has the six low bits set and the version bits clear. Version 1 puts 01 into the top two
    // bits, which gives 0x7F.
    rr.GetBuffer()[0] = 0x3F;
    rr.SetVersion(1);
    EXPECT_EQ(0x7F, static_cast<uint8_t>(rr.GetBuffer()[0])) << "padding and count bits are kept";
}

TEST(CRTCPPacket, BuildersRefuseWrongNumbersAndTypesWithoutChanges)
{
    RTCPReportBlock block{};
    block.ssrc = 5;
    RTCPSDESChunk chunk = Chunk(9, "abc", 4);
    // The flag sdes picks the builder to call. The codes are -1 for the wrong packet type, -2 for
    // a number above 31, the most that the five-bit count can hold, and -3 for a number that is
    // not the next one. On an empty packet 32 is not the next number either, yet it gives -2, so
    // the range is checked before the order.
    struct Row {
        uint8_t type;
        bool sdes;
        uint32_t n;
        int32_t expected;
    };
    const Row rows[] = {
        {CRTCPPacket::kTypeRR, false, 2, -3},    // not the next block
        {CRTCPPacket::kTypeRR, false, 0, -3},
        {CRTCPPacket::kTypeSDES, false, 1, -1},  // report block on an SDES packet
        {CRTCPPacket::kTypeRR, false, 32, -2},
        {CRTCPPacket::kTypeSDES, true, 2, -3},
        {CRTCPPacket::kTypeRR, true, 1, -1},     // SDES chunk on a receiver report
        {CRTCPPacket::kTypeSDES, true, 32, -2},
    };
    for (const Row& r : rows) {
        CRTCPPacket p(r.type);
        const std::string before = Contents(p);
        EXPECT_EQ(r.expected, r.sdes ? p.AddSDESChunk(r.n, &chunk) : p.AddReportBlock(r.n, &block))
            << "type " << int(r.type) << " n " << r.n;
        EXPECT_EQ(before, Contents(p));
    }
}

TEST(CRTCPPacket, ReportBlocksGoBehindTheHeaderOrTheSenderInfo)
{
    RTCPReportBlock block{};
    block.ssrc = 0x11223344;
    block.fractionLost = 0x55;
    block.cumulativeLost = 0xAB667788;  // only the low 24 bits go on the wire
    block.extendedHighestSeq = 0x0001F00D;
    block.jitter = 0x0A0B0C0D;
    block.lastSR = 0x01010101;
    block.delaySinceLastSR = 0xFEDCBA98;
    const std::string wire =
        "11 22 33 44 55 66 77 88 00 01 F0 0D 0A 0B 0C 0D 01 01 01 01 FE DC BA 98";

    CRTCPPacket rr(CRTCPPacket::kTypeRR);
    rr.SetVersion(2);
    ASSERT_EQ(0, rr.AddReportBlock(1, &block));
    // 8 header bytes and one block of 24 make 32. The length field counts words less one, so it
    // holds 32 / 4 - 1 = 7.
    EXPECT_EQ(32, rr.GetLength());
    EXPECT_EQ("81 C9 00 07 00 00 00 00 " + wire, HexBytes(rr.GetBuffer(), 32));

    CRTCPPacket sr(CRTCPPacket::kTypeSR);
    sr.SetVersion(2);
    sr.SetSSRC(0xCAFEF00D);
    RTCPSenderInfo info{1, 2, 3, 4, 5};
    ASSERT_EQ(0, sr.SetSenderInfo(&info));
    // 8 header bytes and 20 of sender information: the field holds 28 / 4 - 1 = 6. The first block
    // then starts at 28 and ends at 52, which makes the field 12.
    EXPECT_EQ(28, sr.GetLength());
    EXPECT_EQ("80 C8 00 06 CA FE F0 0D 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05",
              HexBytes(sr.GetBuffer(), 28));
    ASSERT_EQ(0, sr.AddReportBlock(1, &block));
    EXPECT_EQ(52, sr.GetLength());
    EXPECT_EQ("81 C8 00 0C", HexBytes(sr.GetBuffer(), 4));
    EXPECT_EQ(wire, HexBytes(sr.GetBuffer() + 28, 24));
    ASSERT_EQ(0, sr.AddReportBlock(2, &block));
    EXPECT_EQ(0x82, static_cast<uint8_t>(sr.GetBuffer()[0]));
    EXPECT_EQ(76, sr.GetLength());
}

TEST(CRTCPPacket, ReportBlocksStopAtTheEndOfTheBuffer)
{
    RTCPReportBlock block{};
    struct Row {
        uint8_t type;
        uint32_t fits;
    };
    // In 200 bytes a receiver report ends exactly at 8 + 8 x 24 = 200. A sender report ends at 28
    // + 7 x 24 = 196. Its 20 bytes of sender information stay reserved although SetSenderInfo is
    // not called here; without that an eighth block would fit.
    for (const Row& r : {Row{CRTCPPacket::kTypeRR, 8}, Row{CRTCPPacket::kTypeSR, 7}}) {
        std::unique_ptr<CRTCPPacket> p(new CRTCPPacket(r.type));
        for (uint32_t n = 1; n <= r.fits; ++n) {
            ASSERT_EQ(0, p->AddReportBlock(n, &block)) << "type " << int(r.type) << " block " << n;
        }
        const std::string full = Contents(*p);
        EXPECT_EQ(CRTCPPacket::kErrNoRoom, p->AddReportBlock(r.fits + 1, &block));
        EXPECT_EQ(full, Contents(*p)) << "a refused block changes nothing";
    }
    // The cast selects the constructor that takes a size; a uint8_t argument would be read as a
    // packet type. The type is then written by hand. 20 bytes are less than the 28 that the header
    // and sender information need.
    CRTCPPacket small(int32_t(20));
    small.GetBuffer()[1] = static_cast<char>(CRTCPPacket::kTypeSR);
    RTCPSenderInfo info{};
    EXPECT_EQ(CRTCPPacket::kErrNoRoom, small.SetSenderInfo(&info));
    EXPECT_EQ(CRTCPPacket::kErrNoRoom, small.AddReportBlock(1, &block));
}

TEST(CRTCPPacket, SDESChunkEndsOnAWordBoundary)
{
    // adjusted is the length written into the item. A chunk takes 4 bytes of SSRC, 2 of item head
    // and the adjusted text, and adjusted is the next value above itemLength that makes this sum a
    // multiple of 4. A length of 2 would already fit with 8 bytes, but it goes up to 6, so at
    // least one zero byte follows the declared text.
    struct Row {
        const char* text;
        uint8_t itemLength;
        uint8_t adjusted;
        int32_t packetLength;
    };
    const Row rows[] = {
        {"a", 2, 6, 16},       // a chunk of 12 bytes, length field 3
        {"kovaro", 7, 10, 20}, // length field 4
        {"abcd", 6, 10, 20},
        {"abcdefgh", 9, 10, 20},
        {"", 0, 2, 12},
    };
    for (const Row& r : rows) {
        CRTCPPacket p(CRTCPPacket::kTypeSDES);
        p.SetVersion(2);
        // Bytes the adjusted item covers but the text does not must go out as zeros.
        RTCPSDESChunk chunk = Chunk(0xDEADBEEF, r.text, r.itemLength);
        // The fill starts at itemLength, so the declared bytes stay as Chunk left them and only
        // bytes that must not reach the wire are marked.
        std::memset(chunk.text + r.itemLength, 'x', sizeof chunk.text - r.itemLength);
        ASSERT_EQ(0, p.AddSDESChunk(1, &chunk)) << r.text;
        EXPECT_EQ(r.packetLength, p.GetLength()) << r.text;
        std::vector<uint8_t> expected(size_t(r.packetLength), 0);
        // 0x81 is version 2 with a count of 1. For a packet of 16 bytes the length field is 16 / 4
        // - 1 = 3.
        const uint8_t head[10] = {0x81, 0xCA, 0x00, uint8_t(r.packetLength / 4 - 1), 0xDE, 0xAD, 0xBE, 0xEF, 0x03, r.adjusted};
        std::memcpy(expected.data(), head, sizeof head);
        std::memcpy(expected.data() + sizeof head, r.text, std::strlen(r.text));
        EXPECT_EQ(HexBytes(expected.data(), expected.size()), HexBytes(p.GetBuffer(), static_cast<size_t>(r.packetLength))) << r.text;
        EXPECT_EQ(std::string(size_t(200 - r.packetLength), '\0'),
                  std::string(p.GetBuffer() + r.packetLength, size_t(200 - r.packetLength)))
            << "nothing written behind the chunk";
    }
}

TEST(CRTCPPacket, SDESChunkRefusesTextBeyondItsFieldOrTheBuffer)
{
    CRTCPPacket p(CRTCPPacket::kTypeSDES);
    // 65 is one more than the longest text accepted. It would round up to 66 just as 64 does and
    // fit the empty buffer, so the refusal comes from the text field and not from the room left.
    RTCPSDESChunk chunk = Chunk(1, "0123456789", 65);
    const std::string before = Contents(p);
    EXPECT_EQ(CRTCPPacket::kErrNoRoom, p.AddSDESChunk(1, &chunk));
    EXPECT_EQ(before, Contents(p));

    chunk.itemLength = 64;
    ASSERT_EQ(0, p.AddSDESChunk(1, &chunk));  // 4 + 6 + 66 bytes
    ASSERT_EQ(0, p.AddSDESChunk(2, &chunk));  // at 76: up to 148
    const std::string two = Contents(p);
    EXPECT_EQ(CRTCPPacket::kErrNoRoom, p.AddSDESChunk(3, &chunk)) << "148 + 72 runs past 200";
    EXPECT_EQ(two, Contents(p));
    // A length of 7 becomes 10, so the chunk takes 16 bytes and ends at 164. Number 3 is still
    // free because the refused call did not use it up.
    chunk.itemLength = 7;
    EXPECT_EQ(0, p.AddSDESChunk(3, &chunk)) << "a short third chunk still fits";
}

TEST(CRTCPPacket, SSRCAndSenderInfoOnlyForReportTypes)
{
    CRTCPPacket sdes(CRTCPPacket::kTypeSDES);
    const std::string before = Contents(sdes);
    sdes.SetSSRC(0x01020304);
    EXPECT_EQ(before, Contents(sdes));
    RTCPSenderInfo info{1, 2, 3, 4, 5};
    EXPECT_EQ(-1, sdes.SetSenderInfo(&info));
    EXPECT_EQ(before, Contents(sdes));

    // 202, the SDES type, is left out. For these types SetSSRC also sets the length field to 1,
    // which means (1 + 1) x 4 = 8 bytes. The first byte stays 0 because no version is set.
    for (uint8_t type : {uint8_t(200), uint8_t(201), uint8_t(203), uint8_t(204)}) {
        CRTCPPacket p(type);
        p.SetSSRC(0x01020304);
        const uint8_t expected[8] = {0x00, type, 0x00, 0x01, 0x01, 0x02, 0x03, 0x04};
        EXPECT_EQ(HexBytes(expected, 8), HexBytes(p.GetBuffer(), 8));
        EXPECT_EQ(8, p.GetLength());
    }
}

TEST(CRTCPPacket, SetDataGrowsTheBufferOnlyWhenNeededAndThePoolKeepsIt)
{
    CObjectPool<CRTCPPacket> pool;
    CRTCPPacket* p = pool.Get();
    ASSERT_EQ(200, p->GetSize());
    std::vector<char> big(500);
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>(i);
    }
    // The counting pattern would put 2 and 3 here. They are replaced by a length field that
    // matches the data: (124 + 1) x 4 = 500.
    big[2] = 0;
    big[3] = 0x7C;  // length field 124: 500 bytes
    p->AddRef();
    ASSERT_EQ(0, p->SetData(big.data(), 500));
    EXPECT_EQ(500, p->GetSize());
    EXPECT_EQ(500, p->GetLength());
    EXPECT_EQ(0, std::memcmp(big.data(), p->GetBuffer(), 500));
    char* grown = p->GetBuffer();
    EXPECT_EQ(0, p->Release());

    CRTCPPacket* again = pool.Get();
    ASSERT_EQ(p, again);
    EXPECT_EQ(500, again->GetSize()) << "the packet comes back unchanged";
    EXPECT_EQ(grown, again->GetBuffer());
    again->AddRef();
    // GetSize follows the data down to 28, but the allocation stays at 500 bytes. That is why the
    // 400 bytes set next need no new buffer.
    ASSERT_EQ(0, again->SetData(big.data(), 28));
    EXPECT_EQ(28, again->GetSize());
    ASSERT_EQ(0, again->SetData(big.data(), 400));
    EXPECT_EQ(grown, again->GetBuffer()) << "the larger buffer is kept for later, smaller data";
    EXPECT_EQ(-1, again->SetData(big.data(), -1));
    EXPECT_EQ(0, again->Release());
}

TEST(CRTCPPacket, LengthIsComputedInSixteenBits)
{
    CRTCPPacket p;
    const char maxField[4] = {char(0x80), char(0xC8), char(0xFF), char(0xFF)};
    p.SetData(maxField, 4);
    EXPECT_EQ(0, p.GetLength()) << "(0xFFFF + 1) x 4 wraps to 0";
    const char sdes[4] = {char(0x81), char(0xCA), 0, 4};
    // (4 + 1) x 4 = 20, although only 4 bytes are held: the length comes from the header field and
    // is not limited by the data.
    p.SetData(sdes, 4);
    EXPECT_EQ(20, p.GetLength());
    p.SetData(sdes, 3);
    EXPECT_EQ(0, p.GetLength()) << "fewer than 4 bytes carry no length";
}

TEST(CRTCPPacket, ProcessPoolIsCreatedOnceUnderConcurrentFirstUse)
{
    const std::set<CObjectPool<CRTCPPacket>*> seen = ResultsOfConcurrentCalls(GetRTCPPacketPool);
    ASSERT_EQ(1u, seen.size());
    ASSERT_NE(nullptr, *seen.begin());
    CRTCPPacket* p = GetRTCPPacketPool()->Get();
    // A pooled packet keeps its grown size, so this holds only while no test returns a resized
    // packet to the shared pool. The SetData test uses a pool of its own for that reason to stay
    // harmless here.
    EXPECT_EQ(200, p->GetSize());
    p->AddRef();
    p->Release();
    EXPECT_EQ(p, GetRTCPPacketPool()->Get());
    // Get does not count as a reference, so the packet needs this pair of calls to go back to the
    // pool.
    p->AddRef();
    p->Release();
}
