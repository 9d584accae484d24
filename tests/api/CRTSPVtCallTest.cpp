/*
 * Drives calls through prepare or invite, start, send and stop over real loopback sockets. A test
 * either joins two calls and checks what their media callbacks collected, or points one call at a
 * plain UDP peer and parses the packets that arrive. Return codes show which state a call is in,
 * and counts of threads, descriptors and driver sessions taken before and after show what it left
 * behind. Failures are forced by a replaced global operator new and by a check on thread creation.
 * The id sequence, port range, packet pool and driver pool belong to the whole process, so some
 * expected numbers depend on what ran earlier in it.
 */
#include "Base/RTSPDriverPool.h"
#include "api/CRTSPVtCall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "AX_API/AX_Thread.h"
#include "RTP/CRTPPacket.h"
#include "api/CRTSPManager.h"
#include "api/VtCallTestSupport.h"

using namespace VTKIT;
using namespace vtcalltest;
using calltest::UdpPeer;
using calltest::WaitFor;

// Any thread can make its next allocation fail, to show what the library does with it.
namespace vtcalltest {
// One shot and per thread: only the thread that sets it sees the failure, so driver threads
// allocating at the same moment are not hit.
thread_local bool t_failNextAllocation = false;
}

// Replaces the global operator for the whole test program, library code included. The standard
// array and nothrow forms call this one by default, so they can be made to fail as well.
void* operator new(std::size_t size)
{
    if (t_failNextAllocation) {
        // Cleared before the throw, so exactly one allocation fails. Whatever handles the error,
        // and the test's own checks after it, can allocate again.
        t_failNextAllocation = false;
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would look like exhausted memory here; asking for one byte
    // keeps a zero-size new valid.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// The replacement pair is built on malloc and free, which the compiler cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void operator delete(void* p) noexcept
{
    std::free(p);
}

// Compilers may call this sized form instead of the plain one. Both must end in free, because the
// memory came from malloc.
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

const int kBlocks = 150; // three seconds of 20 ms blocks

} // namespace

// Each call needs the other's local ports to start, so both are prepared before either is started.
// The sinks are declared ahead of the calls and are therefore destroyed after them, which keeps
// the callbacks' user pointer valid for as long as a call can deliver.
TEST(CRTSPVtCall, TwoPreparedCallsExchangeAudioBothWays)
{
    Sink sinkA, sinkB;
    CRTSPVtCall a, b;
    a.RegisterEventCallBack(OnEvent, &sinkA);
    b.RegisterEventCallBack(OnEvent, &sinkB);
    tagPreStartVtCallParam pa{"call-a"}, pb{"call-b"};
    tagPreStartVtCallResp ra, rb;
    ASSERT_EQ(0, a.PreStartVtCall(pa, ra, OnMedia, &sinkA));
    ASSERT_EQ(0, b.PreStartVtCall(pb, rb, OnMedia, &sinkB));
    ASSERT_EQ(0, a.StartVtCall(StartParam(rb.nAudioLocalPort, rb.nVideoLocalPort)));
    ASSERT_EQ(0, b.StartVtCall(StartParam(ra.nAudioLocalPort, ra.nVideoLocalPort)));

    SendBlocksBothWays(a, b, kBlocks);
    ExpectAudioBlocks(sinkA, "call-a", kBlocks);
    ExpectAudioBlocks(sinkB, "call-b", kBlocks);
    EXPECT_EQ(0, a.StopVtCall());
    EXPECT_EQ(0, b.StopVtCall());
}

TEST(CRTSPVtCall, InvitedCallExchangesAudioUnderAnEmptyMediaKey)
{
    Sink sinkA, sinkB;
    CRTSPVtCall a, b;
    a.RegisterEventCallBack(OnEvent, &sinkA);
    b.RegisterEventCallBack(OnEvent, &sinkB);
    tagPreStartVtCallParam pb{"call-b"};
    tagPreStartVtCallResp rb;
    tagInviteVtCallResp ra;
    ASSERT_EQ(0, b.PreStartVtCall(pb, rb, OnMedia, &sinkB));
    // An invitation prepares and starts in one step, so the peer's ports must be known beforehand:
    // b is prepared first, and b starts only once ra has told it a's ports. The parameters are
    // built from ports alone here, and a's media is then expected under an empty key.
    ASSERT_EQ(0, a.InviteVtCall(InviteParam(rb.nAudioLocalPort, rb.nVideoLocalPort), ra, OnMedia, &sinkA));
    ASSERT_EQ(0, b.StartVtCall(StartParam(ra.nAudioLocalPort, ra.nVideoLocalPort)));

    SendBlocksBothWays(a, b, kBlocks);
    ExpectAudioBlocks(sinkA, "", kBlocks);
    ExpectAudioBlocks(sinkB, "call-b", kBlocks);
}

TEST(CRTSPVtCall, PeerSeesTunnelFirstThenAudioWithPayloadTypeAndTimestamps)
{
    struct Row { int codec; int payloadType; };
    // Codec 1 is sent as payload type 97, while codecs 0 and 2 both go out as type 0. The opening
    // packet has type 0 whatever the codec.
    const Row rows[] = {{1, 97}, {0, 0}, {2, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.codec);
        UdpPeer peer;
        ASSERT_TRUE(peer.Ok());
        CRTSPVtCall call;
        tagPreStartVtCallResp r;
        ASSERT_TRUE(PrepareAndStart(call, peer.RtpPort(), 0, nullptr, row.codec, &r));
        std::vector<char> first = AudioBlock(1), second = AudioBlock(2);
        ASSERT_EQ(0, call.SendAudioData(first.data(), 160));
        ASSERT_EQ(0, call.SendAudioData(second.data(), 160));
        // A null pointer is accepted when the length is zero. It still produces a packet, with a
        // header and no payload, which takes a sequence number but does not move the timestamp.
        ASSERT_EQ(0, call.SendAudioData(nullptr, 0));

        // Everything leaves from the call's receiving port.
        std::vector<uint8_t> d;
        int fromPort = 0;
        ASSERT_TRUE(peer.Receive(&d, 2000, &fromPort));
        EXPECT_EQ(r.nAudioLocalPort, fromPort);
        calltest::RtpHeader tunnel = calltest::ParseRtp(d);
        EXPECT_EQ("tunnel", std::string(tunnel.payload.begin(), tunnel.payload.end()));
        EXPECT_TRUE(tunnel.marker);
        EXPECT_EQ(0, tunnel.payloadType);

        // The timestamp grows by the block's byte count before the packet is sent: 0 + 160 = 160,
        // then 160 + 160 = 320, and the empty block adds 0 and stays at 320.
        const uint32_t timestamps[] = {160, 320, 320};
        const std::vector<char>* payloads[] = {&first, &second, nullptr};
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(peer.Receive(&d, 2000, &fromPort)) << "packet " << i;
            EXPECT_EQ(r.nAudioLocalPort, fromPort);
            calltest::RtpHeader h = calltest::ParseRtp(d);
            EXPECT_EQ(row.payloadType, h.payloadType);
            EXPECT_TRUE(h.marker);
            EXPECT_EQ(timestamps[i], h.timestamp);
            // The cast keeps the comparison right when the 16-bit sequence number wraps: after an
            // opening packet numbered 65535, the first block is expected to carry 0.
            EXPECT_EQ(static_cast<uint16_t>(tunnel.sequence + 1 + i), h.sequence);
            std::vector<uint8_t> expected;
            if (payloads[i])
                expected.assign(payloads[i]->begin(), payloads[i]->end());
            EXPECT_EQ(expected, h.payload);
        }
    }
}

