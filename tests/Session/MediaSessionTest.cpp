/*
 * Tests the media session base class and its audio and video variants without a network: which
 * unit CreateUnit makes, what reaches the media callback and when first data is reported. Packets
 * go straight into OnUnitData through Feed, and Recorder collects both the callback deliveries and
 * the listener notices. The FirstData tests run the same rules over six combinations of session
 * class and callback. Each packet starts with one reference owned by the test, which the test must
 * release itself.
 */
#include "Session/MediaSession.h"

#include "Base/RTSPBaseUnit.h"
#include "Base/RTSPMulticastUnit.h"
#include "Base/RTSPStdTCPUnit.h"
#include "Base/RTSPTCPUnit.h"
#include "Base/RTSPUDPUnit.h"
#include "Session/VtAudioSession.h"
#include "Session/VtVideoSession.h"
#include "MediaSessionTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace VTKIT;
using sessiontest::Feed;
using sessiontest::MakePacket;
using sessiontest::Recorder;

TEST(MediaSession, StartsWithTheMembersOfAnIdleSession)
{
    Recorder rec;
    MediaSession session(42, &rec);
    EXPECT_EQ(nullptr, session.m_pMediaCallBack);
    EXPECT_EQ(0, session.m_nState);
    EXPECT_EQ(RTSP_MEDIA_FUNC_VTCALL, session.m_eMediaFunc);
    EXPECT_EQ(RTSP_TRANS_STDTCP, session.m_nTransport);
    EXPECT_EQ(42, session.m_nSessionId);
    EXPECT_EQ(&rec, session.m_pListener);
    EXPECT_EQ(nullptr, session.m_pUnit);
    EXPECT_EQ(10, session.m_nMaxCache);
    EXPECT_EQ(RTSP_DATA_AUDIO, VtAudioSession(1, &rec).m_nDataKind);
    EXPECT_EQ(RTSP_DATA_VIDEO, VtVideoSession(1, &rec).m_nDataKind);
}

TEST(MediaSession, CreateUnitMakesTheUnitOfItsKind)
{
    enum Unit { NONE, UDP, TCP, STDTCP, MULTICAST };
    struct Row { int nKind; bool bMulticast; Unit eExpected; };
    const Row rows[] = {
        {RTSP_TRANS_UDP, false, UDP},
        {RTSP_TRANS_TCP, false, TCP},
        {RTSP_TRANS_STDTCP, false, STDTCP},
        {5, false, NONE},
        {-1, false, NONE},
        // the multicast switch makes a multicast unit whatever the kind
        {RTSP_TRANS_UDP, true, MULTICAST},
        {RTSP_TRANS_TCP, true, MULTICAST},
        {5, true, MULTICAST},
    };
    for (const Row& r : rows) {
        MediaSession session(3, nullptr);
        session.m_bMulticast = r.bMulticast;
        EXPECT_EQ(r.eExpected != NONE, session.CreateUnit(r.nKind)) << "kind " << r.nKind;
        Unit eMade = NONE;
        // Multicast is tried first, so a unit that also passed one of the later casts would still
        // count as MULTICAST.
        if (dynamic_cast<CRTSPMulticastUnit*>(session.m_pUnit) != nullptr)
            eMade = MULTICAST;
        else if (dynamic_cast<CRTSPUDPUnit*>(session.m_pUnit) != nullptr)
            eMade = UDP;
        else if (dynamic_cast<CRTSPTCPUnit*>(session.m_pUnit) != nullptr)
            eMade = TCP;
        else if (dynamic_cast<CRTSPStdTCPUnit*>(session.m_pUnit) != nullptr)
            eMade = STDTCP;
        EXPECT_EQ(r.eExpected, eMade) << "kind " << r.nKind;
        // The requested kind is stored even when it does not decide the unit: kind 5 without
        // multicast makes no unit, yet m_nTransport becomes 5, and with multicast the original
        // kind stays readable.
        EXPECT_EQ(r.nKind, session.m_nTransport);
    }
}

TEST(MediaSession, SecondCreateUnitKeepsTheFirstUnitAndKind)
{
    MediaSession session(3, nullptr);
    ASSERT_TRUE(session.CreateUnit(RTSP_TRANS_UDP));
    CRTSPBaseUnit* pUnit = session.m_pUnit;
    EXPECT_EQ(3, pUnit->m_nSessionId);
    // Asking for another kind still returns true, because a unit exists. The result therefore does
    // not prove that the requested transport is in use; m_nTransport does, and it stays at UDP
    // here.
    EXPECT_TRUE(session.CreateUnit(RTSP_TRANS_TCP));
    EXPECT_EQ(pUnit, session.m_pUnit);
    EXPECT_EQ(RTSP_TRANS_UDP, session.m_nTransport);
}

