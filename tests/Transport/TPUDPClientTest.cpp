/*
 * Checks the UDP client against plain UDP sockets on loopback: how it binds, what its calls
 * refuse, and how queued rows and incoming datagrams pass through it. Connect records the remote
 * address and opens a socket; PostSend queues rows that go to that address when Poll or OnReady
 * runs, while RawSend sends at once. Datagrams are taken from anyone and reported to the listener,
 * whose recorded events the tests compare.
 */
#include "Transport/TPUDPClient.h"

#include "TransportTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

typedef std::vector<std::string> Kinds;

// A port the system just handed out and that is free again.
int FreePort(int family)
{
    // The probe's socket closes on return, which is what frees the port for the caller.
    UdpTestSocket probe(family);
    return probe.Port();
}

}  // namespace

TEST(TPUDPClient, ConnectFromBindsAnyAddressOfTheRemotesFamily)
{
    struct {
        int family;
        const char* remote;
        const char* bound;
    } cases[] = {
        {AF_INET, "127.0.0.1", "0.0.0.0"},
        {AF_INET6, "::1", "::"},
    };
    for (const auto& c : cases) {
        UdpTestSocket remote(c.family);
        ASSERT_TRUE(remote.Bound());
        const int localPort = FreePort(c.family);
        Probe<TPUDPClient> client(nullptr, TP_OBJECT_RTP_CLIENT);
        // With a null local address the client picks the wildcard of the remote's family, so the
        // ::1 case has to end up on ::.
        const int32_t sock = client.ConnectFrom(nullptr, localPort, c.remote, remote.Port());
        ASSERT_GE(sock, 0) << c.remote;
        EXPECT_EQ(sock, client.m_hSocket);
        int port = 0;
        EXPECT_EQ(c.bound, BoundHost(sock, &port));
        EXPECT_EQ(localPort, port);

        static const char data[] = "hi";
        EXPECT_EQ(2, client.RawSend(0, data, 2));
        int fromPort = 0;
        EXPECT_EQ("hi", ReceiveOn(remote, &fromPort));
        EXPECT_EQ(localPort, fromPort);
    }
}

TEST(TPUDPClient, ConnectFromWithGivenLocalAddressOrPortZero)
{
    UdpTestSocket remote;
    const int localPort = FreePort(AF_INET);
    Probe<TPUDPClient> bound(nullptr, TP_OBJECT_RTCP_CLIENT);
    ASSERT_GE(bound.ConnectFrom("127.0.0.1", localPort, "127.0.0.1", remote.Port()), 0);
    int port = 0;
    EXPECT_EQ("127.0.0.1", BoundHost(bound.m_hSocket, &port));
    EXPECT_EQ(localPort, port);

    Probe<TPUDPClient> unbound(nullptr, TP_OBJECT_RTCP_CLIENT);
    ASSERT_GE(unbound.ConnectFrom("127.0.0.1", 0, "127.0.0.1", remote.Port()), 0);
    EXPECT_EQ(0, unbound.m_nLocalAddrLen);
    BoundHost(unbound.m_hSocket, &port);
    // A bind or connect call would have made the system assign a port, so 0 shows that neither was
    // made, although a local address was given.
    EXPECT_EQ(0, port);

    // A failing bind (a port held without reuse) closes the socket.
    UdpTestSocket holder;
    Probe<TPUDPClient> refused(nullptr, TP_OBJECT_RTP_CLIENT);
    EXPECT_EQ(-1, refused.ConnectFrom(nullptr, holder.Port(), "127.0.0.1", remote.Port()));
    EXPECT_EQ(INVALID_SOCKET, refused.m_hSocket);
}

TEST(TPUDPClient, ConnectResolvesNamesAndFailsWithoutAnAddress)
{
    TPUDPClient named(nullptr, TP_OBJECT_RTP_CLIENT);
    EXPECT_GE(named.Connect("localhost", 6000), 0);
    EXPECT_TRUE(named.m_stRemoteAddr.ss_family == AF_INET || named.m_stRemoteAddr.ss_family == AF_INET6);

    TPUDPClient unresolved(nullptr, TP_OBJECT_RTP_CLIENT);
    // The .invalid ending is reserved and does not resolve, so this fails with or without a
    // network.
    EXPECT_EQ(-1, unresolved.Connect("no-such-host.invalid", 6000));
    EXPECT_EQ(INVALID_SOCKET, unresolved.m_hSocket);
}

TEST(TPUDPClient, OperationsOfTheListeningSideAreNotSupported)
{
    TPUDPClient client(nullptr, TP_OBJECT_RTP_CLIENT);
    EXPECT_EQ(-101, client.Listen(nullptr, 5000, true));
    EXPECT_EQ(-101, client.ClosePeer(1));
    // Without a socket, Poll and RawSend give -1; the unsupported calls above give -101 instead.
    EXPECT_EQ(-1, client.Poll());
    static const char data[] = "x";
    EXPECT_EQ(-1, client.RawSend(0, data, 1));
}

