/*
 * Checks that a driver counts its Init and UnInit calls, keeps one server and one thread for them
 * all, and serves the units attached to it. Whether the thread works is shown by traffic: a unit
 * with a packet waiting in its queue is attached, and a plain socket on the peer port has to
 * receive that packet. The helper unit gets its session, local ports and remote address before it
 * is attached, and is detached before it is destroyed.
 */
#include "Base/RTSPDriver.h"

#include "Base/RTSPTCPDriver.h"
#include "Base/RTSPThread.h"
#include "Base/RTSPUDPDriver.h"
#include "Base/RTSPUDPUnit.h"
#include "Base/UnitTestSupport.h"
#include "RTP/CRTPSession.h"
#include "api/CRTSPManager.h"

#include <gtest/gtest.h>

#include <string>

using VTKIT::CRTSPDriver;
using VTKIT::CRTSPUDPUnit;

namespace {

// A started unit whose tunnel packet waits in its queue for a thread to send it to a plain peer.
struct UnitWithPeer {
    UnitWithPeer()
        : unit(31, nullptr),
          peerPort(Common::CSingleton<VTKIT::CRTSPManager>::GetInstance().GetUDPPort()),
          peer(AF_INET, "127.0.0.1", peerPort)
    {
        unit.CreateSenderSession(nullptr);
        int port = 0;
        bound = unit.bindLocalPort(&port) >= 0 && peer.Bound() &&
                unit.SetRemoteAddr("127.0.0.1", peerPort, peerPort + 1) >= 0;
    }
    CRTSPUDPUnit unit;
    // Must stay declared before peer: members are initialised in declaration order, and peer binds
    // this port.
    int peerPort;
    unittest::PlainUdpSocket peer;
    bool bound = false;
};

// Attaches a started unit, waits for its queued tunnel packet to reach the peer and detaches it.
bool ServesAnAttachedUnit(CRTSPDriver& driver)
{
    UnitWithPeer attached;
    if (!attached.bound || driver.AddUnit(&attached.unit) < 0)
        return false;
    std::string strData;
    int nFrom = 0;
    // Kept in a variable so the unit is detached even when nothing came; returning early would
    // leave the driver with a unit that is about to be destroyed.
    const bool bReceived = attached.peer.Receive(&strData, &nFrom);
    return driver.RemoveUnit(&attached.unit) == 0 && bReceived;
}

}  // namespace

TEST(CRTSPDriver, CountsInitAndKeepsOneServerAndThreadUntilTheLastUnInit)
{
    CRTSPDriver driver;
    EXPECT_EQ(1, driver.Init(0));
    CRTPServerBase* pServer = driver.m_pServer;
    VTKIT::CRTSPThread* pThread = driver.m_pThread;
    ASSERT_NE(nullptr, pServer);
    ASSERT_NE(nullptr, pThread);
    EXPECT_EQ(pServer, pThread->m_pServer);

    EXPECT_EQ(2, driver.Init(0));
    EXPECT_EQ(pServer, driver.m_pServer);
    EXPECT_EQ(pThread, driver.m_pThread);

    // UnInit returns the uses left, 2 - 1 = 1, and server and thread must outlive it.
    EXPECT_EQ(1, driver.UnInit());
    ASSERT_EQ(pThread, driver.m_pThread);

    EXPECT_TRUE(ServesAnAttachedUnit(driver)) << "the thread still polls";

    EXPECT_EQ(0, driver.UnInit());
    EXPECT_EQ(nullptr, driver.m_pServer);
    EXPECT_EQ(nullptr, driver.m_pThread);
}

