/*
 * Tests the UDP unit against plain sockets and against a second unit, all on loopback, and the
 * parser that reads server ports from a transport text. A unit gets a sender session, is bound to
 * a local port pair and then given its peer's address, which starts it and queues an opening
 * "tunnel" packet. Nothing leaves until something runs the session: a driver thread, the unit's
 * own thread or a direct Poll by the test. Received payloads come back through a recording
 * listener that the test waits on.
 */
#include "Base/RTSPUDPUnit.h"

#include "Base/RTSPDriver.h"
#include "Base/UnitTestSupport.h"
#include "RTP/CRTPPacket.h"
#include "RTP/CRTPSession.h"
#include "api/CRTSPManager.h"

#include <gtest/gtest.h>

#include <climits>
#include <thread>
#include <string>
#include <vector>

using VTKIT::CRTSPDriver;
using VTKIT::CRTSPUDPUnit;
using VTKIT::ParseServerPort;

namespace {

// The manager is one object for the whole process, so units and peers draw their ports from the
// same source. Callers also use the port after the returned one, for RTCP.
int NextManagerPort()
{
    return Common::CSingleton<VTKIT::CRTSPManager>::GetInstance().GetUDPPort();
}

// A unit with its sender session listening on a port pair from the call manager.
struct BoundUnit {
    explicit BoundUnit(int nSessionId) : unit(nSessionId, &listener)
    {
        // The session must exist before the bind, which works on it.
        unit.CreateSenderSession(nullptr);
        bindResult = unit.bindLocalPort(&port);
    }
    // Declared before the unit, which holds its address, so that it is built first and destroyed
    // last.
    unittest::RecordingListener listener;
    CRTSPUDPUnit unit;
    int port = 0;
    int bindResult = -1;
};

// A peer made of two plain sockets on a port pair drawn from the call manager.
struct PlainPeer {
    explicit PlainPeer(int nFamily = AF_INET, const char* szAddr = "127.0.0.1")
        : port(NextManagerPort()), rtp(nFamily, szAddr, port), rtcp(nFamily, szAddr, port + 1)
    {
    }
    // Must stay ahead of the two sockets: members are initialised in declaration order, and both
    // sockets read it.
    int port;
    unittest::PlainUdpSocket rtp;
    unittest::PlainUdpSocket rtcp;
};

// Polls the unit's own session until the peer's RTP socket receives a datagram (bounded).
bool PollUntilReceived(CRTSPUDPUnit& unit, unittest::PlainUdpSocket& peer, std::string* pData, int* pFrom)
{
    // Each round polls and then waits up to 10 ms, about 1 s in all. A caller that expects no
    // datagram spends that whole time.
    for (int i = 0; i < 100; ++i) {
        unit.m_pRTPSession->Poll();
        if (peer.Receive(pData, pFrom, 10))
            return true;
    }
    return false;
}

// Only queues the packet; it goes out when the session is next run.
void QueuePayload(CRTSPUDPUnit& unit, int nPayloadType, const std::string& strPayload)
{
    CRTPPacket* pPacket = unit.m_pRTPSession->NewPacket();
    pPacket->SetPayloadType(static_cast<unsigned char>(nPayloadType));
    pPacket->SetPayload(strPayload.data(), static_cast<int>(strPayload.size()));
    // The reference held here keeps the packet valid across SendPacket, whatever the session does
    // with it meanwhile.
    pPacket->AddRef();
    EXPECT_EQ(0, unit.m_pRTPSession->SendPacket(pPacket));
    pPacket->Release();
}

}  // namespace

