/*
 * Drives the TCP server over real loopback connections and checks what its listener records, what
 * its peers receive and what its calls return. The server acts when a test calls Poll, or OnReady
 * through a poller, so a test first prepares the socket side, then drives the server, then looks
 * at the recorded events. The Listening and Accepted fixtures set up a listening server and its
 * first client; queued rows leave in the drive that follows PostSend. Tests that expect silence
 * shorten the poll wait first.
 */
#include "Transport/TPTCPServer.h"

#include "TransportTestSupport.h"
#include "support/TcpTestSocket.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using tcptest::Connection;
using tcptest::Pattern;

// Holds the expected notifications in order. A Kinds list inside EXPECT_EQ needs its own
// parentheses, because the macro would split the braces at their commas.
typedef std::vector<std::string> Kinds;

// A server listening on a free port of 127.0.0.1 with a five-second wait in Poll.
struct Listening {
    RecordingListener events;
    Probe<TPTCPServer> server{&events, 102};
    int port = 0;

    Listening()
    {
        server.SetSelectTimeout(5, 0);
        // A constructor cannot use ASSERT, so failure is left as port 0 and the tests check it
        // before going on.
        port = tcptest::ListenOnAFreePort([&](int candidate) { return server.Listen("127.0.0.1", candidate, true) >= 0; });
    }
    // Connects a plain socket and lets the server accept it; returns the client id (0 if none).
    uint32_t Accept(Connection* peer)
    {
        // The system completes the handshake from the listen backlog, so the connect succeeds
        // before the server has accepted and one thread is enough.
        if (!peer->ConnectTo(port)) {
            return 0;
        }
        // Poll may time out and leave an older connect event last; comparing the count keeps that
        // event's id from being returned as the new one.
        const size_t before = events.events.size();
        server.Poll();
        if (events.events.size() == before || events.events.back().kind != "connect") {
            return 0;
        }
        return events.events.back().peer;
    }
};

// A listening server with one accepted client.
struct Accepted : Listening {
    // Connects in the body, when peer has been constructed and id already holds its initial 0; the
    // base has set port by then.
    Accepted() { id = port != 0 ? Accept(&peer) : 0; }
    Connection peer;
    uint32_t id = 0;
};


}  // namespace

TEST(TPTCPServer, AcceptsClientsReceivesAndWritesPerClient)
{
    Listening s;
    ASSERT_NE(0, s.port);
    Connection a;
    Connection b;
    const uint32_t idA = s.Accept(&a);
    const uint32_t idB = s.Accept(&b);
    ASSERT_NE(0u, idA);
    EXPECT_EQ(idA + 1, idB);
    EXPECT_EQ("127.0.0.1", s.events.events[0].data);
    EXPECT_EQ(a.Port(), s.events.events[0].value);

    ASSERT_TRUE(b.Send("from b"));
    s.server.Poll();
    ASSERT_EQ("recv", s.events.events.back().kind);
    EXPECT_EQ(idB, s.events.events.back().peer);
    EXPECT_EQ("from b", s.events.events.back().data);

    ASSERT_GE(s.server.PostSend(idA, "to a", 4), 1);
    ASSERT_GE(s.server.PostSend(idB, "to b", 4), 1);
    ASSERT_NE(nullptr, s.server.GetSendQueue(idA));
    s.server.Poll();
    EXPECT_EQ("to a", a.Receive(4));
    EXPECT_EQ("to b", b.Receive(4));
    EXPECT_EQ(-102, s.server.PostSend(idB + 1000, "x", 1));
    EXPECT_EQ(nullptr, s.server.GetSendQueue(idB + 1000));
}

// Ids come from one counter for the whole process, refused connections included.
TEST(TPTCPServer, ClientIdsContinueAcrossServersAndRefusals)
{
    Listening first;
    Listening second;
    ASSERT_NE(0, first.port);
    ASSERT_NE(0, second.port);
    second.events.connectAnswer = -1;
    Connection a;
    Connection b;
    Connection c;
    const uint32_t idA = first.Accept(&a);
    ASSERT_NE(0u, idA);
    ASSERT_TRUE(b.ConnectTo(second.port));
    // The id is drawn before the listener answers, so the refusal uses one up: if a got 7, b is
    // refused as 8 and c becomes 9.
    second.server.Poll();
    ASSERT_EQ((Kinds{"connect"}), second.events.Kinds());
    EXPECT_EQ(idA + 1, second.events.events[0].peer);
    EXPECT_EQ(idA + 2, first.Accept(&c));
}

// A refused connection is closed at once and never heard of again.
TEST(TPTCPServer, RefusedConnectionIsClosedAtOnce)
{
    Listening s;
    ASSERT_NE(0, s.port);
    s.events.connectAnswer = 1;
    Connection peer;
    ASSERT_TRUE(peer.ConnectTo(s.port));
    s.server.Poll();
    EXPECT_TRUE(peer.SeesClose());
    s.server.SetSelectTimeout(0, 100000);
    peer.Send("ignored");
    s.server.Poll();
    EXPECT_EQ((Kinds{"connect"}), s.events.Kinds());
    EXPECT_EQ(0, s.server.GetClientCount());
}

