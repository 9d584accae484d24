/*
 * Feeds numbered RTP packets to a video session and checks which ones come out, in what order and
 * at what moment. Each arrival is sorted into the session's cache, and once the cache exceeds its
 * depth the front packet goes to the recorder. The fixture keeps its own reference to every packet
 * it fed, so reference counts show whether the session still holds one. The last test replaces
 * direct feeding with a loopback peer that sends the packets to the session.
 */
#include "Session/VtVideoSession.h"

#include "MediaSessionTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace VTKIT;
using sessiontest::Feed;
using sessiontest::MakePacket;
using sessiontest::Recorder;
using sessiontest::SequenceOf;

namespace {

struct Arrival { uint16_t nSeq; uint32_t nTs; };

// A video session with a recording callback; keeps a reference to every packet it was fed so
// the test can check which references the session still holds.
class VideoFixture {
public:
    explicit VideoFixture(int nDepth = 10) : session(21, &rec)
    {
        rec.Attach(session);
        session.SetMediaKey("video-key");
        session.m_nMaxCache = nDepth;
    }

    // The session member is still alive while this body runs, so packets left in its cache survive
    // these calls and go with the session's own references when the members are destroyed
    // afterwards.
    ~VideoFixture()
    {
        for (CRTPPacket* p : fed)
            p->Release();
    }

    // Feeds a packet whose payload names its arrival index.
    void Arrive(uint16_t nSeq, uint32_t nTs)
    {
        CRTPPacket* p = MakePacket(nSeq, nTs, "#" + std::to_string(fed.size()));
        fed.push_back(p);
        Feed(session, p);
    }

    // Arrival indices of the delivered packets, read back from their payloads.
    std::vector<int> DeliveredArrivals() const
    {
        std::vector<int> out;
        for (const sessiontest::Delivery& d : rec.deliveries) {
            // The payload starts after the 12-byte RTP header, and its first character is the '#'
            // written by Arrive: "#3" is read back as 3.
            const std::string payload(d.data.begin() + 12, d.data.end());
            out.push_back(std::stoi(payload.substr(1)));
        }
        return out;
    }

    // References held by the session on the packet fed at index i.
    int HeldBySession(size_t i)
    {
        // Release returns the count that is left. Taking off the fixture's own reference gives the
        // session's share: a cached packet goes from 2 to 3 and back to 2, so the result is 1.
        fed[i]->AddRef();
        return fed[i]->Release() - 1;
    }

    // Declared before the session, which is built with its address, so it is constructed first and
    // destroyed last.
    Recorder rec;
    VtVideoSession session;
    std::vector<CRTPPacket*> fed;
};

}  // namespace

TEST(VtVideoSession, DeliversTheOldestPacketWhenAFullCacheReceivesAnother)
{
    VideoFixture f;
    for (uint16_t nSeq = 1; nSeq <= 10; ++nSeq)
        f.Arrive(nSeq, nSeq * 3000u);
    EXPECT_TRUE(f.rec.deliveries.empty());
    EXPECT_EQ(std::vector<int>({0}), f.rec.notices);
    for (uint16_t nSeq = 11; nSeq <= 14; ++nSeq)
        f.Arrive(nSeq, nSeq * 3000u);
    ASSERT_EQ(4u, f.rec.deliveries.size());
    for (size_t i = 0; i < 4; ++i) {
        const sessiontest::Delivery& d = f.rec.deliveries[i];
        EXPECT_EQ(i + 1, SequenceOf(d));
        EXPECT_EQ(RTSP_DATA_VIDEO, d.nKind);
        EXPECT_EQ(RTSP_MEDIA_FUNC_VTCALL, d.nFunc);
        EXPECT_EQ("video-key", d.strKey);
        EXPECT_EQ(0, f.HeldBySession(i)) << "a delivered packet is still referenced";
    }
    for (size_t i = 4; i < 14; ++i)
        EXPECT_EQ(1, f.HeldBySession(i)) << "cached packet " << i;
}

