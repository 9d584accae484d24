#include "Transport/TPTCPClient.h"

#include "TransportTestSupport.h"
#include "support/TcpTestSocket.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using tcptest::Connection;
using tcptest::Pattern;
using tcptest::Listener;

typedef std::vector<std::string> Kinds;

// Records like RecordingListener and answers partial onSent reports with partialAnswer.
class AnsweringListener : public RecordingListener {
public:
    int32_t onSent(int32_t objectId, uint32_t peer, uint32_t sendId, int32_t count) override
    {
        RecordingListener::onSent(objectId, peer, sendId, count);
        return count == 0 ? 0 : partialAnswer;
    }
    int32_t partialAnswer = 0;
};

// How a test drives the client: its own Poll, or an outside select with OnReady.
typedef std::function<int32_t(TPTCPClient&)> Driver;

int32_t DriveWithPoll(TPTCPClient& client)
{
    return client.Poll();
}

int32_t DriveWithOnReady(TPTCPClient& client)
{
    return DriveOnce(client, 5000);
}

// A client connected to a plain listener, and the accepted far end.
struct Connected {
    Listener listener;
    AnsweringListener events;
    Probe<TPTCPClient> client{&events, 100};
    Connection peer;

    Connected()
    {
        client.SetSelectTimeout(5, 0);
        socket = client.Connect("127.0.0.1", listener.Port());
        peer = listener.Accept();
    }
    SOCKET socket = INVALID_SOCKET;
};

std::vector<int32_t> SentCounts(const RecordingListener& events)
{
    std::vector<int32_t> counts;
    for (const TPEvent& e : events.events) {
        if (e.kind == "sent") {
            counts.push_back(e.value);
        }
    }
    return counts;
}


}  // namespace

TEST(TPTCPClient, ConnectsReceivesChunksAndWritesRows)
{
    Connected c;
    ASSERT_GE(c.socket, 0);
    ASSERT_GE(c.peer.Fd(), 0);
    ASSERT_TRUE(c.peer.Send("hello"));
    EXPECT_EQ(0, c.client.Poll());
    ASSERT_EQ((Kinds{"recv"}), c.events.Kinds());
    EXPECT_EQ("hello", c.events.events[0].data);
    EXPECT_EQ(static_cast<uint32_t>(c.socket), c.events.events[0].peer);

    const std::string row = "world";
    EXPECT_EQ(1, c.client.PostSend(42, row.data(), static_cast<int32_t>(row.size())));
    EXPECT_EQ(0, c.client.Poll());
    EXPECT_EQ("world", c.peer.Receive(5));
    ASSERT_EQ(2u, c.events.events.size());
    EXPECT_EQ("sent", c.events.events[1].kind);
    EXPECT_EQ(42u, c.events.events[1].peer);
    EXPECT_EQ(0, c.events.events[1].value);
    EXPECT_TRUE(c.client.m_queSend.empty());
}

TEST(TPTCPClient, ConnectToAClosedPortFailsAndLeavesNoSocket)
{
    RecordingListener events;
    TPTCPClient client(&events, 100);
    client.SetSelectTimeout(5, 0);
    EXPECT_EQ(-1, client.Connect("127.0.0.1", tcptest::ClosedPort()));
    EXPECT_EQ(INVALID_SOCKET, client.m_hSocket);
    EXPECT_TRUE(events.events.empty());
    EXPECT_EQ(-1, client.RawSend(0, "x", 1));
    EXPECT_EQ(-1, client.Poll());
    EXPECT_EQ(-1, client.PollNoSelect());
}