TEST(CRTSPDriver, StoppedThreadServesNothingUntilStartedAgain)
{
    CRTSPDriver driver;
    driver.Init(0);
    // Only the thread stops; the server stays, which is why a unit can still be attached below.
    EXPECT_EQ(0, driver.StopThread());
    UnitWithPeer attached;
    ASSERT_TRUE(attached.bound);
    ASSERT_GE(driver.AddUnit(&attached.unit), 0);

    std::string strData;
    int nFrom = 0;
    // A short wait, as nothing is expected; the packet stays queued and is the one received after
    // StartThread.
    EXPECT_FALSE(attached.peer.Receive(&strData, &nFrom, 200));
    EXPECT_EQ(0, driver.StartThread());
    EXPECT_TRUE(attached.peer.Receive(&strData, &nFrom));
    EXPECT_EQ(0, driver.RemoveUnit(&attached.unit));
}

TEST(CRTSPDriver, AddAndRemoveKeepTheUnitsHandle)
{
    CRTSPUDPUnit first(1, nullptr);
    CRTSPUDPUnit second(2, nullptr);
    first.CreateSenderSession(nullptr);
    second.CreateSenderSession(nullptr);

    CRTSPDriver idle;
    EXPECT_EQ(-1, idle.AddUnit(&first));
    EXPECT_EQ(-1, first.m_nDriverHandle);

    CRTSPDriver driver;
    driver.Init(0);
    EXPECT_EQ(-1, driver.AddUnit(nullptr));
    EXPECT_EQ(-1, driver.RemoveUnit(nullptr));
    EXPECT_EQ(-1, driver.RemoveUnit(&first)) << "never attached";

    // Handles are slot numbers from 0. A remove through a driver without a server fails and leaves
    // the handle as it is, so the right driver can still detach the unit.
    EXPECT_EQ(0, driver.AddUnit(&first));
    EXPECT_EQ(1, driver.AddUnit(&second));
    EXPECT_EQ(0, first.m_nDriverHandle);
    EXPECT_EQ(1, second.m_nDriverHandle);
    EXPECT_EQ(-1, idle.RemoveUnit(&first)) << "a driver without server";
    EXPECT_EQ(0, first.m_nDriverHandle);

    EXPECT_EQ(0, driver.RemoveUnit(&first));
    EXPECT_EQ(-1, first.m_nDriverHandle);
    EXPECT_EQ(-1, driver.RemoveUnit(&first));
    EXPECT_EQ(0, driver.AddUnit(&first)) << "the freed slot is used again";
    EXPECT_EQ(0, driver.RemoveUnit(&first));
    EXPECT_EQ(0, driver.RemoveUnit(&second));
}

TEST(CRTSPDriver, DestructionEndsTheThreadWhateverTheCount)
{
    CRTSPDriver* pDriver = new CRTSPDriver();
    pDriver->Init(0);
    // Two Init calls and no UnInit leave the count at 2 when the object is deleted.
    pDriver->Init(0);
    EXPECT_TRUE(ServesAnAttachedUnit(*pDriver));
    // The thread is joined and server and thread are freed (the sanitizer build reports a leak otherwise).
    delete pDriver;
}

TEST(CRTSPUDPDriver, SingletonsStartWithServerAndRunningThread)
{
    VTKIT::CRTSPUDPDriver& udp = Common::CSingleton<VTKIT::CRTSPUDPDriver>::GetInstance();
    EXPECT_EQ(&udp, &Common::CSingleton<VTKIT::CRTSPUDPDriver>::GetInstance());
    // The count is 1 with no Init call in this test: the driver takes that first use itself when
    // it is created.
    EXPECT_EQ(1, udp.m_nRefCount);
    EXPECT_NE(nullptr, udp.m_pServer);
    ASSERT_NE(nullptr, udp.m_pThread);

    EXPECT_TRUE(ServesAnAttachedUnit(udp));

    VTKIT::CRTSPTCPDriver& tcp = Common::CSingleton<VTKIT::CRTSPTCPDriver>::GetInstance();
    EXPECT_EQ(1, tcp.m_nRefCount);
    EXPECT_NE(nullptr, tcp.m_pServer);
    EXPECT_NE(nullptr, tcp.m_pThread);
}
