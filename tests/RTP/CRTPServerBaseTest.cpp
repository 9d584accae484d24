/*
 * Sessions are put into a CRTPServerBase and the tests step it by hand, so each round happens
 * exactly where a test calls it. AddSession returns the slot taken, or -1 when the table is full.
 * Most tests then send datagrams from a UdpPeer over loopback, call Poll and look at what the
 * server handed to the session's recording listener. Poll is expected to return 0 after a round
 * that had work and 1 after one that found nothing, so a closing Poll of 1 shows that nothing was
 * left waiting.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "AX_API/AX_OS.h"
#include "AX_API/CThreadMutex.h"
#include "RTP/CRTPServerBase.h"
#include "RTP/CRTPSession.h"
#include "SessionTestSupport.h"
#include "support/DescriptorLimit.h"

using namespace rtptest;

TEST(CRTPServerBase, SlotsAreTakenFromTheLowestFreeIndex)
{
    CRTPServerBase server(new CThreadMutex, 0);
    std::vector<std::unique_ptr<CRTPSession>> sessions;
    // One session more than the table's 1024 slots: the first 1024 take indexes 0 to 1023, and
    // sessions[1024] is left over to meet a full table.
    for (int i = 0; i < 1025; ++i) {
        sessions.emplace_back(new CRTPSession(i, 2, nullptr, RTP_MODE_UDP));
    }
    for (int i = 0; i < 1024; ++i) {
        ASSERT_EQ(server.AddSession(sessions[i].get()), i);
    }
    EXPECT_EQ(server.AddSession(sessions[1024].get()), -1);
    EXPECT_EQ(server.RemoveSession(5), 0);
    // A slot can be emptied just once; the second removal finds it free and fails.
    EXPECT_EQ(server.RemoveSession(5), -1);
    // Slot 5 is the only gap now, so the session refused a moment ago lands there and not at the
    // end.
    EXPECT_EQ(server.AddSession(sessions[1024].get()), 5);
    // 1024 is one past the last slot and -1 one before the first, so both ends of the range check
    // are covered.
    EXPECT_EQ(server.RemoveSession(1024), -1);
    EXPECT_EQ(server.RemoveSession(-1), -1);
    EXPECT_EQ(server.SetSelectTimeout(0, 0), 0);
    EXPECT_EQ(server.Poll(), 1) << "sessions without transports give the server nothing to select";
}

TEST(CRTPServerBase, DrainsEveryWaitingDatagramInOneStep)
{
    ListeningSession s("127.0.0.1", 9);
    ASSERT_NE(s.port, 0);
    CRTPServerBase server(new CThreadMutex, 0);
    ASSERT_EQ(server.AddSession(&s.session), 0);
    UdpPeer peer;
    for (uint16_t seq : {1, 2, 3}) {
        ASSERT_TRUE(peer.SendTo(s.port, RtpDatagram(seq)));
    }
    // Loopback delivery is complete when sendto returns, so all three are waiting now.
    EXPECT_EQ(server.Poll(), 0);
    ASSERT_EQ(s.listener.rtp.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s.listener.rtp[i].sequence, i + 1);
        EXPECT_EQ(s.listener.rtp[i].kind, RTP_KIND_SERVER);
        EXPECT_EQ(s.listener.rtp[i].sessionId, 9u);
    }
    // One address entry for three datagrams: the sender did not change between them.
    EXPECT_EQ(s.listener.addrs.size(), 1u);
    EXPECT_EQ(server.Poll(), 1);
}

// RTP is drained in one round, but RTCP is read one datagram per round. Both datagrams wait before
// the first Poll, which delivers the two parts of one; the second Poll delivers the other two,
// giving 4.
TEST(CRTPServerBase, ReadsOneRTCPDatagramPerReadySocketAndSplitsIt)
{
    ListeningSession s("127.0.0.1", 9);
    ASSERT_NE(s.port, 0);
    CRTPServerBase server(new CThreadMutex, 0);
    ASSERT_EQ(server.AddSession(&s.session), 0);
    UdpPeer peer;
    std::vector<uint8_t> compound(48, 0);
    // An RTCP length field counts 32-bit words less one, so 6 stands for (6 + 1) * 4 = 28 bytes
    // and 4 for (4 + 1) * 4 = 20. Together they fill the 48 bytes, and the splitter must find the
    // second packet at offset 28.
    compound[0] = 0x81, compound[1] = 200, compound[3] = 6;  // 28 bytes
    compound[28] = 0x81, compound[29] = 202, compound[31] = 4; // 20 bytes
    // RTCP goes to the port above the RTP port.
    ASSERT_TRUE(peer.SendTo(s.port + 1, compound));
    ASSERT_TRUE(peer.SendTo(s.port + 1, compound));
    EXPECT_EQ(server.Poll(), 0);
    ASSERT_EQ(s.listener.rtcp.size(), 2u);
    EXPECT_EQ(s.listener.rtcp[0].length, 28);
    EXPECT_EQ(s.listener.rtcp[1].length, 20);
    EXPECT_EQ(s.listener.rtcp[1].kind, RTP_KIND_RTCP_SERVER);
    EXPECT_EQ(server.Poll(), 0);
    EXPECT_EQ(s.listener.rtcp.size(), 4u);
}

TEST(CRTPServerBase, SendsOneQueuedPacketPerStepOnSlotsTenMillisecondsApart)
{
    UdpPeer peer;
    SessionProbe session(9, 1, nullptr, RTP_MODE_UDP);
    ASSERT_GE(session.Connect("127.0.0.1", peer.Port()), 0);
    // Queued before the session joins the server (which would send the first at once): the
    // server's steps send all three.
    for (const char* payload : {"a", "b", "c"}) {
        ASSERT_EQ(Queue(session, payload), 0);
    }
    CRTPServerBase server(new CThreadMutex, 0);
    ASSERT_EQ(server.AddSession(&session), 0);
    std::vector<uint64_t> sentAt;
    for (int i = 0; i < 2000 && sentAt.size() < 3; ++i) {
        size_t before = session._sendQueue.size();
        // Taken before the round, so the recorded time is never later than the send itself.
        uint64_t now = AX_GetTickCount();
        server.Poll();
        size_t after = session._sendQueue.size();
        // The sizes are unsigned: a queue that grew would wrap to a huge difference and fail here
        // too.
        ASSERT_LE(before - after, 1u);
        if (after < before) {
            sentAt.push_back(now);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(sentAt.size(), 3u);
    EXPECT_GT(sentAt[1], sentAt[0]);
    EXPECT_GT(sentAt[2], sentAt[1]);
    // Three packets span two 10 ms slots, so 20 ms; one is given away to the tick of the
    // millisecond clock.
    EXPECT_GE(sentAt[2] - sentAt[0], 19u);
    EXPECT_EQ(session._packetsSent, 3u);
    // Each packet counts its 12-byte RTP header and one payload byte: 3 * 13 = 39.
    EXPECT_EQ(session._octetsSent, 39u);
    std::vector<uint8_t> d;
    for (char expected : {'a', 'b', 'c'}) {
        ASSERT_TRUE(peer.Receive(&d));
        ASSERT_EQ(d.size(), 13u);
        EXPECT_EQ(d[12], expected);
    }
}

TEST(CRTPServerBase, SessionRegisteredBeforeItsTransportsIsServedOnceItListens)
{
    RecordingListener listener;
    SessionProbe session(9, 2, nullptr, RTP_MODE_UDP);
    session.SetRTPListener(&listener);
    CRTPServerBase server(new CThreadMutex, 0);
    ASSERT_EQ(server.AddSession(&session), 0);
    int port = ListenOnFreePair(session);
    ASSERT_NE(port, 0);
    UdpPeer peer;
    ASSERT_TRUE(peer.SendTo(port, RtpDatagram(1)));
    // The session registered the sockets it opened: no rebuild is needed.
    EXPECT_EQ(server.Poll(), 0);
    EXPECT_EQ(listener.rtp.size(), 1u);
    // A rebuild registers the same sockets again without doubling what is read.
    ASSERT_TRUE(peer.SendTo(port, RtpDatagram(2)));
    EXPECT_EQ(server.RebuildFdSets(), 0);
    EXPECT_EQ(server.Poll(), 0);
    EXPECT_EQ(listener.rtp.size(), 2u);
    // Both datagrams were consumed, and the rebuild left nothing that still reports as ready.
    EXPECT_EQ(server.Poll(), 1);
}

TEST(CRTPServerBase, DropsSendersOutsideThePeerAddress)
{
    UdpPeer peer("127.0.0.1");
    UdpPeer stranger("127.0.0.2");
    // The second loopback address must be usable on this host, or the foreign datagrams would not
    // be foreign.
    ASSERT_TRUE(stranger.Bound());
    ListeningSession s("0.0.0.0", 9);
    ASSERT_NE(s.port, 0);
    ASSERT_GE(s.session.Connect("127.0.0.1", peer.Port()), 0);
    CRTPServerBase server(new CThreadMutex, 0);
    ASSERT_EQ(server.AddSession(&s.session), 0);
    ASSERT_TRUE(stranger.SendTo(s.port, RtpDatagram(1)));
    ASSERT_TRUE(peer.SendTo(s.port, RtpDatagram(2)));
    ASSERT_TRUE(stranger.SendTo(s.port, RtpDatagram(3)));
    EXPECT_EQ(server.Poll(), 0);
    ASSERT_EQ(s.listener.rtp.size(), 1u);
    EXPECT_EQ(s.listener.rtp[0].sequence, 2);
    ASSERT_EQ(s.listener.addrs.size(), 1u);
    EXPECT_EQ(s.listener.addrs[0].port, peer.Port());
    EXPECT_EQ(s.session.GetForeignDropCount(), 2u);
}

// A select() set commonly holds descriptors only up to 1023, so this test needs a socket beyond
// that to be served, in the last slot of a full table.
TEST(CRTPServerBase, ServesAFullTableWithDescriptorsAbove1024)
{
    // 1024 sessions with two sockets each need 2048 descriptors; 2200 leaves room for the peer and
    // whatever the process already has open.
    if (!AllowDescriptor(2200)) {
        GTEST_SKIP() << "the process may not open enough descriptors";
    }
    UdpPeer peer;
    CRTPServerBase server(new CThreadMutex, 0);
    std::vector<std::unique_ptr<SessionProbe>> sessions;
    // 1023 sessions with a client pair each, then one that listens: its sockets lie above 2046.
    for (int i = 0; i < 1023; ++i) {
        sessions.emplace_back(new SessionProbe(i, 2, nullptr, RTP_MODE_UDP));
        ASSERT_GE(sessions.back()->Connect("127.0.0.1", peer.Port()), 0);
        ASSERT_EQ(server.AddSession(sessions.back().get()), i);
    }
    RecordingListener listener;
    SessionProbe last(1023, 2, nullptr, RTP_MODE_UDP);
    last.SetRTPListener(&listener);
    int port = ListenOnFreePair(last);
    ASSERT_NE(port, 0);
    // Without this the test could pass with low descriptors and prove nothing.
    ASSERT_GT(last._rtpServer->m_hSocket, 1024);
    ASSERT_EQ(server.AddSession(&last), 1023);
    SessionProbe extra(1024, 2, nullptr, RTP_MODE_UDP);
    EXPECT_EQ(server.AddSession(&extra), -1);
    ASSERT_TRUE(peer.SendTo(port, RtpDatagram(77)));
    ASSERT_TRUE(PollUntil(server, [&] { return !listener.rtp.empty(); }));
    EXPECT_EQ(listener.rtp[0].sequence, 77);
    EXPECT_EQ(listener.rtp[0].sessionId, 1023u);
}

TEST(CRTPServerBase, SendsReportsWhenDue)
{
    int peerPort = FreePortPair();
    ASSERT_NE(peerPort, 0);
    // Only the RTCP port of the pair is bound, so what arrives here is reports.
    UdpPeer rtcpPeer("127.0.0.1", peerPort + 1);
    SessionProbe sender(7, 1, nullptr, RTP_MODE_UDP);
    SessionProbe receiver(8, 2, nullptr, RTP_MODE_UDP);
    CRTPServerBase server(new CThreadMutex, 0);
    for (SessionProbe* s : {&sender, &receiver}) {
        ASSERT_GE(s->Connect("127.0.0.1", peerPort), 0);
        // Set before the session joins the server, so that its reports fall due within the few
        // rounds below.
        s->_rtcpInterval = 20;
        ASSERT_GE(server.AddSession(s), 0);
    }
    std::vector<size_t> sizes;
    std::vector<uint8_t> d;
    for (int i = 0; i < 200 && sizes.size() < 2; ++i) {
        server.Poll();
        if (rtcpPeer.Receive(&d, 5)) {
            sizes.push_back(d.size());
        }
    }
    // Either session may report first, so the sizes are sorted. The receiver's report is 52 bytes;
    // the sender's is 72, because a sender report carries 20 more bytes of sender information.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<size_t>{52, 72}));
}

TEST(CRTPServerBase, KeepsServingWhenARegisteredSessionClosedItsSockets)
{
    RecordingListener listener;
    SessionProbe closing(1, 2, nullptr, RTP_MODE_UDP);
    SessionProbe open(2, 2, nullptr, RTP_MODE_UDP);
    open.SetRTPListener(&listener);
    ASSERT_NE(ListenOnFreePair(closing), 0);
    int port = ListenOnFreePair(open);
    ASSERT_NE(port, 0);
    CRTPServerBase server(new CThreadMutex, 0);
    // The session that closes takes slot 0, ahead of the one that must still be served.
    ASSERT_EQ(server.AddSession(&closing), 0);
    ASSERT_EQ(server.AddSession(&open), 1);
    UdpPeer peer; // made first, so that it does not take over a closed descriptor
    ASSERT_EQ(closing.CloseServer(), 0);
    ASSERT_TRUE(peer.SendTo(port, RtpDatagram(5)));
    // Up to three rounds may pass before the delivery; the loop stops at the first datagram.
    for (int i = 0; i < 3 && listener.rtp.empty(); ++i) {
        server.Poll();
    }
    EXPECT_EQ(listener.rtp.size(), 1u);
}

// Built with mode 1 instead of the 0 used above, the server leaves a waiting UDP datagram unread
// and reports an idle round.
TEST(CRTPServerBase, TcpModeServerStaysIdle)
{
    ListeningSession s("127.0.0.1", 9);
    ASSERT_NE(s.port, 0);
    CRTPServerBase server(new CThreadMutex, 1);
    ASSERT_EQ(server.AddSession(&s.session), 0);
    UdpPeer peer;
    ASSERT_TRUE(peer.SendTo(s.port, RtpDatagram(1)));
    EXPECT_EQ(server.Poll(), 1);
    EXPECT_TRUE(s.listener.rtp.empty());
}
