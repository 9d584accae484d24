#include "Base/RTSPMulticastThread.h"

#include "Base/IRTSPMulticastSessionListener.h"
#include "Base/MulticastTestSupport.h"
#include "Base/RTSPMulticastServerbase.h"
#include "Base/RTSPMulticastSession.h"
#include "support/CallTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using VTKIT::CRTSPMulticastServerbase;
using VTKIT::CRTSPMulticastSession;
using VTKIT::RTSPMulticastThread;
using namespace multicasttest;

namespace {

// Counts the datagrams handed up on the multicast thread.
class CountingListener : public VTKIT::IRTSPMulticastSessionListener {
public:
    int OnSessionData(int, const char*, int) override
    {
        ++m_nData;
        return 0;
    }
    std::atomic<int> m_nData{0};
};

// Stop must end a wait that has no time-out; the test allows it 10 s.
bool StopsPromptly(RTSPMulticastThread& thread, CRTSPMulticastServerbase& server)
{
    return unittest::StopsWithin(thread, 10000, [&] { server.Wake(); });
}

}  // namespace

// An idle multicast thread, with no session or with sessions whose groups are silent, waits with
// no time-out: its rounds end only on a wake-up or a datagram, and Stop still ends the wait.
TEST(RTSPMulticastThread, IdleThreadWakesOnlyForWakeUpsAndDatagrams)
{
    for (int nSessions : {0, 3}) {
        SCOPED_TRACE(nSessions);
        GroupSender sender;
        const int nPort = FreeUdpPort();
        CountingListener listener;
        std::vector<std::unique_ptr<CRTSPMulticastSession>> sessions;
        CRTSPMulticastServerbase server;
        for (int i = 0; i < nSessions; ++i) {
            sessions.emplace_back(new CRTSPMulticastSession(i));
            sessions.back()->m_pListener = &listener;
            ASSERT_GE(sessions.back()->JoinGroup(i == 0 ? kGroupA : kGroupB, nPort + i, kLoopback), 0);
            ASSERT_EQ(i, server.AddSession(sessions.back().get()));
        }
        RTSPMulticastThread thread(&server);
        ASSERT_TRUE(thread.Start());

        // Idle: a thread that slept and looked again would have ended rounds by time-out here.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(0u, server.GetTimeoutCount());
        EXPECT_EQ(0u, server.GetWakeupCount());

        server.Wake();
        EXPECT_TRUE(calltest::WaitFor([&] { return server.GetWakeupCount() == 1; }));
        if (nSessions > 0) {
            ASSERT_TRUE(sender.SendTo(kGroupA, nPort, "data"));
            EXPECT_TRUE(calltest::WaitFor([&] { return listener.m_nData == 1; }));
            EXPECT_GE(server.GetWakeupCount(), 2u);
        }
        EXPECT_EQ(0u, server.GetTimeoutCount());

        EXPECT_TRUE(StopsPromptly(thread, server));
        EXPECT_EQ(0, thread.GetState());
        for (int i = 0; i < nSessions; ++i)
            server.RemoveSession(i);
    }
}

// A session that joins its group while the thread already waits is heard by that wait.
TEST(RTSPMulticastThread, HearsAGroupJoinedWhileItWaits)
{
    GroupSender sender;
    const int nPort = FreeUdpPort();
    CountingListener listener;
    CRTSPMulticastSession session(5);
    session.m_pListener = &listener;
    CRTSPMulticastServerbase server;
    ASSERT_EQ(0, server.AddSession(&session));
    RTSPMulticastThread thread(&server);
    ASSERT_TRUE(thread.Start());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    ASSERT_GE(session.JoinGroup(kGroupA, nPort, kLoopback), 0);
    ASSERT_TRUE(sender.SendTo(kGroupA, nPort, "late"));
    EXPECT_TRUE(calltest::WaitFor([&] { return listener.m_nData == 1; }));
    EXPECT_EQ(0u, server.GetTimeoutCount());

    EXPECT_TRUE(StopsPromptly(thread, server));
    server.RemoveSession(0);
}