TEST(TPTCPServer, ClientThatClosesIsReportedOnceAndClosedByTheNextPoll)
{
    Accepted s;
    ASSERT_NE(0u, s.id);
    Connection& peer = s.peer;
    const uint32_t id = s.id;
    // Leaves a row waiting when the peer goes, to show that the closing Poll reports no sent event
    // for it.
    ASSERT_GE(s.server.PostSend(id, "queued", 6), 1);
    peer.Close();
    s.server.Poll();
    EXPECT_EQ((Kinds{"connect", "close"}), s.events.Kinds());
    EXPECT_EQ(id, s.events.events.back().peer);
    // The client is refused new rows as soon as its close is reported, before the next Poll.
    EXPECT_EQ(-102, s.server.PostSend(id, "after its end", 13));
    s.server.SetSelectTimeout(0, 1000);
    s.server.Poll();
    EXPECT_EQ((Kinds{"connect", "close"}), s.events.Kinds());
    EXPECT_EQ(-102, s.server.PostSend(id, "x", 1));
    EXPECT_TRUE(s.server.m_mapPeers.empty());
}

TEST(TPTCPServer, RowLimitOfOneRefusesASecondRowUntilTheFirstIsWritten)
{
    Accepted s;
    ASSERT_NE(0u, s.id);
    Connection& peer = s.peer;
    const uint32_t id = s.id;
    s.server.SetMaxQueueRows(1);
    EXPECT_GE(s.server.PostSend(id, "one", 3), 1);
    EXPECT_EQ(-1, s.server.PostSend(id, "two", 3));
    s.server.Poll();
    EXPECT_EQ("one", peer.Receive(3));
    EXPECT_GE(s.server.PostSend(id, "two", 3), 1);
}

// A row that a write has begun stays through ClearSendQueue and is finished by the next write,
// whether Poll or an outside poller's OnReady began it; the rows behind it go.
TEST(TPTCPServer, ClearSendQueueKeepsABegunRow)
{
    for (bool viaOnReady : {false, true}) {
        Accepted s;
        ASSERT_NE(0u, s.id);
        Connection& peer = s.peer;
        const uint32_t id = s.id;
        // The row is longer than one write takes: the first drive writes 65536 of its 100000 bytes
        // and leaves 34464 for the second.
        const std::string row = Pattern(100000);
        s.server.PostSend(id, row.data(), static_cast<int32_t>(row.size()));
        s.server.PostSend(id, "behind", 6);
        auto drive = [&]() {
            if (!viaOnReady) {
                s.server.Poll();
                return;
            }
            DriveOnce(s.server, 5000);
        };
        drive();
        ASSERT_EQ("sent", s.events.events.back().kind) << viaOnReady;
        ASSERT_EQ(65536, s.events.events.back().value) << viaOnReady;
        EXPECT_EQ(0, s.server.ClearSendQueue());
        ASSERT_NE(nullptr, s.server.GetSendQueue(id)) << viaOnReady;
        EXPECT_EQ(1u, s.server.GetSendQueue(id)->size()) << viaOnReady;
        drive();
        EXPECT_EQ(0, s.events.events.back().value) << viaOnReady;
        // Asks for six bytes beyond the row, the length of the row behind it, so a leftover of
        // that row would make the strings differ.
        EXPECT_EQ(row, peer.Receive(row.size() + 6, 500)) << viaOnReady;
    }
}

TEST(TPTCPServer, ClosePeerFromAnotherThreadClosesAtTheNextPoll)
{
    Accepted s;
    ASSERT_NE(0u, s.id);
    Connection& peer = s.peer;
    const uint32_t id = s.id;
    // An unknown id also gives 0, so the result does not tell whether there was a client to close.
    EXPECT_EQ(0, s.server.ClosePeer(id + 5000));
    std::thread other([&]() { EXPECT_EQ(0, s.server.ClosePeer(id)); });
    other.join();
    // The call from the other thread just leaves a request: the client stays in the map until the
    // polling thread runs Poll.
    EXPECT_EQ(1u, s.server.m_mapPeers.size());
    s.server.SetSelectTimeout(0, 1000);
    s.server.Poll();
    EXPECT_TRUE(s.server.m_mapPeers.empty());
    EXPECT_TRUE(peer.SeesClose());
    EXPECT_EQ((Kinds{"connect"}), s.events.Kinds());
}

TEST(TPTCPServer, ListenBindsAndRefusesABusyPort)
{
    RecordingListener events;
    TPTCPServer any(&events, 102);
    const int port = tcptest::ClosedPort();
    ASSERT_GE(any.Listen(nullptr, port, true), 0);
    int boundPort = 0;
    EXPECT_EQ("0.0.0.0", BoundHost(any.m_hSocket, &boundPort));
    EXPECT_EQ(port, boundPort);

    TPTCPServer second(&events, 102);
    EXPECT_EQ(-1, second.Listen("127.0.0.1", port, true));
    EXPECT_EQ(INVALID_SOCKET, second.m_hSocket);
    EXPECT_EQ(-1, second.Poll());
    EXPECT_EQ(0, second.Close());
}

