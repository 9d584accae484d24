/*
 * Checks the UDP server against plain UDP sockets on loopback. UDP has no connections, so the
 * server keeps a map of senders under a key computed from address and port: a datagram from an
 * unlisted key is offered through onConnect, then delivered, and accepting the offer lists the
 * sender so that rows queued for its key can go out. Poll and OnReady both run this path but
 * differ in how much they read and write per call, which several tests pin down. The fixture
 * listens on a port picked by the system and reads it back.
 */
#include "Transport/TPUDPServer.h"

#include "Transport/TPUDPClient.h"
#include "TransportTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

typedef std::vector<std::string> Kinds;

sockaddr_storage Address(const char* host, uint16_t port)
{
    sockaddr_storage addr{};
    int len = 0;
    EXPECT_EQ(0, TPResolveAddress(host, port, &addr, &len));
    return addr;
}

uint32_t KeyOf(const char* host, uint16_t port)
{
    const sockaddr_storage addr = Address(host, port);
    return TPUDPServer::PeerKey(reinterpret_cast<const sockaddr*>(&addr));
}

// A server listening on a loopback port chosen by the system, waiting up to two seconds in Poll.
struct ListeningServer {
    explicit ListeningServer(const char* host = "127.0.0.1", int32_t objectId = TP_OBJECT_RTP_SERVER)
        : server(&listener, objectId)
    {
        EXPECT_EQ(0, server.SetSelectTimeout(2, 0));
        EXPECT_GE(server.Listen(host, 0, true), 0);
        // Listening on port 0 leaves the choice to the system, so the real port is read back from
        // the socket.
        BoundHost(server.m_hSocket, &port);
    }
    // Makes the peer known to the server and forgets the notifications; returns its key.
    uint32_t Accept(const UdpTestSocket& peer)
    {
        EXPECT_TRUE(peer.SendTo(port, "hello"));
        EXPECT_EQ(0, server.Poll());
        // Meant for a server with no peers and no events yet: it expects one entry in the map and
        // takes the key from the first event.
        EXPECT_EQ(1u, server.m_mapPeers.size());
        const uint32_t key = listener.events.empty() ? 0 : listener.events[0].peer;
        listener.events.clear();
        return key;
    }
    // Comes before the server, which is built with its address, so that it is constructed first
    // and destroyed last.
    RecordingListener listener;
    Probe<TPUDPServer> server;
    int port = 0;
};

}  // namespace

TEST(TPUDPServer, PeerKeySumsPortAndAddressWordsAsStored)
{
    // Worked through: address bytes C0 00 02 05 read little-endian are 0x050200C0, port 6000 is
    // 0x1770, whose bytes 17 70 read as 0x7017, and the sum is 0x050270D7.
    EXPECT_EQ(0x050270D7u, KeyOf("192.0.2.5", 6000));
    // ::1 port 1: port bytes 00 01 read as 0x0100, last address word bytes 00 00 00 01 as 0x01000000.
    EXPECT_EQ(0x01000100u, KeyOf("::1", 1));
    // Equal sums collide: 0.0.0.1 port 0x0100 and 0.0.0.2 port 0 (bytes read little-endian).
    EXPECT_EQ(KeyOf("1.0.0.0", 0x0100), KeyOf("2.0.0.0", 0));
    sockaddr_storage other{};
    other.ss_family = AF_UNIX;
    // A family other than the two IP ones, here AF_UNIX, gives the key 0.
    EXPECT_EQ(0u, TPUDPServer::PeerKey(reinterpret_cast<const sockaddr*>(&other)));
}

