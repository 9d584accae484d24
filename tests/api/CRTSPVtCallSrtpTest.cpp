// Encrypted calls: SRTP parameters, what leaves on the wire, and what an encrypted call refuses.
#include "api/VTKIT.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "RTP/CSRTPContext.h"
#include "api/VtCallTestSupport.h"
#include "support/CallTestSupport.h"
#include "support/PrintLogCapture.h"

using namespace VTKIT;
using namespace vtcalltest;
using calltest::UdpPeer;

namespace {

// Four different keys. The call under test normally sends under A and receives under B, while C
// and D serve as a stranger's keys or as replacements that must not take effect. Each begins with
// the seven characters "inline:", which the log check below skips with + 7.
const char kKeyA[] = "inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz";
const char kKeyB[] = "inline:d0RmdmcmVCspeEc3QGZiNWpVLFJhQX1cfHAwJSoj";
const char kKeyC[] = "inline:MTIzNDU2Nzg5MDEyMzQ1Njc4OTAxMjM0NTY3ODkw";
const char kKeyD[] = "inline:YWJjZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXphYmNk";

// The keys are named from the call's own side. Only the audio pair is set here; a case that needs
// video keys fills those fields itself.
tagVtCallSrtpParam Keys(const char* send, const char* recv, const char* suite = "")
{
    tagVtCallSrtpParam p;
    p.strSuite = suite;
    p.strSendKey = send;
    p.strRecvKey = recv;
    return p;
}

// The peer's side of the keys: it sends under what the call receives with, and the other way.
struct PeerCrypto {
    // For a call set up with Keys(A, B), the peer is PeerCrypto(B, A). The checks are EXPECT
    // because a constructor cannot use gtest's ASSERT macros, which return from the function.
    PeerCrypto(const char* peerSend, const char* peerRecv, SRTPSuite suite = SRTPSuite::AesCm128HmacSha1_80)
    {
        CSRTPMasterKey send;
        CSRTPMasterKey recv;
        EXPECT_TRUE(send.Parse(suite, peerSend));
        EXPECT_TRUE(recv.Parse(suite, peerRecv));
        EXPECT_EQ(0, context.Init(suite, send, recv));
    }
    std::vector<uint8_t> Protect(std::vector<uint8_t> rtp)
    {
        int length = static_cast<int>(rtp.size());
        // Protection happens in place and lengthens the packet, so the buffer first grows by the
        // largest trailer and is afterwards cut to the length reported. The packet came in by
        // value, so the caller's clear copy stays as it was.
        rtp.resize(rtp.size() + CSRTPContext::kMaxTrailer);
        EXPECT_EQ(0, context.ProtectRTP(rtp.data(), &length, static_cast<int>(rtp.size())));
        rtp.resize(static_cast<size_t>(length));
        return rtp;
    }
    CSRTPContext context;
};

// An RTP packet as a peer sends it: version 2, SSRC 0, the payload behind the 12-byte header.
std::vector<uint8_t> Rtp(int payloadType, uint16_t sequence, uint32_t timestamp, const std::string& payload)
{
    std::vector<uint8_t> d(12 + payload.size(), 0);
    d[0] = 0x80;
    d[1] = static_cast<uint8_t>(payloadType);
    d[2] = static_cast<uint8_t>(sequence >> 8);
    d[3] = static_cast<uint8_t>(sequence);
    // Only the low 16 bits of the timestamp are written and bytes 4 and 5 stay 0, so timestamps
    // here must stay below 65536. For example, 800 is 0x0320 and gives the bytes 0x03 and 0x20.
    d[6] = static_cast<uint8_t>(timestamp >> 8);
    d[7] = static_cast<uint8_t>(timestamp);
    std::copy(payload.begin(), payload.end(), d.begin() + 12);
    return d;
}

// Searches at every byte offset, so a match need not be aligned to anything in the packet.
bool Contains(const std::vector<uint8_t>& haystack, const uint8_t* needle, size_t length)
{
    return std::search(haystack.begin(), haystack.end(), needle, needle + length) != haystack.end();
}

// Prepares the call and starts it towards the peer port with the SRTP parameters in between.
::testing::AssertionResult StartEncrypted(CRTSPVtCall& call, const tagVtCallSrtpParam& keys, int peerPort,
                                          Sink* sink, tagPreStartVtCallResp* resp)
{
    tagPreStartVtCallParam p{"key"};
    int result = call.PreStartVtCall(p, *resp, OnMedia, sink);
    // Each step runs only if the one before it returned 0, so the failure text carries the code of
    // the first step that was refused.
    if (result == 0)
        result = call.SetVtCallSrtp(keys);
    if (result == 0)
        result = call.StartVtCall(StartParam(peerPort, 0));
    if (result != 0)
        return ::testing::AssertionFailure() << "result " << result;
    return ::testing::AssertionSuccess();
}

// A failed query is recorded as a test failure but does not stop the caller, which also uses this
// function inside polling conditions.
tagVtStreamStats AudioStats(CRTSPVtCall& call)
{
    tagVtCallStats stats;
    EXPECT_EQ(0, call.GetVtCallStats(stats));
    return stats.stAudio;
}

}  // namespace