TEST(CRTSPVtCall, RefusesAudioBlocksThatCannotBeSentWhole)
{
    UdpPeer peer;
    ASSERT_TRUE(peer.Ok());
    CRTSPVtCall call;
    ASSERT_TRUE(PrepareAndStart(call, peer.RtpPort(), 0));
    std::vector<char> big(5109, 'x');
    struct Row { char* data; int len; };
    // A null pointer with a length, a negative length, and one byte over the largest block. The
    // buffer really holds 5109 bytes, so the last row is refused for its length alone.
    const Row refused[] = {{nullptr, 5}, {big.data(), -1}, {big.data(), 5109}};
    for (const Row& row : refused)
        EXPECT_EQ(RTSP_ERR_FAILED, call.SendAudioData(row.data, row.len)) << row.len;
    ASSERT_EQ(0, call.SendAudioData(big.data(), 5108));

    std::vector<uint8_t> d;
    ASSERT_TRUE(peer.Receive(&d)); // the opening packet
    ASSERT_TRUE(peer.Receive(&d));
    calltest::RtpHeader h = calltest::ParseRtp(d);
    EXPECT_EQ(5108u, h.payload.size());
    // Only the accepted block may count. Had the refused 5109 bytes been added as well, the
    // timestamp would be 10217.
    EXPECT_EQ(5108u, h.timestamp) << "refused blocks must not advance the timestamp";
    EXPECT_FALSE(peer.Receive(&d, 200));
}