TEST(TPUDPServer, ListenBindsGivenAnyOrGroupAddress)
{
    struct {
        const char* address;
        int32_t result;        // 0: a socket, -1: failure
        const char* recorded;  // m_stRemoteAddr afterwards
    } cases[] = {
        {nullptr, 0, "0.0.0.0"},
        {"127.0.0.1", 0, "127.0.0.1"},
        {"239.1.1.1", 0, "239.1.1.1"},
        {"240.0.0.1", -1, "240.0.0.1"},
        {"::1", 0, "::1"},
    };
    for (const auto& c : cases) {
        RecordingListener listener;
        TPUDPServer server(&listener, TP_OBJECT_RTP_SERVER);
        const int32_t rc = server.Listen(c.address, 0, true);
        char text[TP_ADDRESS_TEXT_LEN];
        // The address is recorded even when the bind fails, so this check covers the failing case
        // too.
        ASSERT_EQ(0, TPAddressToText(reinterpret_cast<sockaddr*>(&server.m_stRemoteAddr), server.m_nRemoteAddrLen,
                                     text, nullptr));
        EXPECT_STREQ(c.recorded, text) << (c.address ? c.address : "null");
        if (c.result == 0) {
            EXPECT_EQ(server.m_hSocket, rc);
            int port = 0;
            EXPECT_EQ(c.recorded, BoundHost(rc, &port));
            EXPECT_GT(port, 0);
        } else {
            EXPECT_EQ(-1, rc);
            EXPECT_EQ(INVALID_SOCKET, server.m_hSocket);
        }
    }
}

TEST(TPUDPServer, OperationsOfTheConnectingSideAreNotSupported)
{
    TPUDPServer server(nullptr, TP_OBJECT_RTP_SERVER);
    EXPECT_EQ(-101, server.ConnectFrom(nullptr, 5000, "127.0.0.1", 6000));
    EXPECT_EQ(-101, server.Connect("127.0.0.1", 6000));
    EXPECT_EQ(-1, server.Poll());
    EXPECT_EQ(0, server.Close());
}

TEST(TPUDPServer, NewSenderIsOfferedOnceThenOnlyDelivered)
{
    ListeningServer s;
    UdpTestSocket peer;
    const uint32_t key = KeyOf("127.0.0.1", peer.Port());
    ASSERT_TRUE(peer.SendTo(s.port, "first"));
    // The first datagram causes both the offer and the delivery within one Poll.
    EXPECT_EQ(0, s.server.Poll());
    ASSERT_TRUE(peer.SendTo(s.port, "second"));
    EXPECT_EQ(0, s.server.Poll());

    ASSERT_EQ((Kinds{"connect", "recv", "recv"}), s.listener.Kinds());
    const TPEvent& offer = s.listener.events[0];
    EXPECT_EQ(TP_OBJECT_RTP_SERVER, offer.objectId);
    EXPECT_EQ(key, offer.peer);
    // The offer carries the sender's host text as data and its port as value.
    EXPECT_EQ("127.0.0.1", offer.data);
    EXPECT_EQ(peer.Port(), offer.value);
    for (int i : {1, 2}) {
        EXPECT_EQ(TP_OBJECT_RTP_SERVER, s.listener.events[i].objectId);
        EXPECT_EQ(key, s.listener.events[i].peer);
    }
    EXPECT_EQ("first", s.listener.events[1].data);
    EXPECT_EQ("second", s.listener.events[2].data);
}

TEST(TPUDPServer, IPv6SenderIsKeyedAndAnswered)
{
    ListeningServer s("::1", TP_OBJECT_RTCP_SERVER);
    UdpTestSocket peer(AF_INET6);
    ASSERT_TRUE(peer.Bound());
    ASSERT_TRUE(peer.SendTo(s.port, "v6"));
    EXPECT_EQ(0, s.server.Poll());
    ASSERT_EQ((Kinds{"connect", "recv"}), s.listener.Kinds());
    EXPECT_EQ(KeyOf("::1", peer.Port()), s.listener.events[0].peer);
    EXPECT_EQ("::1", s.listener.events[0].data);

    static const char reply[] = "back";
    EXPECT_EQ(1, s.server.PostSend(s.listener.events[0].peer, reply, 4));
    EXPECT_EQ(0, s.server.Poll());
    EXPECT_EQ("back", ReceiveOn(peer));
}

