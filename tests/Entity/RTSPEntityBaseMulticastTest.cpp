#include "Entity/EntityTestSupport.h"

#include "Base/RTSPMulticastServerbase.h"
#include "Base/RTSPMulticastSession.h"
#include "Base/RTSPMulticastUDPDriver.h"
#include "Base/RTSPMulticastUnit.h"
#include "Session/MediaSession.h"

#include <gtest/gtest.h>

namespace {

class MulticastEntity : public entitytest::TestEntity {
public:
    void SetSession(VTKIT::MediaSession* pSession) { m_pSession = pSession; }
};

}  // namespace

// A session whose multicast unit the process-wide multicast driver serves is taken off that
// driver before it is destroyed, so the driver's thread never reads a session that is gone.
TEST(CRTSPEntityBase, ReleaseMediaTakesAMulticastUnitOffTheMulticastDriver)
{
    auto& driver = Common::CSingleton<VTKIT::CRTSPMulticastUDPDriver>::GetInstance();
    boost::shared_ptr<MulticastEntity> entity(new MulticastEntity);
    VTKIT::MediaSession* pSession = new VTKIT::MediaSession(5, entity.get());
    pSession->m_bMulticast = true;
    ASSERT_TRUE(pSession->CreateUnit(VTKIT::RTSP_TRANS_UDP));
    auto* pUnit = dynamic_cast<VTKIT::CRTSPMulticastUnit*>(pSession->m_pUnit);
    ASSERT_NE(nullptr, pUnit);
    pUnit->CreateRTPSession();
    const int nHandle = driver.AddUnit(pUnit);
    ASSERT_GE(nHandle, 0);
    entity->SetSession(pSession);

    EXPECT_EQ(0, entity->ReleaseMedia());
    nbase::DMutexGuard guard(&driver.m_pServer->m_mutex);
    EXPECT_EQ(nullptr, driver.m_pServer->m_arrSessions[nHandle]);
    EXPECT_EQ(0, driver.m_pServer->m_nCount);
}