TEST(TPTCPClient, ConnectFromBindsTheLocalPortAndABadBindGivesMinus10)
{
    Listener listener;
    Listener taken;  // a port that cannot be bound again
    RecordingListener events;
    TPTCPClient client(&events, 100);
    client.SetSelectTimeout(5, 0);
    EXPECT_EQ(-10, client.ConnectFrom("127.0.0.1", taken.Port(), "127.0.0.1", listener.Port()));
    EXPECT_EQ(INVALID_SOCKET, client.m_hSocket);

    TPTCPClient second(&events, 100);
    second.SetSelectTimeout(5, 0);
    const int localPort = tcptest::ClosedPort();
    ASSERT_GE(second.ConnectFrom(nullptr, localPort, "127.0.0.1", listener.Port()), 0);
    EXPECT_EQ(localPort, tcptest::LocalPort(second.m_hSocket));
}

// A row longer than one write chunk goes out as 65536 bytes (partial) and then the rest, in two
// calls, whichever way the client is driven; the stream carries the row intact.
TEST(TPTCPClient, WritesALongRowInChunksOf65536)
{
    for (Driver drive : {Driver(DriveWithPoll), Driver(DriveWithOnReady)}) {
        Connected c;
        ASSERT_GE(c.socket, 0);
        const std::string row = Pattern(100000);
        ASSERT_EQ(1, c.client.PostSend(7, row.data(), static_cast<int32_t>(row.size())));
        drive(c.client);
        EXPECT_EQ(std::vector<int32_t>({65536}), SentCounts(c.events));
        drive(c.client);
        EXPECT_EQ(std::vector<int32_t>({65536, 0}), SentCounts(c.events));
        EXPECT_TRUE(c.client.m_queSend.empty());
        EXPECT_EQ(row, c.peer.Receive(row.size()));
    }
}

TEST(TPTCPClient, PartialWriteAnswerOneDropsTheQueue)
{
    Connected c;
    ASSERT_GE(c.socket, 0);
    c.events.partialAnswer = 1;
    const std::string row = Pattern(100000);
    c.client.PostSend(1, row.data(), static_cast<int32_t>(row.size()));
    c.client.PostSend(2, row.data(), 10);
    EXPECT_EQ(0, c.client.Poll());
    EXPECT_TRUE(c.client.m_queSend.empty());
    EXPECT_EQ(65536u, c.peer.Receive(row.size(), 500).size());
}

TEST(TPTCPClient, RowLimitRefusesUntilARowIsWritten)
{
    Connected c;
    ASSERT_GE(c.socket, 0);
    EXPECT_EQ(0, c.client.SetMaxQueueRows(2));
    EXPECT_EQ(1, c.client.PostSend(0, "a", 1));
    EXPECT_EQ(2, c.client.PostSend(0, "b", 1));
    EXPECT_EQ(-1, c.client.PostSend(0, "c", 1));
    EXPECT_EQ(2u, c.client.m_queSend.size());
    ASSERT_EQ(0, c.client.PollNoSelect());
    EXPECT_EQ(3, c.client.PostSend(0, "c", 1));
}

// A partly written row is the middle of a frame on the wire: clearing the queue must let it go on
// to its end, or every later byte of the stream would be read out of frame.
TEST(TPTCPClient, ClearSendQueueKeepsTheRowBeingWritten)
{
    Connected c;
    ASSERT_GE(c.socket, 0);
    const std::string row = Pattern(100000);
    c.client.PostSend(1, row.data(), static_cast<int32_t>(row.size()));
    c.client.PostSend(2, "behind", 6);
    c.client.Poll();
    ASSERT_EQ(std::vector<int32_t>({65536}), SentCounts(c.events));
    EXPECT_EQ(0, c.client.ClearSendQueue());
    ASSERT_EQ(1u, c.client.m_queSend.size());
    c.client.Poll();
    EXPECT_TRUE(c.client.m_queSend.empty());
    EXPECT_EQ(row, c.peer.Receive(row.size() + 6, 1000));
}

