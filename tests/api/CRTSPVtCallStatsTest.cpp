// The figures a host reads with GetVtCallStats, against peers on loopback.
#include "api/VTKIT.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/CallTestSupport.h"

using namespace VTKIT;
using calltest::UdpPeer;
using calltest::WaitFor;

namespace {

// A call towards a plain peer on 127.0.0.1, with the figures it read inside its own media callback.
struct StatsCall {
    explicit StatsCall(int peerAudioPort, int peerVideoPort = 0, const char* peerHost = "127.0.0.1")
    {
        tagPreStartVtCallParam param{"key"};
        tagPreStartVtCallResp resp;
        result = call.PreStartVtCall(param, resp, OnMedia, this);
        audioPort = resp.nAudioLocalPort;
        videoPort = resp.nVideoLocalPort;
        tagStartVtCallParam start = calltest::StartParam(peerAudioPort, peerVideoPort);
        start.strRemoteIP = peerHost;
        if (result == 0)
            result = call.StartVtCall(start);
    }

    static int OnMedia(rtsp_media_func_e, const char*, int, char*, int, void* user)
    {
        StatsCall* self = static_cast<StatsCall*>(user);
        tagVtCallStats stats;
        const int result = self->call.GetVtCallStats(stats);
        std::lock_guard<std::mutex> lock(self->mutex);
        ++self->frames;
        self->inCallback.push_back(result == 0 ? static_cast<int64_t>(stats.stAudio.nPacketsReceived) : result);
        return 0;
    }

    tagVtCallStats Stats()
    {
        tagVtCallStats stats;
        EXPECT_EQ(0, call.GetVtCallStats(stats));
        return stats;
    }

    CRTSPVtCall call;
    int result = -1;
    int audioPort = 0;
    int videoPort = 0;
    std::mutex mutex;
    int frames = 0;
    std::vector<int64_t> inCallback;
};

// A UDP socket on another loopback address, sending to 127.0.0.1.
class Stranger {
public:
    explicit Stranger(const char* address)
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = inet_addr(address);
        m_bound = m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0;
    }
    ~Stranger()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    Stranger(const Stranger&) = delete;
    Stranger& operator=(const Stranger&) = delete;
    bool Ok() const { return m_bound; }
    bool SendTo(int port, const std::vector<uint8_t>& data)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return sendto(m_fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
               static_cast<ssize_t>(data.size());
    }

private:
    int m_fd = -1;
    bool m_bound = false;
};

std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> out;
    for (uint32_t w : words) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<uint8_t>(w >> shift));
    }
    return out;
}

} // namespace

TEST(CRTSPVtCallStats, AnswersStateErrorWithoutMediaAndLeavesTheRecordAlone)
{
    CRTSPVtCall call;
    tagVtCallStats stats;
    stats.stAudio.nPacketsSent = 77;
    EXPECT_EQ(RTSP_ERR_STATE, call.GetVtCallStats(stats));
    EXPECT_EQ(77u, stats.stAudio.nPacketsSent);

    tagPreStartVtCallParam param{"key"};
    tagPreStartVtCallResp resp;
    ASSERT_EQ(0, call.PreStartVtCall(param, resp, nullptr, nullptr));
    ASSERT_EQ(0, call.GetVtCallStats(stats));
    EXPECT_EQ(0u, stats.stAudio.nPacketsSent);
    EXPECT_EQ(8000, stats.stAudio.nClockRate);
    EXPECT_EQ(90000, stats.stVideo.nClockRate);
    EXPECT_EQ(-1, stats.stAudio.nLastPayloadType);

    ASSERT_EQ(0, call.StopVtCall());
    stats.stAudio.nPacketsSent = 77;
    EXPECT_EQ(RTSP_ERR_STATE, call.GetVtCallStats(stats));
    EXPECT_EQ(77u, stats.stAudio.nPacketsSent);
}

