#include "Base/RTSPMulticastSession.h"

#include "Base/MulticastTestSupport.h"
#include "Base/UnitTestSupport.h"
#include "Transport/ITPObject.h"

#include <gtest/gtest.h>

using VTKIT::CRTSPMulticastSession;
using namespace multicasttest;

TEST(CRTSPMulticastSession, StartsWithoutSocketAndAnswersOnlyThroughItsListener)
{
    CRTSPMulticastSession session(12);
    EXPECT_EQ(nullptr, session.m_pTransport);
    EXPECT_EQ(1, session.m_nMode);
    EXPECT_EQ(32768, session.m_nSockBufA);
    EXPECT_EQ(32768, session.m_nSockBufB);
    EXPECT_EQ(5120, session.m_nBufferSize);
    EXPECT_EQ(-1, session.OnRecvData("x", 1));
    EXPECT_EQ(-1, session.LeaveGroup());

    SessionRecorder recorder;
    session.m_pListener = &recorder;
    EXPECT_EQ(7, session.OnRecvData("abc", 3));
    EXPECT_EQ(std::vector<int>({12}), recorder.ids);
    EXPECT_EQ(std::vector<std::string>({"abc"}), recorder.data);
}

// A join that cannot succeed is the caller's error, never a session that silently hears nothing.
TEST(CRTSPMulticastSession, RefusesJoinsThatCannotSucceed)
{
    const int nPort = FreeUdpPort();
    struct Row {
        const char* szGroup;
        int nPort;
        const char* szInterface;
    } rows[] = {
        {nullptr, nPort, kLoopback},
        {"127.0.0.1", nPort, kLoopback},   // not a group
        {"240.0.0.1", nPort, kLoopback},   // above the multicast range
        {"223.255.255.255", nPort, kLoopback},
        {"239.1.1", nPort, kLoopback},
        {"group.invalid", nPort, kLoopback},
        {kGroupA, 0, kLoopback},
        {kGroupA, 65536, kLoopback},
        {kGroupA, nPort, "lo"},             // not a numeric address
        {kGroupA, nPort, "192.0.2.1"},      // no local interface has it: the system refuses
    };
    unittest::LogCapture log;
    for (const Row& r : rows) {
        CRTSPMulticastSession session(1);
        EXPECT_EQ(-1, session.JoinGroup(r.szGroup, r.nPort, r.szInterface))
            << (r.szGroup ? r.szGroup : "null") << " " << r.nPort << " " << r.szInterface;
        EXPECT_EQ(nullptr, session.m_pTransport);
    }
    // Each refusal leaves one failure line.
    const auto lines = log.Records("VTKIT::CRTSPMulticastSession::JoinGroup");
    EXPECT_EQ(sizeof rows / sizeof rows[0], lines.size());
    for (const auto& line : lines)
        EXPECT_EQ(6, line.level) << line.message;
}

TEST(CRTSPMulticastSession, HoldsItsPortAloneAndReleasesItWhenLeaving)
{
    const int nPort = FreeUdpPort();
    {
        // Another socket on the port (any address) makes the join fail.
        unittest::PlainUdpSocket other(AF_INET, "0.0.0.0", nPort);
        ASSERT_TRUE(other.Bound());
        CRTSPMulticastSession session(1);
        EXPECT_EQ(-1, session.JoinGroup(kGroupA, nPort, kLoopback));
    }
    CRTSPMulticastSession session(1);
    const int nSocket = session.JoinGroup(kGroupA, nPort, kLoopback);
    ASSERT_GE(nSocket, 0);
    ASSERT_NE(nullptr, session.m_pTransport);
    EXPECT_EQ(nSocket, session.m_pTransport->m_hSocket);
    EXPECT_FALSE(unittest::PlainUdpSocket(AF_INET, "0.0.0.0", nPort).Bound());
    EXPECT_FALSE(unittest::PlainUdpSocket(AF_INET, kGroupA, nPort).Bound());
    // Another group on the same port is a socket of its own.
    CRTSPMulticastSession second(2);
    EXPECT_GE(second.JoinGroup(kGroupB, nPort, kLoopback), 0);

    EXPECT_EQ(0, session.LeaveGroup());
    EXPECT_EQ(nullptr, session.m_pTransport);
    EXPECT_TRUE(unittest::PlainUdpSocket(AF_INET, kGroupA, nPort).Bound());
}