TEST(VtVideoSession, OrdersTheCacheBySequenceNumberAndTimestamp)
{
    struct Row { const char* szCase; std::vector<Arrival> arrivals; std::vector<int> expected; };
    // Expected values are arrival indices, not sequence numbers. In the same-timestamp row the
    // numbers arrive as 10, 12, 13, 11 and leave as 10, 11, 12, 13, which is arrivals 0, 3, 1, 2.
    const Row rows[] = {
        {"out of order", {{1, 100}, {3, 300}, {2, 200}, {4, 400}}, {0, 2, 1, 3}},
        {"sequence wrap with rising timestamps", {{65534, 10}, {65535, 20}, {0, 30}}, {0, 1, 2}},
        {"same timestamp", {{10, 5}, {12, 5}, {13, 5}, {11, 5}}, {0, 3, 1, 2}},
        {"older than the first", {{5, 50}, {6, 60}, {4, 40}}, {2, 0, 1}},
        {"repeated packet goes before the cached copy", {{1, 1}, {2, 2}, {2, 2}}, {0, 2, 1}},
        {"late packet across the wrap", {{65534, 1}, {65535, 2}, {1, 4}, {0, 3}}, {0, 1, 3, 2}},
        // Against the first packet only the sequence number counts, even across the wrap.
        {"first packet compared by number only", {{65535, 1}, {0, 2}}, {1, 0}},
        {"newer timestamp wins over a lower number", {{7, 1}, {9, 2}, {8, 3}}, {0, 1, 2}},
    };
    for (const Row& r : rows) {
        VideoFixture f;
        for (const Arrival& a : r.arrivals)
            f.Arrive(a.nSeq, a.nTs);
        // Followers with later timestamps always go to the back and push the rows' packets out.
        for (int i = 0; i < 10; ++i)
            f.Arrive(static_cast<uint16_t>(20000 + i), 1000000u + static_cast<uint32_t>(i));
        // A row of n packets plus ten followers makes n + 10 arrivals against a depth of 10, so
        // exactly the row's n packets have come out.
        EXPECT_EQ(r.expected, f.DeliveredArrivals()) << r.szCase;
    }
}

TEST(VtVideoSession, CacheDepthDecidesWhenDeliveryStarts)
{
    struct Row { int nDepth; size_t nHeld; };
    const Row rows[] = {{1, 1}, {3, 3}, {10, 10}, {0, 1}, {-4, 1}};  // below 1 works as 1
    for (const Row& r : rows) {
        VideoFixture f(r.nDepth);
        for (size_t i = 0; i < r.nHeld; ++i)
            f.Arrive(static_cast<uint16_t>(i + 1), static_cast<uint32_t>(i));
        EXPECT_TRUE(f.rec.deliveries.empty()) << "depth " << r.nDepth;
        EXPECT_EQ(r.nHeld, f.session.m_lstCache.size());
        // One packet over the depth moves just one out: the cache stays at its depth and the
        // lowest number, 1, leaves.
        f.Arrive(500, 500);
        ASSERT_EQ(1u, f.rec.deliveries.size()) << "depth " << r.nDepth;
        EXPECT_EQ(1, SequenceOf(f.rec.deliveries[0]));
        EXPECT_EQ(r.nHeld, f.session.m_lstCache.size());
    }
}

