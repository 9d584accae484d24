// A session with an SRTP context: RTCP leaves as SRTCP, and only what authenticates is delivered.
#include "RTP/CRTPSession.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RTP/CSRTPContext.h"
#include "RTP/SessionTestSupport.h"

using namespace rtptest;

namespace {

// The two ends use these keys crosswise: what one sends under, the other must receive under.
const char kSessionKey[] = "inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz";
const char kPeerKey[] = "inline:d0RmdmcmVCspeEc3QGZiNWpVLFJhQX1cfHAwJSoj";

// Builds a ready context for one direction pair. Both keys must parse before Init; a failure is
// reported by the EXPECT lines but does not stop the caller.
std::unique_ptr<CSRTPContext> Context(const char* send, const char* receive)
{
    CSRTPMasterKey sendKey;
    CSRTPMasterKey receiveKey;
    EXPECT_TRUE(sendKey.Parse(SRTPSuite::AesCm128HmacSha1_80, send));
    EXPECT_TRUE(receiveKey.Parse(SRTPSuite::AesCm128HmacSha1_80, receive));
    std::unique_ptr<CSRTPContext> context(new CSRTPContext);
    EXPECT_EQ(0, context->Init(SRTPSuite::AesCm128HmacSha1_80, sendKey, receiveKey));
    return context;
}

// Returns the SRTCP form of a packet. Protection works in place and makes the packet longer, so
// the plain length is noted first, the buffer is grown by the largest trailer, and afterwards it
// is cut to the length that came back. The argument is a copy, so the caller's packet stays plain.
std::vector<uint8_t> ProtectRTCP(CSRTPContext& context, std::vector<uint8_t> rtcp)
{
    int length = static_cast<int>(rtcp.size());
    rtcp.resize(rtcp.size() + CSRTPContext::kMaxTrailer);
    EXPECT_EQ(0, context.ProtectRTCP(rtcp.data(), &length, static_cast<int>(rtcp.size())));
    rtcp.resize(static_cast<size_t>(length));
    return rtcp;
}

// An RR without report blocks followed by nothing: 8 bytes.
std::vector<uint8_t> EmptyReceiverReport(uint8_t ssrcLow)
{
    return {0x80, 0xC9, 0x00, 0x01, 0, 0, 0, ssrcLow};
}

}  // namespace

TEST(CRTPSessionSrtp, ReportsLeaveAsSrtcpAndOnlyAuthenticRtcpIsDelivered)
{
    int peerPort = FreePortPair();
    ASSERT_NE(peerPort, 0);
    UdpPeer rtpPeer("127.0.0.1", peerPort);
    UdpPeer rtcpPeer("127.0.0.1", peerPort + 1);
    ListeningSession s;
    ASSERT_NE(s.port, 0);
    ASSERT_GE(s.session.Connect("127.0.0.1", peerPort), 0);
    ASSERT_EQ(0, s.session.SetSRTP(Context(kSessionKey, kPeerKey)));
    // The same keys in swapped order, which makes this context the far end of the session's.
    std::unique_ptr<CSRTPContext> peer = Context(kPeerKey, kSessionKey);

    ASSERT_EQ(0, s.session.SendReceiverReport());
    std::vector<uint8_t> report;
    ASSERT_TRUE(rtcpPeer.Receive(&report));
    // The 52-byte report grows by the 4-byte SRTCP index and the 10-byte (80-bit) authentication
    // tag.
    ASSERT_EQ(52u + 4 + 10, report.size());
    int length = static_cast<int>(report.size());
    ASSERT_EQ(CSRTPContext::kOk, peer->UnprotectRTCP(report.data(), &length));
    EXPECT_EQ(52, length);
    // 0xC9 is 201, a receiver report. The packet type stays readable in SRTCP, so the successful
    // unprotect and the length of 52 are what prove the protection.
    EXPECT_EQ(0xC9, report[1]);

    const std::vector<uint8_t> good = ProtectRTCP(*peer, EmptyReceiverReport(1));
    std::vector<uint8_t> tampered = ProtectRTCP(*peer, EmptyReceiverReport(2));
    // Byte 7 is the low byte of the SSRC, which SRTCP leaves in clear but authenticates: turning 2
    // into 3 must fail the tag.
    tampered[7] ^= 0x01;
    const std::vector<uint8_t> after = ProtectRTCP(*peer, EmptyReceiverReport(3));
    // Four datagrams, two deliveries: the altered one counts as an authentication failure and the
    // second copy of the good one as a replay. The last shows that neither stops later reports.
    const std::vector<uint8_t>* sent[] = {&good, &tampered, &good, &after};
    for (const std::vector<uint8_t>* datagram : sent)
        ASSERT_TRUE(rtcpPeer.SendTo(s.port + 1, *datagram));
    const std::shared_ptr<RTPStreamStats>& stats = s.session.GetStats();
    ASSERT_TRUE(PollUntil(s.session, [&] { return s.listener.rtcp.size() == 2 && stats->replays.load() == 1; }));
    EXPECT_EQ(1u, stats->authFailures.load());
    EXPECT_EQ(EmptyReceiverReport(1), s.listener.rtcp[0].bytes);
    EXPECT_EQ(EmptyReceiverReport(3), s.listener.rtcp[1].bytes);
}

