// What a host may do inside the callbacks of a call: stopping or restarting the call there is
// refused, releasing its last handle there ends the call once the callback has returned, and
// whatever a callback (or the receive path) throws leaves the call running.

#include "api/VTKIT.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Entity/RTSPEntityBase.h"
#include "RTP/CRTPPacket.h"
#include "api/VtCallTestSupport.h"
#include "platform/CMessageLoopPoolForSDK.h"
#include "platform/CTask.h"
#include "support/CallTestSupport.h"
#include "support/PrintLogCapture.h"

using namespace VTKIT;
using namespace vtcalltest;
using calltest::UdpPeer;
using calltest::WaitFor;

namespace {

// Sends one audio packet to the port every 10 ms until pred holds; false after 10 s without.
bool SendUntil(UdpPeer& peer, int port, const std::function<bool()>& pred)
{
    for (int i = 0; i < 1000; ++i) {
        if (pred())
            return true;
        peer.SendTo(port, calltest::BuildRtp(97, static_cast<uint16_t>(i + 1), 160u * (i + 1), "block"));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

// Runs one task on the close-task queue and waits for it. Its thread is made on its first task:
// made before a count, it does not count as a thread left behind by the call under test. Tasks run
// in order, so afterwards every release posted earlier has finished, joins included.
void WaitForCloseTasks()
{
    std::atomic<bool> ran{false};
    Common::CSingleton<Common::CMessageLoopPoolForSDK>::GetInstance().PostTask(
        g_strTaskQueueName, new Common::CFunctionTask([&ran] { ran = true; }));
    ASSERT_TRUE(WaitFor([&] { return ran.load(); }));
}

enum class Where { Media, Event };

// A call that tries, inside its first callback of the chosen kind, every operation that would
// wait for the call's own threads.
struct InsideCall {
    explicit InsideCall(Where w) : where(w) {}
    Where where;
    CRTSPVtCall call;
    int peerPort = 0;
    std::atomic<bool> tried{false};
    std::vector<int> results;
    std::atomic<int> deliveries{0};

    void TryEverything()
    {
        if (tried)
            return;
        tagPreStartVtCallParam p{"key"};
        tagPreStartVtCallResp r;
        tagInviteVtCallResp ri;
        results = {call.StopVtCall(), call.StartVtCall(StartParam(peerPort, 0)),
                   call.PreStartVtCall(p, r, nullptr, nullptr), call.InviteVtCall(InviteParam(peerPort, 0), ri, nullptr, nullptr)};
        tried = true;
    }
};

int InsideMedia(rtsp_media_func_e, const char*, int, char*, int, void* user)
{
    InsideCall* c = static_cast<InsideCall*>(user);
    if (c->where == Where::Media)
        c->TryEverything();
    ++c->deliveries;
    return 0;
}

void InsideEvent(int event, void*, unsigned int, void* user)
{
    InsideCall* c = static_cast<InsideCall*>(user);
    if (event == RTSP_EVENT_MEDIA_ARRIVED && c->where == Where::Event)
        c->TryEverything();
}

} // namespace

TEST(CRTSPVtCallCallbacks, StopAndRestartInsideTheCallsOwnCallbackAreRefusedAndTheCallGoesOn)
{
    for (Where where : {Where::Media, Where::Event}) {
        SCOPED_TRACE(where == Where::Media ? "media callback" : "event callback");
        UdpPeer peer;
        ASSERT_TRUE(peer.Ok());
        const int threads = calltest::CountThreads();
        {
            InsideCall c{where};
            c.peerPort = peer.RtpPort();
            c.call.RegisterEventCallBack(InsideEvent, &c);
            tagPreStartVtCallParam p{"key"};
            tagPreStartVtCallResp r;
            ASSERT_EQ(0, c.call.PreStartVtCall(p, r, InsideMedia, &c));
            ASSERT_EQ(0, c.call.StartVtCall(StartParam(peer.RtpPort(), 0)));
            ASSERT_TRUE(SendUntil(peer, r.nAudioLocalPort, [&] { return c.tried.load(); }));
            EXPECT_EQ(std::vector<int>(4, RTSP_ERR_IN_CALLBACK), c.results);
            const int seen = c.deliveries;
            EXPECT_TRUE(SendUntil(peer, r.nAudioLocalPort, [&] { return c.deliveries > seen + 1; }))
                << "the call still delivers";
            EXPECT_EQ(0, c.call.StopVtCall());
        }
        EXPECT_EQ(threads, calltest::CountThreads());
    }
}

namespace {

// A call whose only handle is deleted inside its first callback of the chosen kind; any callback
// after that one has returned is counted as late.
struct ReleasedInside {
    explicit ReleasedInside(Where w) : where(w) {}
    Where where;
    CRTSPVtCall* call = new CRTSPVtCall;
    std::atomic<bool> released{false};
    std::atomic<int> late{0};

    void Callback(Where kind)
    {
        if (released) {
            ++late;
            return;
        }
        if (kind != where)
            return;
        delete call;
        // Stays inside the callback a little, so that the teardown has every chance to run early.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        released = true;
    }
};

int ReleasingMedia(rtsp_media_func_e, const char*, int, char*, int, void* user)
{
    static_cast<ReleasedInside*>(user)->Callback(Where::Media);
    return 0;
}

void ReleasingEvent(int, void*, unsigned int, void* user)
{
    static_cast<ReleasedInside*>(user)->Callback(Where::Event);
}

} // namespace

TEST(CRTSPVtCallCallbacks, LastHandleReleasedInsideACallbackEndsTheCallOnceTheCallbackReturns)
{
    WaitForCloseTasks();
    for (Where where : {Where::Media, Where::Event}) {
        SCOPED_TRACE(where == Where::Media ? "media callback" : "event callback");
        UdpPeer peer;
        ASSERT_TRUE(peer.Ok());
        const int threads = calltest::CountThreads();
        const int fds = calltest::CountOpenFds();
        ReleasedInside c{where};
        c.call->RegisterEventCallBack(ReleasingEvent, &c);
        tagPreStartVtCallParam p{"key"};
        tagPreStartVtCallResp r;
        ASSERT_EQ(0, c.call->PreStartVtCall(p, r, ReleasingMedia, &c));
        ASSERT_EQ(0, c.call->StartVtCall(StartParam(peer.RtpPort(), peer.RtpPort())));
        ASSERT_TRUE(SendUntil(peer, r.nAudioLocalPort, [&] { return c.released.load(); }));
        for (int i = 0; i < 20; ++i) {
            peer.SendTo(r.nAudioLocalPort, calltest::BuildRtp(97, static_cast<uint16_t>(5000 + i), 160, "late"));
            peer.SendTo(r.nVideoLocalPort, calltest::BuildRtp(96, static_cast<uint16_t>(5000 + i), 3000, "late"));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(0, c.late.load());
        EXPECT_TRUE(WaitFor([&] { return calltest::CountThreads() == threads; }, 10000))
            << "the call's threads end";
        EXPECT_TRUE(WaitFor([&] { return calltest::CountOpenFds() == fds; }, 10000)) << "its ports close";
    }
    // The pool goes only after the release on the close-task queue has finished with it. A packet
    // the released call still held would be reported by the leak checker.
    WaitForCloseTasks();
    RTSP_UnInit();
}

namespace {

// Throws from the first callback of the chosen kind; counts audio deliveries.
struct ThrowingHost {
    explicit ThrowingHost(int r) : row(r) {}
    int row;
    std::atomic<int> deliveries{0};
};

int ThrowingMedia(rtsp_media_func_e, const char*, int, char*, int, void* user)
{
    ThrowingHost* h = static_cast<ThrowingHost*>(user);
    if (++h->deliveries == 1) {
        if (h->row == 0)
            throw std::runtime_error("host media failure");
        if (h->row == 1)
            throw 7;
    }
    return 0;
}

void ThrowingEvent(int, void*, unsigned int, void* user)
{
    if (static_cast<ThrowingHost*>(user)->row == 2)
        throw std::runtime_error("host event failure");
}

} // namespace

TEST(CRTSPVtCallCallbacks, ACallbackThatThrowsIsLoggedAndTheCallGoesOn)
{
    struct Row {
        const char* name;
        const char* logged;
    };
    const Row rows[] = {
        {"media callback throws a std::exception", "the host's media callback threw host media failure"},
        {"media callback throws an int", "the host's media callback threw an exception of unknown type"},
        {"event callback throws", "the host's event callback threw host event failure"},
    };
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(rows[row].name);
        PrintLogCapture log;
        UdpPeer peer;
        ASSERT_TRUE(peer.Ok());
        ThrowingHost host{row};
        CRTSPVtCall call;
        call.RegisterEventCallBack(ThrowingEvent, &host);
        tagPreStartVtCallParam p{"key"};
        tagPreStartVtCallResp r;
        ASSERT_EQ(0, call.PreStartVtCall(p, r, ThrowingMedia, &host));
        ASSERT_EQ(0, call.StartVtCall(StartParam(peer.RtpPort(), 0)));
        EXPECT_TRUE(SendUntil(peer, r.nAudioLocalPort, [&] { return host.deliveries >= 3; }));
        EXPECT_EQ(4, log.LevelOf(rows[row].logged));
        EXPECT_EQ(0, call.StopVtCall());
    }
}

namespace {

// Video callback that makes the driver thread's next allocation fail: that is the cache's list
// node for the packet being received.
struct StarvedVideo {
    std::atomic<int> delivered{0};
    std::atomic<bool> starved{false};
    std::atomic<int> lastSequence{0};
};

int StarvingVideo(rtsp_media_func_e, const char*, int kind, char* data, int len, void* user)
{
    StarvedVideo* v = static_cast<StarvedVideo*>(user);
    if (kind != RTSP_DATA_VIDEO || len < 12)
        return 0;
    v->lastSequence = (static_cast<uint8_t>(data[2]) << 8) | static_cast<uint8_t>(data[3]);
    ++v->delivered;
    if (!v->starved.exchange(true))
        t_failNextAllocation = true;
    return 0;
}

} // namespace

TEST(CRTSPVtCallCallbacks, OutOfMemoryOnTheReceivePathLosesOneUnitAndTheCallGoesOn)
{
    UdpPeer peer;
    ASSERT_TRUE(peer.Ok());
    StarvedVideo video;
    {
        CRTSPVtCall call;
        tagPreStartVtCallParam p{"key"};
        tagPreStartVtCallResp r;
        ASSERT_EQ(0, call.PreStartVtCall(p, r, StarvingVideo, &video));
        ASSERT_EQ(0, call.StartVtCall(StartParam(peer.RtpPort(), peer.RtpPort())));
        // Packet 11 fills the ten-packet cache and makes 1 the first delivery; its list node cannot
        // be made, so 11 is lost. 12 to 30 deliver 2 to 20.
        for (int seq = 1; seq <= 30; ++seq) {
            ASSERT_TRUE(peer.SendTo(r.nVideoLocalPort, calltest::BuildRtp(96, static_cast<uint16_t>(seq), 3000u * seq, "v")));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(WaitFor([&] { return video.lastSequence == 20; })) << "last delivered " << video.lastSequence;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(19, video.delivered.load());
        EXPECT_EQ(0, call.StopVtCall());
    }
    // The lost packet must not stay referenced: the leak checker would report it.
    RTSP_UnInit();
}