TEST(ParseServerPort, ReadsThePortsOfATransportText)
{
    struct Row {
        const char* text;
        int result;
        int rtp;
        int rtcp;
    };
    // The first 31 characters are all zeros, so the RTP port reads as 0, while the part behind the
    // dash is still read in full.
    const std::string strLongRTP = "server_port=" + std::string(40, '0') + "6970-6971";
    // "6970-" and 120 blanks take 125 of the 127 characters, which leaves only "69" of the second
    // port.
    const std::string strLongValue = "server_port=6970-" + std::string(120, ' ') + "6971";
    // Result -1 means the key is absent (its case matters) or the text is null, and -2 that no "="
    // follows it; both leave the outputs alone. A missing or unreadable number gives 0 and is no
    // error. In "server_port;mode=play" the "=" of the next parameter is taken, so the value read
    // is "play" and both ports are 0.
    const Row rows[] = {
        {"RTP/AVP;unicast;client_port=5000-5001;server_port=6970-6971", 0, 6970, 6971},
        {"server_port = 7000 ;mode=play", 0, 7000, 0},
        {"server_port=\t6970-6971\r\n", 0, 6970, 6971},
        {"server_port=abc", 0, 0, 0},
        {"server_port=", 0, 0, 0},
        {"server_port=-6971", 0, 0, 6971},
        {"server_port=+12x-  -3", 0, 12, -3},
        {"server_port:x=9", 0, 9, 0},  // anything before the "=" is skipped
        {strLongRTP.c_str(), 0, 0, 6971},  // only 31 characters before the dash are read
        {strLongValue.c_str(), 0, 6970, 69},  // the value is cut at 127 characters
        {"server_port", -2, -7, -7},
        {"server_port;mode=play", 0, 0, 0},
        {"RTP/AVP;client_port=5000-5001", -1, -7, -7},
        {"Server_Port=5000", -1, -7, -7},
        {nullptr, -1, -7, -7},
    };
    for (const Row& row : rows) {
        // No row expects -7 from a successful parse, so finding it afterwards proves the output
        // was not written.
        int rtp = -7;
        int rtcp = -7;
        const char* name = row.text != nullptr ? row.text : "(null)";
        EXPECT_EQ(row.result, ParseServerPort(row.text, &rtp, &rtcp)) << name;
        EXPECT_EQ(row.rtp, rtp) << name;
        EXPECT_EQ(row.rtcp, rtcp) << name;
    }
}

TEST(ParseServerPort, StopsAtTheEndOfAnUnterminatedValue)
{
    // The value runs to the end of the text; nothing beyond it may be read.
    const std::string strText = "server_port=6970";
    // A vector of exactly the text and its terminator puts any read beyond it outside the
    // allocation, where a memory checker can notice it.
    std::vector<char> exact(strText.begin(), strText.end());
    exact.push_back('\0');
    int rtp = 0;
    int rtcp = 0;
    EXPECT_EQ(0, ParseServerPort(exact.data(), &rtp, &rtcp));
    EXPECT_EQ(6970, rtp);
    EXPECT_EQ(0, rtcp);
}

TEST(CRTSPUDPUnit, OpensWithTunnelFromItsOwnPortAndReportsFromTheRTCPPort)
{
    BoundUnit a(11);
    ASSERT_GE(a.bindResult, 0);
    PlainPeer peer;
    ASSERT_TRUE(peer.rtp.Bound() && peer.rtcp.Bound());
    ASSERT_EQ(0, a.unit.SetLocalAddr("127.0.0.1", a.port));
    ASSERT_GE(a.unit.SetRemoteAddr("127.0.0.1", peer.port, peer.port + 1), 0);
    EXPECT_TRUE(a.unit.m_bStarted);

    CRTSPDriver driver;
    driver.Init(0);
    ASSERT_GE(driver.AddUnit(&a.unit), 0);

    std::string strData;
    int nFrom = 0;
    ASSERT_TRUE(peer.rtp.Receive(&strData, &nFrom));
    EXPECT_EQ(a.port, nFrom);
    // 12 bytes of RTP header and the 6 of "tunnel".
    ASSERT_EQ(18u, strData.size());
    // Version 2, with no padding, extension or contributing sources, so the payload starts at byte
    // 12.
    EXPECT_EQ(0x80, static_cast<unsigned char>(strData[0]));
    EXPECT_EQ(0x80, static_cast<unsigned char>(strData[1])) << "marker set, payload type 0";
    EXPECT_EQ(1, (static_cast<unsigned char>(strData[2]) << 8) | static_cast<unsigned char>(strData[3]))
        << "the session's first sequence number";
    EXPECT_EQ("tunnel", strData.substr(12));

    // What the peer sends to the unit's RTP port reaches the listener on the driver thread.
    ASSERT_TRUE(peer.rtp.SendTo("127.0.0.1", a.port, unittest::RtpDatagram(96, 1, "frame one")));
    const std::vector<std::string> payloads = a.listener.WaitForPayloads(1);
    ASSERT_EQ(1u, payloads.size());
    EXPECT_EQ("frame one", payloads[0]);

    // The sender report leaves from the RTCP port once the 5 s interval has passed.
    ASSERT_TRUE(peer.rtcp.Receive(&strData, &nFrom, 15000));
    EXPECT_EQ(a.port + 1, nFrom);
    ASSERT_GE(strData.size(), 2u);
    EXPECT_EQ(200, static_cast<unsigned char>(strData[1])) << "a sender report";

    // Stopped before the removal, so the driver thread is no longer running the unit when it is
    // taken out and later destroyed.
    driver.StopThread();
    EXPECT_EQ(0, driver.RemoveUnit(&a.unit));
}

