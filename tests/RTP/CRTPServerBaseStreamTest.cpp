#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "AX_API/CThreadMutex.h"
#include "RTP/CRTPServerBase.h"
#include "SessionTestSupport.h"
#include "StreamTestSupport.h"
#include "Transport/ITPObject.h"
#include "Transport/TPTCPServer.h"
#include "support/TcpTestSocket.h"

using rtptest::RecordingListener;
using streamtest::Frame;
using streamtest::StreamProbe;

namespace {

// A mode-1 session with a recording listener, connected to a plain listener or listening.
struct Stream {
    Stream() : session(3, 1, nullptr, RTP_MODE_TCP) { session.SetRTPListener(&listener); }
    bool ConnectTo(const tcptest::Listener& far)
    {
        session.SetSelectTimeout(5, 0);
        const bool ok = session.Connect("127.0.0.1", far.Port()) >= 0;
        session.SetSelectTimeout(0, 0);
        return ok;
    }
    int Listen()
    {
        return tcptest::ListenOnAFreePort([&](int port) { return session.Listen("127.0.0.1", port) >= 0; });
    }
    RecordingListener listener;
    StreamProbe session;
};

void WaitPastPacing()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
}

}  // namespace

TEST(CRTPServerBaseStream, HandsTheWholeQueueOverInOneStep)
{
    tcptest::Listener far;
    Stream s;
    ASSERT_TRUE(s.ConnectTo(far));
    tcptest::Connection out = far.Accept();
    CRTPServerBase server(new CThreadMutex, 1);
    ASSERT_EQ(0, server.AddSession(&s.session));
    std::string sent;
    for (uint16_t seq = 1; seq <= 3; ++seq) {
        ASSERT_EQ(0, streamtest::QueueFrame(s.session, Frame(seq, 120)));
        sent += Frame(seq, 120);
    }
    WaitPastPacing();
    EXPECT_EQ(0, server.Poll());
    EXPECT_TRUE(s.session._sendQueue.empty());
    EXPECT_EQ(sent, out.Receive(sent.size()));
    rtptest::PollUntil(server, [&]() { return s.session._packetsSent == 3; });
    EXPECT_TRUE(s.session._inFlight.empty());
    server.RemoveSession(0);
}

// An accepted connection is served from its accept to its end, and the round goes on serving the
// session after it.
TEST(CRTPServerBaseStream, ServesAcceptedConnectionsFromAcceptToEnd)
{
    Stream s;
    const int port = s.Listen();
    ASSERT_NE(0, port);
    CRTPServerBase server(new CThreadMutex, 1);
    server.AddSession(&s.session);
    EXPECT_EQ(1, server.Poll()) << "nothing to do";
    tcptest::Connection in;
    ASSERT_TRUE(in.ConnectTo(port));
    ASSERT_TRUE(in.Send(Frame(1, 60) + Frame(2, 60)));
    EXPECT_TRUE(rtptest::PollUntil(server, [&]() { return s.listener.rtp.size() == 2; }));
    EXPECT_EQ(Frame(2, 60).size(), s.listener.rtp[1].bytes.size());
    // The listening socket and the accepted connection's.
    auto socketsOfServer = [&]() { return 1 + static_cast<TPTCPServer*>(s.session._rtpServer)->GetClientCount(); };
    EXPECT_EQ(2, socketsOfServer());
    in.Close();
    EXPECT_TRUE(rtptest::PollUntil(server, [&]() { return socketsOfServer() == 1; }));
    EXPECT_EQ(1, server.Poll());
    server.RemoveSession(0);
}

