/*
 * Checks how pooled RTP and RTCP packets count their references, running each test once per packet
 * type. A packet taken from a pool goes back to it when its count reaches 0, while one made with
 * new is destroyed at that point. LogCapture collects the messages, so the tests also see that
 * balanced use logs nothing.
 */
#include "RTP/RTPDropReference.h"

#include "RTP/CRTCPPacket.h"
#include "RTP/CRTPPacket.h"
#include "RTP/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

template <class T>
struct Source;
template <>
struct Source<CRTPPacket> {
    static constexpr const char* kTag = "[CRTPPacket:";
};
template <>
struct Source<CRTCPPacket> {
    static constexpr const char* kTag = "[CRTCPPacket:";
};

template <class T>
class PooledPacket : public ::testing::Test {};

typedef ::testing::Types<CRTPPacket, CRTCPPacket> PooledPackets;
TYPED_TEST_SUITE(PooledPacket, PooledPackets);

}  // namespace

TYPED_TEST(PooledPacket, ReleaseBelowZeroIsReportedFromItsSourceAndIgnored)
{
    LogCapture log;
    CObjectPool<TypeParam> pool;
    TypeParam* p = pool.Get();
    EXPECT_EQ(1, p->AddRef());
    EXPECT_EQ(2, p->AddRef());
    EXPECT_EQ(1, p->Release());
    EXPECT_EQ(0u, pool.FreeCount()) << "still referenced";
    ASSERT_EQ(0, p->Release());
    ASSERT_EQ(1u, pool.FreeCount());
    EXPECT_EQ(0u, log.Size());

    EXPECT_EQ(-1, p->Release());
    EXPECT_EQ(1u, log.Size());
    EXPECT_EQ(1, log.Count(AX_LOG_DEBUG, std::string(Source<TypeParam>::kTag)));
    EXPECT_EQ(1, log.Count(AX_LOG_DEBUG, "error, _ref -1 < 0"));
    EXPECT_EQ(1u, pool.FreeCount()) << "a release below zero must not return the packet twice";
    EXPECT_EQ(p, pool.Get());
    // The count was still -1 when the pool handed the packet out again, so this AddRef gives 0,
    // not 1, and Put returns the packet by hand.
    EXPECT_EQ(0, p->AddRef());  // back to 0
    pool.Put(p);
}

TYPED_TEST(PooledPacket, PacketWithoutPoolIsDestroyedAtLastRelease)
{
    LogCapture log;
    TypeParam* p = new TypeParam();
    p->AddRef();
    p->AddRef();
    EXPECT_EQ(1, p->Release());
    EXPECT_EQ(0, p->Release());  // the sanitizer build reports a leak if it was kept
    EXPECT_EQ(0u, log.Size());
}
