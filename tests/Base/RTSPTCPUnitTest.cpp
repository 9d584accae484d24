#include "Base/RTSPStdTCPUnit.h"
#include "Base/RTSPTCPUnit.h"

#include "Base/RTSPDriver.h"
#include "Base/RTSPTCPDriver.h"
#include "Base/UnitTestSupport.h"
#include "RTP/CRTPSessStdTcp.h"
#include "RTP/CRTPSession.h"
#include "RTP/StreamTestSupport.h"
#include "support/CallTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using calltest::CountOpenFds;
using calltest::WaitFor;
using VTKIT::CRTSPDriver;
using VTKIT::CRTSPStdTCPUnit;
using VTKIT::CRTSPTCPUnit;

namespace {

// A TCP unit with a sender session listening on a port from the call manager.
struct TcpUnit {
    explicit TcpUnit(int nSessionId) : unit(nSessionId, &listener)
    {
        unit.CreateSenderSession(nullptr);
        if (unit.bindLocalPort(&port) < 0)
            port = 0;
    }
    unittest::RecordingListener listener;
    CRTSPTCPUnit unit;
    int port = 0;
};

// The payload of a stream frame: everything behind its 20-byte header.
std::string PayloadOf(const std::string& frame)
{
    return frame.substr(20);
}

}  // namespace

