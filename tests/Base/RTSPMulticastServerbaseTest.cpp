#include "Base/RTSPMulticastServerbase.h"

#include "Base/MulticastTestSupport.h"
#include "Base/RTSPMulticastSession.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using VTKIT::CRTSPMulticastServerbase;
using VTKIT::CRTSPMulticastSession;
using namespace multicasttest;

namespace {

// A session joined to a group on loopback, recording what the server hands it.
struct JoinedSession {
    explicit JoinedSession(int nId, const char* szGroup, int nPort) : session(nId)
    {
        session.m_pListener = &recorder;
        socket = session.JoinGroup(szGroup, nPort, kLoopback);
    }
    CRTSPMulticastSession session;
    SessionRecorder recorder;
    int socket;
};

}  // namespace

TEST(CRTSPMulticastServerbase, PollWithoutSocketsReturnsOneAtOnce)
{
    CRTSPMulticastServerbase server;
    EXPECT_EQ(1, server.Poll());
    // A registered session that has not joined a group has no socket either.
    CRTSPMulticastSession session(1);
    ASSERT_EQ(0, server.AddSession(&session));
    server.SetTimeout(5, 0);  // would wait 5 s if it selected
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(1, server.Poll());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(CRTSPMulticastServerbase, HoldsAtMost1024SessionsInTheLowestFreeSlots)
{
    CRTSPMulticastServerbase server;
    std::vector<std::unique_ptr<CRTSPMulticastSession>> sessions;
    for (int i = 0; i < 1025; ++i)
        sessions.emplace_back(new CRTSPMulticastSession(i));
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(i, server.AddSession(sessions[i].get()));
    EXPECT_EQ(1024, server.m_nCount);
    EXPECT_EQ(1023, server.m_nMaxIndex);
    EXPECT_EQ(-1, server.AddSession(sessions[1024].get()));
    EXPECT_EQ(-1, server.RemoveSession(1024));
    EXPECT_EQ(-1, server.RemoveSession(-1));
    EXPECT_EQ(0, server.RemoveSession(17));
    EXPECT_EQ(-1, server.RemoveSession(17));  // now empty
    EXPECT_EQ(1023, server.m_nCount);
    EXPECT_EQ(17, server.AddSession(sessions[1024].get()));
    EXPECT_EQ(-1, server.AddSession(nullptr));
}

TEST(CRTSPMulticastServerbase, DeliversWholeDatagramsAndDropsTooLongOnes)
{
    GroupSender sender;
    ASSERT_TRUE(sender.Ready());
    const int nPort = FreeUdpPort();
    JoinedSession joined(9, kGroupA, nPort);
    ASSERT_GE(joined.socket, 0);
    CRTSPMulticastServerbase server;
    server.SetTimeout(10, 0);
    ASSERT_EQ(0, server.AddSession(&joined.session));

    const std::string strFull(5120, 'f');
    ASSERT_TRUE(sender.Send(kGroupA, nPort, std::string(6000, 'x')));
    ASSERT_TRUE(sender.Send(kGroupA, nPort, strFull));
    ASSERT_TRUE(sender.Send(kGroupA, nPort, "after"));
    ASSERT_EQ(0, server.Poll());
    // The 6000-byte datagram is neither cut to the buffer nor does it end the round.
    ASSERT_EQ(2u, joined.recorder.data.size());
    EXPECT_EQ(strFull, joined.recorder.data[0]);
    EXPECT_EQ("after", joined.recorder.data[1]);
    EXPECT_EQ(std::vector<int>({9, 9}), joined.recorder.ids);
}

TEST(CRTSPMulticastServerbase, ReadsAtMost1024DatagramsPerSocketInOneRound)
{
    GroupSender sender;
    const int nPort = FreeUdpPort();
    JoinedSession joined(1, kGroupA, nPort);
    ASSERT_GE(joined.socket, 0);
    CRTSPMulticastServerbase server;
    server.SetTimeout(10, 0);
    ASSERT_EQ(0, server.AddSession(&joined.session));

    // A sender that outpaces the reader: two datagrams more for every one read, 3000 at most.
    int nSent = 0;
    auto sendTwo = [&] {
        for (int i = 0; i < 2 && nSent < 3000; ++i, ++nSent)
            sender.Send(kGroupA, nPort, "flood");
    };
    joined.recorder.pfnOnData = sendTwo;
    sendTwo();
    ASSERT_EQ(0, server.Poll());
    EXPECT_EQ(1024u, joined.recorder.data.size());
    // The rest waits for the following rounds.
    joined.recorder.pfnOnData = nullptr;
    ASSERT_EQ(0, server.Poll());
    EXPECT_GT(joined.recorder.data.size(), 1024u);
}

TEST(CRTSPMulticastServerbase, FollowsSessionsThatJoinOrLeaveWhileRegistered)
{
    GroupSender sender;
    const int nPort = FreeUdpPort();
    CRTSPMulticastSession session(4);
    SessionRecorder recorder;
    session.m_pListener = &recorder;
    CRTSPMulticastServerbase server;
    server.SetTimeout(2, 0);
    ASSERT_EQ(0, server.AddSession(&session));

    ASSERT_GE(session.JoinGroup(kGroupA, nPort, kLoopback), 0);
    ASSERT_TRUE(sender.Send(kGroupA, nPort, "one"));
    ASSERT_EQ(0, server.Poll());
    ASSERT_EQ(std::vector<std::string>({"one"}), recorder.data);

    // A closed socket left in the set would make every select fail; none is left.
    ASSERT_EQ(0, session.LeaveGroup());
    ASSERT_TRUE(sender.Send(kGroupA, nPort, "two"));
    EXPECT_EQ(1, server.Poll());
    EXPECT_EQ(1u, recorder.data.size());
}
