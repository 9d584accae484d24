/*
 * Feeds packets and calls straight into a unit and checks its loss counters, listener calls, log
 * records and its search for a free pair of local UDP ports. Loss is worked out from the gap
 * between a sequence number and the last one seen, modulo 65536, for the payload types treated as
 * video. The port tests share one manager singleton that moves on with each draw, so they place
 * their ports relative to a fresh draw, and the range test sets a wide range again at its end.
 */
#include "Base/RTSPBaseUnit.h"

#include "Base/RTSPUDPUnit.h"
#include "Base/UnitTestSupport.h"
#include "RTP/CRTPPacket.h"
#include "RTP/CRTPSession.h"
#include "api/CRTSPManager.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

using VTKIT::CRTSPBaseUnit;
using VTKIT::CRTSPUDPUnit;

namespace {

// Records are looked up by these strings, so they must equal the function name the unit logs with.
const char kLossFunction[] = "VTKIT::CRTSPBaseUnit::onRTPPacket";
const char kBindFunction[] = "VTKIT::CRTSPBaseUnit::bindLocalPort";

// Hands the unit one received packet of the given type and sequence number, as its RTP session would.
int Deliver(CRTSPBaseUnit& unit, int nPayloadType, int nSeq, const std::string& strPayload = "p")
{
    CRTPPacket* pPacket = GetRTPPacketPool()->Get();
    pPacket->AddRef();
    pPacket->SetPayloadType(static_cast<unsigned char>(nPayloadType));
    pPacket->SetSequence(static_cast<unsigned short>(nSeq));
    pPacket->SetPayload(strPayload.data(), static_cast<int>(strPayload.size()));
    const int nResult = unit.onRTPPacket(0, 102, pPacket);
    pPacket->Release();
    return nResult;
}

// Draws a port and so moves the manager on by one pair: after a draw of P the next is P + 2, short
// of the range's end.
int NextManagerPort()
{
    return Common::CSingleton<VTKIT::CRTSPManager>::GetInstance().GetUDPPort();
}

}  // namespace

TEST(CRTSPBaseUnit, CountsLostVideoPacketsAndLeavesAudioAlone)
{
    struct Row {
        const char* name;
        int payloadType;
        std::vector<int> seqs;
        int count;
        int cycles;
        int last;
        int first;
        size_t logLines;
    };
    // A number ahead adds new - last - 1, so 5 after 2 adds 2. A lower number is taken as a wrap
    // and adds 65536 + new - last - 1: 0 after 65535 adds 0, but 99 after 100 adds 65534. An equal
    // number changes nothing. The audio rows expect first 1 and last 0, as the first number is
    // kept for them too while the last stays 0.
    const Row rows[] = {
        {"gap of two", 96, {1, 2, 5}, 2, 0, 5, 1, 1},
        {"gap then wrap", 96, {1, 2, 5, 65535, 0}, 2 + 65529, 1, 0, 1, 2},
        {"first packet zero", 96, {0, 7}, 0, 0, 7, 0, 0},
        {"repeated number", 96, {3, 3, 4}, 0, 0, 4, 3, 0},
        {"late packet counts as a wrap", 96, {100, 99}, 65534, 1, 99, 100, 1},
        {"lowest counted type", 25, {1, 3}, 1, 0, 3, 1, 1},
        {"static audio type 24", 24, {1, 3}, 0, 0, 0, 1, 0},
        {"PCMU", 0, {1, 5, 2}, 0, 0, 0, 1, 0},
        {"PCMA", 8, {1, 5, 2}, 0, 0, 0, 1, 0},
        {"own audio type 97", 97, {1, 5, 2}, 0, 0, 0, 1, 0},
    };
    for (const Row& row : rows) {
        unittest::LogCapture log;
        CRTSPBaseUnit unit(3, nullptr);
        for (int seq : row.seqs)
            EXPECT_EQ(0, Deliver(unit, row.payloadType, seq));
        EXPECT_EQ(row.count, unit.m_nCount) << row.name;
        EXPECT_EQ(row.cycles, unit.m_nCycleTimes) << row.name;
        EXPECT_EQ(row.last, unit.m_nLastSeq) << row.name;
        EXPECT_EQ(row.first, unit.m_nFirstSeq) << row.name;
        EXPECT_EQ(row.logLines, log.Records(kLossFunction).size()) << row.name;
    }
}