TEST(TPUDPServer, RefusedSenderIsOfferedAgainAndItsRowsWait)
{
    ListeningServer s;
    s.listener.connectAnswer = -1;
    UdpTestSocket peer;
    const uint32_t key = KeyOf("127.0.0.1", peer.Port());
    static const char reply[] = "reply";
    // A row may be queued for a key the server has not met; it waits, whereas RawSend needs a
    // listed peer and gives -102.
    EXPECT_EQ(1, s.server.PostSend(key, reply, 5));
    EXPECT_EQ(-102, s.server.RawSend(key, reply, 5));

    for (const char* text : {"one", "two"}) {
        ASSERT_TRUE(peer.SendTo(s.port, text));
        EXPECT_EQ(0, s.server.Poll());
    }
    // Refusing keeps the sender out of the map but does not hold back its data, so both datagrams
    // bring an offer and a delivery.
    EXPECT_EQ((Kinds{"connect", "recv", "connect", "recv"}), s.listener.Kinds());
    EXPECT_EQ("two", s.listener.events[3].data);
    EXPECT_EQ(1u, s.server.m_queSend.size());
    EXPECT_TRUE(s.server.m_mapPeers.empty());

    // Once accepted, the waiting row goes out.
    s.listener.connectAnswer = 0;
    ASSERT_TRUE(peer.SendTo(s.port, "three"));
    // One Poll is enough: it reads the datagram, lists the sender, and then writes the row that
    // was waiting for it.
    EXPECT_EQ(0, s.server.Poll());
    EXPECT_EQ("reply", ReceiveOn(peer));
    EXPECT_TRUE(s.server.m_queSend.empty());
}

TEST(TPUDPServer, ClosePeerForgetsSoTheNextDatagramIsOfferedAgain)
{
    ListeningServer s;
    UdpTestSocket peer;
    const uint32_t key = KeyOf("127.0.0.1", peer.Port());
    EXPECT_EQ(-102, s.server.ClosePeer(key));
    ASSERT_TRUE(peer.SendTo(s.port, "a"));
    EXPECT_EQ(0, s.server.Poll());
    EXPECT_EQ(0, s.server.ClosePeer(key));
    // The first call removed the entry, so the key is unknown again; the TCP server gives 0 in
    // that case.
    EXPECT_EQ(-102, s.server.ClosePeer(key));
    ASSERT_TRUE(peer.SendTo(s.port, "b"));
    EXPECT_EQ(0, s.server.Poll());
    EXPECT_EQ((Kinds{"connect", "recv", "connect", "recv"}), s.listener.Kinds());
}

TEST(TPUDPServer, CollidingSendersShareTheFirstAcceptedRecord)
{
    // 127.1.0.1 sums 0x100 more than 127.0.0.1 from its address bytes, and port P-1 sums 0x100
    // less than port P from its port bytes (when P's low byte is not 0): the two keys are equal.
    ListeningServer s;
    std::unique_ptr<UdpTestSocket> first;
    std::unique_ptr<UdpTestSocket> second;
    // A pair may fail to form because the low byte is 0 or the neighbouring port is taken, so the
    // search starts afresh with another port, up to 50 times.
    for (int attempt = 0; attempt < 50 && !second; ++attempt) {
        first.reset(new UdpTestSocket());
        // Going one below a low byte of 0 borrows from the high byte: 0x1800 becomes 0x17FF, and
        // the stored words 0x0018 and 0xFF17 are not 0x100 apart.
        if ((first->Port() & 0xFF) == 0) {
            continue;
        }
        second.reset(new UdpTestSocket(AF_INET, static_cast<uint16_t>(first->Port() - 1), false, 0x7F010001));
        if (!second->Bound()) {
            second.reset();
        }
    }
    ASSERT_TRUE(second) << "no colliding pair of ports found";
    // With port 0x1770 the first key is 0x0100007F + 0x7017 and the second 0x0100017F + 0x6F17,
    // both 0x01007096.
    ASSERT_EQ(TPUDPServer::PeerKey(first->Addr()), TPUDPServer::PeerKey(second->Addr()));

    ASSERT_TRUE(first->SendTo(s.port, "one"));
    EXPECT_EQ(0, s.server.Poll());
    ASSERT_TRUE(second->SendTo(s.port, "two"));
    EXPECT_EQ(0, s.server.Poll());
    ASSERT_EQ((Kinds{"connect", "recv", "recv"}), s.listener.Kinds());
    const uint32_t key = s.listener.events[0].peer;
    // The second sender arrives under the first one's key and gets no offer of its own.
    EXPECT_EQ(key, s.listener.events[2].peer);

    static const char reply[] = "to-first";
    s.server.PostSend(key, reply, 8);
    EXPECT_EQ(0, s.server.Poll());
    // The reply goes to the address recorded on acceptance, although the last datagram came from
    // the other sender.
    EXPECT_EQ("to-first", ReceiveOn(*first));
}

