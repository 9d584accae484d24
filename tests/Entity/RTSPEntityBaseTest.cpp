/*
 * Plays the server's side of an RTSP exchange by passing hand-made responses to a call entity,
 * then checks the return code, the next request, the session state, the events and the log.
 * FakeModule stands between the entity and the network, so the requests are read from a
 * ModuleRecord. Cleanup after a failed answer or a close notice can finish after the call has
 * returned, which is why those tests poll with WaitFor. Tests with a waiter start it first and
 * sleep briefly, so that the answer finds it already blocked.
 */
#include "Entity/RTSPEntityBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "Base/RTSPBaseUnit.h"
#include "Entity/EntityTestSupport.h"
#include "support/CallTestSupport.h"

using namespace VTKIT;
using entitytest::FakeModule;
using entitytest::LogCapture;
using entitytest::ModuleRecord;
using entitytest::NewEntity;
using entitytest::PrepareEntity;
using entitytest::TestEntity;

namespace {

// Shared by the tests in this file, because the callback is a plain function. A test that counts
// events resets g_events first; g_lastEvent is never reset, so it means something only once the
// count has risen.
std::atomic<int> g_events{0};
std::atomic<int> g_lastEvent{0};

void CountEvent(int event, void*, unsigned int, void*)
{
    // The event is stored before the count goes up, so a reader that sees the new count also sees
    // its event.
    g_lastEvent = event;
    ++g_events;
}

// Builds an answer with only the kind and result set; the other fields keep their defaults, and a
// result of 0 stands for success.
CRTSPRequest Response(int kind, int result = 0)
{
    CRTSPRequest r;
    r.m_nRequestType = kind;
    r.m_nResult = result;
    return r;
}

} // namespace

TEST(CRTSPEntityBase, DeliversEventsOnlyWithFunctionAndUserPointer)
{
    int user = 0;
    struct Row { EventCallBack fn; void* user; int delivered; };
    // Registration returns true for all three rows, even the incomplete pairs; the missing half
    // shows only at delivery, where the count stays 0.
    const Row rows[] = {{CountEvent, nullptr, 0}, {nullptr, &user, 0}, {CountEvent, &user, 1}};
    for (const Row& row : rows) {
        TestEntity entity;
        g_events = 0;
        EXPECT_TRUE(entity.RegisterEventCallBack(row.fn, row.user));
        entity.FireEvent(RTSP_EVENT_MEDIA_ARRIVED, nullptr, 0);
        EXPECT_EQ(row.delivered, g_events.load());
    }
}

// Replacing the callback must block while the old one is running, so that a caller who gets
// control back can drop the old user data.
TEST(CRTSPEntityBase, RegisteringDuringADeliveryWaitsForTheCallback)
{
    // These are static because a lambda without captures, the only kind that converts to a
    // function pointer, can still use static locals.
    static std::promise<void> entered;
    static std::shared_future<void> release;
    std::promise<void> releaser;
    // Fresh promises are assigned on every run, since a promise can be fulfilled only once and a
    // repeated test would otherwise throw in set_value.
    release = releaser.get_future().share();
    entered = std::promise<void>();
    auto blocking = [](int, void*, unsigned int, void*) {
        entered.set_value();
        release.wait();
    };
    TestEntity entity;
    int user = 0;
    entity.RegisterEventCallBack(blocking, &user);
    std::thread deliverer([&] { entity.FireEvent(RTSP_EVENT_MEDIA_ARRIVED, nullptr, 0); });
    // Registration starts only once the callback is known to be running; otherwise it could finish
    // before the delivery and prove nothing.
    entered.get_future().wait();
    auto registering = std::async(std::launch::async, [&] { return entity.RegisterEventCallBack(CountEvent, &user); });
    // Still pending after 200 ms means blocked. A failure here does not end the test, so the
    // callback is still released and the deliverer joined; destroying a joinable thread would
    // terminate the process.
    EXPECT_EQ(std::future_status::timeout, registering.wait_for(std::chrono::milliseconds(200)));
    // Must come before registering.get(), which would otherwise wait forever for a callback that
    // is itself waiting for this release.
    releaser.set_value();
    EXPECT_TRUE(registering.get());
    deliverer.join();
}

