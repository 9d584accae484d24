#include "Base/RTSPMulticastServerbase.h"

#include "Base/MulticastTestSupport.h"
#include "Base/RTSPMulticastSession.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <memory>
#include <vector>

using VTKIT::CRTSPMulticastServerbase;
using VTKIT::CRTSPMulticastSession;
using namespace multicasttest;

namespace {

// A server with one session joined to a group on loopback, recording what the server hands it,
// and a sender to that group.
struct JoinedServer {
    JoinedServer() : nPort(FreeUdpPort()), session(9)
    {
        session.m_pListener = &recorder;
        nSocket = session.JoinGroup(kGroupA, nPort, kLoopback);
        server.SetTimeout(10, 0);
        nIndex = server.AddSession(&session);
    }
    bool Send(const std::string& strData) { return sender.SendTo(kGroupA, nPort, strData); }

    GroupSender sender;
    int nPort;
    SessionRecorder recorder;
    CRTSPMulticastSession session;
    CRTSPMulticastServerbase server;
    int nSocket;
    int nIndex;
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
    JoinedServer joined;
    ASSERT_TRUE(joined.sender.Bound());
    ASSERT_GE(joined.nSocket, 0);
    ASSERT_EQ(0, joined.nIndex);

    const std::string strFull(5120, 'f');
    ASSERT_TRUE(joined.Send(std::string(6000, 'x')));
    ASSERT_TRUE(joined.Send(strFull));
    ASSERT_TRUE(joined.Send("after"));
    ASSERT_EQ(0, joined.server.Poll());
    // The 6000-byte datagram is neither cut to the buffer nor does it end the round.
    ASSERT_EQ(2u, joined.recorder.data.size());
    EXPECT_EQ(strFull, joined.recorder.data[0]);
    EXPECT_EQ("after", joined.recorder.data[1]);
    EXPECT_EQ(std::vector<int>({9, 9}), joined.recorder.ids);
}

TEST(CRTSPMulticastServerbase, ReadsAtMost1024DatagramsPerSocketInOneRound)
{
    JoinedServer joined;
    ASSERT_GE(joined.nSocket, 0);
    // A sender that outpaces the reader: two datagrams more for every one read, 3000 at most.
    int nSent = 0;
    auto sendTwo = [&] {
        for (int i = 0; i < 2 && nSent < 3000; ++i, ++nSent)
            joined.Send("flood");
    };
    joined.recorder.pfnOnData = sendTwo;
    sendTwo();
    ASSERT_EQ(0, joined.server.Poll());
    EXPECT_EQ(1024u, joined.recorder.data.size());
    // The rest waits for the following rounds.
    joined.recorder.pfnOnData = nullptr;
    ASSERT_EQ(0, joined.server.Poll());
    EXPECT_GT(joined.recorder.data.size(), 1024u);
}

TEST(CRTSPMulticastServerbase, FollowsSessionsThatJoinOrLeaveWhileRegistered)
{
    JoinedServer joined;
    ASSERT_EQ(0, joined.session.LeaveGroup());
    EXPECT_EQ(1, joined.server.Poll());

    // Joined after registration, on a socket number the set never held: heard from the next
    // round on.
    UdpTestSocket holdsTheFreedNumber;
    ASSERT_GE(joined.session.JoinGroup(kGroupA, joined.nPort, kLoopback), 0);
    ASSERT_TRUE(joined.Send("one"));
    ASSERT_EQ(0, joined.server.Poll());
    ASSERT_EQ(std::vector<std::string>({"one"}), joined.recorder.data);

    // A closed socket left in the set would make every select fail; none is left.
    ASSERT_EQ(0, joined.session.LeaveGroup());
    ASSERT_TRUE(joined.Send("two"));
    EXPECT_EQ(1, joined.server.Poll());
    EXPECT_EQ(1u, joined.recorder.data.size());
}

namespace {

// Waits up to 10 s until every socket has a datagram waiting.
bool AllReadable(std::vector<int> sockets)
{
    std::vector<pollfd> fds;
    for (int s : sockets)
        fds.push_back(pollfd{s, POLLIN, 0});
    for (int n = 0; n < 1000; ++n) {
        int nReady = ::poll(fds.data(), fds.size(), 10);
        if (nReady == static_cast<int>(fds.size()))
            return true;
    }
    return false;
}

}  // namespace

TEST(CRTSPMulticastServerbase, WaitStepReadsTheReadySocketsInSlotOrder)
{
    GroupSender sender;
    const int nPortA = FreeUdpPort();
    const int nPortB = FreeUdpPort();
    SessionRecorder recorder;
    CRTSPMulticastSession first(20);
    CRTSPMulticastSession second(21);
    first.m_pListener = &recorder;
    second.m_pListener = &recorder;
    CRTSPMulticastServerbase server;
    ASSERT_EQ(0, server.AddSession(&first));
    ASSERT_EQ(1, server.AddSession(&second));
    // Joined after registration: each session registers its new socket itself.
    const int nSocketA = first.JoinGroup(kGroupA, nPortA, kLoopback);
    const int nSocketB = second.JoinGroup(kGroupB, nPortB, kLoopback);
    ASSERT_GE(nSocketA, 0);
    ASSERT_GE(nSocketB, 0);

    // The later slot's datagram is sent first; both wait when the round begins.
    ASSERT_TRUE(sender.SendTo(kGroupB, nPortB, "second"));
    ASSERT_TRUE(sender.SendTo(kGroupA, nPortA, "first"));
    ASSERT_TRUE(AllReadable({nSocketA, nSocketB}));
    EXPECT_EQ(0, server.WaitStep(10000));
    EXPECT_EQ(std::vector<std::string>({"first", "second"}), recorder.data);
    EXPECT_EQ(std::vector<int>({20, 21}), recorder.ids);
    EXPECT_EQ(1u, server.GetWakeupCount());
    EXPECT_EQ(0u, server.GetTimeoutCount());
}

TEST(CRTSPMulticastServerbase, ARemovedSessionNoLongerWakesTheRound)
{
    JoinedServer joined;
    ASSERT_GE(joined.nSocket, 0);
    ASSERT_EQ(0, joined.server.RemoveSession(joined.nIndex));
    ASSERT_TRUE(joined.Send("unheard"));
    ASSERT_TRUE(AllReadable({joined.nSocket}));
    // The datagram waits on the session's socket, but the socket left the server's wait.
    EXPECT_EQ(1, joined.server.WaitStep(50));
    EXPECT_EQ(0u, joined.server.GetWakeupCount());
    EXPECT_EQ(1u, joined.server.GetTimeoutCount());
    EXPECT_TRUE(joined.recorder.data.empty());

    // Registered again, the waiting datagram is read by the next round.
    ASSERT_EQ(0, joined.server.AddSession(&joined.session));
    EXPECT_EQ(0, joined.server.WaitStep(10000));
    EXPECT_EQ(std::vector<std::string>({"unheard"}), joined.recorder.data);
}