TEST(CRTSPVtCall, DeliversVideoThatArrivesOutOfOrderInSequence)
{
    UdpPeer peer;
    ASSERT_TRUE(peer.Ok());
    Sink sink;
    CRTSPVtCall call;
    call.RegisterEventCallBack(OnEvent, &sink);
    tagPreStartVtCallResp r;
    ASSERT_TRUE(PrepareAndStart(call, peer.RtpPort(), peer.RtpPort(), &sink, 1, &r));
    // Pairs swapped: 2 1 4 3 ... 26 25; the ten-packet cache holds the last ten back.
    const int packets = 26;
    for (int seq = 1; seq <= packets; seq += 2) {
        // The later packet of each pair goes first, so the receiver has to hold it until its
        // predecessor arrives.
        for (int s : {seq + 1, seq}) {
            ASSERT_TRUE(peer.SendTo(r.nVideoLocalPort,
                                    calltest::BuildRtp(96, static_cast<uint16_t>(s), 3000u * s, "frame" + std::to_string(s))));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // 26 packets sent minus the ten still cached leaves 16, so frames 1 to 16 are expected and 17
    // to 26 are not.
    const size_t delivered = packets - 10;
    ASSERT_TRUE(WaitFor([&] { return sink.Of(RTSP_DATA_VIDEO).size() >= delivered; }));
    // The wait above ends as soon as 16 frames are there. This pause gives surplus frames time to
    // show up, so that the exact count below can catch them.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<Frame> video = sink.Of(RTSP_DATA_VIDEO);
    ASSERT_EQ(delivered, video.size());
    for (size_t i = 0; i < video.size(); ++i) {
        calltest::RtpHeader h = calltest::ParseRtp(video[i].data);
        EXPECT_EQ(i + 1, h.sequence);
        EXPECT_EQ("frame" + std::to_string(i + 1), std::string(h.payload.begin(), h.payload.end()));
        EXPECT_EQ("key", video[i].key);
    }
    // The count stays at one although sixteen frames were delivered: the event marks the start of
    // media and is not repeated per frame.
    EXPECT_EQ(1, sink.mediaArrived.load());
}

TEST(CRTSPVtCall, StopAndDestructionLeaveNoThreadSocketOrPacket)
{
    for (bool stopFirst : {true, false}) {
        SCOPED_TRACE(stopFirst ? "stopped, then destroyed" : "destroyed while running");
        UdpPeer peer;
        ASSERT_TRUE(peer.Ok());
        // Counted after the peer has opened its sockets, so that they belong to the baseline and
        // only the call's own descriptors can change the figure.
        const int fds = calltest::CountOpenFds();
        const int threads = calltest::CountThreads();
        {
            CRTSPVtCall call;
            tagPreStartVtCallResp r;
            ASSERT_TRUE(PrepareAndStart(call, peer.RtpPort(), peer.RtpPort(), nullptr, 1, &r));
            // Starting brings up two driver threads, one for video and one for audio.
            EXPECT_EQ(threads + 2, calltest::CountThreads());
            std::vector<char> block = AudioBlock(0);
            for (int i = 0; i < 5; ++i)
                ASSERT_EQ(0, call.SendAudioData(block.data(), 160));
            // Gives the receiving side a packet as well, so the teardown covers incoming and
            // outgoing packets.
            ASSERT_TRUE(peer.SendTo(r.nAudioLocalPort, calltest::BuildRtp(97, 1, 160, "hello")));
            std::vector<uint8_t> d;
            ASSERT_TRUE(peer.Receive(&d));
            if (stopFirst) {
                EXPECT_EQ(0, call.StopVtCall());
            }
        }
        EXPECT_EQ(fds, calltest::CountOpenFds());
        EXPECT_EQ(threads, calltest::CountThreads());
    }
    // Destroying the pool destroys every packet returned to it; one the call still held would be
    // reported by the leak checker of the sanitizer build.
    RTSP_UnInit();
}

TEST(CRTSPVtCall, TwoHundredCallsInARowLeaveNothingBehind)
{
    UdpPeer peer;
    ASSERT_TRUE(peer.Ok());
    // The baselines are taken once for all 200 calls, so even one descriptor or thread lost per
    // call adds up to a difference of 200.
    const int fds = calltest::CountOpenFds();
    const int threads = calltest::CountThreads();
    std::vector<char> block = AudioBlock(0);
    for (int i = 0; i < 200; ++i) {
        CRTSPVtCall call;
        ASSERT_TRUE(PrepareAndStart(call, peer.RtpPort(), 0)) << "call " << i;
        ASSERT_EQ(0, call.SendAudioData(block.data(), 160));
        ASSERT_EQ(0, call.StopVtCall());
    }
    EXPECT_EQ(fds, calltest::CountOpenFds());
    EXPECT_EQ(threads, calltest::CountThreads());
    RTSP_UnInit();
}

// Call ids and session ids come from one process-wide sequence: the call draws 0, its sessions 1
// and 2, the direct request 3 and the second call 4. The numbers hold only if nothing has drawn
// from it before, so this test needs a process of its own, with ports 4588 and 4590 free.
TEST(CRTSPVtCall, FirstCallOfAProcessHasIdZeroAndSessionIdsOneAndTwo)
{
    CRTSPVtCall call;
    EXPECT_EQ(0, call.GetId());
    tagPreStartVtCallParam p{"key"};
    tagPreStartVtCallResp r;
    ASSERT_EQ(0, call.PreStartVtCall(p, r, OnMedia, nullptr));
    EXPECT_EQ(1, r.nAudioSessionId);
    EXPECT_EQ(2, r.nVideoSessionId);
    EXPECT_EQ(4588, r.nVideoLocalPort);
    EXPECT_EQ(4590, r.nAudioLocalPort);
    // The host's own draws continue the call's numbers.
    EXPECT_EQ(3, Common::CSingleton<CRTSPManager>::GetInstance().GetSequence());
    CRTSPVtCall second;
    EXPECT_EQ(4, second.GetId());
}

TEST(CRTSPVtCall, OperationsOutOfOrderAnswerStateError)
{
    std::vector<char> block = AudioBlock(0);
    tagPreStartVtCallParam p{"key"};
    tagPreStartVtCallResp r;
    tagInviteVtCallResp ri;
    CRTSPVtCall call;
    // Idle.
    EXPECT_EQ(RTSP_ERR_STATE, call.StartVtCall(StartParam(5000, 5002)));
    EXPECT_EQ(RTSP_ERR_STATE, call.StopVtCall());
    EXPECT_EQ(RTSP_ERR_STATE, call.ModifyVtCallStatus(0));
    EXPECT_EQ(RTSP_ERR_STATE, call.SendAudioData(block.data(), 160));
    // Prepared.
    ASSERT_EQ(0, call.PreStartVtCall(p, r, OnMedia, nullptr));
    // The value -7 is one that no successful answer would contain, so finding it afterwards proves
    // that the response was not touched.
    tagPreStartVtCallResp again{-7, -7, -7, -7};
    EXPECT_EQ(RTSP_ERR_STATE, call.PreStartVtCall(p, again, OnMedia, nullptr));
    EXPECT_EQ(-7, again.nAudioLocalPort) << "a refused call writes no response";
    EXPECT_EQ(RTSP_ERR_STATE, call.InviteVtCall(InviteParam(5000, 5002), ri, OnMedia, nullptr));
    EXPECT_EQ(0, call.ModifyVtCallStatus(0));
    EXPECT_EQ(0, call.ModifyVtCallStatus(123));
    // Stopped: idle again, and preparing works once more.
    EXPECT_EQ(0, call.StopVtCall());
    EXPECT_EQ(RTSP_ERR_STATE, call.StopVtCall());
    EXPECT_EQ(RTSP_ERR_STATE, call.SendAudioData(block.data(), 160));
    // The call is left prepared on purpose of no further step; its destructor ends it.
    EXPECT_EQ(0, call.PreStartVtCall(p, r, OnMedia, nullptr));
}

TEST(CRTSPVtCall, EveryPortTakenGivesTheBindingCodeAndAnIdleCall)
{
    // The range holds four ports from 4588; all are taken by sockets that refuse sharing.
    CRTSPManager& manager = Common::CSingleton<CRTSPManager>::GetInstance();
    ASSERT_EQ(0, manager.SetUDPPortRange(4588, 4594));
    std::vector<int> blockers;
    for (int port = 4588; port <= 4594; port += 2) {
        int fd = UdpPeer::Bind(port, true);
        ASSERT_GE(fd, 0) << port;
        blockers.push_back(fd);
    }
    // Taken with the blocking sockets already open, so an equal count after the failure means that
    // the failed preparation closed whatever it had opened.
    const int fds = calltest::CountOpenFds();
    CRTSPVtCall call;
    tagPreStartVtCallParam p{"key"};
    tagPreStartVtCallResp r{-7, -7, -7, -7};
    const int result = call.PreStartVtCall(p, r, OnMedia, nullptr);
    // The exact code depends on the failed bind, so the test only requires a negative value that
    // differs from the state error.
    EXPECT_LT(result, 0);
    EXPECT_NE(RTSP_ERR_STATE, result);
    EXPECT_EQ(-7, r.nVideoLocalPort);
    EXPECT_EQ(fds, calltest::CountOpenFds());
    EXPECT_EQ(RTSP_ERR_STATE, call.StopVtCall()) << "the call is idle";
    ASSERT_EQ(0, manager.SetUDPPortRange(4588, 65532));
    EXPECT_EQ(0, call.PreStartVtCall(p, r, OnMedia, nullptr)) << "the search goes past the taken ports";
    // Ports are tried in steps of two from 4588. With 4588, 4590, 4592 and 4594 taken, the first
    // free one is 4596, and video is served before audio.
    EXPECT_EQ(4596, r.nVideoLocalPort);
    for (int fd : blockers)
        close(fd);
}

TEST(CRTSPVtCall, CopiesShareOneCallThatEndsWithTheLastCopy)
{
    UdpPeer peer;
    ASSERT_TRUE(peer.Ok());
    const int threads = calltest::CountThreads();
    // Calls share the driver threads: a running call shows as its two sessions on them.
    VTKIT::CRTSPDriverPool& drivers = VTKIT::CRTSPDriverPool::Shared();
    const int sessions = drivers.SessionCount();
    {
        CRTSPVtCall a;
        ASSERT_TRUE(PrepareAndStart(a, peer.RtpPort(), 0));
        {
            CRTSPVtCall b(a);
            EXPECT_EQ(a.GetId(), b.GetId());
            CRTSPVtCall c;
            ASSERT_TRUE(PrepareAndStart(c, peer.RtpPort(), 0));
            // Each running call has a video and an audio session, so a and c together add four.
            // The copy b adds none, because it shares a's call.
            EXPECT_EQ(sessions + 4, drivers.SessionCount());
            c = b; // c's own call ends here
            EXPECT_EQ(sessions + 2, drivers.SessionCount());
            EXPECT_EQ(a.GetId(), c.GetId());
            // Assigning through a reference makes this a self-assignment that the compiler does
            // not warn about. It must not release the shared call before taking it again.
            const CRTSPVtCall& self = c;
            c = self;
            EXPECT_EQ(a.GetId(), c.GetId());
        }
        // b and c are gone; a's call still runs.
        EXPECT_EQ(sessions + 2, drivers.SessionCount());
        std::vector<char> block = AudioBlock(0);
        EXPECT_EQ(0, a.SendAudioData(block.data(), 160));
        EXPECT_EQ(0, a.StopVtCall());
        EXPECT_EQ(threads, calltest::CountThreads());
    }
    EXPECT_EQ(threads, calltest::CountThreads());
}

TEST(CRTSPVtCall, LibraryStartAndShutdownKeepOnePool)
{
    RTSP_UnInit(); // without a pool: nothing happens
    RTSP_Init();
    // The pointer is kept to show that a second start reuses the existing pool and does not put a
    // new one in its place.
    auto* pool = GetRTPPacketPool();
    RTSP_Init();
    EXPECT_EQ(pool, GetRTPPacketPool());
    RTSP_UnInit();
    RTSP_UnInit();
}

TEST(CRTSPVtCall, OutOfMemoryInsideAnOperationAnswersFailedAndKeepsTheCallUsable)
{
    // Set right before the constructor, whose first allocation then fails. The constructor lets no
    // exception out; the object exists, but its operations answer with failure.
    t_failNextAllocation = true;
    CRTSPVtCall broken; // its private object cannot be made
    EXPECT_EQ(RTSP_ERR_FAILED, broken.GetId());
    EXPECT_EQ(RTSP_ERR_FAILED, broken.StopVtCall());
    EXPECT_FALSE(broken.RegisterEventCallBack(nullptr, nullptr));

    UdpPeer peer;
    ASSERT_TRUE(peer.Ok());
    CRTSPVtCall call;
    tagPreStartVtCallParam p{"key"};
    tagPreStartVtCallResp r;
    t_failNextAllocation = true; // the video session
    EXPECT_EQ(RTSP_ERR_FAILED, call.PreStartVtCall(p, r, OnMedia, nullptr));
    EXPECT_EQ(RTSP_ERR_STATE, call.StopVtCall()) << "nothing was prepared";
    // The flag was used up by the failed attempt, so the same object can now be prepared normally.
    ASSERT_EQ(0, call.PreStartVtCall(p, r, OnMedia, nullptr));
    EXPECT_EQ(0, call.StartVtCall(StartParam(peer.RtpPort(), 0)));
    std::vector<char> block = AudioBlock(0);
    EXPECT_EQ(0, call.SendAudioData(block.data(), 160));
    EXPECT_EQ(0, call.StopVtCall());
}

TEST(CRTSPVtCall, AudioBeforeTheStartIsRefusedSoThePeerGetsTheOpeningPacketFirst)
{
    UdpPeer peer;
    ASSERT_TRUE(peer.Ok());
    CRTSPVtCall call;
    tagPreStartVtCallParam p{"key"};
    tagPreStartVtCallResp r;
    ASSERT_EQ(0, call.PreStartVtCall(p, r, OnMedia, nullptr));
    // Filled from a different number than the block sent later, so a stale block that had been
    // queued would be recognised by its payload.
    std::vector<char> stale = AudioBlock(9);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(RTSP_ERR_STATE, call.SendAudioData(stale.data(), 160));
    ASSERT_EQ(0, call.StartVtCall(StartParam(peer.RtpPort(), 0)));
    std::vector<char> block = AudioBlock(1);
    ASSERT_EQ(0, call.SendAudioData(block.data(), 160));

    std::vector<uint8_t> d;
    ASSERT_TRUE(peer.Receive(&d));
    calltest::RtpHeader first = calltest::ParseRtp(d);
    EXPECT_EQ("tunnel", std::string(first.payload.begin(), first.payload.end()));
    ASSERT_TRUE(peer.Receive(&d));
    calltest::RtpHeader second = calltest::ParseRtp(d);
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.end()), second.payload);
    // Three refused blocks of 160 bytes would have brought the timestamp to 480 + 160 = 640.
    EXPECT_EQ(160u, second.timestamp) << "refused blocks must not advance the timestamp";
    EXPECT_FALSE(peer.Receive(&d, 200));
}