TEST(MediaSession, AudioAndVideoUnitsGetASenderSessionThatASecondCreateUnitKeeps)
{
    Recorder rec;
    std::unique_ptr<MediaSession> sessions[] = {std::make_unique<VtAudioSession>(1, &rec),
                                                std::make_unique<VtVideoSession>(2, &rec)};
    for (auto& session : sessions) {
        ASSERT_TRUE(session->CreateUnit(RTSP_TRANS_UDP));
        CRTSPBaseUnit* pUnit = session->m_pUnit;
        ASSERT_NE(nullptr, pUnit->m_pRTPSession);
        // Comparing the unit alone would miss an RTP session that was replaced inside it, so this
        // pointer is kept and checked again after the second CreateUnit.
        auto* pRTPSession = pUnit->m_pRTPSession;
        EXPECT_EQ(session.get(), pUnit->m_pListener);
        EXPECT_TRUE(session->CreateUnit(RTSP_TRANS_UDP));
        EXPECT_EQ(pUnit, session->m_pUnit);
        EXPECT_EQ(pRTPSession, pUnit->m_pRTPSession);
    }
}

TEST(MediaSession, BasePassesThePayloadAsItCame)
{
    Recorder rec;
    MediaSession session(9, &rec);
    rec.Attach(session);
    session.SetMediaKey("call-1");
    CRTPPacket* p = MakePacket(1, 10, "abc");
    Feed(session, p);
    ASSERT_EQ(1u, rec.deliveries.size());
    // The base class adds no header: three payload bytes in, the same three out. The audio
    // session, in contrast, puts eight bytes in front.
    EXPECT_EQ(std::vector<unsigned char>({'a', 'b', 'c'}), rec.deliveries[0].data);
    EXPECT_EQ("call-1", rec.deliveries[0].strKey);
    EXPECT_EQ(RTSP_MEDIA_FUNC_VTCALL, rec.deliveries[0].nFunc);
    EXPECT_EQ(&rec, rec.deliveries[0].pUser);
    p->Release();
}

// The rules every kind of session shares for the first-data notice and the stopped state.
struct SessionKind {
    const char* szName;
    // Makes a fresh session that the caller owns; the tests put it straight into a unique_ptr.
    std::function<MediaSession*(IMediaSessListener*)> make;
    bool bWithCallback;
    bool bNotifies;  // whether first data is reported at all
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const SessionKind& kind, std::ostream* os)
{
    *os << kind.szName;
}

class FirstData : public ::testing::TestWithParam<SessionKind> {};

TEST_P(FirstData, EmptyUnitsDoNotCountAndTheNoticeComesOnce)
{
    Recorder rec;
    std::unique_ptr<MediaSession> session(GetParam().make(&rec));
    if (GetParam().bWithCallback)
        rec.Attach(*session);
    CRTPPacket* pEmpty = MakePacket(1, 100, "");
    CRTPPacket* pFull = MakePacket(2, 200, "xy");
    EXPECT_EQ(0, Feed(*session, pEmpty));
    // A null pointer counts as empty even with a length of 5 and a filled packet beside it, so
    // neither of these two calls may use up the single notice.
    EXPECT_EQ(0, session->OnUnitData(session->m_nSessionId, nullptr, 5, pFull));
    EXPECT_TRUE(rec.notices.empty());
    EXPECT_FALSE(session->m_bDataNotified);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(0, Feed(*session, pFull));
    if (GetParam().bNotifies) {
        EXPECT_EQ(std::vector<int>({0}), rec.notices);
        EXPECT_EQ(session.get(), rec.pNotified);
        EXPECT_TRUE(session->m_bDataNotified);
    } else {
        // Only the video session without a callback gets here; the base and audio sessions report
        // first data even when nobody takes the media.
        EXPECT_TRUE(rec.notices.empty());
    }
    // The session goes first, so any reference it may still hold is given up before the test drops
    // its own.
    session.reset();
    pEmpty->Release();
    pFull->Release();
}

TEST_P(FirstData, AStoppedSessionDropsEverything)
{
    Recorder rec;
    std::unique_ptr<MediaSession> session(GetParam().make(&rec));
    if (GetParam().bWithCallback)
        rec.Attach(*session);
    session->m_nState = 2;
    CRTPPacket* p = MakePacket(1, 100, "data");
    // Twenty rounds are twice the default m_nMaxCache of 10, so a session that went on caching
    // after the stop would have to show it as a delivery or as a reference it kept.
    for (int i = 0; i < 20; ++i)
        Feed(*session, p);
    EXPECT_TRUE(rec.notices.empty());
    EXPECT_TRUE(rec.deliveries.empty());
    // The session is still alive here, so a result of 0 means that the test held the last
    // reference.
    EXPECT_EQ(0, p->Release()) << "a stopped session kept a reference";
}

INSTANTIATE_TEST_SUITE_P(
    AllKinds, FirstData,
    ::testing::Values(
        SessionKind{"Base", [](IMediaSessListener* l) { return new MediaSession(1, l); }, true, true},
        SessionKind{"BaseWithoutCallback", [](IMediaSessListener* l) { return new MediaSession(1, l); }, false, true},
        SessionKind{"Audio", [](IMediaSessListener* l) { return new VtAudioSession(1, l); }, true, true},
        SessionKind{"AudioWithoutCallback", [](IMediaSessListener* l) { return new VtAudioSession(1, l); }, false,
                    true},
        SessionKind{"Video", [](IMediaSessListener* l) { return new VtVideoSession(1, l); }, true, true},
        SessionKind{"VideoWithoutCallback", [](IMediaSessListener* l) { return new VtVideoSession(1, l); }, false,
                    false}),
    [](const ::testing::TestParamInfo<SessionKind>& info) { return std::string(info.param.szName); });
