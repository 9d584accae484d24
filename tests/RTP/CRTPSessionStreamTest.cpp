#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "RTP/CRTPPacket.h"
#include "RTP/FIFOBuffer.h"
#include "RTP/StreamFrame.h"
#include "SessionTestSupport.h"
#include "StreamTestSupport.h"
#include "Transport/ITPObject.h"
#include "Transport/TPTCPServer.h"
#include "support/TcpTestSocket.h"

using rtptest::RecordingListener;
using streamtest::Frame;
using streamtest::FrameSpec;
using streamtest::StreamProbe;

namespace {

const char kFaultLine[] = "wrong protocol: extenstion detection fault while over TCP!";

// A mode-1 session with a recording listener; nothing opened.
struct StreamSession {
    StreamSession() : session(9, 2, nullptr, RTP_MODE_TCP) { session.SetRTPListener(&listener); }
    void Feed(int32_t objectId, const std::string& bytes)
    {
        std::string copy = bytes;
        session.onRecv(objectId, 1, &copy[0], static_cast<int32_t>(copy.size()));
    }
    std::string Delivered(size_t index) const
    {
        const std::vector<uint8_t>& b = listener.rtp[index].bytes;
        return std::string(b.begin(), b.end());
    }
    RecordingListener listener;
    StreamProbe session;
};

int ListenStream(CRTPSession& session)
{
    return tcptest::ListenOnAFreePort([&](int port) { return session.Listen("127.0.0.1", port) >= 0; });
}

// Keeps a pool packet alive for the test and puts it in flight under a send id.
CRTPPacket* InFlight(StreamProbe& session, uint32_t key, int length)
{
    CRTPPacket* packet = GetRTPPacketPool()->Get();
    packet->SetPayload(std::string(static_cast<size_t>(length - 12), 'p').data(), length - 12);
    packet->AddRef();
    session._inFlight[key] = packet;
    return packet;
}

}  // namespace

TEST(CRTPSessionStream, FrameInTwoPiecesGivesOnePacketAfterTheSecond)
{
    StreamSession s;
    const std::string frame = Frame(5, 60);
    s.Feed(100, frame.substr(0, 19));
    EXPECT_TRUE(s.listener.rtp.empty());
    s.Feed(100, frame.substr(19));
    ASSERT_EQ(1u, s.listener.rtp.size());
    EXPECT_EQ(100u, s.listener.rtp[0].kind);
    EXPECT_EQ(9u, s.listener.rtp[0].sessionId);
    EXPECT_EQ(60, s.listener.rtp[0].length);
    EXPECT_EQ(frame, s.Delivered(0));
    EXPECT_EQ(0, s.session._remoteRTPBuffer->GetDataLen());
}

TEST(CRTPSessionStream, FramesInOnePieceEachBecomeAPacket)
{
    StreamSession s;
    FrameSpec withCsrc;
    withCsrc.sequence = 3;
    withCsrc.length = 80;
    withCsrc.csrcCount = 2;
    const std::string bytes = Frame(1, 60) + Frame(2, 60) + Frame(withCsrc);
    s.Feed(102, bytes);
    ASSERT_EQ(3u, s.listener.rtp.size());
    EXPECT_EQ(102u, s.listener.rtp[0].kind);
    EXPECT_EQ(Frame(2, 60), s.Delivered(1));
    EXPECT_EQ(3, s.listener.rtp[2].sequence);
    EXPECT_EQ(80, s.listener.rtp[2].length);
    EXPECT_EQ(nullptr, s.session._remoteRTPBuffer);
}

// A well-framed packet of another RTP version is dropped and counted, as a datagram would be; the
// frames around it still arrive.
TEST(CRTPSessionStream, FrameOfAnotherVersionIsDroppedAsMalformed)
{
    StreamSession s;
    FrameSpec version1;
    version1.sequence = 2;
    version1.version = 1;
    s.Feed(100, Frame(1, 60) + Frame(version1) + Frame(3, 60));
    ASSERT_EQ(2u, s.listener.rtp.size());
    EXPECT_EQ(3, s.listener.rtp[1].sequence);
    EXPECT_EQ(1u, s.session.GetMalformedDropCount());
}