TEST(CRTSPBaseUnit, LogsLossWithNewCountersAndPreviousNumber)
{
    unittest::LogCapture log;
    CRTSPBaseUnit unit(3, nullptr);
    for (int seq : {1, 2, 5, 65535})
        Deliver(unit, 96, seq);
    const std::vector<nbase::DLogRecord> records = log.Records(kLossFunction);
    ASSERT_EQ(2u, records.size());
    // The record is written after the counters change but before the last number moves on: packet
    // 5 logs 2 lost with last 2, and packet 65535 logs 2 + 65529 = 65531 with last 5.
    EXPECT_EQ(" m_nCycleTimes = 0, m_nCount = 2, m_nLastSeq = 2", records[0].message);
    EXPECT_EQ(" m_nCycleTimes = 0, m_nCount = 65531, m_nLastSeq = 5", records[1].message);
    EXPECT_EQ("Base\\RTSPBaseUnit", records[0].file);
    EXPECT_EQ("", records[0].tag);
    EXPECT_EQ(2, records[0].level);
}

TEST(CRTSPBaseUnit, HandsEveryPayloadToItsListener)
{
    unittest::RecordingListener listener;
    CRTSPBaseUnit unit(42, &listener);
    Deliver(unit, 96, 1, "video bytes");
    Deliver(unit, 0, 2, "audio bytes");

    // A datagram shorter than its header arrives as an empty payload.
    CRTPPacket* pShort = GetRTPPacketPool()->Get();
    pShort->AddRef();
    pShort->SetLength(4);
    EXPECT_EQ(0, unit.onRTPPacket(0, 102, pShort));
    // A null packet is refused before the listener hears of it, which is why three payloads are
    // expected and not four.
    EXPECT_EQ(-1, unit.onRTPPacket(0, 102, nullptr));

    ASSERT_EQ(3u, listener.m_payloads.size());
    EXPECT_EQ("video bytes", listener.m_payloads[0]);
    EXPECT_EQ("audio bytes", listener.m_payloads[1]);
    EXPECT_EQ("", listener.m_payloads[2]);
    // The listener gets the packet itself, not a copy. The reference taken above is still held, so
    // the address cannot belong to a recycled packet.
    EXPECT_EQ(pShort, listener.m_packets[2]);
    EXPECT_EQ((std::vector<int>{42, 42, 42}), listener.m_sessionIds);
    pShort->Release();
}

TEST(CRTSPBaseUnit, LossRateRelatesLostToExpected)
{
    CRTSPBaseUnit unit(1, nullptr);
    double rate = -1.0;
    EXPECT_EQ(1, unit.GetLossRate(&rate));
    EXPECT_EQ(0.0, rate);

    for (int seq : {1, 2, 5})
        Deliver(unit, 96, seq);
    // The result is last minus first, 5 - 1 = 4, and the rate is lost over that: 2 / 4 = 0.5.
    EXPECT_EQ(4, unit.GetLossRate(&rate));
    EXPECT_DOUBLE_EQ(0.5, rate);

    // One packet expected from first to last gives no division by zero.
    CRTSPBaseUnit single(1, nullptr);
    Deliver(single, 96, 9);
    EXPECT_EQ(0, single.GetLossRate(&rate));
    EXPECT_EQ(0.0, rate);
}