// Video and audio share one first-media notice: after both have reported, the count is 1, not 2.
// Stopping and preparing again rearms it, so the next notice brings the count to 2.
TEST(CRTSPEntityBase, FirstMediaRaisesEventHundredOncePerPreparedCall)
{
    int user = 0;
    auto entity = NewEntity();
    entity->RegisterEventCallBack(CountEvent, &user);
    g_events = 0;
    ASSERT_EQ(0, PrepareEntity(*entity));
    entity->OnSessionNotify(1, entity->Audio()); // not a first-data notice
    EXPECT_EQ(0, g_events.load());
    entity->OnSessionNotify(0, entity->Video());
    entity->OnSessionNotify(0, entity->Audio());
    EXPECT_EQ(1, g_events.load());
    EXPECT_EQ(RTSP_EVENT_MEDIA_ARRIVED, g_lastEvent.load());
    ASSERT_EQ(0, entity->StopVtCall());
    ASSERT_EQ(0, PrepareEntity(*entity));
    entity->OnSessionNotify(0, entity->Audio());
    EXPECT_EQ(2, g_events.load()) << "a call prepared again reports its first media again";
}

// The answers carry the error -9, yet the entity returns 0 and ignores it, because the kind is
// checked before the result matters. The waiter running into its time-out proves that none of the
// three answers signalled it.
TEST(CRTSPEntityBase, UnknownResponseKindsChangeNothingAndWakeNobody)
{
    TestEntity entity;
    auto waiter = std::async(std::launch::async, [&] { return entity.ConditionVariableTimedWait(1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int kind : {0, 7, 10}) {
        CRTSPRequest r = Response(kind, -9);
        EXPECT_EQ(0, entity.OnRtspResponse(&r)) << kind;
        EXPECT_EQ(kind, r.m_nRequestType);
    }
    EXPECT_EQ(RTSP_ERR_TIMEOUT, waiter.get());
}

TEST(CRTSPEntityBase, AnswersWithoutModuleLogAndWakeWaitersWithStopped)
{
    struct Row { bool prepared; int kind; const char* line; int level; };
    // A prepared entity has sessions but no module, so it logs the missing module; an unprepared
    // one fails earlier, on the missing session. The last column is the log level expected for
    // that line.
    const Row rows[] = {
        {true, RTSP_REQ_OPTIONS, "[VCAL] CRTSPEntityBase::OnOptionPresponse m_pRtspMdl is NULL", 6},
        {false, RTSP_REQ_OPTIONS, "[VCAL] CRTSPEntityBase::OnOptionPresponse m_pSession is NULL", 6},
        {true, RTSP_REQ_DESCRIBE, "[VCAL] CRTSPEntityReal::OnDescribeResponse m_pRtspMdl is NULL", 6},
        {false, RTSP_REQ_DESCRIBE, "[VCAL] CRTSPEntityBase::OnDescribeResponse m_pSession is NULL", 6},
        {true, RTSP_REQ_SETUP, "[VCAL] CRTSPEntityTalk::OnSetupResponse  rtsp not Find RtspMdl[0]", 6},
        {false, RTSP_REQ_SETUP, "[VCAL] CRTSPEntityTalk::OnSetupResponse pTalkSession is NULL", 4},
        {false, RTSP_REQ_PLAY, "[VCAL] CRTSPEntityTalk::OnPlayResponse pTalkSession is NULL", 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        LogCapture log;
        auto entity = NewEntity();
        if (row.prepared) {
            ASSERT_EQ(0, PrepareEntity(*entity));
        }
        // The waiter must receive the same code that OnRtspResponse returns, so a thread blocked
        // on the exchange learns that it was stopped instead of timing out.
        auto waiter = std::async(std::launch::async, [&] { return entity->ConditionVariableTimedWait(10); });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        CRTSPRequest r = Response(row.kind);
        EXPECT_EQ(RTSP_ERR_STOPPED, entity->OnRtspResponse(&r));
        EXPECT_EQ(RTSP_ERR_STOPPED, waiter.get());
        EXPECT_EQ(row.level, log.LevelOf(row.line));
    }
}

// The first call fails for lack of a session, the second for lack of a module; only with both
// present is a request sent.
TEST(CRTSPEntityBase, SendTeardownNeedsSessionAndModuleAndCarriesTheSessionTexts)
{
    ModuleRecord record;
    auto entity = NewEntity();
    EXPECT_EQ(-1, entity->SendTeardown());
    ASSERT_EQ(0, PrepareEntity(*entity));
    EXPECT_EQ(-1, entity->SendTeardown());
    // The module's media session id is 5, but the teardown must carry the session's own
    // m_nSessionId, as checked below.
    entity->AttachModule(new FakeModule(&record, 0, 5));
    MediaSession* s = entity->Video();
    // Marks a teardown as due. The flag travels in the request as m_bNeedTeardown and also makes
    // StopVtCall send one of its own.
    s->m_bTeardown = true;
    s->m_strRtspSession = "sess";
    s->m_strRtspText1 = "one";
    s->m_strRtspText2 = "two";
    s->m_strRtspText3 = "rtsp://track";
    EXPECT_EQ(0, entity->SendTeardown());
    std::vector<CRTSPRequest> sent = record.Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(RTSP_REQ_TEARDOWN, sent[0].m_nRequestType);
    EXPECT_EQ(RTSP_MEDIA_FUNC_VTCALL, sent[0].m_nMediaFunc);
    EXPECT_EQ(s->m_nSessionId, sent[0].m_nMediaSessionID);
    EXPECT_TRUE(sent[0].m_bNeedTeardown);
    EXPECT_EQ("sess", sent[0].m_strSession);
    EXPECT_EQ("one", sent[0].m_strRtspText1);
    EXPECT_EQ("two", sent[0].m_strRtspText2);
    EXPECT_EQ("rtsp://track", sent[0].m_strTrackUrl);
    EXPECT_EQ(1, sent[0].m_llReserved10) << "fields the entity does not use keep their initial values";
    EXPECT_EQ("h264", sent[0].m_stVideoFormat.strCodec);

    // Stopping sends the due teardown again and releases the module with the media.
    EXPECT_EQ(0, entity->StopVtCall());
    // One request from the direct call and one from StopVtCall. From here on s must not be used,
    // because stopping released the session it points to.
    EXPECT_EQ(2u, record.Sent().size());
    EXPECT_EQ(1, record.destroyed.load());
    EXPECT_GE(record.clears.load(), 1);
    EXPECT_EQ(1, record.detaches.load());
}

// Each successful answer triggers the next request: OPTIONS leads to DESCRIBE, and DESCRIBE to
// SETUP. Of the three tracks, the first becomes the SETUP's URL and the other two travel along in
// m_vecTracks, still in order.
TEST(CRTSPEntityBase, OptionsLeadToDescribeAndDescribeToSetupOfTheFirstTrack)
{
    ModuleRecord record;
    auto entity = NewEntity();
    ASSERT_EQ(0, PrepareEntity(*entity));
    entity->AttachModule(new FakeModule(&record, 0, 5));

    CRTSPRequest options = Response(RTSP_REQ_OPTIONS);
    EXPECT_EQ(0, entity->OnRtspResponse(&options));
    CRTSPRequest describe = Response(RTSP_REQ_DESCRIBE);
    describe.m_vecTracks = {"track1", "track2", "track3"};
    EXPECT_EQ(0, entity->OnRtspResponse(&describe));

    std::vector<CRTSPRequest> sent = record.Sent();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(RTSP_REQ_DESCRIBE, sent[0].m_nRequestType);
    EXPECT_EQ(RTSP_REQ_SETUP, sent[1].m_nRequestType);
    EXPECT_EQ("track1", sent[1].m_strTrackUrl);
    EXPECT_EQ((std::vector<std::string>{"track2", "track3"}), sent[1].m_vecTracks);
}

// The error from the answer is returned unchanged, while the release of sessions and module is
// left to the posted task.
TEST(CRTSPEntityBase, FailedAnswerPostsACloseTaskThatReleasesTheMedia)
{
    struct Row { int kind; int result; const char* line; };
    const Row rows[] = {
        {RTSP_REQ_OPTIONS, -9, "[VCAL] CRTSPEntityBase::OnOptionPresponse failed! iMediaSessionID = %d"},
        {RTSP_REQ_DESCRIBE, -9, "[VCAL] CRTSPEntityBase::OnDescribeResponse failed! iMediaSessionID = %d"},
        {RTSP_REQ_PLAY, -9, "[VCAL] CRTSPEntityTalk::OnPlayResponse failed: retVal[%d]"},
        {RTSP_REQ_SETUP, -9, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        LogCapture log;
        ModuleRecord record;
        auto entity = NewEntity();
        ASSERT_EQ(0, PrepareEntity(*entity));
        entity->AttachModule(new FakeModule(&record, 0, 5));
        // Read before the answer is delivered, since the close task may remove the session at any
        // moment afterwards.
        const int sessionId = entity->Video()->m_nSessionId;
        CRTSPRequest r = Response(row.kind, row.result);
        EXPECT_EQ(row.result, entity->OnRtspResponse(&r));
        ASSERT_TRUE(calltest::WaitFor([&] { return entity->Video() == nullptr && entity->Audio() == nullptr; }));
        EXPECT_EQ(1, record.destroyed.load());
        if (row.line) {
            char expected[200];
            // The PLAY line prints the result, giving retVal[-9]; the other two print the session
            // id.
            snprintf(expected, sizeof expected, row.line, row.kind == RTSP_REQ_PLAY ? row.result : sessionId);
            EXPECT_EQ(4, log.LevelOf(expected));
        }
    }
}

// Calls the task directly, so its effect can be checked at once without polling. The task holds
// only a weak reference and therefore cannot keep an entity alive.
TEST(CRTSPEntityBase, CloseTaskOfAnEntityThatIsGoneDoesNothing)
{
    auto entity = NewEntity();
    ASSERT_EQ(0, PrepareEntity(*entity));
    boost::weak_ptr<CRTSPEntityBase> weak(entity);
    CRTSPEntityBase::CloseTask(weak);
    EXPECT_EQ(nullptr, entity->Video()) << "a live entity's task releases its media";
    EXPECT_EQ(nullptr, entity->Audio());
    entity.reset();
    // Expiry after dropping the test's own pointer shows that the first task kept no reference;
    // the second call then has to return without touching an entity.
    EXPECT_TRUE(weak.expired());
    CRTSPEntityBase::CloseTask(weak);
}

TEST(CRTSPEntityVtCall, SetupAnswerSetsTheServerAsPeerAndAsksForPlay)
{
    calltest::UdpPeer server;
    ASSERT_TRUE(server.Ok());
    ModuleRecord record;
    auto entity = NewEntity();
    ASSERT_EQ(0, PrepareEntity(*entity));
    entity->AttachModule(new FakeModule(&record, 0, 5));
    CRTSPRequest setup = Response(RTSP_REQ_SETUP);
    setup.m_strSession = "12345678";
    setup.m_strTransport = "RTP/AVP;unicast;server_port=" + std::to_string(server.RtpPort()) + "-" +
                           std::to_string(server.RtpPort() + 1);
    EXPECT_EQ(0, entity->OnRtspResponse(&setup));
    EXPECT_EQ("12345678", entity->Video()->m_strRtspSession);
    // The state goes from 2 after the SETUP answer to 3 after the PLAY answer.
    EXPECT_EQ(2, entity->Video()->m_nRtspState);
    EXPECT_TRUE(entity->Video()->m_pUnit->m_bStarted);
    std::vector<CRTSPRequest> sent = record.Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(RTSP_REQ_PLAY, sent[0].m_nRequestType);

    CRTSPRequest play = Response(RTSP_REQ_PLAY);
    EXPECT_EQ(0, entity->OnRtspResponse(&play));
    EXPECT_EQ(3, entity->Video()->m_nRtspState);
    // The unit went to the process-wide UDP driver, whose thread sends the opening packet.
    std::vector<uint8_t> d;
    ASSERT_TRUE(server.Receive(&d));
    // Skips the 12 header bytes and compares only the payload.
    EXPECT_EQ("tunnel", std::string(d.begin() + 12, d.end()));
}

TEST(CRTSPEntityVtCall, SetupAnswerFailuresCloseTheCall)
{
    struct Row { const char* transport; int sendResult; int expected; };
    // The rows fail one step later each time: no server port in the transport text, a port of 0
    // that cannot be set as the remote, and a usable port whose PLAY request the module refuses
    // with -12.
    const Row rows[] = {
        {"RTP/AVP;unicast", 0, RTSP_ERR_NO_SERVER_PORT},
        {"RTP/AVP;server_port=0-0", 0, RTSP_ERR_SET_REMOTE},
        {"RTP/AVP;server_port=7000-7001", -12, -12},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.transport);
        ModuleRecord record;
        record.sendResult = row.sendResult;
        auto entity = NewEntity();
        ASSERT_EQ(0, PrepareEntity(*entity));
        entity->AttachModule(new FakeModule(&record, 0, 5));
        auto waiter = std::async(std::launch::async, [&] { return entity->ConditionVariableTimedWait(10); });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        CRTSPRequest setup = Response(RTSP_REQ_SETUP);
        setup.m_strTransport = row.transport;
        // The caller and the blocked waiter must see the same code, and the sessions disappear
        // afterwards.
        EXPECT_EQ(row.expected, entity->OnRtspResponse(&setup));
        EXPECT_EQ(row.expected, waiter.get());
        ASSERT_TRUE(calltest::WaitFor([&] { return entity->Video() == nullptr; }));
    }
}

// A PAUSE answer sets m_nState to 1. The SETUP answer that follows still succeeds with 0, but the
// PLAY request that normally comes next is held back.
TEST(CRTSPEntityVtCall, PausedSessionAsksForNoPlay)
{
    ModuleRecord record;
    auto entity = NewEntity();
    ASSERT_EQ(0, PrepareEntity(*entity));
    entity->AttachModule(new FakeModule(&record, 2, 5)); // interleaved: no server port needed
    CRTSPRequest pause = Response(RTSP_REQ_PAUSE);
    EXPECT_EQ(0, entity->OnRtspResponse(&pause));
    EXPECT_EQ(1, entity->Video()->m_nState);
    CRTSPRequest setup = Response(RTSP_REQ_SETUP);
    EXPECT_EQ(0, entity->OnRtspResponse(&setup));
    EXPECT_TRUE(record.Sent().empty());
}

TEST(CRTSPEntityVtCall, CloseNoticeOfItsModuleStopsTheCallAndRaisesEvent101)
{
    int user = 0;
    ModuleRecord record;
    auto entity = NewEntity();
    entity->RegisterEventCallBack(CountEvent, &user);
    EXPECT_EQ(RTSP_ERR_STATE, entity->OnRtspClose(0, 5)) << "no module, no session";
    ASSERT_EQ(0, PrepareEntity(*entity));
    entity->AttachModule(new FakeModule(&record, 0, 5));
    g_events = 0;
    // The id must match the module's media session id, which is 5; a notice for 6 is rejected and
    // raises no event.
    EXPECT_EQ(RTSP_ERR_STATE, entity->OnRtspClose(0, 6));
    EXPECT_EQ(0, g_events.load());
    EXPECT_EQ(0, entity->OnRtspClose(0, 5));
    // The event has been delivered by the time OnRtspClose returns, so it needs no polling, unlike
    // the release of the media below.
    EXPECT_EQ(1, g_events.load());
    EXPECT_EQ(RTSP_EVENT_RTSP_CLOSED, g_lastEvent.load());
    ASSERT_TRUE(calltest::WaitFor([&] { return entity->Video() == nullptr; }));
    EXPECT_FALSE(entity->HasModule());
}

TEST(CRTSPEntityBase, DestructionReleasesTheModules)
{
    // Declared outside the inner scope so that the records survive the entity and its modules,
    // whose destructors still write to them.
    ModuleRecord unicast, multicast;
    {
        auto entity = NewEntity();
        ASSERT_EQ(0, PrepareEntity(*entity));
        entity->AttachModule(new FakeModule(&unicast, 0, 5));
        entity->AttachModule(new FakeModule(&multicast, 0, 6), true);
        // With a teardown due, destruction has to send it before the module goes. It leaves
        // through the unicast module only, so the multicast record stays empty although that
        // module is destroyed too.
        entity->Video()->m_bTeardown = true;
    }
    EXPECT_EQ(1, unicast.destroyed.load());
    EXPECT_EQ(1, multicast.destroyed.load());
    ASSERT_EQ(1u, unicast.Sent().size());
    EXPECT_EQ(RTSP_REQ_TEARDOWN, unicast.Sent()[0].m_nRequestType);
    EXPECT_TRUE(multicast.Sent().empty());
}