TEST(CRTSPVtCallSrtp, EncryptedCallsCarryAudioBothWaysForEachSuite)
{
    for (const char* suite : {"AES_CM_128_HMAC_SHA1_80", "AES_CM_128_HMAC_SHA1_32"}) {
        SCOPED_TRACE(suite);
        // The sinks are declared before the calls and are therefore destroyed after them, so the
        // pointers registered as user data outlive both calls.
        Sink sinkA;
        Sink sinkB;
        CRTSPVtCall a;
        CRTSPVtCall b;
        a.RegisterEventCallBack(OnEvent, &sinkA);
        b.RegisterEventCallBack(OnEvent, &sinkB);
        tagPreStartVtCallParam p{"key"};
        tagPreStartVtCallResp ra;
        tagPreStartVtCallResp rb;
        ASSERT_EQ(0, a.PreStartVtCall(p, ra, OnMedia, &sinkA));
        ASSERT_EQ(0, b.PreStartVtCall(p, rb, OnMedia, &sinkB));
        // The two key pairs mirror each other: what one call sends under, the other receives with.
        // Both calls were prepared first because each is started towards the local ports that the
        // other one got from PreStartVtCall.
        ASSERT_EQ(0, a.SetVtCallSrtp(Keys(kKeyA, kKeyB, suite)));
        ASSERT_EQ(0, b.SetVtCallSrtp(Keys(kKeyB, kKeyA, suite)));
        ASSERT_EQ(0, a.StartVtCall(StartParam(rb.nAudioLocalPort, rb.nVideoLocalPort)));
        ASSERT_EQ(0, b.StartVtCall(StartParam(ra.nAudioLocalPort, ra.nVideoLocalPort)));
        SendBlocksBothWays(a, b, 10);
        ExpectAudioBlocks(sinkA, "key", 10);
        ExpectAudioBlocks(sinkB, "key", 10);
        EXPECT_EQ(0u, AudioStats(a).nAuthFailures);
        EXPECT_EQ(0u, AudioStats(b).nReplays);
        EXPECT_EQ(0, a.StopVtCall());
        EXPECT_EQ(0, b.StopVtCall());
    }
}