TEST(CRTSPUDPUnit, SetRemoteAddrNeedsTheRTCPPortAndTakesBracketedAddresses)
{
    // The peer binds to peerAddr, while hostText is what the unit is given. A false port flag
    // passes 0 for that port.
    struct Row {
        const char* name;
        int family;
        const char* peerAddr;
        const char* hostText;
        bool rtpPort;
        bool rtcpPort;
        bool succeeds;
        bool tunnel;
    };
    // An address in brackets is found even inside other text, but an opening bracket without its
    // partner fails the call. The RTCP port is required. The RTP port is not: without it the unit
    // still starts, but the peer's RTP socket gets no opening packet.
    const Row rows[] = {
        {"IPv4", AF_INET, "127.0.0.1", "127.0.0.1", true, true, true, true},
        {"bracketed IPv6", AF_INET6, "::1", "[::1]", true, true, true, true},
        {"IPv6 in text", AF_INET6, "::1", "peer [::1] here", true, true, true, true},
        {"unclosed bracket", AF_INET6, "::1", "[::1", true, true, false, false},
        {"no RTCP port", AF_INET, "127.0.0.1", "127.0.0.1", true, false, false, false},
        {"RTCP only", AF_INET, "127.0.0.1", "127.0.0.1", false, true, true, false},
    };
    for (const Row& row : rows) {
        BoundUnit a(12);
        ASSERT_GE(a.bindResult, 0) << row.name;
        PlainPeer peer(row.family, row.peerAddr);
        ASSERT_TRUE(peer.rtp.Bound() && peer.rtcp.Bound()) << row.name;

        const int nResult =
            a.unit.SetRemoteAddr(row.hostText, row.rtpPort ? peer.port : 0, row.rtcpPort ? peer.port + 1 : 0);
        EXPECT_EQ(row.succeeds, nResult >= 0) << row.name << " result " << nResult;
        EXPECT_EQ(row.succeeds, a.unit.m_bStarted) << row.name;

        std::string strData;
        int nFrom = 0;
        // Polled in the failing rows too, to show that a refused address sends nothing to the
        // peer.
        const bool bReceived = PollUntilReceived(a.unit, peer.rtp, &strData, &nFrom);
        EXPECT_EQ(row.tunnel, bReceived) << row.name;
        if (bReceived) {
            EXPECT_EQ("tunnel", strData.substr(12)) << row.name;
        }
    }
    // This unit has no session, so there is nothing to give the address to.
    CRTSPUDPUnit bare(1, nullptr);
    EXPECT_EQ(-1, bare.SetRemoteAddr("127.0.0.1", 5000, 5001));
}

TEST(CRTSPUDPUnit, TwoUnitsOnTwoDriversExchangeRTPBothWays)
{
    BoundUnit a(21);
    BoundUnit b(22);
    ASSERT_GE(a.bindResult, 0);
    ASSERT_GE(b.bindResult, 0);
    a.unit.SetLocalAddr("127.0.0.1", a.port);
    b.unit.SetLocalAddr("127.0.0.1", b.port);
    ASSERT_GE(a.unit.SetRemoteAddr("127.0.0.1", b.port, b.port + 1), 0);
    ASSERT_GE(b.unit.SetRemoteAddr("127.0.0.1", a.port, a.port + 1), 0);

    CRTSPDriver driverA;
    CRTSPDriver driverB;
    driverA.Init(0);
    driverB.Init(0);
    ASSERT_GE(driverA.AddUnit(&a.unit), 0);
    ASSERT_GE(driverB.AddUnit(&b.unit), 0);

    // Queued from this thread while the driver threads send: the sessions' own locks keep them apart.
    std::string strBig(1400, '\0');
    // 7 is odd, so the low byte runs through all 256 values before repeating; zero bytes and bytes
    // above 127 must survive the trip.
    for (size_t i = 0; i < strBig.size(); ++i)
        strBig[i] = static_cast<char>(i * 7);
    // The unit queues "tunnel" itself when it gets its remote address, ahead of everything else.
    // It is therefore expected first, and the loop below starts at index 1.
    const std::vector<std::string> fromA = {"tunnel", "a0", "a1", strBig};
    const std::vector<std::string> fromB = {"tunnel", "b0", "b1", strBig + "b"};
    for (size_t i = 1; i < fromA.size(); ++i) {
        QueuePayload(a.unit, 96, fromA[i]);
        QueuePayload(b.unit, 96, fromB[i]);
    }

    EXPECT_EQ(fromA, b.listener.WaitForPayloads(fromA.size()));
    EXPECT_EQ(fromB, a.listener.WaitForPayloads(fromB.size()));
    EXPECT_EQ(0, a.unit.m_nCount);
    EXPECT_EQ(0, b.unit.m_nCount);

    // Both threads end before either unit is removed, since each unit is still the other's peer.
    driverA.StopThread();
    driverB.StopThread();
    EXPECT_EQ(0, driverA.RemoveUnit(&a.unit));
    EXPECT_EQ(0, driverB.RemoveUnit(&b.unit));
}