TEST(TPUDPServer, QueuedRowsGoOutInOrderWithOnSent)
{
    ListeningServer s;
    UdpTestSocket peer;
    const uint32_t key = s.Accept(peer);

    static const char a[] = "row-a";
    static const char b[] = "row-b";
    EXPECT_EQ(1, s.server.PostSend(key, a, 5));
    EXPECT_EQ(2, s.server.PostSend(key, b, 5));
    // Poll writes both rows in one call; OnReady writes one per call.
    EXPECT_EQ(0, s.server.Poll());
    ASSERT_EQ((Kinds{"sent", "sent"}), s.listener.Kinds());
    EXPECT_EQ(1u, s.listener.events[0].sendId);
    EXPECT_EQ(2u, s.listener.events[1].sendId);
    for (const TPEvent& e : s.listener.events) {
        EXPECT_EQ(key, e.peer);
        EXPECT_EQ(0, e.value);
        EXPECT_EQ(TP_OBJECT_RTP_SERVER, e.objectId);
    }
    EXPECT_EQ("row-a", ReceiveOn(peer));
    EXPECT_EQ("row-b", ReceiveOn(peer));
    EXPECT_EQ(2u, s.server.m_RowPool.FreeCount());

    // Nothing queued and nothing received: the socket is not selected for writing, so Poll
    // waits out its time-out and reports idle.
    ASSERT_EQ(0, s.server.SetSelectTimeout(0, 20000));
    EXPECT_EQ(1, s.server.Poll());
}

TEST(TPUDPServer, OnReadySendsOneRowAndDrainsEveryDatagram)
{
    ListeningServer s;
    UdpTestSocket peer;
    const uint32_t key = s.Accept(peer);

    static const char a[] = "A";
    static const char b[] = "B";
    s.server.PostSend(key, a, 1);
    s.server.PostSend(key, b, 1);
    for (const char* text : {"d1", "d2", ""}) {
        ASSERT_TRUE(peer.SendTo(s.port, text));
    }
    ASSERT_TRUE(peer.SendTo(s.port, "after-empty"));
    ASSERT_EQ(2u, s.server.m_queSend.size());

    // The result is one for the written row plus one for the reading, not the number of datagrams.
    EXPECT_EQ(2, DriveOnce(s.server));
    // OnReady writes before it reads, and the empty datagram ends the reading once delivered, so
    // "after-empty" is left for the next call.
    EXPECT_EQ((Kinds{"sent", "recv", "recv", "recv"}), s.listener.Kinds());
    EXPECT_EQ("d1", s.listener.events[1].data);
    EXPECT_EQ("d2", s.listener.events[2].data);
    EXPECT_EQ(0, s.listener.events[3].value);
    EXPECT_EQ(1u, s.server.m_queSend.size());
    EXPECT_EQ("A", ReceiveOn(peer));

    s.listener.events.clear();
    EXPECT_EQ(2, DriveOnce(s.server));
    EXPECT_EQ((Kinds{"sent", "recv"}), s.listener.Kinds());
    EXPECT_EQ("after-empty", s.listener.events[1].data);
}

TEST(TPUDPServer, OnConnectRunsUnlockedFromPollAndLockedFromOnReady)
{
    // A mutex that counts how deep it is held, and a listener that notes the depth at each call.
    struct DepthMutex : CNewMutex {
        // Counts without locking anything, which is enough because the test runs on one thread.
        int32_t Lock() override { return ++depth, 0; }
        int32_t Unlock() override { return --depth, 0; }
        int depth = 0;
    };
    struct DepthListener : RecordingListener {
        int32_t onConnect(int32_t id, uint32_t peer, const char* host, int32_t port) override
        {
            depths.push_back(mutex->depth);
            return RecordingListener::onConnect(id, peer, host, port);
        }
        int32_t onRecv(int32_t id, uint32_t peer, char* data, int32_t len) override
        {
            depths.push_back(mutex->depth);
            return RecordingListener::onRecv(id, peer, data, len);
        }
        DepthMutex* mutex = nullptr;
        std::vector<int> depths;
    };
    DepthListener listener;
    Probe<TPUDPServer> server(&listener, TP_OBJECT_RTP_SERVER);
    auto* mutex = new DepthMutex();
    mutex->AddRef();
    server.m_pMutex->Release();
    server.m_pMutex = mutex;
    listener.mutex = mutex;
    listener.connectAnswer = -1;  // offer the sender again each time
    ASSERT_EQ(0, server.SetSelectTimeout(2, 0));
    ASSERT_GE(server.Listen("127.0.0.1", 0, true), 0);
    int port = 0;
    BoundHost(server.m_hSocket, &port);

    UdpTestSocket peer;
    ASSERT_TRUE(peer.SendTo(port, "by-poll"));
    EXPECT_EQ(0, server.Poll());
    ASSERT_TRUE(peer.SendTo(port, "by-select"));
    EXPECT_EQ(1, DriveOnce(server));
    EXPECT_EQ((Kinds{"connect", "recv", "connect", "recv"}), listener.Kinds());
    // The 0 is Poll's onConnect; Poll's onRecv and both calls from OnReady run with the mutex held
    // once. A listener must therefore not count on the lock state being the same in every
    // onConnect.
    EXPECT_EQ((std::vector<int>{0, 1, 1, 1}), listener.depths);
    EXPECT_EQ(0, mutex->depth);
}