// More bytes than a reassembly buffer holds in one arrival are cut into pieces; frames that
// straddle a piece boundary arrive whole.
TEST(CRTPSessionStream, ArrivalLargerThanTheBufferLosesNoFrame)
{
    StreamSession s;
    std::string bytes;
    for (uint16_t seq = 0; bytes.size() < 600000; ++seq) {
        bytes += Frame(seq, 172);
    }
    s.Feed(100, bytes);
    ASSERT_EQ(bytes.size() / 172, s.listener.rtp.size());
    for (size_t i = 0; i < s.listener.rtp.size(); ++i) {
        ASSERT_EQ(static_cast<uint16_t>(i), s.listener.rtp[i].sequence) << i;
    }
}

// Frames that are not of the format, and frames whose length field cannot even cover their own
// header (a length of 0 would otherwise be consumed for ever), are protocol faults: reported,
// nothing delivered, the stream stays stopped.
TEST(CRTPSessionStream, ProtocolFaultsAreReportedAndDeliverNothing)
{
    struct Row {
        const char* name;
        FrameSpec spec;
    };
    auto spec = [](void (*edit)(FrameSpec&)) {
        FrameSpec f;
        edit(f);
        return f;
    };
    const Row rows[] = {
        {"no extension (byte 0 is 0x80)", spec([](FrameSpec& f) { f.extension = false; })},
        {"profile 2", spec([](FrameSpec& f) { f.profile = 2; })},
        {"extension of two words", spec([](FrameSpec& f) { f.words = 2; })},
        {"length 0", spec([](FrameSpec& f) { f.lengthField = 0; })},
        {"length 19", spec([](FrameSpec& f) { f.lengthField = 19; })},
        {"length 20 with one CSRC", spec([](FrameSpec& f) {
             f.csrcCount = 1;
             f.lengthField = 20;
         })},
    };
    for (const Row& r : rows) {
        LogCapture log;
        StreamSession s;
        s.Feed(102, Frame(r.spec));
        EXPECT_EQ(1, log.Count(AX_LOG_DEBUG, kFaultLine)) << r.name;
        s.Feed(102, Frame(7, 60));
        EXPECT_EQ(2, log.Count(AX_LOG_DEBUG, kFaultLine)) << r.name;
        EXPECT_TRUE(s.listener.rtp.empty()) << r.name;
    }
}

// The CSRC count moves the extension; it is looked for only once the bytes are there.
TEST(CRTPSessionStream, FrameParserReadsOnlyTheBytesGiven)
{
    for (int32_t available = kStreamFrameMinimum; available < 80; ++available) {
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[available]);
        memset(bytes.get(), 0, static_cast<size_t>(available));
        bytes[0] = 0x9F;  // X set, 15 CSRC entries: the extension starts at offset 72
        int32_t length = -1;
        EXPECT_EQ(STREAM_FRAME_NEED_MORE, ParseStreamFrame(bytes.get(), available, &length)) << available;
    }
    int32_t length = -1;
    EXPECT_EQ(STREAM_FRAME_NEED_MORE, ParseStreamFrame(nullptr, 0, &length));
}

// A stream of garbage, or of frames that never end, costs at most the fixed buffer.
TEST(CRTPSessionStream, HostileStreamsStayWithinTheBuffer)
{
    FrameSpec endless;
    endless.length = 60;
    endless.lengthField = 65535;
    const std::string starts[] = {std::string(60, '\x55'), Frame(endless)};
    for (const std::string& start : starts) {
        StreamSession s;
        s.Feed(100, start);
        const std::string chunk(65536, '\x90');
        for (int i = 0; i < 20; ++i) {
            s.Feed(100, chunk);
            ASSERT_LE(s.session._remoteRTPBuffer->GetDataLen(), CFIFOBuffer::kCapacity);
        }
        EXPECT_LE(s.listener.rtp.size(), 1u);
    }
}

