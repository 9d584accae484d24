#include "RTP/CRTPReceiveStats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

std::vector<uint8_t> Rtp(uint16_t seq, uint32_t timestamp, uint8_t payloadType = 96, uint32_t ssrc = 0x1234)
{
    std::vector<uint8_t> d(12 + 20, 0);
    d[0] = 0x80;
    d[1] = payloadType;
    d[2] = static_cast<uint8_t>(seq >> 8);
    d[3] = static_cast<uint8_t>(seq);
    for (int i = 0; i < 4; ++i) {
        d[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
        d[8 + i] = static_cast<uint8_t>(ssrc >> (24 - 8 * i));
    }
    return d;
}

void Feed(CRTPReceiveStats& stats, uint16_t seq, uint32_t timestamp, uint64_t arrivalMicros)
{
    std::vector<uint8_t> d = Rtp(seq, timestamp);
    stats.OnPacket(d.data(), static_cast<int>(d.size()), arrivalMicros);
}

} // namespace

TEST(CRTPReceiveStats, JitterOfConstantSpacingIsZero)
{
    CRTPReceiveStats stats;
    stats.SetClockRate(8000);
    // 20 ms apart, 160 timestamp units apart, starting at an arbitrary clock reading.
    for (int i = 0; i < 200; ++i) {
        Feed(stats, static_cast<uint16_t>(100 + i), 5000u + 160u * i, 987654321u + 20000u * i);
    }
    EXPECT_EQ(0.0, stats.Read().jitter);
    EXPECT_EQ(200u, stats.Read().expected);
}

// Packets stamped 20 ms apart arrive alternately 10 and 30 ms apart. The RFC's estimator
// J += (|D| - J) / 16 over the transit differences |D| = 10 ms = 80 units at 8000 Hz, run here on
// its own, converges to 80.
TEST(CRTPReceiveStats, JitterOfAlternatingSpacingFollowsTheRfcEstimator)
{
    CRTPReceiveStats stats;
    stats.SetClockRate(8000);
    double rfcJitter = 0.0;
    int64_t lastTransit = 0;
    uint64_t arrival = 3000000;
    for (int i = 0; i < 400; ++i) {
        if (i > 0)
            arrival += i % 2 == 1 ? 10000 : 30000;
        const uint32_t timestamp = 160u * i;
        Feed(stats, static_cast<uint16_t>(i + 1), timestamp, arrival);
        const int64_t transit = static_cast<int64_t>(arrival * 8000 / 1000000) - timestamp;
        // The first packet that counts is the second (two in sequence validate the source).
        if (i >= 2)
            rfcJitter += (std::llabs(transit - lastTransit) - rfcJitter) / 16.0;
        lastTransit = transit;
        if (i == 20) {
            EXPECT_NEAR(rfcJitter, stats.Read().jitter, 1e-9);
        }
    }
    EXPECT_NEAR(rfcJitter, stats.Read().jitter, 1e-9);
    EXPECT_NEAR(80.0, stats.Read().jitter, 0.01);
}

TEST(CRTPReceiveStats, JitterNeedsAClockRate)
{
    CRTPReceiveStats stats;
    for (int i = 0; i < 10; ++i) {
        Feed(stats, static_cast<uint16_t>(i), 160u * i, 10000u * i * (i % 3 + 1));
    }
    EXPECT_EQ(0.0, stats.Read().jitter);
}

// RFC 3550 A.3: each report interval has its own fraction lost, in 1/256.
TEST(CRTPReceiveStats, FractionLostCoversTheIntervalSinceTheLastReport)
{
    CRTPReceiveStats stats;
    EXPECT_EQ(0u, stats.CloseInterval());
    // 1..100 with every tenth missing: 10 lost of 100 expected.
    for (int seq = 1; seq <= 100; ++seq) {
        if (seq % 10 != 0 || seq == 100)
            Feed(stats, static_cast<uint16_t>(seq), 0, 0);
    }
    EXPECT_EQ(9 * 256 / 100u, stats.CloseInterval());
    EXPECT_EQ(9 * 256 / 100u, stats.LastFraction());
    // The next interval has no loss.
    for (int seq = 101; seq <= 150; ++seq)
        Feed(stats, static_cast<uint16_t>(seq), 0, 0);
    EXPECT_EQ(0u, stats.CloseInterval());
    // Half of the next one is lost.
    for (int seq = 152; seq <= 160; seq += 2)
        Feed(stats, static_cast<uint16_t>(seq), 0, 0);
    EXPECT_EQ(128u, stats.CloseInterval());
    EXPECT_EQ(14, stats.Read().lost);
}

TEST(CRTPReceiveStats, DatagramsShorterThanAHeaderCountOnlyAsDelivered)
{
    CRTPReceiveStats stats;
    const uint8_t shortPacket[5] = {0x80, 96, 0, 1, 0};
    stats.OnPacket(shortPacket, sizeof shortPacket, 0);
    const RTPReceiveFigures f = stats.Read();
    EXPECT_EQ(1u, f.packets);
    EXPECT_EQ(5u, f.octets);
    EXPECT_EQ(0u, f.expected);
    EXPECT_EQ(-1, f.lastPayloadType);
}
