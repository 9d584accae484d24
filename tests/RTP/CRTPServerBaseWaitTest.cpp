// The receive server on its own thread, as a driver runs it: what wakes its rounds, and when
// queued packets leave.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "AX_API/CThreadMutex.h"
#include "Base/RTSPThread.h"
#include "RTP/CRTPServerBase.h"
#include "RTP/CRTPSession.h"
#include "SessionTestSupport.h"

using namespace rtptest;
using Clock = std::chrono::steady_clock;

namespace {

// A server whose rounds run on a thread of their own.
struct ThreadedServer {
    ThreadedServer() : server(new CThreadMutex, 0), thread(&server) { thread.Start(); }
    ~ThreadedServer() { thread.Stop(); }
    CRTPServerBase server;
    VTKIT::CRTSPThread thread;
};

// A sending session towards the peer whose report is due only in an hour, so that the test's
// rounds have no deadline of their own. Its lock is a thread lock: the test thread queues while
// the server's thread sends.
struct Sender {
    explicit Sender(const UdpPeer& peer) : session(9, 1, new CThreadMutex, RTP_MODE_UDP)
    {
        session._rtcpInterval = 3600 * 1000;
        connected = session.Connect("127.0.0.1", peer.Port()) >= 0;
    }
    SessionProbe session;
    bool connected = false;
};

// Waits until the thread's counters stop moving: it sits in its wait.
void Settle(const CRTPServerBase& server)
{
    uint64_t seen = ~0ull;
    for (int i = 0; i < 100; ++i) {
        const uint64_t now = server.GetWakeupCount() + server.GetTimeoutCount();
        if (now == seen) {
            return;
        }
        seen = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace

// One sending session on a server with its own thread, in slot 0.
class CRTPServerBaseWaits : public ::testing::Test {
protected:
    CRTPServerBaseWaits() : s(peer) {}
    void SetUp() override
    {
        ASSERT_TRUE(s.connected);
        ASSERT_EQ(t.server.AddSession(&s.session), 0);
    }
    void TearDown() override { EXPECT_EQ(t.server.RemoveSession(0), 0); }

    UdpPeer peer;
    Sender s;
    ThreadedServer t;
};

TEST_F(CRTPServerBaseWaits, IdleSessionsWakeTheThreadOnlyForTheirDeadlines)
{
    Sender b(peer);
    ASSERT_TRUE(b.connected);
    ASSERT_EQ(t.server.AddSession(&b.session), 1);
    Settle(t.server);
    const uint64_t wakeups = t.server.GetWakeupCount();
    const uint64_t timeouts = t.server.GetTimeoutCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(wakeups, t.server.GetWakeupCount());
    EXPECT_EQ(timeouts, t.server.GetTimeoutCount());
    EXPECT_EQ(t.server.RemoveSession(1), 0);
}

TEST_F(CRTPServerBaseWaits, APacketThatMayLeaveGoesOutAtOnceWithoutATimeOut)
{
    Settle(t.server);
    const uint64_t timeouts = t.server.GetTimeoutCount();
    ASSERT_EQ(Queue(s.session, "a"), 0);
    EXPECT_TRUE(s.session._sendQueue.empty()) << "sent on the caller's thread";
    std::vector<uint8_t> d;
    ASSERT_TRUE(peer.Receive(&d));
    EXPECT_EQ(d[12], 'a');
    EXPECT_EQ(timeouts, t.server.GetTimeoutCount());
}

TEST_F(CRTPServerBaseWaits, QueuedPacketsLeaveOnTheirTenMillisecondSlots)
{
    Settle(t.server);
    const uint64_t wakeups = t.server.GetWakeupCount();
    for (const char* payload : {"a", "b", "c"}) {
        ASSERT_EQ(Queue(s.session, payload), 0);
    }
    std::vector<Clock::time_point> arrivals;
    std::vector<uint8_t> d;
    for (char expected : {'a', 'b', 'c'}) {
        ASSERT_TRUE(peer.Receive(&d));
        arrivals.push_back(Clock::now());
        EXPECT_EQ(d[12], expected);
    }
    // The first leaves at once, the others on the next two slots (one tick of the millisecond
    // clock either way).
    EXPECT_GE(arrivals[2] - arrivals[0], std::chrono::milliseconds(18));
    // The second packet told the waiting thread when it was due.
    EXPECT_GT(t.server.GetWakeupCount(), wakeups);
}

// A host feeding exactly the pacing rate (100 packets a second) loses nothing: the paced slots do
// not drift behind, so the queue never reaches its bound. VTKIT_PACING_SECONDS makes the run longer.
TEST_F(CRTPServerBaseWaits, OneHundredPacketsASecondLoseNone)
{
    const char* configured = std::getenv("VTKIT_PACING_SECONDS");
    const int seconds = configured != nullptr && std::atoi(configured) > 0 ? std::atoi(configured) : 20;
    const int count = seconds * 100;
    std::atomic<int> received{0};
    std::thread reader([&] {
        std::vector<uint8_t> d;
        while (received < count && peer.Receive(&d, 2000)) {
            ++received;
        }
    });
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * i));
        ASSERT_EQ(Queue(s.session, "x"), 0);
    }
    reader.join();
    EXPECT_EQ(count, received.load());
    EXPECT_EQ(0u, s.session.GetSendFailureCount());
}