// No other socket can take a port the server listens on, whatever reuse options it sets.
TEST(TPTCPServer, ListeningPortCannotBeSharedByAnySocket)
{
    Listening s;
    ASSERT_NE(0, s.port);
    for (const char* host : {"127.0.0.1", "0.0.0.0"}) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // Linux shares a port through SO_REUSEPORT when both sockets have set it, so a bind that
        // worked would show that the server sets it too.
        setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(s.port));
        inet_pton(AF_INET, host, &a.sin_addr);
        EXPECT_NE(0, bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a)) << host;
        close(fd);
    }
}

TEST(TPTCPServer, PollWithoutActivityTimesOut)
{
    Listening s;
    ASSERT_NE(0, s.port);
    s.server.SetSelectTimeout(0, 1000);
    // Poll gives 1 for a wait that ended with nothing ready, and -1 when there is no listening
    // socket.
    EXPECT_EQ(1, s.server.Poll());
}

// The ended client's queued rows are never written after onClose, and closing releases them.
TEST(TPTCPServer, OnReadyClosesAnEndedClientAndDropsItsQueue)
{
    Accepted s;
    ASSERT_NE(0u, s.id);
    Connection& peer = s.peer;
    const uint32_t id = s.id;
    s.server.PostSend(id, "never", 5);
    peer.Reset();
    // Gives the reset 20 ms to arrive, so the drive sees the end of the connection and the waiting
    // row together.
    usleep(20000);
    bool changed = false;
    DriveOnce(s.server, 5000, &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ((Kinds{"connect", "close"}), s.events.Kinds());
    // OnReady removes the client in the call that reports its end, whereas Poll leaves that to its
    // next call.
    EXPECT_TRUE(s.server.m_mapPeers.empty());
    EXPECT_EQ(nullptr, s.server.GetSendQueue(id));
}

// Attached to a poller, the listening socket carries the token's own bits 0 and each client its
// own; a client waits for writing only while its rows wait, and an ended client leaves the poller
// before it is closed.
TEST(TPTCPServer, RegistersEachConnectionUnderItsOwnTokenWithWriteInterestWhileRowsWait)
{
    SocketPoller poller;
    SocketPoller::Event events[4];
    bool woken = false;
    Listening s;
    ASSERT_NE(0, s.port);
    // The low 16 bits stay clear for the server to number its clients in: with 0x300000000 as
    // base, a client's token differs from it in those bits.
    const uint64_t token = 3ull << 32;
    s.server.AttachPoller(&poller, token);
    Connection a;
    ASSERT_TRUE(a.ConnectTo(s.port));
    ASSERT_EQ(1, poller.Wait(events, 4, 5000, &woken));
    EXPECT_EQ(token, events[0].token);
    bool changed = false;
    EXPECT_EQ(1, s.server.OnReady(events[0].token, events[0].ready, &changed));
    EXPECT_TRUE(changed);
    ASSERT_EQ(1, s.server.GetClientCount());
    const uint32_t id = s.events.events.back().peer;
    // An idle connected socket is writable, so an event here would mean that write interest was on
    // with no row queued.
    EXPECT_EQ(0, poller.Wait(events, 4, 0, &woken)) << "accepted, nothing to read or write";

    ASSERT_GE(s.server.PostSend(id, "to a", 4), 1);
    // No server call lies between PostSend and this wait, so PostSend itself has switched write
    // interest on.
    ASSERT_EQ(1, poller.Wait(events, 4, 0, &woken));
    const uint64_t clientToken = events[0].token;
    EXPECT_EQ(token, clientToken & ~0xFFFFull);
    EXPECT_NE(0u, clientToken & 0xFFFF);
    EXPECT_EQ(static_cast<uint32_t>(SocketPoller::kWritable), events[0].ready);
    EXPECT_EQ(1, s.server.OnReady(events[0].token, events[0].ready, &changed));
    EXPECT_EQ("to a", a.Receive(4));
    EXPECT_EQ(0, poller.Wait(events, 4, 0, &woken)) << "written, nothing queued";

    a.Close();
    ASSERT_EQ(1, poller.Wait(events, 4, 5000, &woken));
    EXPECT_EQ(clientToken, events[0].token);
    changed = false;
    EXPECT_EQ(1, s.server.OnReady(events[0].token, events[0].ready, &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(0, s.server.GetClientCount());
    EXPECT_EQ(0, poller.Wait(events, 4, 0, &woken)) << "the ended client's socket is gone";
    // A token of a client that is gone does nothing.
    EXPECT_EQ(0, s.server.OnReady(clientToken, SocketPoller::kReadable, &changed));
    EXPECT_EQ((Kinds{"connect", "sent", "close"}), s.events.Kinds());
}