TEST(VtVideoSession, DeliversTheWholePacketWithoutPadding)
{
    VideoFixture f(1);
    // Eleven payload bytes: seven of text, then four of padding whose last byte holds their count,
    // so 12 + 7 bytes are expected.
    CRTPPacket* p = MakePacket(77, 0x01020304, std::string("payload") + std::string(3, '\0') + "\x04");
    p->GetBuffer()[0] |= 0x20;  // last byte counts four bytes of padding
    p->SetMarker(true);
    f.fed.push_back(p);
    Feed(f.session, p);
    CRTPPacket* pMalformed = MakePacket(78, 0x01020305, "ab");
    pMalformed->GetBuffer()[0] |= 0x20;
    // The packet is 12 + 2 = 14 bytes long, so a padding count of 250 cannot fit in it.
    pMalformed->GetBuffer()[pMalformed->GetLength() - 1] = static_cast<char>(250);
    f.fed.push_back(pMalformed);
    Feed(f.session, pMalformed);
    // With a depth of 1 each packet waits for the next: 78 pushes out 77, and 79 pushes out 78.
    f.Arrive(79, 0x01020306);
    ASSERT_EQ(2u, f.rec.deliveries.size());
    const unsigned char* pBytes = reinterpret_cast<const unsigned char*>(p->GetBuffer());
    EXPECT_EQ(std::vector<unsigned char>(pBytes, pBytes + 12 + 7), f.rec.deliveries[0].data);
    EXPECT_TRUE(f.rec.deliveries[1].data.empty()) << "a packet shorter than its own fields is handed over as empty";
}

TEST(VtVideoSession, OnUnitCloseReleasesTheCacheWithoutDelivering)
{
    VideoFixture f;
    for (uint16_t nSeq = 1; nSeq <= 5; ++nSeq)
        f.Arrive(nSeq, nSeq);
    EXPECT_EQ(0, f.session.OnUnitClose(21));
    EXPECT_TRUE(f.session.m_lstCache.empty());
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(0, f.HeldBySession(i));
    for (uint16_t nSeq = 6; nSeq <= 16; ++nSeq)
        f.Arrive(nSeq, nSeq);
    // Eleven packets after the close push out just the first of them, arrival 5. Had the first
    // five stayed cached, there would be sixteen packets and six deliveries.
    EXPECT_EQ(std::vector<int>({5}), f.DeliveredArrivals());
}

TEST(VtVideoSession, WithoutCallbackTakesNoReference)
{
    VideoFixture f;
    f.session.SetMediaCallBack(nullptr, nullptr);
    for (uint16_t nSeq = 1; nSeq <= 12; ++nSeq)
        f.Arrive(nSeq, nSeq);
    EXPECT_TRUE(f.session.m_lstCache.empty());
    EXPECT_EQ(0, f.HeldBySession(0));
    EXPECT_TRUE(f.rec.notices.empty());
}

TEST(VtVideoSession, DestructionReleasesTheCachedPackets)
{
    Recorder rec;
    std::vector<CRTPPacket*> packets;
    {
        VtVideoSession session(4, &rec);
        rec.Attach(session);
        for (uint16_t nSeq = 1; nSeq <= 6; ++nSeq) {
            packets.push_back(MakePacket(nSeq, nSeq, "v"));
            Feed(session, packets.back());
        }
        // No depth is set here, so this relies on the session's own default being at least 6.
        ASSERT_EQ(6u, session.m_lstCache.size());
    }
    EXPECT_TRUE(rec.deliveries.empty());
    for (CRTPPacket* p : packets)
        EXPECT_EQ(0, p->Release());
}

TEST(VtVideoSession, DeliversPacketsItsUnitReceivesOutOfOrderInOrder)
{
    VideoFixture f(3);
    sessiontest::LoopbackPeer peer(f.session);
    ASSERT_TRUE(peer.Ready());
    // Eight packets against a depth of 3 give five deliveries. The session starts with 2, puts 1
    // before it, and first delivers when 3 arrives as the fourth packet.
    const uint16_t order[] = {2, 1, 4, 3, 6, 5, 7, 8};
    for (uint16_t nSeq : order) {
        CRTPPacket* p = MakePacket(nSeq, 1000u * nSeq, std::string(100, static_cast<char>('a' + nSeq)));
        peer.Send(p);
        p->Release();
    }
    ASSERT_TRUE(peer.PollUntil([&] { return f.rec.deliveries.size() >= 5; }));
    ASSERT_EQ(5u, f.rec.deliveries.size());
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(i + 1, SequenceOf(f.rec.deliveries[i]));
        EXPECT_EQ(112u, f.rec.deliveries[i].data.size());
        EXPECT_EQ(static_cast<unsigned char>('a' + i + 1), f.rec.deliveries[i].data.back());
    }
}