TEST(CRTSPBaseUnit, CloseStopsTheUnitAndTellsTheListener)
{
    unittest::RecordingListener listener;
    listener.m_nCloseResult = 7;
    CRTSPBaseUnit unit(5, &listener);
    unit.m_bStarted = true;
    EXPECT_EQ(7, unit.onClose(0, 102));
    EXPECT_FALSE(unit.m_bStarted);
    EXPECT_EQ((std::vector<int>{5}), listener.m_closedIds);

    CRTSPBaseUnit lonely(6, nullptr);
    lonely.m_bStarted = true;
    EXPECT_EQ(0, lonely.onClose(0, 102));
    EXPECT_FALSE(lonely.m_bStarted);
}

TEST(CRTSPBaseUnit, OperationsWithoutRTPSessionFail)
{
    unittest::LogCapture log;
    CRTSPBaseUnit unit(1, nullptr);
    // The base unit answers 0 here yet makes no session; the tests that need one use CRTSPUDPUnit.
    EXPECT_EQ(0, unit.CreateRTPSession());
    EXPECT_EQ(0, unit.CreateSenderSession(nullptr));
    EXPECT_EQ(nullptr, unit.m_pRTPSession);

    int port = 1234;
    EXPECT_EQ(-1, unit.bindLocalPort(&port));
    EXPECT_EQ(1234, port);
    EXPECT_EQ(-1, unit.InitRTPSession());
    EXPECT_EQ(-1, unit.SetLocalAddr("127.0.0.1", 5000));
    EXPECT_EQ(0, unit.SetRemoteAddr("127.0.0.1", 5000, 5001));
    EXPECT_FALSE(unit.m_bStarted);
    EXPECT_EQ(0, unit.Run());

    unit.SendTunnel("tunnel", 6);
    const std::vector<nbase::DLogRecord> records = log.Records("VTKIT::CRTSPBaseUnit::SendTunnel");
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("m_pRTPSession is null", records[0].message);
    EXPECT_EQ(4, records[0].level);
    // Empty or null data is dropped before the session is looked at, so the record count stays 1.
    unit.SendTunnel("", 0);
    unit.SendTunnel(nullptr, 6);
    EXPECT_EQ(1u, log.Records("VTKIT::CRTSPBaseUnit::SendTunnel").size());
}

TEST(CRTSPBaseUnit, BindSearchesPastTakenPortsAndTriesTheWholeRangeOnce)
{
    VTKIT::CRTSPManager& manager = Common::CSingleton<VTKIT::CRTSPManager>::GetInstance();
    struct Row {
        const char* name;
        int pairs;    // in the range
        int held;     // the first pairs of it, held by plain sockets
        bool binds;
        int lastPort; // offset from the range's first port
        size_t logLines;
    };
    // Only the first three failed pairs are logged, plus one closing line when none binds: 8
    // failures give 3 records, 4 failures of 4 give 3 + 1. lastPort grows by 2 per pair passed, so
    // the ninth pair lies at 16, and a failed search leaves the port at the last pair tried, 2 * 3
    // = 6 for four pairs.
    const Row rows[] = {
        {"eight taken, the ninth binds", 12, 8, true, 16, 3},
        {"two taken", 12, 2, true, 4, 2},
        {"all four taken", 4, 4, false, 6, 4},
        {"all ten taken", 10, 10, false, 18, 4},
    };
    for (const Row& row : rows) {
        const int nFirst = NextManagerPort() + 2;
        ASSERT_EQ(0, manager.SetUDPPortRange(nFirst, nFirst + 2 * (row.pairs - 1))) << row.name;
        std::vector<std::unique_ptr<unittest::PlainUdpSocket>> held;
        for (int i = 0; i < row.held; ++i) {
            held.emplace_back(new unittest::PlainUdpSocket(AF_INET, "0.0.0.0", nFirst + 2 * i));
            ASSERT_TRUE(held.back()->Bound()) << row.name << " port " << nFirst + 2 * i;
        }

        unittest::LogCapture log;
        CRTSPUDPUnit unit(1, nullptr);
        unit.CreateSenderSession(nullptr);
        int port = 0;
        const int nResult = unit.bindLocalPort(&port);
        EXPECT_EQ(row.binds, nResult >= 0) << row.name;
        EXPECT_EQ(nFirst + row.lastPort, port) << row.name;

        const std::vector<nbase::DLogRecord> records = log.Records(kBindFunction);
        ASSERT_EQ(row.logLines, records.size()) << row.name;
        for (size_t i = 0; i < records.size(); ++i)
            EXPECT_EQ(6, records[i].level) << row.name;
        EXPECT_EQ("Invite call to listen RTP port failed, port[" + std::to_string(nFirst) + "], ret[-1]",
                  records[0].message)
            << row.name;
        if (!row.binds) {
            EXPECT_EQ("no free local UDP port pair from " + std::to_string(nFirst) + " to " +
                          std::to_string(nFirst + 2 * (row.pairs - 1)) + ", " + std::to_string(row.pairs) +
                          " pairs tried",
                      records.back().message)
                << row.name;
            // After as many draws as there are pairs the manager is back at the first; one draw
            // too many would give nFirst + 2 here.
            EXPECT_EQ(nFirst, NextManagerPort()) << row.name << ": each pair was drawn once";
        }
    }
    // The manager outlives this test, so a later one would otherwise be stuck with the ten-pair
    // range.
    EXPECT_EQ(0, manager.SetUDPPortRange(4588, 65532));
}