TEST(CRTSPVtCall, PeerPortsOutOfRangeAreRefusedBeforeAnythingChanges)
{
    struct Row { int audio; int video; };
    // Audio needs a port from 1 to 65535, while video may also be 0. The large values matter
    // because cutting them to 16 bits would give plausible ports: 70000 would become 4464.
    const Row refused[] = {{0, 0}, {-1, 0}, {65536, 0}, {70000, 0}, {INT_MAX, 0}, {INT_MIN, 0},
                           {5000, -1}, {5000, 65536}, {5000, INT_MAX}};
    UdpPeer peer, other;
    ASSERT_TRUE(peer.Ok() && other.Ok());
    const int threads = calltest::CountThreads();
    tagPreStartVtCallParam p{"key"};
    tagPreStartVtCallResp r;
    std::vector<char> block = AudioBlock(1);
    CRTSPVtCall call;
    ASSERT_EQ(0, call.PreStartVtCall(p, r, OnMedia, nullptr));
    for (const Row& row : refused) {
        SCOPED_TRACE(std::to_string(row.audio) + "/" + std::to_string(row.video));
        // Idle: nothing is prepared.
        CRTSPVtCall idle;
        tagInviteVtCallResp ri{-7, -7, -7, -7};
        EXPECT_EQ(RTSP_ERR_FAILED, idle.InviteVtCall(InviteParam(row.audio, row.video), ri, OnMedia, nullptr));
        EXPECT_EQ(-7, ri.nAudioLocalPort);
        EXPECT_EQ(RTSP_ERR_STATE, idle.StopVtCall());
        // Prepared: still prepared, nothing queued.
        EXPECT_EQ(RTSP_ERR_FAILED, call.StartVtCall(StartParam(row.audio, row.video)));
        EXPECT_EQ(threads, calltest::CountThreads());
        EXPECT_EQ(RTSP_ERR_STATE, call.SendAudioData(block.data(), 160));
    }
    // Started: still sends to its peer.
    ASSERT_EQ(0, call.StartVtCall(StartParam(peer.RtpPort(), 0)));
    for (const Row& row : refused)
        EXPECT_EQ(RTSP_ERR_FAILED, call.StartVtCall(StartParam(row.audio, row.video)));
    ASSERT_EQ(0, call.SendAudioData(block.data(), 160));
    std::vector<uint8_t> d;
    ASSERT_TRUE(peer.Receive(&d));
    // The fixed RTP header takes 12 bytes; the payload follows it.
    EXPECT_EQ("tunnel", std::string(d.begin() + 12, d.end()));
    ASSERT_TRUE(peer.Receive(&d));
    EXPECT_EQ(160u, calltest::ParseRtp(d).timestamp);
    EXPECT_FALSE(other.Receive(&d, 100));
    // The ends of the ranges are ports.
    EXPECT_EQ(0, call.StartVtCall(StartParam(65535, 65535)));
    EXPECT_EQ(0, call.StartVtCall(StartParam(1, 0)));
    EXPECT_EQ(0, call.StopVtCall());
}