// Two calls talk; each counts what left and what came, and a callback reading the figures sees the
// packet it is handed already counted, also while the host stops the call on another thread.
TEST(CRTSPVtCallStats, CountsAudioBothWaysAndCanBeReadInsideTheMediaCallback)
{
    UdpPeer placeholder;
    StatsCall a(placeholder.RtpPort());
    ASSERT_EQ(0, a.result);
    StatsCall b(a.audioPort);
    ASSERT_EQ(0, b.result);
    // a's opening packet has gone to the placeholder before a turns to b.
    ASSERT_TRUE(WaitFor([&] { return a.Stats().stAudio.nPacketsSent == 1; }, 10000));
    ASSERT_EQ(0, a.call.StartVtCall(calltest::StartParam(b.audioPort, 0)));
    const int blocks = 10;
    std::vector<char> block(160, 'x');
    for (int i = 0; i < blocks; ++i)
        ASSERT_EQ(0, a.call.SendAudioData(block.data(), static_cast<int>(block.size())));
    ASSERT_TRUE(WaitFor([&] { return b.Stats().stAudio.nPacketsReceived == blocks + 1u; }, 10000));

    const tagVtStreamStats sent = a.Stats().stAudio;
    EXPECT_EQ(blocks + 2u, sent.nPacketsSent);
    EXPECT_EQ(2 * (12u + 6u) + blocks * (12u + 160u), sent.nOctetsSent);
    EXPECT_EQ(0u, sent.nSendFailures);
    const tagVtStreamStats got = b.Stats().stAudio;
    EXPECT_EQ(blocks + 1u, got.nPacketsReceived);
    EXPECT_EQ(12u + 6u + blocks * (12u + 160u), got.nOctetsReceived);
    EXPECT_EQ(blocks + 1u, got.nPacketsExpected);
    EXPECT_EQ(0, got.nPacketsLost);
    EXPECT_EQ(97, got.nLastPayloadType);
    EXPECT_EQ((uint64_t(1) << 0) | (uint64_t(1) << 97 % 64), got.nPayloadTypesSeen[0] | got.nPayloadTypesSeen[1]);
    EXPECT_EQ(uint64_t(1) << 33, got.nPayloadTypesSeen[1]);
    EXPECT_EQ(1u, got.nPayloadTypeChanges);
    EXPECT_EQ(0u, b.Stats().stVideo.nPacketsReceived);
    EXPECT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> lock(b.mutex);
        return b.frames == blocks + 1;
    }, 10000));
    {
        std::lock_guard<std::mutex> lock(b.mutex);
        ASSERT_EQ(static_cast<size_t>(blocks + 1), b.inCallback.size());
        for (size_t i = 0; i < b.inCallback.size(); ++i)
            EXPECT_EQ(static_cast<int64_t>(i + 1), b.inCallback[i]);
    }

    // b stops while a keeps sending and b's callback keeps reading: nothing waits for anything.
    std::atomic<bool> sending{true};
    std::thread sender([&] {
        for (int i = 0; i < 200 && sending; ++i) {
            a.call.SendAudioData(block.data(), static_cast<int>(block.size()));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    ASSERT_TRUE(WaitFor([&] { return b.Stats().stAudio.nPacketsReceived > blocks + 3u; }, 10000));
    EXPECT_EQ(0, b.call.StopVtCall());
    sending = false;
    sender.join();
    tagVtCallStats after;
    EXPECT_EQ(RTSP_ERR_STATE, b.call.GetVtCallStats(after));
}

// A test peer sends an SR with two report blocks (the second about SSRC 0, this library's) on the
// audio stream and an RR on the video stream; both appear as sent.
TEST(CRTSPVtCallStats, ShowsThePeersSenderAndReceiverReports)
{
    UdpPeer peer;
    ASSERT_TRUE(peer.Ok());
    StatsCall call(peer.RtpPort(), peer.RtpPort() + 2);
    ASSERT_EQ(0, call.result);

    std::vector<uint8_t> sr = Bytes({0x82C80012, 0xAABBCCDD, 0x11111111, 0x22222222, 0x33333333, 1000, 160000,
                                     // a block about another source
                                     0x55, 0x10000001, 9, 9, 9, 9,
                                     // the block about this stream: 64/256 lost, cumulative -2
                                     0x00000000, 0x40FFFFFE, 0x00010005, 40, 0x12345678, 0x9ABC});
    const std::vector<uint8_t> sdes = Bytes({0x81CA0002, 0xAABBCCDD, 0x01027878});
    sr.insert(sr.end(), sdes.begin(), sdes.end());
    ASSERT_TRUE(peer.SendTo(call.audioPort + 1, sr));
    const std::vector<uint8_t> rr = Bytes({0x81C90007, 0xAABBCCDE, 0, 0x19000000 | 300, 70000, 900, 0, 0});
    ASSERT_TRUE(peer.SendTo(call.videoPort + 1, rr));

    ASSERT_TRUE(WaitFor([&] {
        tagVtCallStats s = call.Stats();
        return s.stAudio.nRtcpSenderReportsReceived == 1 && s.stVideo.nRtcpReceiverReportsReceived == 1;
    }, 10000));
    const tagVtCallStats s = call.Stats();
    const tagVtStreamStats& audio = s.stAudio;
    EXPECT_TRUE(audio.bPeerSenderInfo);
    EXPECT_EQ(0xAABBCCDDu, audio.nPeerSsrc);
    EXPECT_EQ(0x11111111u, audio.nPeerNtpSeconds);
    EXPECT_EQ(0x22222222u, audio.nPeerNtpFraction);
    EXPECT_EQ(0x33333333u, audio.nPeerRtpTimestamp);
    EXPECT_EQ(1000u, audio.nPeerPacketCount);
    EXPECT_EQ(160000u, audio.nPeerOctetCount);
    EXPECT_TRUE(audio.bPeerReportBlock);
    EXPECT_EQ(0u, audio.nPeerBlockSsrc);
    EXPECT_EQ(64u, audio.nPeerFractionLost);
    EXPECT_EQ(-2, audio.nPeerCumulativeLost);
    EXPECT_EQ(0x00010005u, audio.nPeerHighestSequence);
    EXPECT_EQ(40u, audio.nPeerJitter);
    EXPECT_DOUBLE_EQ(5.0, audio.fPeerJitterMs);
    EXPECT_EQ(0u, audio.nRtcpReceiverReportsReceived);

    const tagVtStreamStats& video = s.stVideo;
    EXPECT_FALSE(video.bPeerSenderInfo);
    EXPECT_TRUE(video.bPeerReportBlock);
    EXPECT_EQ(25u, video.nPeerFractionLost);
    EXPECT_EQ(300, video.nPeerCumulativeLost);
    EXPECT_EQ(70000u, video.nPeerHighestSequence);
    EXPECT_EQ(900u, video.nPeerJitter);
    EXPECT_DOUBLE_EQ(10.0, video.fPeerJitterMs);
    EXPECT_EQ(0u, video.nRtcpSenderReportsReceived);
}

// A sender on 127.0.0.2 is not the peer; a datagram that is not RTP and one larger than any RTP
// packet of the library are dropped too. None of them reaches the host.
TEST(CRTSPVtCallStats, CountsWhatIsDroppedOnArrival)
{
    UdpPeer peer;
    ASSERT_TRUE(peer.Ok());
    StatsCall call(peer.RtpPort());
    ASSERT_EQ(0, call.result);
    Stranger stranger("127.0.0.2");
    ASSERT_TRUE(stranger.Ok());
    ASSERT_TRUE(stranger.SendTo(call.audioPort, calltest::BuildRtp(97, 1, 160, "not from the peer")));
    ASSERT_TRUE(stranger.SendTo(call.audioPort + 1, Bytes({0x80C90001, 0})));
    ASSERT_TRUE(peer.SendTo(call.audioPort, {0x00, 0x61, 0x62, 0x63}));
    ASSERT_TRUE(peer.SendTo(call.audioPort, std::vector<uint8_t>(6000, 0x80)));
    ASSERT_TRUE(peer.SendTo(call.audioPort, calltest::BuildRtp(97, 1, 160, "heard")));
    ASSERT_TRUE(WaitFor([&] { return call.Stats().stAudio.nPacketsReceived == 1; }, 10000));
    ASSERT_TRUE(WaitFor([&] { return call.Stats().stAudio.nForeignDrops == 2; }, 10000));
    const tagVtStreamStats audio = call.Stats().stAudio;
    EXPECT_EQ(1u, audio.nMalformedDrops);
    EXPECT_EQ(1u, audio.nOversizeDrops);
    EXPECT_EQ(0u, audio.nRtcpReceiverReportsReceived);
    // The packet is counted before the host is handed it.
    EXPECT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> lock(call.mutex);
        return call.frames == 1;
    }, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard<std::mutex> lock(call.mutex);
    EXPECT_EQ(1, call.frames);
}

// In the test namespace nothing but loopback has a route: every send fails with ENETUNREACH and
// nothing is counted as sent.
TEST(CRTSPVtCallStats, CountsSendsThatFailWithTheSystemError)
{
    if (!calltest::InPrivateNetwork())
        GTEST_SKIP() << "needs the private network namespace of scripts/ctest.sh";
    StatsCall call(5000, 0, "192.0.2.1");
    ASSERT_EQ(0, call.result);
    std::vector<char> block(160, 'x');
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(0, call.call.SendAudioData(block.data(), static_cast<int>(block.size())));
    ASSERT_TRUE(WaitFor([&] { return call.Stats().stAudio.nSendFailures == 5; }, 10000));
    const tagVtStreamStats audio = call.Stats().stAudio;
    EXPECT_EQ(0u, audio.nPacketsSent);
    EXPECT_EQ(0u, audio.nOctetsSent);
    EXPECT_EQ(ENETUNREACH, audio.nLastSendError);
}