TEST(TPUDPClient, PollSendsQueuedRowsAndDeliversDatagramsFromAnySender)
{
    UdpTestSocket remote;
    UdpTestSocket stranger;
    RecordingListener listener;
    Probe<TPUDPClient> client(&listener, TP_OBJECT_RTP_CLIENT);
    ASSERT_EQ(0, client.SetSelectTimeout(2, 0));
    const int32_t sock = client.Connect("127.0.0.1", remote.Port());
    ASSERT_GE(sock, 0);

    static const char row[] = "queued";
    // The peer number does not choose the target: the row goes to the connected remote, and 77
    // just comes back in the sent event.
    EXPECT_EQ(1, client.PostSend(77, row, 6));
    EXPECT_EQ(0, client.Poll());
    ASSERT_EQ((Kinds{"sent"}), listener.Kinds());
    EXPECT_EQ(77u, listener.events[0].peer);
    EXPECT_EQ(1u, listener.events[0].sendId);
    EXPECT_EQ(0, listener.events[0].value);
    int fromPort = 0;
    // The client was not bound, so the port the system gave it is learnt from this datagram.
    EXPECT_EQ("queued", ReceiveOn(remote, &fromPort));

    // Zero-length datagrams are not delivered by Poll.
    ASSERT_TRUE(stranger.SendTo(static_cast<uint16_t>(fromPort), ""));
    EXPECT_EQ(0, client.Poll());
    ASSERT_TRUE(stranger.SendTo(static_cast<uint16_t>(fromPort), "anyone"));
    EXPECT_EQ(0, client.Poll());
    ASSERT_EQ((Kinds{"sent", "recv"}), listener.Kinds());
    // A received datagram is reported under the client's own socket number, so the listener cannot
    // tell the sender from it.
    EXPECT_EQ(static_cast<uint32_t>(sock), listener.events[1].peer);
    EXPECT_EQ("anyone", listener.events[1].data);
}

TEST(TPUDPClient, OnReadySendsOneRowAndDrainsUpToZeroLengthDatagram)
{
    UdpTestSocket remote;
    RecordingListener listener;
    TPUDPClient client(&listener, TP_OBJECT_RTCP_CLIENT);
    const int32_t sock = client.Connect("127.0.0.1", remote.Port());
    ASSERT_GE(sock, 0);
    static const char hello[] = "hello";
    // Sending once gives the unbound client a port, which the remote needs to answer it.
    ASSERT_EQ(5, client.RawSend(0, hello, 5));
    int clientPort = 0;
    ASSERT_EQ("hello", ReceiveOn(remote, &clientPort));

    static const char a[] = "A";
    static const char b[] = "B";
    client.PostSend(0, a, 1);
    client.PostSend(0, b, 1);
    for (const char* text : {"d1", "", "after"}) {
        ASSERT_TRUE(remote.SendTo(static_cast<uint16_t>(clientPort), text));
    }
    // The result counts one for the written row and one for the reading, however many datagrams
    // that reading takes.
    EXPECT_EQ(2, DriveOnce(client));
    ASSERT_EQ((Kinds{"sent", "recv", "recv"}), listener.Kinds());
    EXPECT_EQ(static_cast<uint32_t>(sock), listener.events[1].peer);
    EXPECT_EQ("d1", listener.events[1].data);
    // Unlike Poll, OnReady delivers an empty datagram, with length 0, and ends its reading there;
    // "after" waits for the next call.
    EXPECT_EQ(0, listener.events[2].value);
    EXPECT_EQ("A", ReceiveOn(remote));

    listener.events.clear();
    EXPECT_EQ(2, DriveOnce(client));
    ASSERT_EQ((Kinds{"sent", "recv"}), listener.Kinds());
    EXPECT_EQ("after", listener.events[1].data);
    EXPECT_EQ("B", ReceiveOn(remote));
}

TEST(TPUDPClient, RawSendOfNothingSendsNothing)
{
    UdpTestSocket remote;
    TPUDPClient client(nullptr, TP_OBJECT_RTP_CLIENT);
    ASSERT_GE(client.Connect("127.0.0.1", remote.Port()), 0);
    static const char data[] = "x";
    EXPECT_EQ(0, client.RawSend(0, data, 0));
    EXPECT_EQ(0, client.RawSend(0, nullptr, 5));
    EXPECT_EQ(1, client.RawSend(0, data, 1));
    // The first datagram to arrive is x, so the two calls before sent not even an empty one.
    EXPECT_EQ("x", ReceiveOn(remote));
}

TEST(TPUDPClient, CloseDropsRowsWithoutOnSentAndKeepsTheAddresses)
{
    UdpTestSocket remote;
    RecordingListener listener;
    Probe<TPUDPClient> client(&listener, TP_OBJECT_RTP_CLIENT);
    const int localPort = FreePort(AF_INET);
    ASSERT_GE(client.ConnectFrom(nullptr, localPort, "127.0.0.1", remote.Port()), 0);
    static const char data[] = "abc";
    for (int i = 0; i < 3; ++i) {
        client.PostSend(0, data, 3);
    }
    EXPECT_EQ(0, client.Close());
    EXPECT_EQ(INVALID_SOCKET, client.m_hSocket);
    EXPECT_TRUE(client.m_queSend.empty());
    // The three rows dropped by Close are back in the pool for reuse.
    EXPECT_EQ(3u, client.m_RowPool.FreeCount());
    EXPECT_TRUE(listener.events.empty());
    EXPECT_EQ(0, client.Close());

    // Connect again reuses the recorded remote and local addresses.
    const int32_t sock = client.Connect("no-such-host.invalid", 1);
    ASSERT_GE(sock, 0);
    int port = 0;
    BoundHost(sock, &port);
    EXPECT_EQ(localPort, port);
    EXPECT_EQ(3, client.RawSend(0, data, 3));
    EXPECT_EQ("abc", ReceiveOn(remote));
}