TEST(TPUDPServer, WithoutListenerDatagramsAreReadAndDiscarded)
{
    TPUDPServer server(nullptr, TP_OBJECT_RTP_SERVER);
    ASSERT_EQ(0, server.SetSelectTimeout(2, 0));
    ASSERT_GE(server.Listen("127.0.0.1", 0, true), 0);
    int port = 0;
    BoundHost(server.m_hSocket, &port);
    UdpTestSocket peer;
    ASSERT_TRUE(peer.SendTo(port, "gone"));
    EXPECT_EQ(1, DriveOnce(server));
    ASSERT_EQ(0, server.SetSelectTimeout(0, 0));
    // A zero wait that finds nothing shows that OnReady took the datagram out of the socket even
    // with nobody to tell.
    EXPECT_EQ(1, server.Poll());
}

TEST(TPUDPServer, DatagramLongerThanReceiveBufferIsDropped)
{
    ListeningServer s;
    ASSERT_EQ(0, s.server.SetRecvBufferSize(16));
    UdpTestSocket peer;
    ASSERT_TRUE(peer.SendTo(s.port, std::string(100, 'L')));
    ASSERT_TRUE(peer.SendTo(s.port, "short"));
    // Poll gives 0 although it dropped the datagram, and its sender is not offered; "short" stays
    // for the next Poll.
    EXPECT_EQ(0, s.server.Poll());
    EXPECT_TRUE(s.listener.events.empty());
    EXPECT_EQ(0, s.server.Poll());
    ASSERT_EQ((Kinds{"connect", "recv"}), s.listener.Kinds());
    EXPECT_EQ("short", s.listener.events[1].data);

    // The read loop of OnReady ends at a long datagram; the next call goes on behind it.
    s.listener.events.clear();
    ASSERT_TRUE(peer.SendTo(s.port, std::string(17, 'L')));
    ASSERT_TRUE(peer.SendTo(s.port, "tail"));
    EXPECT_EQ(1, DriveOnce(s.server));
    EXPECT_TRUE(s.listener.events.empty());
    EXPECT_EQ(1, DriveOnce(s.server));
    ASSERT_EQ((Kinds{"recv"}), s.listener.Kinds());
    EXPECT_EQ("tail", s.listener.events[0].data);
}

TEST(TPUDPServer, CloseDropsRowsAndPeersOnceAndCanListenAgain)
{
    ListeningServer s;
    UdpTestSocket peer;
    const uint32_t key = s.Accept(peer);
    static const char data[] = "abc";
    for (int i = 0; i < 3; ++i) {
        s.server.PostSend(key, data, 3);
    }
    EXPECT_EQ(0, s.server.Close());
    EXPECT_EQ(INVALID_SOCKET, s.server.m_hSocket);
    EXPECT_TRUE(s.server.m_queSend.empty());
    EXPECT_TRUE(s.server.m_mapPeers.empty());
    EXPECT_EQ(3u, s.server.m_RowPool.FreeCount());
    EXPECT_TRUE(s.listener.events.empty());
    EXPECT_EQ(0, s.server.Close());
    EXPECT_EQ(-1, s.server.Poll());

    // The object can be used again after Close, here on the very port it released.
    EXPECT_GE(s.server.Listen("127.0.0.1", s.port, true), 0);
    ASSERT_TRUE(peer.SendTo(s.port, "again"));
    EXPECT_EQ(0, s.server.Poll());
    // The peer was accepted before Close and is offered anew, because its entry went with the
    // rest.
    EXPECT_EQ((Kinds{"connect", "recv"}), s.listener.Kinds());
}

