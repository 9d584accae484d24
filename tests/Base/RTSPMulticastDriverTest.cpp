#include "Base/RTSPMulticastDriver.h"

#include "Base/MulticastTestSupport.h"
#include "Base/RTSPMulticastServerbase.h"
#include "Base/RTSPMulticastSession.h"
#include "Base/RTSPMulticastThread.h"
#include "Base/RTSPMulticastUDPDriver.h"
#include "Base/RTSPMulticastUnit.h"
#include "Base/UnitTestSupport.h"
#include "Session/MediaSession.h"
#include "support/CallTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using VTKIT::CRTSPMulticastDriver;
using VTKIT::CRTSPMulticastUnit;
using VTKIT::MediaSession;
using namespace multicasttest;

namespace {

// A media session with the multicast switch set, its multicast unit joined to a group on
// loopback, and a media callback that records what arrives.
struct GroupListener {
    GroupListener(int nId, bool bRaw, const char* szGroup, int nPort) : session(nId, nullptr)
    {
        session.m_bMulticast = true;
        session.m_bMulticastRaw = bRaw;
        session.SetMediaCallBack(&MediaRecorder::OnMedia, &recorder);
        if (session.CreateUnit(VTKIT::RTSP_TRANS_UDP)) {
            unit = dynamic_cast<CRTSPMulticastUnit*>(session.m_pUnit);
            if (unit != nullptr && unit->CreateRTPSession() == 0)
                socket = unit->m_pMulticastSession->JoinGroup(szGroup, nPort, kLoopback);
        }
    }
    MediaRecorder recorder;
    MediaSession session;
    CRTSPMulticastUnit* unit = nullptr;
    int socket = -1;
};

std::string Framed(const std::string& strPacket)
{
    const size_t n = strPacket.size();
    return std::string("$\0", 2) + static_cast<char>(n >> 8) + static_cast<char>(n & 0xFF) + strPacket;
}

}  // namespace

TEST(CRTSPMulticastDriver, CountsInitAndRefusesUnitsItCannotServe)
{
    CRTSPMulticastDriver driver;
    unittest::RecordingListener listener;
    CRTSPMulticastUnit unit(3, &listener);
    EXPECT_EQ(-1, driver.AddUnit(&unit));  // no server yet
    EXPECT_EQ(1, driver.Init());
    EXPECT_EQ(2, driver.Init());
    ASSERT_NE(nullptr, driver.m_pServer);
    ASSERT_NE(nullptr, driver.m_pThread);
    EXPECT_EQ(1, driver.m_pThread->GetState());

    EXPECT_EQ(-1, driver.AddUnit(nullptr));
    EXPECT_EQ(-1, driver.AddUnit(&unit));  // no multicast session
    EXPECT_EQ(-1, driver.RemoveUnit(&unit));
    unit.CreateRTPSession();
    EXPECT_EQ(0, driver.AddUnit(&unit));
    EXPECT_EQ(0, unit.m_nDriverHandle);
    EXPECT_EQ(0, driver.RemoveUnit(&unit));
    EXPECT_EQ(-1, unit.m_nDriverHandle);
    EXPECT_EQ(-1, driver.RemoveUnit(&unit));

    EXPECT_EQ(1, driver.UnInit());
    EXPECT_EQ(1, driver.m_pThread->GetState());
    EXPECT_EQ(0, driver.UnInit());
    EXPECT_EQ(nullptr, driver.m_pServer);
    EXPECT_EQ(nullptr, driver.m_pThread);
}

TEST(RTSPMulticastThread, EndsByItselfWithoutServer)
{
    VTKIT::RTSPMulticastThread thread;
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(calltest::WaitFor([&] { return thread.GetState() != 1; }));
    thread.Stop();
    EXPECT_EQ(0, thread.GetState());
}

TEST(CRTSPMulticastUDPDriver, SingletonStartsWithServerAndRunningThread)
{
    auto& driver = Common::CSingleton<VTKIT::CRTSPMulticastUDPDriver>::GetInstance();
    EXPECT_EQ(&driver, &Common::CSingleton<VTKIT::CRTSPMulticastUDPDriver>::GetInstance());
    EXPECT_EQ(1, driver.m_nRefCount);
    ASSERT_NE(nullptr, driver.m_pServer);
    ASSERT_NE(nullptr, driver.m_pThread);
    EXPECT_EQ(1, driver.m_pThread->GetState());
}