// When a connection ends, its unfinished frame must not prefix the next connection's bytes.
TEST(CRTPSessionStream, ConnectionEndDiscardsItsUnfinishedFrame)
{
    for (int32_t objectId : {100, 102}) {
        StreamSession s;
        s.Feed(objectId, Frame(1, 60).substr(0, 30));
        s.session.onClose(objectId, 1);
        s.Feed(objectId, Frame(2, 60));
        ASSERT_EQ(1u, s.listener.rtp.size()) << objectId;
        EXPECT_EQ(Frame(2, 60), s.Delivered(0)) << objectId;
    }
}

TEST(CRTPSessionStream, OnSentCountsAPacketOnlyWhenItsRowIsComplete)
{
    LogCapture log;
    StreamSession s;
    CRTPPacket* packet = InFlight(s.session, 5, 60);
    packet->AddRef();  // the test's own reference
    EXPECT_EQ(0, s.session.onSent(100, 0, 5, 30));
    EXPECT_EQ(1, log.Count(AX_LOG_DEBUG, "warning : RTP over TCP, send partial!!"));
    EXPECT_EQ(0u, s.session._packetsSent);
    EXPECT_EQ(1u, s.session._inFlight.size());
    EXPECT_EQ(0, s.session.onSent(102, 0, 5, 0)) << "another transport's send id 5";
    EXPECT_EQ(1u, s.session._inFlight.size());
    EXPECT_EQ(0, s.session.onSent(100, 0, 5, 0));
    EXPECT_EQ(1u, s.session._packetsSent);
    EXPECT_EQ(60u, s.session._octetsSent);
    EXPECT_TRUE(s.session._inFlight.empty());
    EXPECT_EQ(0, s.session.onSent(100, 0, 5, 0));
    EXPECT_EQ(2, log.Count(AX_LOG_DEBUG, "what the ??"));
    EXPECT_EQ(0, packet->Release()) << "the session released its reference";
}

// Rows of a transport that goes are dropped without onSent; their packets must go with them.
TEST(CRTPSessionStream, EndedConnectionReleasesItsPacketsInFlight)
{
    tcptest::Listener far;
    StreamSession s;
    s.session.SetSelectTimeout(5, 0);
    ASSERT_GE(s.session.Connect("127.0.0.1", far.Port()), 0);
    CRTPPacket* first = InFlight(s.session, 1, 40);
    first->AddRef();
    s.session.onClose(100, 0);
    EXPECT_TRUE(s.session._inFlight.empty());
    EXPECT_EQ(0, first->Release());

    CRTPPacket* second = InFlight(s.session, 2, 40);
    second->AddRef();
    EXPECT_EQ(0, s.session.CloseClient());
    EXPECT_TRUE(s.session._inFlight.empty());
    EXPECT_EQ(0, second->Release());
}

TEST(CRTPSessionStream, OnePeerPerSessionAndItsConfirmation)
{
    StreamSession s;
    EXPECT_EQ(-1, s.session.SetRemoteRTP("127.0.0.1", 5000)) << "no peer yet";
    EXPECT_EQ(0, s.session.onConnect(102, 7, "127.0.0.1", 5000));
    EXPECT_EQ(-1, s.session.onConnect(102, 8, "127.0.0.1", 5002));
    ASSERT_EQ(1u, s.listener.addrs.size());
    EXPECT_EQ(102u, s.listener.addrs[0].kind);
    EXPECT_EQ("127.0.0.1", s.listener.addrs[0].host);
    EXPECT_EQ(5000, s.listener.addrs[0].port);
    EXPECT_EQ(-1, s.session.SetRemoteRTP("127.0.0.1", 5002));
    EXPECT_FALSE(s.session._peerConfirmed);
    EXPECT_EQ(0, s.session.SetRemoteRTP("127.0.0.1", 5000));
    EXPECT_TRUE(s.session._peerConfirmed);
    EXPECT_EQ(-1, s.session.ConnectRTCP("127.0.0.1", 5001));
    EXPECT_EQ(0, s.session.onConnect(103, 1, "127.0.0.1", 1)) << "not a stream transport";
}