TEST(CRTSPVtCallSrtp, WireHoldsNoClearPayloadAndDecryptsUnderTheKey)
{
    UdpPeer peer;
    ASSERT_TRUE(peer.Ok());
    CRTSPVtCall call;
    tagPreStartVtCallResp resp;
    ASSERT_TRUE(StartEncrypted(call, Keys(kKeyA, kKeyB), peer.RtpPort(), nullptr, &resp));
    const int blocks = 20;
    for (int i = 0; i < blocks; ++i) {
        std::vector<char> block = AudioBlock(i);
        ASSERT_EQ(0, call.SendAudioData(block.data(), static_cast<int>(block.size())));
    }
    // Oversized for an encrypted packet, which must leave room for the tag.
    const int maxEncryptedBlock = 5092;
    // One byte over the limit is refused, and after pop_back exactly 5092 bytes are accepted,
    // which pins the limit from both sides.
    std::vector<char> big(maxEncryptedBlock + 1);
    EXPECT_EQ(RTSP_ERR_FAILED, call.SendAudioData(big.data(), static_cast<int>(big.size())));
    big.pop_back();
    EXPECT_EQ(0, call.SendAudioData(big.data(), static_cast<int>(big.size())));

    PeerCrypto crypto(kKeyB, kKeyA);
    std::vector<std::vector<uint8_t>> capture;
    std::vector<uint8_t> datagram;
    // Ends with 22 datagrams (the opening packet, 20 blocks and the 5092-byte block) or when 5
    // seconds bring none. Had the refused block gone out, it would take the last place, where the
    // size check at the end expects 5092 bytes.
    while (capture.size() < static_cast<size_t>(blocks + 2) && peer.Receive(&datagram, 5000))
        capture.push_back(datagram);
    ASSERT_EQ(static_cast<size_t>(blocks + 2), capture.size());
    const std::string tunnel = "tunnel";
    // A 12-byte RTP header, the 6 bytes of "tunnel" and a 10-byte authentication tag: 28 bytes.
    EXPECT_EQ(12u + 6 + 10, capture[0].size());
    for (int i = 0; i < blocks; ++i) {
        const std::vector<char> block = AudioBlock(i);
        const auto* clear = reinterpret_cast<const uint8_t*>(block.data());
        for (const std::vector<uint8_t>& d : capture) {
            // No run of 6 bytes of the clear audio (its own index bytes aside) shows on the wire.
            for (size_t at = 2; at + 6 <= block.size(); at += 6)
                ASSERT_FALSE(Contains(d, clear + at, 6)) << "block " << i << " offset " << at;
            ASSERT_FALSE(Contains(d, reinterpret_cast<const uint8_t*>(tunnel.data()), tunnel.size()));
        }
    }
    // Decryption overwrites the captured bytes, so it has to come after the search for clear
    // audio. Each packet is then cut to the length that UnprotectRTP leaves, without the tag, so
    // that payloads can be compared exactly.
    for (size_t i = 0; i < capture.size(); ++i) {
        int length = static_cast<int>(capture[i].size());
        ASSERT_EQ(CSRTPContext::kOk, crypto.context.UnprotectRTP(capture[i].data(), &length)) << i;
        capture[i].resize(static_cast<size_t>(length));
    }
    EXPECT_EQ(std::vector<uint8_t>(tunnel.begin(), tunnel.end()), calltest::ParseRtp(capture[0]).payload);
    const std::vector<char> first = AudioBlock(0);
    EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.end()), calltest::ParseRtp(capture[1]).payload);
    EXPECT_EQ(big.size(), calltest::ParseRtp(capture.back()).payload.size());
    EXPECT_EQ(0, call.StopVtCall());
}

TEST(CRTSPVtCallSrtp, RefusedPacketsNeverReachTheHostAndAreCounted)
{
    UdpPeer peer;
    ASSERT_TRUE(peer.Ok());
    Sink sink;
    CRTSPVtCall call;
    tagPreStartVtCallResp resp;
    ASSERT_TRUE(StartEncrypted(call, Keys(kKeyA, kKeyB), peer.RtpPort(), &sink, &resp));
    const int port = resp.nAudioLocalPort;
    PeerCrypto crypto(kKeyB, kKeyA);
    PeerCrypto stranger(kKeyC, kKeyD);

    const std::vector<uint8_t> first = crypto.Protect(Rtp(97, 1, 160, "first audio"));
    ASSERT_TRUE(peer.SendTo(port, first));
    // The first packet must have been accepted before it is sent again below; only then is the
    // second copy a replay.
    ASSERT_TRUE(WaitFor([&] { return sink.Of(RTSP_DATA_AUDIO).size() == 1; }));
    std::vector<uint8_t> payloadBit = crypto.Protect(Rtp(97, 2, 320, "flipped payload"));
    // Byte 14 is the third payload byte, behind the 12-byte header. The other altered packet has
    // its last byte changed, which lies in the tag, so both the covered data and the tag itself
    // are tried.
    payloadBit[14] ^= 0x04;
    std::vector<uint8_t> tagBit = crypto.Protect(Rtp(97, 3, 480, "flipped tag"));
    tagBit.back() ^= 0x80;
    const std::vector<uint8_t> foreign = stranger.Protect(Rtp(97, 4, 640, "another key"));
    // The two altered packets and the one under another key fail authentication, which makes 3
    // failures. The unchanged copy of the first packet is the 1 replay.
    const std::vector<uint8_t>* refused[] = {&payloadBit, &tagBit, &first, &foreign};
    for (const std::vector<uint8_t>* bad : refused)
        ASSERT_TRUE(peer.SendTo(port, *bad));
    // Sent last under the right key, this packet shows that the refusals did not stop the stream.
    ASSERT_TRUE(peer.SendTo(port, crypto.Protect(Rtp(97, 5, 800, "audio after"))));

    ASSERT_TRUE(WaitFor([&] { return sink.Of(RTSP_DATA_AUDIO).size() >= 2; }));
    // The counters are polled because packets are handled while the test runs. The frames are
    // copied only after all four refusals have been counted, so a refused packet that was
    // delivered would show up in the size check.
    ASSERT_TRUE(WaitFor([&] { return AudioStats(call).nAuthFailures == 3 && AudioStats(call).nReplays == 1; }))
        << AudioStats(call).nAuthFailures << " " << AudioStats(call).nReplays;
    const std::vector<Frame> audio = sink.Of(RTSP_DATA_AUDIO);
    ASSERT_EQ(2u, audio.size());
    const std::string firstText = "first audio";
    const std::string afterText = "audio after";
    EXPECT_EQ(AudioFrame(std::vector<uint8_t>(firstText.begin(), firstText.end())), audio[0].data);
    EXPECT_EQ(AudioFrame(std::vector<uint8_t>(afterText.begin(), afterText.end())), audio[1].data);
    EXPECT_EQ(2u, AudioStats(call).nPacketsReceived);
    EXPECT_EQ(0, call.StopVtCall());
}

