/*
 * Sends crafted RTP sequences from a plain loopback socket to a unit's port and compares the
 * receive figures of its RTP session with a table. The test thread polls the session itself, so
 * neither a driver nor a unit thread is involved. Each row gets a new unit and listener, and
 * therefore figures that start from zero.
 */
#include "Base/RTSPUDPUnit.h"

#include "Base/UnitTestSupport.h"
#include "RTP/CRTPSession.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using VTKIT::CRTSPUDPUnit;

namespace {

struct Sent {
    int seq;
    int payloadType;
    uint32_t ssrc;
};

// The rows below fill these fields by position, so a change of their order must be made in the
// table too.
struct Row {
    const char* name;
    std::vector<Sent> packets;
    uint64_t expected;
    int64_t lost;
    uint64_t duplicated;
    uint64_t reordered;
    uint64_t restarts;
    uint32_t highest;
    uint64_t payloadTypeChanges;
    uint64_t ssrcChanges;
};

// The last number may lie past 65535: Sequence(65533, 65537) yields 65533, 65534, 65535, 0, 1.
std::vector<Sent> Sequence(int first, int last, int payloadType = 96, uint32_t ssrc = 7)
{
    std::vector<Sent> packets;
    for (int seq = first; seq <= last; ++seq)
        packets.push_back({seq & 0xFFFF, payloadType, ssrc});
    return packets;
}

std::vector<Sent> Join(std::vector<std::vector<Sent>> parts)
{
    std::vector<Sent> all;
    for (const std::vector<Sent>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::string Datagram(const Sent& p)
{
    std::string d = unittest::RtpDatagram(p.payloadType, p.seq, "media");
    // The SSRC sits in bytes 8 to 11 of the RTP header, high byte first.
    for (int i = 0; i < 4; ++i)
        d[8 + i] = static_cast<char>(p.ssrc >> (24 - 8 * i));
    return d;
}

} // namespace

// Sequences sent by a peer on loopback to a unit's port, and the figures its RTP session keeps.
TEST(CRTSPUDPUnit, CountsWhatTheSequenceNumbersOfReceivedPacketsShow)
{
    // The gap row receives 5 packets with highest 8, so 8 are expected and 3 lost. Duplicates do
    // not offset loss: 5 packets with one repeated still give 4 expected, 0 lost. After a wrap the
    // highest number carries the cycle, 65536 + 1 = 65537, and 65537 - 65533 + 1 = 5 are expected.
    // A restart or a new SSRC adds its own run to the first, 3 + 3 = 6. Going from payload type 96
    // to 8 and back counts as two changes.
    const std::vector<Row> rows = {
        {"in order", Sequence(1, 5), 5, 0, 0, 0, 0, 5, 0, 0},
        {"a gap of 3", Join({Sequence(1, 3), Sequence(7, 8)}), 8, 3, 0, 0, 0, 8, 0, 0},
        {"a swap", {{1, 96, 7}, {2, 96, 7}, {4, 96, 7}, {3, 96, 7}, {5, 96, 7}}, 5, 0, 0, 1, 0, 5, 0, 0},
        {"a duplicate", {{1, 96, 7}, {2, 96, 7}, {3, 96, 7}, {3, 96, 7}, {4, 96, 7}}, 4, 0, 1, 0, 0, 4, 0, 0},
        {"a duplicate behind the highest", {{1, 96, 7}, {2, 96, 7}, {3, 96, 7}, {2, 96, 7}}, 3, 0, 1, 0, 0, 3, 0, 0},
        {"a wrap 65535 to 0", Sequence(65533, 65537), 5, 0, 0, 0, 0, 65537, 0, 0},
        {"a late packet from the previous cycle",
         {{65533, 96, 7}, {65534, 96, 7}, {0, 96, 7}, {1, 96, 7}, {65535, 96, 7}}, 5, 0, 0, 1, 0, 65537, 0, 0},
        {"a jump over 3000 followed by its successor: the sender restarted", Join({Sequence(1, 3), Sequence(5000, 5002)}), 6,
         0, 0, 0, 1, 5002, 0, 0},
        {"a jump over 3000 alone: a stray", Join({Sequence(1, 3), {{9000, 96, 7}}, Sequence(4, 5)}), 5, 0, 0, 0, 0, 5, 0, 0},
        {"payload type changes", {{1, 96, 7}, {2, 96, 7}, {3, 8, 7}, {4, 96, 7}}, 4, 0, 0, 0, 0, 4, 2, 0},
        {"an SSRC change starts a new source", Join({Sequence(1, 3), Sequence(500, 502, 96, 8)}), 6, 0, 0, 0, 0, 502, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        unittest::RecordingListener listener;
        CRTSPUDPUnit unit(5, &listener);
        unit.CreateSenderSession(nullptr);
        int port = 0;
        ASSERT_GE(unit.bindLocalPort(&port), 0);
        unittest::PlainUdpSocket peer(AF_INET, "127.0.0.1", 0);
        for (const Sent& p : row.packets)
            ASSERT_TRUE(peer.SendTo("127.0.0.1", port, Datagram(p)));
        // Receiving happens inside Poll on this thread; the bound of 2000 rounds keeps a lost
        // datagram from hanging the test.
        for (int i = 0; i < 2000 && listener.WaitForPayloads(row.packets.size(), 0).size() < row.packets.size(); ++i)
            unit.m_pRTPSession->Poll();
        // Duplicates and strays are counted but not held back, so the listener gets one payload
        // for each datagram sent.
        ASSERT_EQ(row.packets.size(), listener.WaitForPayloads(row.packets.size(), 0).size());

        const RTPReceiveFigures f = unit.m_pRTPSession->GetStats()->receive.Read();
        EXPECT_EQ(row.packets.size(), f.packets);
        // Octets include the RTP header: 12 bytes plus the 5 of "media".
        EXPECT_EQ(row.packets.size() * 17u, f.octets);
        EXPECT_EQ(row.expected, f.expected);
        EXPECT_EQ(row.lost, f.lost);
        EXPECT_EQ(row.duplicated, f.duplicated);
        EXPECT_EQ(row.reordered, f.reordered);
        EXPECT_EQ(row.restarts, f.restarts);
        EXPECT_EQ(row.highest, f.extendedHighest);
        EXPECT_EQ(row.payloadTypeChanges, f.payloadTypeChanges);
        EXPECT_EQ(row.ssrcChanges, f.ssrcChanges);
        EXPECT_EQ(row.packets.back().payloadType, f.lastPayloadType);
        EXPECT_EQ(row.packets.back().ssrc, f.lastSsrc);
    }
}