namespace {

// Lets the first g_threadsAllowed thread creations through, then refuses them.
std::atomic<int> g_threadsAllowed{0};

// Handed to the thread layer as its check: true lets the thread be made, false refuses it.
bool AllowThread()
{
    // fetch_sub returns the value before the subtraction. With one thread allowed, the first call
    // sees 1 and passes, the second sees 0 and is refused, and later ones see negative values and
    // are refused too.
    return g_threadsAllowed.fetch_sub(1) > 0;
}

// Removes the refusal at the end of a test, whatever its outcome.
struct ThreadRefusal {
    explicit ThreadRefusal(int allowed)
    {
        // The count is set before the check is installed, so the first thread creation that asks
        // already finds the right number.
        g_threadsAllowed = allowed;
        AX_SetThreadCreationCheck(AllowThread);
    }
    ~ThreadRefusal() { AX_SetThreadCreationCheck(nullptr); }
};

} // namespace

TEST(CRTSPVtCall, StartWithoutItsThreadsAnswersFailedAndLeavesTheCallPrepared)
{
    UdpPeer peer;
    ASSERT_TRUE(peer.Ok());
    std::vector<char> block = AudioBlock(1);
    for (bool invite : {false, true}) {
        for (int allowed : {0, 1}) { // the video driver's thread fails, or the audio driver's
            SCOPED_TRACE(std::string(invite ? "InviteVtCall" : "StartVtCall") + ", threads allowed " +
                         std::to_string(allowed));
            const int threads = calltest::CountThreads();
            CRTSPVtCall call;
            if (invite) {
                // Lives only to the end of this branch, so thread creation works again when the
                // call is started below.
                ThreadRefusal refusal(allowed);
                tagInviteVtCallResp ri{-7, -7, -7, -7};
                EXPECT_EQ(RTSP_ERR_FAILED, call.InviteVtCall(InviteParam(peer.RtpPort(), 0), ri, OnMedia, nullptr));
                // Unlike a refusal for bad ports, this failure comes after the preparation
                // succeeded, so the response is filled in and the host can retry with StartVtCall.
                EXPECT_GT(ri.nAudioLocalPort, 0) << "the prepared call's ports are given";
            } else {
                tagPreStartVtCallParam p{"key"};
                tagPreStartVtCallResp r;
                ASSERT_EQ(0, call.PreStartVtCall(p, r, OnMedia, nullptr));
                ThreadRefusal refusal(allowed);
                EXPECT_EQ(RTSP_ERR_FAILED, call.StartVtCall(StartParam(peer.RtpPort(), 0)));
            }
            // With one thread allowed, the first driver's thread was already made when the second
            // failed, so the failed start has to end it again.
            EXPECT_EQ(threads, calltest::CountThreads());
            EXPECT_EQ(RTSP_ERR_STATE, call.SendAudioData(block.data(), 160)) << "not started";
            std::vector<uint8_t> d;
            // The failed start must not have sent the opening packet; otherwise the peer would get
            // it twice once the retry succeeds.
            EXPECT_FALSE(peer.Receive(&d, 100));
            // Prepared: it starts once threads can be made.
            ASSERT_EQ(0, call.StartVtCall(StartParam(peer.RtpPort(), 0)));
            ASSERT_EQ(0, call.SendAudioData(block.data(), 160));
            ASSERT_TRUE(peer.Receive(&d));
            EXPECT_EQ("tunnel", std::string(d.begin() + 12, d.end()));
            ASSERT_TRUE(peer.Receive(&d));
            EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.end()), calltest::ParseRtp(d).payload);
            EXPECT_EQ(0, call.StopVtCall());
        }
    }
}