TEST(CRTSPVtCallSrtp, RefusesBadParametersWithoutChangeAndNeverLogsKeys)
{
    struct Row {
        const char* what;
        tagVtCallSrtpParam param;
    };
    // These three cases need video fields, which Keys does not fill: video keys without audio
    // keys, a video send key without its receive key, and a video send key equal to the audio send
    // key.
    tagVtCallSrtpParam videoOnly;
    videoOnly.strVideoSendKey = kKeyA;
    videoOnly.strVideoRecvKey = kKeyB;
    tagVtCallSrtpParam halfVideo = Keys(kKeyA, kKeyB);
    halfVideo.strVideoSendKey = kKeyC;
    tagVtCallSrtpParam sharedVideo = Keys(kKeyA, kKeyB);
    sharedVideo.strVideoSendKey = kKeyA;
    sharedVideo.strVideoRecvKey = kKeyC;
    const Row rows[] = {
        {"unknown suite", Keys(kKeyC, kKeyD, "AES_CM_256")},
        {"not base64", Keys("inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubG!z", kKeyD)},
        {"short key", Keys(kKeyC, "inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVu")},
        {"GCM length for a CM suite", Keys(kKeyC, "inline:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGw==")},
        {"send key only", Keys(kKeyC, "")},
        {"receive key only", Keys("", kKeyD)},
        {"video keys only", videoOnly},
        {"one video key", halfVideo},
        {"send equals receive", Keys(kKeyC, kKeyC)},
        {"video shares audio's key", sharedVideo},
    };
    UdpPeer peer;
    ASSERT_TRUE(peer.Ok());
    CRTSPVtCall call;
    tagPreStartVtCallParam p{"key"};
    tagPreStartVtCallResp resp;
    ASSERT_EQ(0, call.PreStartVtCall(p, resp, OnMedia, nullptr));
    ASSERT_EQ(0, call.SetVtCallSrtp(Keys(kKeyA, kKeyB)));
    {
        PrintLogCapture log;
        for (const Row& row : rows)
            EXPECT_EQ(RTSP_ERR_FAILED, call.SetVtCallSrtp(row.param)) << row.what;
        const std::vector<nbase::DLogRecord> lines = log.Records("VTKIT::CRTSPEntityVtCall::SetVtCallSrtp");
        // One log line for each refused row shows that the search for keys below has text to look
        // at and does not pass on an empty log.
        EXPECT_EQ(sizeof(rows) / sizeof(rows[0]), lines.size());
        for (const nbase::DLogRecord& line : lines) {
            // The last entry is the beginning shared by key A and the malformed and shortened keys
            // in the table, so a logged piece of those is found as well.
            for (const char* key : {kKeyA + 7, kKeyB + 7, kKeyC + 7, kKeyD + 7, "WVNfX19zZW1j"})
                EXPECT_EQ(std::string::npos, line.message.find(key)) << line.message;
        }
    }
    // The keys given before the refusals still hold: the opening packet leaves encrypted.
    ASSERT_EQ(0, call.StartVtCall(StartParam(peer.RtpPort(), 0)));
    // Once started, the call refuses any change with RTSP_ERR_STATE rather than RTSP_ERR_FAILED,
    // even the empty parameters that would make a prepared call plain.
    EXPECT_EQ(RTSP_ERR_STATE, call.SetVtCallSrtp(Keys(kKeyC, kKeyD)));
    EXPECT_EQ(RTSP_ERR_STATE, call.SetVtCallSrtp(tagVtCallSrtpParam()));
    std::vector<uint8_t> datagram;
    ASSERT_TRUE(peer.Receive(&datagram, 5000));
    PeerCrypto crypto(kKeyB, kKeyA);
    int length = static_cast<int>(datagram.size());
    // The length is checked before UnprotectRTP, which shortens it: 18 bytes of header and payload
    // plus the 10-byte tag.
    EXPECT_EQ(18 + 10, length);
    EXPECT_EQ(CSRTPContext::kOk, crypto.context.UnprotectRTP(datagram.data(), &length));
    EXPECT_EQ(0, call.StopVtCall());

    // Stopped, the call forgot its keys: prepared and started again, it is a plain call.
    ASSERT_EQ(0, call.PreStartVtCall(p, resp, OnMedia, nullptr));
    ASSERT_EQ(0, call.StartVtCall(StartParam(peer.RtpPort(), 0)));
    ASSERT_TRUE(peer.Receive(&datagram, 5000));
    // Without the 10-byte tag the same opening packet is 18 bytes long, and its payload is
    // readable as it stands.
    EXPECT_EQ(12u + 6, datagram.size());
    EXPECT_EQ("tunnel", std::string(datagram.begin() + 12, datagram.end()));
    EXPECT_EQ(0, call.StopVtCall());
}