// A peer that never reads fills only its own session's queues, up to their limits; a session
// whose client went away does not stop the step: the other session on the server is served.
TEST(CRTPServerBaseStream, StuckOrClosedSessionDoesNotStopTheOthers)
{
    tcptest::Listener stuckFar;
    Stream stuck;
    ASSERT_TRUE(stuck.ConnectTo(stuckFar));
    tcptest::Connection neverReads = stuckFar.Accept();
    Stream closed;
    tcptest::Listener closedFar;
    ASSERT_TRUE(closed.ConnectTo(closedFar));
    Stream served;
    const int port = served.Listen();
    ASSERT_NE(0, port);

    CRTPServerBase server(new CThreadMutex, 1);
    server.AddSession(&stuck.session);
    server.AddSession(&closed.session);
    server.AddSession(&served.session);
    tcptest::Connection in;
    ASSERT_TRUE(in.ConnectTo(port));
    closed.session.CloseClient();
    const std::string frame = Frame(9, 5000);
    int refused = 0;
    uint16_t sequence = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((refused == 0 || served.listener.rtp.size() < 50) && std::chrono::steady_clock::now() < deadline) {
        while (streamtest::QueueFrame(stuck.session, frame) == 0) {
        }
        ++refused;
        if (sequence < 50) {
            ASSERT_TRUE(in.Send(Frame(sequence++, 60)));
        }
        WaitPastPacing();
        server.Poll();
    }
    EXPECT_GE(refused, 1);
    EXPECT_LE(stuck.session._sendQueue.size(), 50u);
    EXPECT_LE(stuck.session._rtpClient->GetSendQueue(0)->size(), 50u);
    EXPECT_EQ(50u, served.listener.rtp.size());
    for (int i = 2; i >= 0; --i) {
        server.RemoveSession(i);
    }
}

// A round of an idle server waits with no time-out of its own; the packet a host queues ends that
// wait by a wake-up, goes out in that round, and no time-out was needed for it.
TEST(CRTPServerBaseStream, PacketQueuedOnAnIdleServerGoesOutOnTheWakeUp)
{
    tcptest::Listener far;
    Stream s;
    ASSERT_TRUE(s.ConnectTo(far));
    tcptest::Connection out = far.Accept();
    CRTPServerBase server(new CThreadMutex, 1);
    ASSERT_EQ(0, server.AddSession(&s.session));
    // The first round after a registration serves every session; afterwards nothing is due.
    EXPECT_EQ(1, server.WaitStep(0));
    bool wokenOnce = false;
    // A packet queued before the round has begun to wait is sent by that round at once, by the
    // deadline it left; such an attempt is repeated.
    for (uint16_t seq = 1; seq <= 5 && !wokenOnce; ++seq) {
        const uint64_t wakeups = server.GetWakeupCount();
        const uint64_t timeouts = server.GetTimeoutCount();
        std::atomic<bool> done{false};
        std::thread round([&]() {
            server.WaitStep(60000);
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(0, streamtest::QueueFrame(s.session, Frame(seq, 80)));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const bool ended = done;
        if (!ended) {
            server.Wake();
        }
        round.join();
        ASSERT_TRUE(ended) << "the queued packet did not end the wait";
        EXPECT_EQ(Frame(seq, 80), out.Receive(80));
        wokenOnce = server.GetTimeoutCount() == timeouts;
        if (wokenOnce) {
            EXPECT_EQ(wakeups + 1, server.GetWakeupCount());
        }
    }
    EXPECT_TRUE(wokenOnce);
    server.RemoveSession(0);
}

// A connection that ended is out of the poller: an idle round afterwards waits out its time-out
// rather than being woken again and again by the dead socket.
TEST(CRTPServerBaseStream, EndedConnectionLeavesThePoller)
{
    for (bool accepted : {true, false}) {
        Stream s;
        CRTPServerBase server(new CThreadMutex, 1);
        tcptest::Listener far;
        tcptest::Connection peer;
        if (accepted) {
            const int port = s.Listen();
            ASSERT_NE(0, port);
            ASSERT_EQ(0, server.AddSession(&s.session));
            ASSERT_TRUE(peer.ConnectTo(port));
            ASSERT_TRUE(peer.Send(Frame(1, 60)));
            ASSERT_TRUE(rtptest::PollUntil(server, [&]() { return s.listener.rtp.size() == 1; }));
        } else {
            ASSERT_TRUE(s.ConnectTo(far));
            peer = far.Accept();
            ASSERT_EQ(0, server.AddSession(&s.session));
        }
        peer.Close();
        auto ended = [&]() {
            return accepted ? static_cast<TPTCPServer*>(s.session._rtpServer)->GetClientCount() == 0
                            : s.session._rtpClient->m_hSocket == INVALID_SOCKET;
        };
        ASSERT_TRUE(rtptest::PollUntil(server, ended)) << accepted;
        const uint64_t wakeups = server.GetWakeupCount();
        const uint64_t timeouts = server.GetTimeoutCount();
        EXPECT_EQ(1, server.WaitStep(50)) << accepted;
        EXPECT_EQ(wakeups, server.GetWakeupCount()) << accepted;
        EXPECT_EQ(timeouts + 1, server.GetTimeoutCount()) << accepted;
        server.RemoveSession(0);
    }
}