TEST(CRTSPBaseUnit, LossCountersStopAtTheirLimitUnderAFlood)
{
    // A peer stepping back every other packet adds 65534 lost per step: past 32768 steps an int
    // overflows, which the sanitized build would abort on.
    CRTSPBaseUnit unit(3, nullptr);
    // Going from 2 to 1 adds 65534 and one cycle, going back to 2 adds nothing. 33000 * 65534 =
    // 2162622000 is above INT_MAX, 2147483647, so the count has to stop there while the cycles
    // still fit.
    for (int i = 0; i < 33000; ++i) {
        Deliver(unit, 96, 2);
        Deliver(unit, 96, 1);
    }
    EXPECT_EQ(INT_MAX, unit.m_nCount);
    EXPECT_EQ(33000, unit.m_nCycleTimes);

    // One below the limit: the first step back reaches INT_MAX, the second has to leave it there.
    unit.m_nCycleTimes = INT_MAX - 1;
    Deliver(unit, 96, 2);
    Deliver(unit, 96, 1);
    Deliver(unit, 96, 2);
    Deliver(unit, 96, 1);
    EXPECT_EQ(INT_MAX, unit.m_nCycleTimes);
    EXPECT_EQ(INT_MAX, unit.m_nCount);
}

TEST(CRTSPBaseUnit, BindSkipsAPortHeldElsewhere)
{
    for (bool bHeldByCall : {false, true}) {
        const char* name = bHeldByCall ? "held by another call" : "held by another process";
        const int nBefore = NextManagerPort();
        std::unique_ptr<unittest::PlainUdpSocket> plain;
        CRTPSession other(9, 1, nullptr, 0);
        if (bHeldByCall) {
            ASSERT_GE(other.Listen("0.0.0.0", nBefore + 2), 0) << name;
        } else {
            plain.reset(new unittest::PlainUdpSocket(AF_INET, "0.0.0.0", nBefore + 2));
            ASSERT_TRUE(plain->Bound()) << name;
        }

        unittest::LogCapture log;
        CRTSPUDPUnit unit(1, nullptr);
        unit.CreateSenderSession(nullptr);
        int port = 0;
        EXPECT_GE(unit.bindLocalPort(&port), 0) << name;
        // The next draw, nBefore + 2, is the held one; it fails with one record and the pair after
        // it binds.
        EXPECT_EQ(nBefore + 4, port) << name;
        EXPECT_EQ(1u, log.Records(kBindFunction).size()) << name;

        // The unit now holds its pair: a plain socket can take neither port.
        EXPECT_FALSE(unittest::PlainUdpSocket(AF_INET, "0.0.0.0", port).Bound()) << name;
        EXPECT_FALSE(unittest::PlainUdpSocket(AF_INET, "0.0.0.0", port + 1).Bound()) << name;
        other.CloseServer();
    }
}