// The end of the connection is reported once, with the socket handle, before the socket goes;
// queued rows go without onSent.
TEST(TPTCPClient, PeerCloseRaisesOnCloseAndClosesTheSocket)
{
    struct Row {
        const char* name;
        bool viaOnReady;
    };
    for (const Row& r : {Row{"Poll", false}, Row{"OnReady", true}}) {
        Connected c;
        ASSERT_GE(c.socket, 0);
        c.client.PostSend(0, "late", 4);
        c.client.SetMaxQueueRows(1);
        c.peer.Close();
        if (r.viaOnReady) {
            bool changed = false;
            EXPECT_EQ(1, DriveOnce(c.client, 5000, &changed)) << r.name;
            EXPECT_TRUE(changed) << r.name;
        } else {
            int result = 1;
            for (int i = 0; i < 100 && c.client.m_hSocket != INVALID_SOCKET; ++i) {
                result = c.client.Poll();
            }
            EXPECT_EQ(0, result) << r.name;
        }
        EXPECT_EQ((Kinds{"close"}), c.events.Kinds()) << r.name;
        EXPECT_EQ(static_cast<uint32_t>(c.socket), c.events.events.back().peer) << r.name;
        EXPECT_EQ(INVALID_SOCKET, c.client.m_hSocket) << r.name;
        EXPECT_TRUE(c.client.m_queSend.empty()) << r.name;
        EXPECT_EQ(-1, c.client.Poll()) << r.name;
        EXPECT_EQ(0, c.client.Close()) << r.name;
    }
}

TEST(TPTCPClient, PollNoSelectTreatsNothingToReadAsIdle)
{
    Connected c;
    ASSERT_GE(c.socket, 0);
    EXPECT_EQ(0, c.client.PollNoSelect());
    EXPECT_NE(INVALID_SOCKET, c.client.m_hSocket);
    EXPECT_TRUE(c.events.events.empty());
    c.peer.Send("x");
    for (int i = 0; i < 1000 && c.events.events.empty(); ++i) {
        c.client.PollNoSelect();
        usleep(1000);
    }
    EXPECT_EQ((Kinds{"recv"}), c.events.Kinds());
}

// Attached to a poller, the client waits for writing only while rows wait: a poller that reports
// a writable socket with nothing to write would wake its thread on every wait.
TEST(TPTCPClient, WriteInterestComesAndGoesWithQueuedRows)
{
    SocketPoller poller;
    SocketPoller::Event events[4];
    bool woken = false;
    Listener listener;
    AnsweringListener recorded;
    TPTCPClient client(&recorded, 100);
    client.SetSelectTimeout(5, 0);
    const uint64_t token = 5ull << 32;
    client.AttachPoller(&poller, token);
    ASSERT_GE(client.Connect("127.0.0.1", listener.Port()), 0);
    Connection peer = listener.Accept();
    EXPECT_EQ(0, poller.Wait(events, 4, 0, &woken)) << "connected, nothing queued";

    client.PostSend(0, "ab", 2);
    client.PostSend(0, "cd", 2);
    ASSERT_EQ(1, poller.Wait(events, 4, 0, &woken));
    EXPECT_EQ(token, events[0].token);
    EXPECT_EQ(static_cast<uint32_t>(SocketPoller::kWritable), events[0].ready);
    bool changed = false;
    EXPECT_EQ(2, client.OnReady(events[0].token, events[0].ready, &changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ("abcd", peer.Receive(4));
    EXPECT_EQ(0, poller.Wait(events, 4, 0, &woken)) << "written, nothing queued";

    // What arrives is reported under the same token; the peer's end closes the socket, which
    // leaves the poller.
    ASSERT_TRUE(peer.Send("in"));
    ASSERT_EQ(1, poller.Wait(events, 4, 5000, &woken));
    EXPECT_EQ(1, client.OnReady(events[0].token, events[0].ready, &changed));
    peer.Close();
    ASSERT_EQ(1, poller.Wait(events, 4, 5000, &woken));
    EXPECT_EQ(1, client.OnReady(events[0].token, events[0].ready, &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(INVALID_SOCKET, client.m_hSocket);
    EXPECT_EQ(0, poller.Wait(events, 4, 0, &woken));
    EXPECT_EQ((Kinds{"sent", "sent", "recv", "close"}), recorded.Kinds());
}