// Once the session has connected to its peer, a connection from another host is not that peer.
TEST(CRTPSessionStream, ConnectionFromAnotherHostThanThePeerIsRefused)
{
    tcptest::Listener far;
    StreamSession s;
    s.session.SetSelectTimeout(5, 0);
    ASSERT_GE(s.session.Connect("127.0.0.1", far.Port()), 0);
    EXPECT_EQ(-1, s.session.onConnect(102, 7, "127.0.0.2", 6000));
    EXPECT_TRUE(s.listener.addrs.empty());
    EXPECT_EQ(0, s.session.onConnect(102, 8, "127.0.0.1", 6000));
}

TEST(CRTPSessionStream, SecondConnectIsRefusedUntilCloseClient)
{
    tcptest::Listener far;
    StreamSession s;
    s.session.SetSelectTimeout(5, 0);
    ASSERT_GE(s.session.Connect("127.0.0.1", far.Port()), 0);
    EXPECT_EQ(-1, s.session.Connect("127.0.0.1", far.Port()));
    EXPECT_EQ(0, s.session.CloseClient());
    EXPECT_GE(s.session.Connect("127.0.0.1", far.Port()), 0);
}

// Over real sockets: the session listens, a peer connects and sends frames; the session connects
// to the peer's listener and its queued frames arrive there in order, one per 10 ms step.
TEST(CRTPSessionStream, PollCarriesFramesBothWays)
{
    tcptest::Listener far;
    StreamSession s;
    s.session.SetSelectTimeout(0, 1000);
    const int port = ListenStream(s.session);
    ASSERT_NE(0, port);
    s.session.SetSelectTimeout(5, 0);
    ASSERT_GE(s.session.Connect("127.0.0.1", far.Port()), 0);
    s.session.SetSelectTimeout(0, 1000);
    tcptest::Connection out = far.Accept();
    tcptest::Connection in;
    ASSERT_TRUE(in.ConnectTo(port));

    std::string sent;
    for (uint16_t seq = 1; seq <= 3; ++seq) {
        ASSERT_EQ(0, streamtest::QueueFrame(s.session, Frame(seq, 100)));
        sent += Frame(seq, 100);
    }
    ASSERT_TRUE(in.Send(Frame(40, 60) + Frame(41, 60)));
    rtptest::PollUntil(s.session, [&]() { return s.listener.rtp.size() == 2 && s.session._sendQueue.empty(); });
    EXPECT_EQ(sent, out.Receive(sent.size()));
    ASSERT_EQ(2u, s.listener.rtp.size());
    EXPECT_EQ(Frame(41, 60), s.Delivered(1));
    EXPECT_EQ(102u, s.listener.rtp[1].kind);
    ASSERT_EQ(1u, s.listener.addrs.size());
    EXPECT_EQ(in.Port(), s.listener.addrs[0].port);
    rtptest::PollUntil(s.session, [&]() { return s.session._packetsSent == 3; });
    EXPECT_TRUE(s.session._inFlight.empty());
}

namespace {

// A session whose client is connected to a peer that does not read (with a small receive
// buffer), filled until both the session's queue and the transport's rows are at their limits.
struct StalledClient {
    StalledClient() : far(2048)
    {
        s.session.SetSelectTimeout(5, 0);
        connected = s.session.Connect("127.0.0.1", far.Port()) >= 0;
        s.session.SetSelectTimeout(0, 0);
        peer = far.Accept();
        for (uint16_t seq = 0; seq < 400; ++seq) {
            if (streamtest::QueueFrame(s.session, Frame(seq, 5000)) != 0) {
                break;
            }
            s.session._lastSendTime = 0;
            s.session._lastActualSend = 0;
            s.session.Poll();
        }
        stalled = !s.session._inFlight.empty() && s.session._inFlight.size() == 50;
    }
    tcptest::Listener far;
    StreamSession s;
    tcptest::Connection peer;
    bool connected = false;
    bool stalled = false;
};

}  // namespace