TEST(CRTPSessionSrtp, UnreadyContextKeepsTheStreamSilent)
{
    int peerPort = FreePortPair();
    ASSERT_NE(peerPort, 0);
    UdpPeer rtpPeer("127.0.0.1", peerPort);
    UdpPeer rtcpPeer("127.0.0.1", peerPort + 1);
    ListeningSession s;
    ASSERT_NE(s.port, 0);
    ASSERT_GE(s.session.Connect("127.0.0.1", peerPort), 0);
    // Init was not called on this context, so it has no keys to protect or check anything with.
    ASSERT_EQ(0, s.session.SetSRTP(std::unique_ptr<CSRTPContext>(new CSRTPContext)));
    ASSERT_EQ(0, Queue(s.session, "tunnel"));
    // The queue still empties: the packet is discarded, not held back until a context is ready.
    ASSERT_TRUE(PollUntil(s.session, [&] { return s.session._sendQueue.empty(); }));
    s.session.SendReceiverReport();
    ASSERT_TRUE(rtpPeer.SendTo(s.port, RtpDatagram(1)));
    // Incoming plain RTP is refused as well, and counts as an authentication failure.
    ASSERT_TRUE(PollUntil(s.session, [&] { return s.session.GetStats()->authFailures.load() == 1; }));
    std::vector<uint8_t> datagram;
    // A short wait, since silence is the expected result; the queue and the counter above already
    // show that the session has handled everything.
    EXPECT_FALSE(rtpPeer.Receive(&datagram, 100));
    EXPECT_FALSE(rtcpPeer.Receive(&datagram, 100));
    EXPECT_TRUE(s.listener.rtp.empty());

    // Without a context the same session is plain again.
    ASSERT_EQ(0, s.session.SetSRTP(nullptr));
    ASSERT_EQ(0, Queue(s.session, "tunnel"));
    ASSERT_TRUE(PollUntil(s.session, [&] { return s.session._sendQueue.empty(); }));
    ASSERT_TRUE(rtpPeer.Receive(&datagram, 5000));
    // The payload follows the 12-byte RTP header unencrypted.
    EXPECT_EQ("tunnel", std::string(datagram.begin() + 12, datagram.end()));
}

// A refused context must leave no trace: after the -1 the TCP session still reports that it has
// none.
TEST(CRTPSessionSrtp, OnlyUdpSessionsTakeAContext)
{
    CRTPSession tcp(1, 2, nullptr, RTP_MODE_TCP);
    EXPECT_EQ(-1, tcp.SetSRTP(Context(kSessionKey, kPeerKey)));
    EXPECT_FALSE(tcp.HasSRTP());
    CRTPSession udp(1, 2, nullptr, RTP_MODE_UDP);
    EXPECT_EQ(0, udp.SetSRTP(Context(kSessionKey, kPeerKey)));
    EXPECT_TRUE(udp.HasSRTP());
}