// Two units on two drivers (one of them the process-wide TCP driver) connect to each other's
// listening port and carry RTP both ways, each stream intact and in order; when one side goes,
// the other stops counting as started. Nothing is left open afterwards.
TEST(CRTSPTCPUnit, TwoUnitsExchangeRtpBothWaysOverTheirConnections)
{
    CRTSPDriver own;
    own.Init(1);
    VTKIT::CRTSPTCPDriver& shared = Common::CSingleton<VTKIT::CRTSPTCPDriver>::GetInstance();
    const int nFdsBefore = CountOpenFds();
    {
        TcpUnit a(11);
        std::unique_ptr<TcpUnit> b(new TcpUnit(12));
        ASSERT_NE(0, a.port);
        ASSERT_NE(0, b->port);
        EXPECT_GE(a.unit.SetRemoteAddr("127.0.0.1", b->port, 0), 0);
        EXPECT_GE(b->unit.SetRemoteAddr("127.0.0.1", a.port, 0), 0);
        EXPECT_TRUE(a.unit.m_bStarted);
        EXPECT_TRUE(b->unit.m_bStarted);
        ASSERT_GE(own.AddUnit(&a.unit), 0);
        ASSERT_GE(shared.AddUnit(&b->unit), 0);

        const int kFrames = 40;
        std::vector<std::string> toB;
        std::vector<std::string> toA;
        for (int i = 0; i < kFrames; ++i) {
            toB.push_back(PayloadOf(streamtest::Frame(static_cast<uint16_t>(100 + i), 172)));
            toA.push_back(PayloadOf(streamtest::Frame(static_cast<uint16_t>(500 + i), 60 + i)));
            ASSERT_EQ(0, streamtest::QueueFrame(*a.unit.m_pRTPSession, streamtest::Frame(static_cast<uint16_t>(100 + i), 172)));
            ASSERT_EQ(0, streamtest::QueueFrame(*b->unit.m_pRTPSession, streamtest::Frame(static_cast<uint16_t>(500 + i), 60 + i)));
            if (i % 10 == 9)
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        EXPECT_EQ(toB, b->listener.WaitForPayloads(kFrames));
        EXPECT_EQ(toA, a.listener.WaitForPayloads(kFrames));
        EXPECT_EQ(0, a.unit.m_nCount) << "no loss counted";

        shared.RemoveUnit(&b->unit);
        b.reset();
        EXPECT_TRUE(WaitFor([&] {
            std::lock_guard<std::mutex> lock(a.listener.m_mutex);
            return !a.listener.m_closedIds.empty();
        }, 10000));
        // Both of a's connections end (its own and the one b opened), so the driver thread may
        // still report the second while these lines run: read under the listener's lock.
        EXPECT_FALSE(a.unit.m_bStarted);
        {
            std::lock_guard<std::mutex> lock(a.listener.m_mutex);
            EXPECT_EQ(11, a.listener.m_closedIds.front());
        }
        own.RemoveUnit(&a.unit);
    }
    EXPECT_EQ(nFdsBefore, CountOpenFds());
}

TEST(CRTSPTCPUnit, SetRemoteAddrFailuresCloseTheClientSide)
{
    unittest::RecordingListener listener;
    CRTSPTCPUnit unit(3, &listener);
    EXPECT_EQ(-1, unit.SetRemoteAddr("127.0.0.1", 5000, 5001)) << "no RTP session";
    unit.CreateRTPSession();
    ASSERT_NE(nullptr, unit.m_pRTPSession);
    EXPECT_EQ(-1, unit.SetRemoteAddr("127.0.0.1", 0, 5001));
    EXPECT_EQ(-1, unit.m_pRTPSession->CloseClient()) << "the client side is already closed";
    int port = 0;
    {
        // A port on which nothing listens: the connect is refused and the client goes.
        TcpUnit other(4);
        port = other.port;
    }
    ASSERT_NE(0, port);
    EXPECT_EQ(-1, unit.SetRemoteAddr("127.0.0.1", port, 0));
    EXPECT_FALSE(unit.m_bStarted);
    EXPECT_EQ(-1, unit.m_pRTPSession->CloseClient());
}

TEST(CRTSPStdTCPUnit, HasAnInterleavedSessionAndNoSockets)
{
    unittest::RecordingListener listener;
    CRTSPStdTCPUnit unit(6, &listener);
    EXPECT_EQ(0, unit.CreateSenderSession(nullptr));
    EXPECT_EQ(nullptr, unit.m_pRTPSession);
    EXPECT_EQ(0, unit.CreateRTPSession());
    CRTPSessStdTcp* session = dynamic_cast<CRTPSessStdTcp*>(unit.m_pRTPSession);
    ASSERT_NE(nullptr, session);
    EXPECT_EQ(0, unit.SetRemoteAddr("127.0.0.1", 5000, 5001));
    EXPECT_FALSE(unit.m_bStarted);

    // A frame body handed in by the RTSP layer reaches the unit's listener as a payload.
    std::string frame = streamtest::Frame(9, 40);
    session->onRecv(0, 0, &frame[0], static_cast<int32_t>(frame.size()));
    EXPECT_EQ(std::vector<std::string>{PayloadOf(frame)}, listener.WaitForPayloads(1, 0));
}

// Units on their own threads: a thread waits for its unit's start, then carries the stream; an
// idle thread stops at once.
TEST(CRTSPTCPUnit, OwnThreadsCarryTheStreamAndStopPromptly)
{
    TcpUnit a(21);
    TcpUnit b(22);
    ASSERT_NE(0, a.port);
    ASSERT_NE(0, b.port);
    ASSERT_TRUE(a.unit.Start());
    ASSERT_TRUE(b.unit.Start());
    EXPECT_GE(a.unit.SetRemoteAddr("127.0.0.1", b.port, 0), 0);
    EXPECT_GE(b.unit.SetRemoteAddr("127.0.0.1", a.port, 0), 0);

    std::vector<std::string> toB;
    for (int i = 0; i < 5; ++i) {
        const std::string frame = streamtest::Frame(static_cast<uint16_t>(300 + i), 80);
        toB.push_back(PayloadOf(frame));
        ASSERT_EQ(0, streamtest::QueueFrame(*a.unit.m_pRTPSession, frame));
    }
    EXPECT_EQ(toB, b.listener.WaitForPayloads(toB.size()));

    for (CRTSPTCPUnit* pUnit : {&a.unit, &b.unit})
        EXPECT_TRUE(unittest::StopsWithin(*pUnit, 2500, [] {}));
}