// Clearing the queues keeps the row being written and its packet, so the peer still reads whole
// frames: the stream stays framed, and every packet is released once its row is done.
TEST(CRTPSessionStream, ClearQueuesKeepsTheFrameBeingWritten)
{
    StalledClient c;
    ASSERT_TRUE(c.connected);
    ASSERT_TRUE(c.stalled);
    // As a write that stopped inside the head row leaves it.
    c.s.session._rtpClient->GetSendQueue(0)->front()->m_nBegun = 1;
    EXPECT_EQ(0, c.s.session.ClearQueues());
    EXPECT_TRUE(c.s.session._sendQueue.empty());
    ASSERT_EQ(1u, c.s.session._inFlight.size());
    std::string got;
    for (int i = 0; i < 2000 && !c.s.session._inFlight.empty(); ++i) {
        got += c.peer.Receive(65536, 5);
        c.s.session.Poll();
    }
    got += c.peer.Receive(65536, 100);
    EXPECT_TRUE(c.s.session._inFlight.empty());
    ASSERT_EQ(0u, got.size() % 5000) << "the stream ends on a frame boundary";
    for (size_t offset = 0; offset < got.size(); offset += 5000) {
        int32_t length = 0;
        ASSERT_EQ(STREAM_FRAME_READY,
                  ParseStreamFrame(reinterpret_cast<const uint8_t*>(got.data() + offset), 5000, &length))
            << offset;
    }
}

// A peer that resets while rows wait to be written costs nothing that stays: the connection's rows
// and packets go, and the session stops sending on it.
TEST(CRTPSessionStream, ResetWithRowsInFlightReleasesEverything)
{
    StalledClient c;
    ASSERT_TRUE(c.connected);
    ASSERT_TRUE(c.stalled);
    c.peer.Reset();
    for (int i = 0; i < 1000 && c.s.session._rtpClient->m_hSocket != INVALID_SOCKET; ++i) {
        c.s.session.Poll();
        usleep(1000);
    }
    EXPECT_EQ(INVALID_SOCKET, c.s.session._rtpClient->m_hSocket);
    EXPECT_TRUE(c.s.session._inFlight.empty());
    EXPECT_TRUE(c.s.session._rtpClient->GetSendQueue(0)->empty());
    const size_t queued = c.s.session._sendQueue.size();
    streamtest::QueueFrame(c.s.session, Frame(1, 100));
    c.s.session._lastSendTime = 0;
    c.s.session._lastActualSend = 0;
    c.s.session.Poll();
    EXPECT_EQ(std::min<size_t>(queued + 1, 50), c.s.session._sendQueue.size()) << "nothing handed to a dead client";
}

// Frames delivered before a reset in the middle of the next frame stay delivered; the half frame
// goes.
TEST(CRTPSessionStream, ResetInTheMiddleOfAFrameKeepsWhatWasDelivered)
{
    StreamSession s;
    s.session.SetSelectTimeout(0, 1000);
    const int port = ListenStream(s.session);
    ASSERT_NE(0, port);
    tcptest::Connection in;
    ASSERT_TRUE(in.ConnectTo(port));
    const std::string whole = Frame(1, 172) + Frame(2, 172) + Frame(3, 172);
    ASSERT_TRUE(in.Send(whole + Frame(4, 172).substr(0, 90)));
    rtptest::PollUntil(s.session, [&]() { return s.listener.rtp.size() == 3; });
    in.Reset();
    auto clients = [&]() { return static_cast<TPTCPServer*>(s.session._rtpServer)->GetClientCount(); };
    rtptest::PollUntil(s.session, [&]() { return clients() == 0; });
    EXPECT_EQ(0, clients());
    ASSERT_EQ(3u, s.listener.rtp.size());
    EXPECT_EQ(whole, s.Delivered(0) + s.Delivered(1) + s.Delivered(2));
    EXPECT_EQ(0, s.session._localRTPBuffer->GetDataLen());
}