TEST(TPUDPServer, ServesDescriptorAboveSystemSetLimit)
{
    // On glibc an fd_set holds descriptors up to 1023, so a server using select could not watch
    // 4001.
    const int high = 4001;
    if (!AllowDescriptor(high)) {
        GTEST_SKIP() << "descriptor limit too low to reach " << high;
    }
    ListeningServer s;
    // Moves the socket to the high number: dup2 makes the copy, the old descriptor is closed, and
    // the server is handed the new one.
    ASSERT_EQ(high, ::dup2(s.server.m_hSocket, high));
    ::close(s.server.m_hSocket);
    s.server.m_hSocket = high;

    UdpTestSocket peer;
    ASSERT_TRUE(peer.SendTo(s.port, "by-poll"));
    EXPECT_EQ(0, s.server.Poll());
    ASSERT_TRUE(peer.SendTo(s.port, "by-select"));
    EXPECT_EQ(1, DriveOnce(s.server));
    ASSERT_EQ((Kinds{"connect", "recv", "recv"}), s.listener.Kinds());
    EXPECT_EQ("by-select", s.listener.events[2].data);
    static const char reply[] = "r";
    s.server.PostSend(s.listener.events[0].peer, reply, 1);
    EXPECT_EQ(0, s.server.Poll());
    EXPECT_EQ("r", ReceiveOn(peer));
    EXPECT_EQ(0, s.server.Close());
    // F_GETFD fails on a closed descriptor, which shows that Close released the high number
    // itself.
    EXPECT_EQ(-1, ::fcntl(high, F_GETFD));
}

TEST(TPUDPServer, ListeningPortIsHeldAgainstEveryOtherSocket)
{
    // A plain socket, with or without address reuse, keeps a server off its port.
    for (bool reuse : {false, true}) {
        // The server asks for reuse as well, and with a holder that set it the system might let
        // them share; Listen has to fail all the same.
        UdpTestSocket holder(AF_INET, 0, reuse);
        TPUDPServer server(nullptr, TP_OBJECT_RTP_SERVER);
        EXPECT_EQ(-1, server.Listen("0.0.0.0", holder.Port(), true)) << reuse;
        EXPECT_EQ(INVALID_SOCKET, server.m_hSocket);
    }

    // A server listening without reuse keeps every later socket off its port, on any address and
    // whatever reuse that socket asks for: another server, a client and a plain socket.
    TPUDPServer first(nullptr, TP_OBJECT_RTP_SERVER);
    // Reuse is off for this server; on Linux, sharing needs the option on both sockets, so what
    // later sockets set makes no difference.
    ASSERT_GE(first.Listen("0.0.0.0", 0, false), 0);
    int port = 0;
    BoundHost(first.m_hSocket, &port);
    for (const char* address : {"0.0.0.0", "127.0.0.1"}) {
        TPUDPServer second(nullptr, TP_OBJECT_RTP_SERVER);
        EXPECT_EQ(-1, second.Listen(address, port, true)) << address;
    }
    TPUDPClient client(nullptr, TP_OBJECT_RTP_CLIENT);
    // The port serves here as the client's local one, so its bind is what fails.
    EXPECT_EQ(-1, client.ConnectFrom(nullptr, port, "127.0.0.1", 9));
    EXPECT_EQ(INVALID_SOCKET, client.m_hSocket);
    for (int option : {SO_REUSEADDR, SO_REUSEPORT}) {
        const int plain = socket(AF_INET, SOCK_DGRAM, 0);
        int on = 1;
        ASSERT_EQ(0, setsockopt(plain, SOL_SOCKET, option, &on, sizeof on));
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(static_cast<uint16_t>(port));
        EXPECT_NE(0, bind(plain, reinterpret_cast<const sockaddr*>(&any), sizeof any)) << option;
        close(plain);
    }
}