TEST(CRTSPUDPUnit, OwnThreadSendsTheTunnelPackets)
{
    PlainPeer peer;
    ASSERT_TRUE(peer.rtp.Bound());
    {
        // The inner block destroys the unit while the peer's sockets are still open.
        BoundUnit a(13);
        ASSERT_GE(a.bindResult, 0);
        ASSERT_GE(a.unit.SetRemoteAddr("127.0.0.1", peer.port, peer.port + 1), 0);
        // Queued before the thread exists and behind the opening packet, so the peer must see
        // "tunnel" first and "hello" second.
        a.unit.SendTunnel("hello", 5);
        ASSERT_TRUE(a.unit.Start());

        std::string strData;
        int nFrom = 0;
        ASSERT_TRUE(peer.rtp.Receive(&strData, &nFrom));
        EXPECT_EQ("tunnel", strData.substr(12));
        ASSERT_TRUE(peer.rtp.Receive(&strData, &nFrom));
        // 12 bytes of header and the 5 of "hello".
        ASSERT_EQ(17u, strData.size());
        EXPECT_EQ(0x80, static_cast<unsigned char>(strData[1])) << "marker set, payload type 0";
        EXPECT_EQ("hello", strData.substr(12));
        // Destroyed with its thread still running: the destructor stops it first.
    }
}

namespace {

// A UDP unit whose thread's wait the test can end itself, should Stop fail to.
struct WakeableUnit : CRTSPUDPUnit {
    using CRTSPUDPUnit::CRTSPUDPUnit;
    using CRTSPBaseUnit::WakeThread;
};

}  // namespace

// A unit thread started before the peer is known waits, with no time-out, until the start wakes
// it; it then sends the opening packet and hears the peer; idle again (its next deadline is the
// report 5 s away) it still stops at once.
TEST(CRTSPUDPUnit, OwnThreadWaitsForItsStartAndStopsWhileWaiting)
{
    PlainPeer peer;
    ASSERT_TRUE(peer.rtp.Bound());
    unittest::RecordingListener listener;
    WakeableUnit unit(14, &listener);
    unit.CreateSenderSession(nullptr);
    int nPort = 0;
    ASSERT_GE(unit.bindLocalPort(&nPort), 0);
    auto unblock = [&] { unit.WakeThread(); };

    // Started and stopped once without a peer, then started again: a stopped unit can be given a
    // new thread.
    ASSERT_TRUE(unit.Start());
    EXPECT_TRUE(unittest::StopsWithin(unit, 10000, unblock)) << "not started";
    ASSERT_TRUE(unit.Start());
    // Gives the new thread time to enter its wait, so that the address set next has to wake it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GE(unit.SetRemoteAddr("127.0.0.1", peer.port, peer.port + 1), 0);
    std::string strData;
    int nFrom = 0;
    ASSERT_TRUE(peer.rtp.Receive(&strData, &nFrom));
    EXPECT_EQ("tunnel", strData.substr(12));

    // Version 2, payload type 96 (0x60), sequence number 5, timestamp 16 and SSRC 1. The explicit
    // length is needed because the text contains zero bytes.
    const std::string strHeader("\x80\x60\x00\x05\x00\x00\x00\x10\x00\x00\x00\x01", 12);
    ASSERT_TRUE(peer.rtp.SendTo("127.0.0.1", nPort, strHeader + "from peer"));
    EXPECT_EQ(std::vector<std::string>({"from peer"}), listener.WaitForPayloads(1));

    // The limit of 2.5 s lies below the 5 s report interval, so a stop that merely sat out the
    // wait until the next report would normally fail here.
    EXPECT_TRUE(unittest::StopsWithin(unit, 2500, unblock)) << "started and idle";
}