// A datagram sent to the group reaches the media session's callback through the driver, in the
// unit's raw form (the RTP packet as sent) or framed form (behind the 4-byte frame header).
TEST(CRTSPMulticastDriver, DeliversGroupDatagramsToTheMediaSession)
{
    GroupSender sender;
    ASSERT_TRUE(sender.Bound());
    const std::string strPacket = unittest::RtpDatagram(96, 300, "group media");
    for (bool bRaw : {true, false}) {
        const int nPort = FreeUdpPort();
        GroupListener group(8, bRaw, kGroupA, nPort);
        ASSERT_GE(group.socket, 0);
        ASSERT_TRUE(group.unit->m_bMulticast);
        EXPECT_EQ(bRaw, group.unit->m_bRawFrame);
        CRTSPMulticastDriver driver;
        driver.Init();
        ASSERT_EQ(0, driver.AddUnit(group.unit));
        ASSERT_TRUE(sender.SendTo(kGroupA, nPort, strPacket));
        const auto got = group.recorder.WaitFor(1);
        ASSERT_EQ(1u, got.size()) << bRaw;
        EXPECT_EQ(bRaw ? strPacket : Framed(strPacket), got[0]) << bRaw;
        driver.RemoveUnit(group.unit);
    }
}

// Two groups on one port and one driver: each session hears its own group only, and a session
// that leaves its group hears nothing more while the other still does.
TEST(CRTSPMulticastDriver, EachSessionHearsOnlyItsOwnGroupUntilItLeaves)
{
    GroupSender sender;
    const int nPort = FreeUdpPort();
    GroupListener a(1, true, kGroupA, nPort);
    GroupListener b(2, true, kGroupB, nPort);
    ASSERT_GE(a.socket, 0);
    ASSERT_GE(b.socket, 0);
    CRTSPMulticastDriver driver;
    driver.Init();
    ASSERT_EQ(0, driver.AddUnit(a.unit));
    ASSERT_EQ(1, driver.AddUnit(b.unit));

    ASSERT_TRUE(sender.SendTo(kGroupA, nPort, "to A"));
    ASSERT_TRUE(sender.SendTo(kGroupB, nPort, "to B"));
    EXPECT_EQ(std::vector<std::string>({"to A"}), a.recorder.WaitFor(1));
    EXPECT_EQ(std::vector<std::string>({"to B"}), b.recorder.WaitFor(1));

    ASSERT_EQ(0, b.unit->m_pMulticastSession->LeaveGroup());
    ASSERT_TRUE(sender.SendTo(kGroupB, nPort, "B again"));
    ASSERT_TRUE(sender.SendTo(kGroupA, nPort, "A again"));
    // When A's later datagram has arrived, a round has passed that would have read B's.
    EXPECT_EQ(2u, a.recorder.WaitFor(2).size());
    EXPECT_EQ(1u, b.recorder.WaitFor(1, 0).size());
    driver.RemoveUnit(a.unit);
    driver.RemoveUnit(b.unit);
}

TEST(CRTSPMulticastDriver, TeardownUnderTrafficLeavesNoDescriptorOrThread)
{
    GroupSender sender;
    const int nPort = FreeUdpPort();
    const int nFds = calltest::CountOpenFds();
    const int nThreads = calltest::CountThreads();
    std::atomic<bool> bSending(true);
    std::thread flood([&] {
        for (int i = 0; i < 200000 && bSending; ++i) {
            sender.SendTo(kGroupA, nPort, "keeps coming");
            if (i % 64 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int round = 0; round < 3; ++round) {
        std::unique_ptr<GroupListener> group(new GroupListener(round, false, kGroupA, nPort));
        ASSERT_GE(group->socket, 0);
        std::unique_ptr<CRTSPMulticastDriver> driver(new CRTSPMulticastDriver());
        driver->Init();
        ASSERT_GE(driver->AddUnit(group->unit), 0);
        EXPECT_GE(group->recorder.WaitFor(5).size(), 5u);
        // The order of the entity's stop path: off the driver, then the session, then the driver.
        driver->RemoveUnit(group->unit);
        group.reset();
        driver.reset();
    }
    bSending = false;
    flood.join();
    EXPECT_EQ(nFds, calltest::CountOpenFds());
    EXPECT_EQ(nThreads, calltest::CountThreads());
}