TEST(CRTSPVtCallSrtp, InvitedCallTakesTheKeysGivenWhileIdle)
{
    UdpPeer peer;
    ASSERT_TRUE(peer.Ok());
    CRTSPVtCall call;
    // The keys are set before any other operation on the call, since InviteVtCall prepares and
    // starts it in one step and leaves no point in between.
    ASSERT_EQ(0, call.SetVtCallSrtp(Keys(kKeyA, kKeyB, "AES_CM_128_HMAC_SHA1_32")));
    tagInviteVtCallResp resp;
    ASSERT_EQ(0, call.InviteVtCall(InviteParam(peer.RtpPort(), 0), resp, OnMedia, nullptr));
    std::vector<uint8_t> datagram;
    ASSERT_TRUE(peer.Receive(&datagram, 5000));
    // This suite has a 4-byte tag, so the opening packet takes 22 bytes instead of 28.
    ASSERT_EQ(12u + 6 + 4, datagram.size());
    PeerCrypto crypto(kKeyB, kKeyA, SRTPSuite::AesCm128HmacSha1_32);
    int length = static_cast<int>(datagram.size());
    ASSERT_EQ(CSRTPContext::kOk, crypto.context.UnprotectRTP(datagram.data(), &length));
    // The vector keeps its 22 bytes after decryption, so the payload ends at the updated length
    // and not at the end of the vector, where tag bytes remain.
    EXPECT_EQ("tunnel", std::string(datagram.begin() + 12, datagram.begin() + length));
    EXPECT_EQ(0, call.StopVtCall());
}

TEST(CRTSPVtCallSrtp, EmptyParametersMakeAPreparedCallPlainAgain)
{
    UdpPeer peer;
    ASSERT_TRUE(peer.Ok());
    CRTSPVtCall call;
    tagPreStartVtCallParam p{"key"};
    tagPreStartVtCallResp resp;
    ASSERT_EQ(0, call.PreStartVtCall(p, resp, OnMedia, nullptr));
    ASSERT_EQ(0, call.SetVtCallSrtp(Keys(kKeyA, kKeyB)));
    // Empty parameters are accepted here and withdraw the keys set just before, because the call
    // is prepared but not yet started.
    ASSERT_EQ(0, call.SetVtCallSrtp(tagVtCallSrtpParam()));
    ASSERT_EQ(0, call.StartVtCall(StartParam(peer.RtpPort(), 0)));
    std::vector<uint8_t> datagram;
    ASSERT_TRUE(peer.Receive(&datagram, 5000));
    // The comparison runs to the end of the datagram, so a leftover tag would fail it just as
    // encrypted bytes would.
    EXPECT_EQ("tunnel", std::string(datagram.begin() + 12, datagram.end()));
    EXPECT_EQ(0, call.StopVtCall());
}
