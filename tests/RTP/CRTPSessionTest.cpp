/*
 * Runs real CRTPSession objects against loopback UDP sockets and checks what reaches the wire, the
 * listener and the session's counters. Outgoing RTP takes two steps: a packet is queued with
 * SendPacket or Queue, and a later Poll puts it on the socket, while reports leave inside the
 * SendSenderReport or SendReceiverReport call itself, or from Poll once the report interval has
 * passed. Incoming datagrams wait in the socket until Poll hands them to the RecordingListener, so
 * tests send first and then poll until the expected event shows up. Two instantiated tables of
 * malformed RTP datagrams and one of RTCP datagrams feed the parameterised tests.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "AX_API/AX_Logger.h"
#include "AX_API/AX_OS.h"
#include "RTP/CRTPPacket.h"
#include "RTP/CRTPSession.h"
#include "SessionTestSupport.h"
#include "support/PrintLogCapture.h"

using namespace rtptest;

namespace {

const uint32_t kSessionId = 4711;

// Collects the logger's lines while it lives. The sink holds this object's address, so the object
// must stay where it was built; a copy's destructor would also switch the capture off.
struct LogCapture {
    LogCapture()
    {
        AX_GetLogger()._minLevel = AX_LOG_DEBUG;
        AX_GetLogger().SetCaptureSink([this](int, const std::string& line) { lines.push_back(line); });
    }
    ~LogCapture()
    {
        // The sink goes before the members are destroyed, so a later log line cannot write into a
        // dead vector. The level ends at INFO, whatever it was before the capture.
        AX_GetLogger().SetCaptureSink({});
        AX_GetLogger()._minLevel = AX_LOG_INFO;
    }
    // Counts lines that contain the text, not occurrences: a line holding it twice adds one.
    int Count(const std::string& text) const
    {
        int n = 0;
        for (const std::string& line : lines) {
            n += line.find(text) != std::string::npos ? 1 : 0;
        }
        return n;
    }
    std::vector<std::string> lines;
};

// An RTCP packet of the given type, (words + 1) x 4 bytes long.
std::vector<uint8_t> Piece(uint8_t type, uint16_t words)
{
    // The RTCP length field holds the size in 32-bit words minus one, so Piece(200, 6) gives 28
    // bytes and Piece(201, 1) gives 8. The 1u makes the sum unsigned int, so even 65535 words do
    // not wrap.
    std::vector<uint8_t> d((words + 1u) * 4u, 0);
    // Version 2 in the top two bits, no padding, and a count of 1.
    d[0] = 0x81;
    d[1] = type;
    // The length goes out in network byte order, high byte first.
    d[2] = uint8_t(words >> 8);
    d[3] = uint8_t(words);
    return d;
}

// The first argument is taken by value, so it is the working buffer that grows and the caller's
// vector stays as it was.
std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Reads four bytes in network order: 81 C9 00 07 gives 0x81C90007. There is no bounds check, so
// callers assert the datagram's size first. The casts come before the shifts because a byte of
// 0x80 or more, shifted by 24 as an int, would run into the sign bit.
uint32_t Word(const std::vector<uint8_t>& d, size_t offset)
{
    return uint32_t(d[offset]) << 24 | uint32_t(d[offset + 1]) << 16 | uint32_t(d[offset + 2]) << 8 | d[offset + 3];
}

} // namespace

TEST(CRTPSession, SequenceStartsAtOneAndSkips65535)
{
    CRTPSession session(kSessionId, 2, nullptr, RTP_MODE_UDP);
    CRTPPacket* first = session.NewPacket();
    EXPECT_EQ(first->GetSequence(), 1);
    // A new packet carries no reference yet, so this pair takes the count to 1 and back to 0,
    // which lets go of the packet.
    first->AddRef();
    first->Release();
    // NewPacket used up number 1, and these 65532 calls use up 2 to 65533. The next call therefore
    // gives 65534, and the one after it shows the jump over 65535 to 0.
    for (int i = 2; i <= 65533; ++i) {
        session.NextSequence();
    }
    EXPECT_EQ(session.NextSequence(), 65534);
    EXPECT_EQ(session.NextSequence(), 0);
    EXPECT_EQ(session.NextSequence(), 1);
}

TEST(CRTPSession, SendPacketNeedsAnRTPTransport)
{
    CRTPSession session(kSessionId, 2, nullptr, RTP_MODE_UDP);
    CRTPPacket* packet = session.NewPacket();
    // This is the packet's one reference, so the count that Release returns below shows whether
    // SendPacket left another behind.
    packet->AddRef();
    EXPECT_EQ(session.SendPacket(packet), -1);
    EXPECT_EQ(packet->Release(), 0) << "a refused packet must not keep a reference";
}

// The queue takes 51 packets without complaint. Number 52 finds 51 waiting, throws those away and
// is then queued itself. No Poll runs in between, so no packet leaves by being sent.
TEST(CRTPSession, FiftyFirstQueuedPacketEmptiesTheQueueInUdpMode)
{
    LogCapture log;
    UdpPeer peer;
    SessionProbe session(kSessionId, 2, nullptr, RTP_MODE_UDP);
    ASSERT_GE(session.Connect("127.0.0.1", peer.Port()), 0);
    for (int i = 0; i < 51; ++i) {
        ASSERT_EQ(Queue(session, "x"), 0);
    }
    EXPECT_EQ(session._sendQueue.size(), 51u);
    EXPECT_EQ(log.Count("rtp buffer exceed ,clean all."), 0);
    EXPECT_EQ(Queue(session, "last"), 0);
    ASSERT_EQ(session._sendQueue.size(), 1u);
    // Sequence numbers are given out when a packet is made, so clearing the queue leaves a gap on
    // the wire instead of starting again at 1.
    EXPECT_EQ(session._sendQueue.front()->GetSequence(), 52);
    EXPECT_EQ(log.Count("rtp buffer exceed ,clean all."), 1);
    // The 51 discarded packets count as drops; the one that triggered the clearing does not.
    EXPECT_EQ(session.GetStats()->send.Read().queueDrops, 51u);
}

TEST(CRTPSession, InterleavedModeQueuesWithoutTransportsAndPollIsIdle)
{
    CRTPSession session(kSessionId, 2, nullptr, RTP_MODE_INTERLEAVED);
    EXPECT_EQ(session.Poll(), 1);
    // Listen and Connect answer 0 in this mode but open nothing, which is why CloseClient and
    // CloseServer below still return -1, as they do in UDP mode with no transport.
    EXPECT_EQ(session.Listen("127.0.0.1", 5000), 0);
    EXPECT_EQ(session.Connect("127.0.0.1", 5000), 0);
    EXPECT_EQ(session.SetRemoteRTP("127.0.0.1", 5000), -1);
    EXPECT_EQ(session.ConnectRTCP("127.0.0.1", 5001), -1);
    EXPECT_EQ(session.SendReceiverReport(), -1);
    EXPECT_EQ(session.CloseClient(), -1);
    EXPECT_EQ(session.CloseServer(), -1);
}

TEST(CRTPSession, QueuedPacketsLeaveInOrderOnePerTenMilliseconds)
{
    UdpPeer peer;
    CRTPSession session(kSessionId, 1, nullptr, RTP_MODE_UDP);
    ASSERT_GE(session.Connect("127.0.0.1", peer.Port()), 0);
    for (const char* payload : {"one", "two", "three"}) {
        ASSERT_EQ(Queue(session, payload), 0);
    }
    std::vector<uint64_t> sentAt;
    for (int i = 0; i < 2000 && sentAt.size() < 3; ++i) {
        // Read before Poll, so the recorded time can be slightly earlier than the time Poll itself
        // works with.
        uint64_t before = AX_GetTickCount();
        // Poll returns 0 when the step did some work. The peer sends nothing here, so a 0 can be
        // counted as one packet sent.
        if (session.Poll() == 0) {
            sentAt.push_back(before);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(sentAt.size(), 3u);
    // One packet per step, on slots 10 ms apart: a step that comes late sends its packet late, and
    // the next one keeps to its slot, so that late steps do not push every later packet back.
    EXPECT_GT(sentAt[1], sentAt[0]);
    EXPECT_GT(sentAt[2], sentAt[1]);
    // Two slots of 10 ms make 20, and one is allowed for the clock ticking between the reading and
    // Poll: a first packet noted at 100 and a third noted at 119 but sent at 120 give 19.
    EXPECT_GE(sentAt[2] - sentAt[0], 19u);
    std::vector<std::string> payloads;
    for (int i = 0; i < 3; ++i) {
        std::vector<uint8_t> d;
        ASSERT_TRUE(peer.Receive(&d));
        ASSERT_GE(d.size(), 12u);
        // The low half of the first word, bytes 2 and 3, is the RTP sequence number.
        EXPECT_EQ(Word(d, 0) & 0xFFFF, uint32_t(i + 1)) << "sequence numbers in queue order";
        // The fixed RTP header is 12 bytes, so the payload starts there.
        payloads.emplace_back(d.begin() + 12, d.end());
    }
    EXPECT_EQ(payloads, (std::vector<std::string>{"one", "two", "three"}));
}

TEST(CRTPSession, ListenOpensThePortPair)
{
    ListeningSession s;
    ASSERT_NE(s.port, 0);
    // One Listen call opens two sockets: RTP on the port given and RTCP on the next one up.
    EXPECT_EQ(BoundPort(s.session._rtpServer), s.port);
    EXPECT_EQ(BoundPort(s.session._rtcpServer), s.port + 1);
    EXPECT_STREQ(s.session._listenAddr, "127.0.0.1");
    EXPECT_EQ(s.session._rtpClient, nullptr);

    UdpPeer peer;
    ASSERT_TRUE(peer.SendTo(s.port, RtpDatagram(7)));
    // A receiver report header whose length field of 1 means 8 bytes, exactly the datagram's size,
    // so it is delivered as one whole packet.
    ASSERT_TRUE(peer.SendTo(s.port + 1, {0x81, 0xC9, 0x00, 0x01, 0, 0, 0, 0}));
    ASSERT_TRUE(PollUntil(s.session, [&] { return s.listener.rtp.size() == 1 && s.listener.rtcp.size() == 1; }));
    EXPECT_EQ(s.listener.rtp[0].kind, RTP_KIND_SERVER);
    EXPECT_EQ(s.listener.rtp[0].sessionId, kSessionId);
    EXPECT_EQ(s.listener.rtcp[0].kind, RTP_KIND_RTCP_SERVER);

    // Listening again replaces both servers; the old sockets are closed first.
    EXPECT_GE(s.session.Listen("127.0.0.1", s.port), 0);
    EXPECT_EQ(BoundPort(s.session._rtcpServer), s.port + 1);
    EXPECT_EQ(s.session.CloseServer(), 0);
    EXPECT_EQ(s.session._rtpServer, nullptr);
    EXPECT_EQ(s.session._rtcpServer, nullptr);
    // With both servers gone there is nothing left to close, and that is reported as -1.
    EXPECT_EQ(s.session.CloseServer(), -1);
    UdpPeer rebind("127.0.0.1", s.port);
    EXPECT_TRUE(rebind.Bound()) << "CloseServer closes the sockets";
}

TEST(CRTPSession, ListenOnATakenPortFailsBeforeTheRTCPServer)
{
    UdpPeer holder;
    SessionProbe session(kSessionId, 2, nullptr, RTP_MODE_UDP);
    // holder keeps its port bound to the end of the test, so the RTP bind must fail, and Listen
    // returns before it creates the RTCP server.
    EXPECT_LT(session.Listen("127.0.0.1", holder.Port()), 0);
    ASSERT_NE(session._rtpServer, nullptr) << "the failed transport stays until replaced or closed";
    EXPECT_EQ(session._rtpServer->m_hSocket, INVALID_SOCKET);
    EXPECT_EQ(session._rtcpServer, nullptr);
}

TEST(CRTPSession, DestructionClosesEveryTransport)
{
    int localPort = FreePortPair();
    ASSERT_NE(localPort, 0);
    UdpPeer peer;
    // Created with new so that it can be destroyed in the middle of the test, before the ports are
    // tried again.
    auto* session = new SessionProbe(kSessionId, 2, nullptr, RTP_MODE_UDP);
    int port = ListenOnFreePair(*session);
    ASSERT_NE(port, 0);
    ASSERT_EQ(session->SetLocalAddr("127.0.0.1", localPort), 0);
    ASSERT_GE(session->Connect("127.0.0.1", peer.Port()), 0);
    delete session;
    // The listening pair and the clients' local pair. A new bind to each port shows that the
    // socket itself was closed, which a cleared pointer would not.
    for (int p : {port, port + 1, localPort, localPort + 1}) {
        UdpPeer rebind("127.0.0.1", p);
        EXPECT_TRUE(rebind.Bound()) << "port " << p;
    }
}

TEST(CRTPSession, EndpointOperationsRefuseEmptyHostsAndPortsBelowOne)
{
    SessionProbe session(kSessionId, 2, nullptr, RTP_MODE_UDP);
    EXPECT_EQ(session.Listen("", 5000), -1);
    EXPECT_EQ(session.Listen(nullptr, 5000), -1);
    EXPECT_EQ(session.Listen("127.0.0.1", 0), -1);
    EXPECT_EQ(session.Connect("", 5000), -1);
    EXPECT_EQ(session.Connect("127.0.0.1", -3), -1);
    EXPECT_EQ(session.SetRemoteRTP("", 5000), -1);
    // A refused call must leave no half-made transport behind, or the CloseClient below would find
    // something to close.
    EXPECT_EQ(session._rtpServer, nullptr);
    EXPECT_EQ(session._rtpClient, nullptr);
    EXPECT_EQ(session.CloseClient(), -1);

    // An empty host or a port of 0 is ignored although the call answers 0, so success must be read
    // from _localAddr and not from the result.
    EXPECT_EQ(session.SetLocalAddr("", 7000), 0);
    EXPECT_EQ(session.SetLocalAddr("127.0.0.1", 0), 0);
    EXPECT_STREQ(session._localAddr, "");
    // Selector 3 matches neither buffer: the call answers 0 and both sizes keep their 32768.
    // Selector 2 below is the receive buffer.
    EXPECT_EQ(session.SetSocketBufferSize(3, 1000), 0);
    EXPECT_EQ(session._sendBufSize, 32768u);
    EXPECT_EQ(session._recvBufSize, 32768u);
    EXPECT_EQ(session.SetSocketBufferSize(2, 716800), 0);
    EXPECT_EQ(session._recvBufSize, 716800u);

    // A host of 80 characters is cut to its first 63. The std::string built from _localAddr also
    // relies on the terminator being there.
    std::string longHost(80, 'h');
    EXPECT_EQ(session.SetLocalAddr(longHost.c_str(), 7000), 0);
    EXPECT_EQ(std::string(session._localAddr), longHost.substr(0, 63));
}

TEST(CRTPSession, ConnectWithoutLocalAddressSendsToThePeerPortPair)
{
    int peerPort = FreePortPair();
    ASSERT_NE(peerPort, 0);
    UdpPeer rtpPeer("127.0.0.1", peerPort);
    UdpPeer rtcpPeer("127.0.0.1", peerPort + 1);
    ASSERT_TRUE(rtpPeer.Bound() && rtcpPeer.Bound());
    SessionProbe session(kSessionId, 2, nullptr, RTP_MODE_UDP);
    ASSERT_GE(session.Connect("127.0.0.1", peerPort), 0);
    EXPECT_STREQ(session._remoteAddr, "127.0.0.1");
    ASSERT_EQ(Queue(session, "rtp"), 0);
    // An empty queue means that Poll has passed the packet to the socket. The report below needs
    // no Poll.
    ASSERT_TRUE(PollUntil(session, [&] { return session._sendQueue.empty(); }));
    EXPECT_EQ(session.SendReceiverReport(), 0);
    std::vector<uint8_t> d;
    EXPECT_TRUE(rtpPeer.Receive(&d));
    EXPECT_TRUE(rtcpPeer.Receive(&d));
    // The second Receive overwrote d, so this is the size of the RTCP datagram.
    EXPECT_EQ(d.size(), 52u);
    EXPECT_EQ(session.CloseClient(), 0);
    EXPECT_EQ(session._rtpClient, nullptr);
    EXPECT_EQ(session._rtcpClient, nullptr);
    EXPECT_EQ(session.CloseClient(), -1);
}

TEST(CRTPSession, ConnectAfterSetLocalAddrLeavesFromTheLocalPortPair)
{
    int peerPort = FreePortPair();
    int localPort = FreePortPair();
    ASSERT_NE(peerPort, 0);
    ASSERT_NE(localPort, 0);
    UdpPeer rtpPeer("127.0.0.1", peerPort);
    UdpPeer rtcpPeer("127.0.0.1", peerPort + 1);
    SessionProbe session(kSessionId, 2, nullptr, RTP_MODE_UDP);
    // Must come before Connect, which reads the local address when it binds the clients: RTP to
    // localPort and RTCP to the port after it.
    ASSERT_EQ(session.SetLocalAddr("127.0.0.1", localPort), 0);
    ASSERT_GE(session.Connect("127.0.0.1", peerPort), 0);
    EXPECT_EQ(BoundPort(session._rtpClient), localPort);
    EXPECT_EQ(BoundPort(session._rtcpClient), localPort + 1);

    ASSERT_EQ(Queue(session, "rtp"), 0);
    ASSERT_TRUE(PollUntil(session, [&] { return session._sendQueue.empty(); }));
    EXPECT_EQ(session.SendReceiverReport(), 0);
    std::vector<uint8_t> d;
    int source = 0;
    ASSERT_TRUE(rtpPeer.Receive(&d, 2000, &source));
    // The source port as the peer sees it shows that packets really leave through the bound
    // socket.
    EXPECT_EQ(source, localPort);
    ASSERT_TRUE(rtcpPeer.Receive(&d, 2000, &source));
    EXPECT_EQ(source, localPort + 1);
}

TEST(CRTPSession, ClientTransportsReceiveWithoutReportingTheSource)
{
    int localPort = FreePortPair();
    ASSERT_NE(localPort, 0);
    UdpPeer peer;
    RecordingListener listener;
    SessionProbe session(kSessionId, 2, nullptr, RTP_MODE_UDP);
    session.SetRTPListener(&listener);
    session.SetRTCPListener(&listener);
    ASSERT_EQ(session.SetLocalAddr("127.0.0.1", localPort), 0);
    ASSERT_GE(session.Connect("127.0.0.1", peer.Port()), 0);
    ASSERT_TRUE(peer.SendTo(localPort, RtpDatagram(12)));
    // Both datagrams come from the one peer socket, so this one's source is not the RTCP port the
    // session connected to, and it is accepted all the same.
    ASSERT_TRUE(peer.SendTo(localPort + 1, Piece(201, 1)));
    ASSERT_TRUE(PollUntil(session, [&] { return listener.rtp.size() == 1 && listener.rtcp.size() == 1; }));
    EXPECT_EQ(listener.rtp[0].kind, RTP_KIND_CLIENT);
    EXPECT_EQ(listener.rtp[0].sequence, 12);
    EXPECT_EQ(listener.rtcp[0].kind, RTP_KIND_RTCP_CLIENT);
    // New sources are announced for the listening transports; a client transport already has its
    // peer, so its arrivals add no address event.
    EXPECT_TRUE(listener.addrs.empty());
}

TEST(CRTPSession, ClientsSendThroughTheListeningSocketsAsACallSetsThemUp)
{
    UdpPeer rtpPeer;
    UdpPeer rtcpPeer;
    ListeningSession s("0.0.0.0");
    ASSERT_NE(s.port, 0);
    // The local port is the one the session already listens on. ConnectRTCP and SetRemoteRTP then
    // return the servers' own socket handles instead of opening new ones.
    ASSERT_EQ(s.session.SetLocalAddr("0.0.0.0", s.port), 0);
    ASSERT_EQ(s.session.ConnectRTCP("127.0.0.1", rtcpPeer.Port()), s.session._rtcpServer->m_hSocket);
    ASSERT_EQ(s.session.SetRemoteRTP("127.0.0.1", rtpPeer.Port()), s.session._rtpServer->m_hSocket);
    // No second socket on either port: the clients keep only the peer's address.
    EXPECT_EQ(s.session._rtpClient->m_hSocket, INVALID_SOCKET);
    EXPECT_EQ(s.session._rtcpClient->m_hSocket, INVALID_SOCKET);
    ASSERT_EQ(Queue(s.session, "tunnel"), 0);
    ASSERT_TRUE(PollUntil(s.session, [&] { return s.session._sendQueue.empty(); }));
    ASSERT_EQ(s.session.SendReceiverReport(), 0);
    std::vector<uint8_t> d;
    int source = 0;
    ASSERT_TRUE(rtcpPeer.Receive(&d, 2000, &source));
    // The peers see the listening ports as the source, so whatever they send back to that address
    // reaches the servers, as the last datagram of this test does.
    EXPECT_EQ(source, s.port + 1);
    ASSERT_TRUE(rtpPeer.Receive(&d, 2000, &source));
    EXPECT_EQ(source, s.port);
    ASSERT_TRUE(rtpPeer.SendTo(s.port, RtpDatagram(3)));
    ASSERT_TRUE(PollUntil(s.session, [&] { return s.listener.rtp.size() == 1; }));
    EXPECT_EQ(s.listener.rtp[0].sequence, 3);
}

TEST(CRTPSession, SetRemoteRTPAndConnectRTCPOpenOneClientEach)
{
    int peerPort = FreePortPair();
    ASSERT_NE(peerPort, 0);
    UdpPeer rtcpPeer("127.0.0.1", peerPort + 1);
    SessionProbe session(kSessionId, 2, nullptr, RTP_MODE_UDP);
    ASSERT_GE(session.ConnectRTCP("127.0.0.1", peerPort + 1), 0);
    // ConnectRTCP takes the exact RTCP port and leaves the RTP side alone; SetRemoteRTP then adds
    // the RTP client without replacing the RTCP one.
    EXPECT_EQ(session._rtpClient, nullptr);
    ASSERT_NE(session._rtcpClient, nullptr);
    ASSERT_GE(session.SetRemoteRTP("127.0.0.1", peerPort), 0);
    ASSERT_NE(session._rtpClient, nullptr);
    EXPECT_EQ(session.SendReceiverReport(), 0);
    std::vector<uint8_t> d;
    // The arrival is the real proof, because SendReceiverReport also returns 0 when there is no
    // RTCP client.
    EXPECT_TRUE(rtcpPeer.Receive(&d));
}

TEST(CRTPSession, RemoteAddressIsReportedOncePerNewSource)
{
    ListeningSession s;
    ASSERT_NE(s.port, 0);
    UdpPeer first;
    UdpPeer second;
    ASSERT_TRUE(first.SendTo(s.port, RtpDatagram(1)));
    ASSERT_TRUE(first.SendTo(s.port, RtpDatagram(2)));
    // Waiting for both packets of the first sender before the second one sends keeps the order of
    // the address events fixed.
    ASSERT_TRUE(PollUntil(s.session, [&] { return s.listener.rtp.size() == 2; }));
    ASSERT_TRUE(second.SendTo(s.port, RtpDatagram(3)));
    ASSERT_TRUE(PollUntil(s.session, [&] { return s.listener.rtp.size() == 3; }));
    ASSERT_EQ(s.listener.addrs.size(), 2u);
    EXPECT_EQ(s.listener.addrs[0].kind, RTP_KIND_SERVER);
    EXPECT_EQ(s.listener.addrs[0].host, "127.0.0.1");
    EXPECT_EQ(s.listener.addrs[0].port, first.Port());
    // Both senders use the same host, so the port alone is enough to make a source new.
    EXPECT_EQ(s.listener.addrs[1].port, second.Port());
    EXPECT_EQ(s.session._highestSeq, 3u);
}

// A received RTCP datagram is cut into packets by their length fields; nothing past its end is read.
struct SplitCase {
    // Also becomes the last part of the test's name, where GoogleTest accepts letters, digits and
    // underscores.
    const char* name;
    std::vector<uint8_t> datagram;
    // The expected packet lengths in bytes, in order of delivery; empty when nothing may be
    // delivered.
    std::vector<int> pieces;
};

// GoogleTest finds this by argument lookup and prints the case's name in place of a dump of its
// bytes.
void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << c.name;
}

class CRTPSessionSplit : public ::testing::TestWithParam<SplitCase> {};

// Each length field is checked against what is left of the datagram. FFFF claims 65536 x 4 =
// 262144 bytes where 8 arrived. In the third case the first piece uses 8 bytes, and the second
// claims (9 + 1) x 4 = 40 with 8 left. In the fourth, 3 bytes remain, fewer than the 4 that hold
// the length field. Pieces before the bad one still count.
INSTANTIATE_TEST_SUITE_P(
    Datagrams, CRTPSessionSplit,
    ::testing::Values(
        SplitCase{"SenderReportAndSdes", Join(Piece(200, 6), Piece(202, 4)), {28, 20}},
        SplitCase{"LengthFFFF", {0x81, 0xC8, 0xFF, 0xFF, 0, 0, 0, 0}, {}},
        SplitCase{"SecondPieceRunsPastTheEnd", Join(Piece(201, 1), {0x81, 0xCA, 0x00, 0x09, 0, 0, 0, 0}), {8}},
        SplitCase{"TrailingBytesTooShortForAHeader", Join(Piece(201, 1), {0x81, 0xCA, 0x00}), {8}},
        SplitCase{"RuntDatagram", {0x81, 0xC9}, {}},
        SplitCase{"EmptyDatagram", {}, {}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST_P(CRTPSessionSplit, DeliversEveryWholePieceAndStopsAtTheFirstBadOne)
{
    ListeningSession s;
    ASSERT_NE(s.port, 0);
    UdpPeer peer;
    ASSERT_TRUE(peer.SendTo(s.port + 1, GetParam().datagram));
    // One Poll reads the one datagram; a second one must find nothing more.
    for (int i = 0; i < 200 && s.session.Poll() != 0; ++i) {
        // The wait ends when Poll returns 0 and not on a listener event, because three of the
        // cases deliver nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    s.session.Poll();
    std::vector<int> lengths;
    size_t offset = 0;
    for (const RTCPEvent& e : s.listener.rtcp) {
        lengths.push_back(e.length);
        EXPECT_EQ(e.kind, RTP_KIND_RTCP_SERVER);
        // Asserted before the comparison, which would otherwise read past the end of the
        // parameter's bytes.
        ASSERT_LE(offset + e.bytes.size(), GetParam().datagram.size());
        EXPECT_TRUE(std::equal(e.bytes.begin(), e.bytes.end(), GetParam().datagram.begin() + offset));
        // The next piece must start where this one ended, so a skipped or repeated byte fails the
        // comparison.
        offset += e.bytes.size();
    }
    EXPECT_EQ(lengths, GetParam().pieces);
    ASSERT_EQ(s.listener.addrs.size(), 1u) << "the RTCP source is reported even when nothing is delivered";
    EXPECT_EQ(s.listener.addrs[0].kind, RTP_KIND_RTCP_SERVER);
}

// Every datagram is outside input: a malformed one reaches the listener as a packet whose payload
// is empty, and nothing of it is taken for a sequence number.
struct MalformedCase {
    const char* name;
    std::vector<uint8_t> datagram;
};

void PrintTo(const MalformedCase& c, std::ostream* os)
{
    *os << c.name;
}

class CRTPSessionMalformed : public ::testing::TestWithParam<MalformedCase> {};

// All five carry version 2 and so get past the version check. Two are shorter than the 12-byte
// header. 0x8F announces 15 CSRC entries, so a header of 12 + 60 = 72 bytes in a datagram of 14.
// The extension claims 65535 words, or 262140 bytes, after byte 16. The padding count in the last
// byte is 255, again in 14 bytes.
INSTANTIATE_TEST_SUITE_P(
    Datagrams, CRTPSessionMalformed,
    ::testing::Values(MalformedCase{"ThreeBytes", {0x80, 0x60, 0xFF}},
                      MalformedCase{"ElevenBytes", {0x80, 0x60, 0xFF, 0xF0, 0, 0, 0, 0, 0, 0, 0}},
                      MalformedCase{"CsrcCountPastTheEnd", {0x8F, 0x60, 0xFF, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}},
                      MalformedCase{"ExtensionPastTheEnd",
                                    {0x90, 0x60, 0xFF, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0xFF}},
                      MalformedCase{"PaddingPastTheStart", {0xA0, 0x60, 0xFF, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF}}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

TEST_P(CRTPSessionMalformed, ReachesTheListenerWithoutPayload)
{
    ListeningSession s;
    ASSERT_NE(s.port, 0);
    UdpPeer peer;
    ASSERT_TRUE(peer.SendTo(s.port, GetParam().datagram));
    ASSERT_TRUE(PollUntil(s.session, [&] { return !s.listener.rtp.empty(); }));
    // The listener still gets the datagram whole; it is the payload that is reported as empty.
    EXPECT_EQ(s.listener.rtp[0].length, static_cast<int>(GetParam().datagram.size()));
    EXPECT_EQ(s.listener.rtp[0].payloadLength, 0);
    EXPECT_EQ(s.listener.rtp[0].bytes, GetParam().datagram);
    // Four of the cases have FF F0 in the sequence field, so a value taken from them would show up
    // here as 65520.
    EXPECT_EQ(s.session._highestSeq, 0u);
}

// A datagram that is not RTP version 2 (another protocol sharing the port) never reaches the
// listener; it is counted, and the next good packet still arrives.
class CRTPSessionNotVersion2 : public ::testing::TestWithParam<MalformedCase> {};

// The version is the top two bits of the first byte: 0x00 gives 0, 0x40 gives 1 and 0xC0 gives 3.
// The empty datagram has no byte to read it from. The last two are otherwise complete RTP packets
// with sequence 7, so the version alone is what rejects them.
INSTANTIATE_TEST_SUITE_P(
    Datagrams, CRTPSessionNotVersion2,
    ::testing::Values(MalformedCase{"Empty", {}},
                      MalformedCase{"StunBindingRequest", {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42, 1, 2, 3, 4,
                                                           5, 6, 7, 8, 9, 10, 11, 12}},
                      MalformedCase{"Version1", {0x40, 0x60, 0x00, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 'a'}},
                      MalformedCase{"Version3", {0xC0, 0x60, 0x00, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 'a'}}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

TEST_P(CRTPSessionNotVersion2, IsDroppedAndCountedAsMalformed)
{
    ListeningSession s;
    ASSERT_NE(s.port, 0);
    UdpPeer peer;
    ASSERT_TRUE(peer.SendTo(s.port, GetParam().datagram));
    // Sent second on the same path, so once it has arrived the bad datagram has been dealt with
    // and the counters can be read.
    ASSERT_TRUE(peer.SendTo(s.port, RtpDatagram(5)));
    ASSERT_TRUE(PollUntil(s.session, [&] { return !s.listener.rtp.empty(); }));
    ASSERT_EQ(s.listener.rtp.size(), 1u);
    EXPECT_EQ(s.listener.rtp[0].sequence, 5);
    EXPECT_EQ(s.session.GetMalformedDropCount(), 1u);
    EXPECT_EQ(s.session.GetForeignDropCount(), 0u);
}

TEST(CRTPSession, NamedPeerIsTheOnlySourceAlsoWithoutClientsAndAnUnknownPeerAdmitsNobody)
{
    ListeningSession s;
    ASSERT_NE(s.port, 0);
    UdpPeer peer;
    UdpPeer stranger("127.0.0.9");
    ASSERT_TRUE(stranger.Bound());
    // SetPeerAddress limits the sources without opening a client, and the limit covers the RTP and
    // the RTCP port: the stranger's two datagrams make the foreign count 2.
    ASSERT_EQ(s.session.SetPeerAddress("127.0.0.1"), 0);
    ASSERT_TRUE(stranger.SendTo(s.port, RtpDatagram(1)));
    ASSERT_TRUE(stranger.SendTo(s.port + 1, Piece(201, 1)));
    ASSERT_TRUE(peer.SendTo(s.port, RtpDatagram(2)));
    ASSERT_TRUE(PollUntil(s.session, [&] { return s.session.GetForeignDropCount() == 2 && !s.listener.rtp.empty(); }));
    ASSERT_EQ(s.listener.rtp.size(), 1u);
    EXPECT_EQ(s.listener.rtp[0].sequence, 2);
    EXPECT_TRUE(s.listener.rtcp.empty());

    EXPECT_EQ(s.session.SetPeerAddress("peer.invalid"), -1);
    ASSERT_TRUE(peer.SendTo(s.port, RtpDatagram(3)));
    ASSERT_TRUE(PollUntil(s.session, [&] { return s.session.GetForeignDropCount() == 3; }));
    EXPECT_EQ(s.listener.rtp.size(), 1u);

    // An empty host lifts the restriction again.
    EXPECT_EQ(s.session.SetPeerAddress(""), 0);
    ASSERT_TRUE(stranger.SendTo(s.port, RtpDatagram(4)));
    ASSERT_TRUE(PollUntil(s.session, [&] { return s.listener.rtp.size() == 2; }));
}

// The peer's address 255.255.255.255 makes every sendto fail (no broadcast permission, or no
// route inside the test namespace).
TEST(CRTPSession, FailedSendsAreDroppedCountedAndLoggedOncePerRun)
{
    PrintLogCapture log;
    UdpPeer good;
    SessionProbe session(kSessionId, 1, nullptr, RTP_MODE_UDP);
    ASSERT_GE(session.Connect("255.255.255.255", 5000), 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Queue(session, "lost"), 0);
    }
    ASSERT_TRUE(PollUntil(session, [&] { return session._sendQueue.empty(); })) << "failed packets are retried";
    // Each failed packet is counted once and leaves the queue; none of them reaches _packetsSent.
    EXPECT_EQ(session.GetSendFailureCount(), 3u);
    EXPECT_EQ(session._packetsSent, 0u);
    // The failed report belongs to the same run as the three packets: the counter goes to 4 while
    // the log stays at one line.
    EXPECT_EQ(session.SendSenderReport(), -1);
    EXPECT_EQ(session.GetSendFailureCount(), 4u);
    std::vector<nbase::DLogRecord> lines = log.Records("CRTPSession::SendToPeer");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 4);
    EXPECT_NE(lines[0].message.find("error["), std::string::npos) << lines[0].message;
    EXPECT_TRUE(lines[0].message.find(strerror(EACCES)) != std::string::npos ||
                lines[0].message.find(strerror(ENETUNREACH)) != std::string::npos)
        << lines[0].message;

    // A send that works ends the run; the next failure is logged again.
    ASSERT_GE(session.SetRemoteRTP("127.0.0.1", good.Port()), 0);
    ASSERT_EQ(Queue(session, "heard"), 0);
    ASSERT_TRUE(PollUntil(session, [&] { return session._sendQueue.empty(); }));
    std::vector<uint8_t> d;
    EXPECT_TRUE(good.Receive(&d));
    ASSERT_GE(session.SetRemoteRTP("255.255.255.255", 5000), 0);
    ASSERT_EQ(Queue(session, "lost"), 0);
    ASSERT_TRUE(PollUntil(session, [&] { return session._sendQueue.empty(); }));
    // The counter runs on across successes, 3 + 1 + 1 = 5, while the log has one line for each of
    // the two runs.
    EXPECT_EQ(session.GetSendFailureCount(), 5u);
    EXPECT_EQ(log.Records("CRTPSession::SendToPeer").size(), 2u);
}

TEST(CRTPSession, DatagramLargerThanAPacketIsDropped)
{
    ListeningSession s;
    ASSERT_NE(s.port, 0);
    UdpPeer peer;
    // The payload alone is more than a packet can hold. The datagram is dropped whole, not
    // delivered cut short, and the small one after it shows that receiving goes on.
    ASSERT_TRUE(peer.SendTo(s.port, RtpDatagram(9, std::string(6000, 'z'))));
    ASSERT_TRUE(peer.SendTo(s.port, RtpDatagram(10)));
    ASSERT_TRUE(PollUntil(s.session, [&] { return !s.listener.rtp.empty(); }));
    ASSERT_EQ(s.listener.rtp.size(), 1u);
    EXPECT_EQ(s.listener.rtp[0].sequence, 10);
}

TEST(CRTPSession, SenderReportCountsWhatWasSentSinceThePreviousOne)
{
    int peerPort = FreePortPair();
    ASSERT_NE(peerPort, 0);
    UdpPeer rtpPeer("127.0.0.1", peerPort);
    UdpPeer rtcpPeer("127.0.0.1", peerPort + 1);
    SessionProbe session(0x01020304, 1, nullptr, RTP_MODE_UDP);
    ASSERT_GE(session.Connect("127.0.0.1", peerPort), 0);
    const std::string payload(160, 'a'); // 172 bytes with the header
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(Queue(session, payload), 0);
    }
    // The report counts packets as they are sent, not as they are queued, so the queue has to be
    // empty first.
    ASSERT_TRUE(PollUntil(session, [&] { return session._sendQueue.empty(); }));
    ASSERT_EQ(session.SendSenderReport(), 0);
    std::vector<uint8_t> sr;
    ASSERT_TRUE(rtcpPeer.Receive(&sr));
    // Length 0x000C means (12 + 1) x 4 = 52 bytes of sender report. With the 20 bytes of the SDES
    // packet behind it the datagram has 72.
    const std::vector<uint8_t> head = {0x81, 0xC8, 0x00, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Length 4 means 20 bytes: 4 of header, the session id as the source, 2 for the item's type
    // and length, and 10 of text filled up with zeros.
    const std::vector<uint8_t> sdes = {0x81, 0xCA, 0x00, 0x04, 0x01, 0x02, 0x03, 0x04, 0x03, 0x0A,
                                       'k',  'o',  'v',  'a',  'r',  'o',  0,    0,    0,    0};
    ASSERT_EQ(sr.size(), 72u);
    EXPECT_EQ(std::vector<uint8_t>(sr.begin(), sr.begin() + 20), head);
    EXPECT_EQ(Word(sr, 20), 10u);
    // The octet count includes the 12-byte headers: 10 x 172 = 1720.
    EXPECT_EQ(Word(sr, 24), 1720u);
    EXPECT_EQ(std::vector<uint8_t>(sr.begin() + 28, sr.begin() + 52), std::vector<uint8_t>(24, 0));
    EXPECT_EQ(std::vector<uint8_t>(sr.begin() + 52, sr.end()), sdes);

    ASSERT_EQ(Queue(session, payload), 0);
    ASSERT_EQ(Queue(session, "xyz"), 0);
    ASSERT_TRUE(PollUntil(session, [&] { return session._sendQueue.empty(); }));
    ASSERT_EQ(session.SendSenderReport(), 0);
    ASSERT_TRUE(rtcpPeer.Receive(&sr));
    // The first report set both counts back to zero, so this one has just the two packets sent
    // since: 172 bytes, and 3 + 12 = 15 for "xyz".
    EXPECT_EQ(Word(sr, 20), 2u);
    EXPECT_EQ(Word(sr, 24), 172u + 15u);
}

TEST(CRTPSession, ReceiverReportCarriesTheHighestSequenceReceived)
{
    RecordingListener listener;
    int peerPort = FreePortPair();
    ASSERT_NE(peerPort, 0);
    UdpPeer rtpPeer("127.0.0.1", peerPort);
    UdpPeer rtcpPeer("127.0.0.1", peerPort + 1);
    SessionProbe session(kSessionId, 2, nullptr, RTP_MODE_UDP);
    session.SetRTPListener(&listener);
    int port = ListenOnFreePair(session);
    ASSERT_NE(port, 0);
    ASSERT_GE(session.Connect("127.0.0.1", peerPort), 0);
    for (uint16_t seq : {40000, 300, 40001}) {
        ASSERT_TRUE(rtpPeer.SendTo(port, RtpDatagram(seq)));
    }
    ASSERT_TRUE(PollUntil(session, [&] { return listener.rtp.size() == 3; }));
    ASSERT_EQ(session.SendReceiverReport(), 0);
    std::vector<uint8_t> rr;
    ASSERT_TRUE(rtcpPeer.Receive(&rr));
    // The report's length field of 7 stands for 32 bytes; the other 20 match the size of the SDES
    // packet that ends a sender report.
    ASSERT_EQ(rr.size(), 52u);
    EXPECT_EQ(Word(rr, 0), 0x81C90007u);
    // The whole 32-bit word is compared, so the 300 in the middle neither lowered the value nor
    // added a wrap in the upper half.
    EXPECT_EQ(Word(rr, 16), 40001u);
}

TEST(CRTPSession, ReportStepSendsOnlyWithAnRTCPClient)
{
    int peerPort = FreePortPair();
    ASSERT_NE(peerPort, 0);
    UdpPeer rtpPeer("127.0.0.1", peerPort);
    UdpPeer rtcpPeer("127.0.0.1", peerPort + 1);
    SessionProbe session(kSessionId, 2, nullptr, RTP_MODE_UDP);
    // Short enough for the ten steps below, at least 5 ms apart, to pass the interval more than
    // once.
    session._rtcpInterval = 20;
    ASSERT_GE(session.SetRemoteRTP("127.0.0.1", peerPort), 0);
    for (int i = 0; i < 10; ++i) {
        session.Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The result is 0 even though there is no RTCP client to send with; the empty wait below is
    // what shows that nothing went out.
    EXPECT_EQ(session.SendReceiverReport(), 0);
    std::vector<uint8_t> d;
    EXPECT_FALSE(rtcpPeer.Receive(&d, 50)) << "no RTCP client: no report";

    ASSERT_GE(session.ConnectRTCP("127.0.0.1", peerPort + 1), 0);
    // Moves the last report back by one full interval, so the very next Poll is due to send
    // without waiting.
    session._lastRtcpTime = AX_GetTickCount() - 20;
    session.Poll();
    ASSERT_TRUE(rtcpPeer.Receive(&d));
    // 52 bytes is the receiver report; a sender report would have 72.
    EXPECT_EQ(d.size(), 52u);
}

TEST(CRTPSession, SenderOutsideThePeerAddressIsDropped)
{
    int peerPort = FreePortPair();
    ASSERT_NE(peerPort, 0);
    ListeningSession s("0.0.0.0");
    ASSERT_NE(s.port, 0);

    // Without a peer address every sender is delivered.
    UdpPeer stranger("127.0.0.2");
    ASSERT_TRUE(stranger.Bound());
    ASSERT_TRUE(stranger.SendTo(s.port, RtpDatagram(1)));
    ASSERT_TRUE(PollUntil(s.session, [&] { return s.listener.rtp.size() == 1; }));
    EXPECT_EQ(s.listener.addrs.size(), 1u);

    ASSERT_GE(s.session.Connect("127.0.0.1", peerPort), 0);
    UdpPeer peerBehindNat; // the peer's address from a s.port it never named
    // On each port the stranger sends before the peer does, so when the peer's packets are
    // delivered the stranger's have already been judged.
    ASSERT_TRUE(stranger.SendTo(s.port, RtpDatagram(2)));
    ASSERT_TRUE(stranger.SendTo(s.port + 1, Piece(201, 1)));
    ASSERT_TRUE(peerBehindNat.SendTo(s.port, RtpDatagram(3)));
    ASSERT_TRUE(peerBehindNat.SendTo(s.port + 1, Piece(201, 1)));
    ASSERT_TRUE(PollUntil(s.session, [&] { return s.listener.rtp.size() == 2 && s.listener.rtcp.size() == 1; }));
    // Extra steps, so that a wrongly accepted datagram would still have time to turn up.
    for (int i = 0; i < 5; ++i) {
        s.session.Poll();
    }
    EXPECT_EQ(s.listener.rtp.size(), 2u);
    EXPECT_EQ(s.listener.rtp[1].sequence, 3);
    EXPECT_EQ(s.listener.rtcp.size(), 1u);
    EXPECT_EQ(s.session.GetForeignDropCount(), 2u);
    // The stranger from before Connect, then the peer on RTP and on RTCP. Dropped datagrams
    // announce no address.
    ASSERT_EQ(s.listener.addrs.size(), 3u);
    // The peer is recognised by its address; its port need not be the one given to Connect.
    EXPECT_EQ(s.listener.addrs[1].port, peerBehindNat.Port());
    EXPECT_EQ(s.listener.addrs[2].kind, RTP_KIND_RTCP_SERVER);
    EXPECT_EQ(s.session._highestSeq, 3u) << "a dropped packet leaves no trace";
}

TEST(CRTPSession, PollWithoutTransportsIsIdle)
{
    CRTPSession session(kSessionId, 2, nullptr, RTP_MODE_UDP);
    // 1 says that the step found nothing to do.
    EXPECT_EQ(session.Poll(), 1);
}

TEST(CRTPSession, ClearQueuesAndDestructionReleaseQueuedPackets)
{
    UdpPeer peer;
    auto* session = new SessionProbe(kSessionId, 2, nullptr, RTP_MODE_UDP);
    ASSERT_GE(session->Connect("127.0.0.1", peer.Port()), 0);
    CRTPPacket* kept = session->NewPacket();
    // Keeps the packet alive through the clearing and the destruction, so its count can still be
    // read at the end.
    kept->AddRef();
    ASSERT_EQ(session->SendPacket(kept), 0);
    EXPECT_EQ(session->ClearQueues(), 0);
    EXPECT_TRUE(session->_sendQueue.empty());
    ASSERT_EQ(session->SendPacket(kept), 0);
    // The same packet may wait in the queue twice, and each entry holds a reference of its own.
    ASSERT_EQ(session->SendPacket(kept), 0);
    delete session;
    EXPECT_EQ(kept->Release(), 0) << "the session released both queue references";
}
