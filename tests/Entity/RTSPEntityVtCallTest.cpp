/*
 * Starts and stops audio and video calls on a test entity and checks what each step leaves in the
 * two sessions, their units and their drivers. Parameters go in through InviteVtCall or
 * StartVtCall; results are read from session and unit fields, return codes and the datagrams that
 * reach a UDP peer on the loopback address. The start tests run PrepareEntity first. A unit handle
 * of -1 means that the unit sits in no driver, and a remote port of 0 gives that medium no peer.
 */
#include "Entity/RTSPEntityVtCall.h"

#include <gtest/gtest.h>

#include <vector>

#include "Base/RTSPBaseUnit.h"
#include "Base/RTSPDriver.h"
#include "Entity/EntityTestSupport.h"
#include "support/CallTestSupport.h"

using namespace VTKIT;
using entitytest::NewEntity;
using entitytest::PrepareEntity;
using entitytest::TestEntity;

namespace {

// Apart from the call type and the ports the numbers are fixed and differ from each other, so a
// value copied into the wrong member shows up in the expectations.
tagInviteVtCallParam Invite(int callType, int remoteAudioPort, int remoteVideoPort)
{
    tagInviteVtCallParam p;
    p.nCallType = callType;
    p.nAudioCodec = 4;
    p.nAudioAttr = 9;
    p.nAudioSampleRate = 16000;
    p.strRemoteIP = "127.0.0.1";
    p.nRemoteAudioPort = remoteAudioPort;
    p.nRemoteVideoPort = remoteVideoPort;
    p.nMediaAttr1 = 11;
    p.nMediaAttr2 = 12;
    p.nMediaAttr3 = 13;
    return p;
}

tagStartVtCallParam Start(const std::string& host, int remoteAudioPort, int remoteVideoPort)
{
    tagStartVtCallParam p;
    p.nCallType = 2;
    p.nAudioCodec = 1;
    p.nAudioSampleRate = 8000;
    p.strRemoteIP = host;
    p.nRemoteAudioPort = remoteAudioPort;
    p.nRemoteVideoPort = remoteVideoPort;
    return p;
}

} // namespace

TEST(CRTSPEntityVtCall, InviteWritesTheCallOntoBothSessions)
{
    calltest::UdpPeer peer;
    ASSERT_TRUE(peer.Ok());
    struct Row { int callType; int status; };
    // Call type 1 leads to status 3, types 0 and 2 lead to status 2. Each row gets a new entity,
    // so no status carries over from the row before.
    const Row rows[] = {{0, 2}, {1, 3}, {2, 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.callType);
        auto entity = NewEntity();
        tagInviteVtCallResp resp;
        ASSERT_EQ(0, entity->InviteVtCall(Invite(row.callType, peer.RtpPort(), 0), resp, nullptr, nullptr));
        VtVideoSession* video = entity->Video();
        VtAudioSession* audio = entity->Audio();
        EXPECT_EQ(row.status, video->m_nCallStatus);
        EXPECT_EQ(row.status, audio->m_nCallStatus);
        EXPECT_EQ(row.callType, audio->m_nCallType);
        EXPECT_EQ(row.callType, video->m_nCallType);
        EXPECT_EQ(13, video->m_nMediaAttr3);
        EXPECT_EQ(13, audio->m_nMediaAttr3);
        EXPECT_EQ(4, audio->m_nAudioCodec);
        EXPECT_EQ(16000, audio->m_nSampleRate);
        EXPECT_EQ(9, audio->m_nAudioAttr);
        EXPECT_EQ("", audio->m_strMediaKey);
        EXPECT_EQ("", video->m_strMediaKey);
        EXPECT_EQ(10, video->m_nMaxCache);
        // Video port 0: the video unit has no peer; the audio unit has one.
        EXPECT_FALSE(video->m_pUnit->m_bStarted);
        EXPECT_TRUE(audio->m_pUnit->m_bStarted);
        // The argument 77 does not become the status: both sessions go to 4, whether they held 2
        // or 3 before.
        EXPECT_EQ(0, entity->ModifyVtCallStatus(77));
        EXPECT_EQ(4, video->m_nCallStatus);
        EXPECT_EQ(4, audio->m_nCallStatus);
    }
}

TEST(CRTSPEntityVtCall, SecondStartKeepsOneRegistrationPerUnitAndMovesToTheNewPeer)
{
    calltest::UdpPeer first, second;
    ASSERT_TRUE(first.Ok() && second.Ok());
    auto entity = NewEntity();
    ASSERT_EQ(0, PrepareEntity(*entity));
    ASSERT_EQ(0, entity->StartVtCall(Start("127.0.0.1", first.RtpPort(), 0)));
    CRTSPBaseUnit* audioUnit = entity->Audio()->m_pUnit;
    CRTSPBaseUnit* videoUnit = entity->Video()->m_pUnit;
    // The handles are kept before the second start, to tell a reused registration from a new one.
    // The video unit has one too although its port is 0, so registration does not depend on a
    // peer.
    const int audioHandle = audioUnit->m_nDriverHandle;
    const int videoHandle = videoUnit->m_nDriverHandle;
    ASSERT_NE(-1, audioHandle);
    ASSERT_NE(-1, videoHandle);
    CRTSPDriver* audioDriver = entity->AudioDriver();

    ASSERT_EQ(0, entity->StartVtCall(Start("127.0.0.1", second.RtpPort(), 0)));
    EXPECT_EQ(audioHandle, audioUnit->m_nDriverHandle) << "re-registered in a second slot";
    EXPECT_EQ(videoHandle, videoUnit->m_nDriverHandle);
    EXPECT_EQ(audioDriver, entity->AudioDriver());
    // One removal empties the driver: a second registration would have left a slot behind.
    EXPECT_EQ(0, audioDriver->RemoveUnit(audioUnit));
    EXPECT_EQ(-1, audioDriver->RemoveUnit(audioUnit));
    // Getting the old handle back shows that the slot was freed, and it restores the registration
    // before the block is sent.
    EXPECT_EQ(audioHandle, audioDriver->AddUnit(audioUnit));

    char block[160] = {1, 2, 3};
    ASSERT_EQ(0, entity->SendAudioData(block, sizeof block));
    // The new peer gets the opening packets still queued, then the block.
    std::vector<uint8_t> d;
    calltest::RtpHeader h;
    // Reads at most three datagrams and stops at payload type 97, which marks the block. If none
    // has it, h keeps the last header and the check below fails.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(second.Receive(&d));
        h = calltest::ParseRtp(d);
        if (h.payloadType == 97)
            break;
    }
    EXPECT_EQ(97, h.payloadType);
    EXPECT_EQ(160u, h.payload.size());
    EXPECT_EQ(0, entity->StopVtCall());
}

TEST(CRTSPEntityVtCall, UnresolvablePeerStartsTheCallWithoutSending)
{
    if (!calltest::InPrivateNetwork())
        GTEST_SKIP() << "resolves a name: runs only in the private network namespace of scripts/ctest.sh";
    auto entity = NewEntity();
    ASSERT_EQ(0, PrepareEntity(*entity));
    // Both ports are non-zero, so the name that does not resolve is what keeps the units from
    // starting. The start itself still returns 0.
    ASSERT_EQ(0, entity->StartVtCall(Start("peer.invalid", 5000, 5002)));
    EXPECT_FALSE(entity->Audio()->m_pUnit->m_bStarted);
    EXPECT_FALSE(entity->Video()->m_pUnit->m_bStarted);
    EXPECT_NE(nullptr, entity->AudioDriver());
    char block[160] = {};
    // Sending on a unit that is not started returns 0 each time, so the return code does not tell
    // the caller that there is no peer.
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(0, entity->SendAudioData(block, sizeof block));
    EXPECT_EQ(0, entity->StopVtCall());
}

namespace {

// A driver whose server takes no unit, as a full one would.
class RefusingDriver : public CRTSPDriver {
public:
    // A successful AddUnit returns the slot handle; -1 is also what an unattached unit holds in
    // m_nDriverHandle.
    int AddUnit(CRTSPBaseUnit*) override { return -1; }
};

} // namespace

TEST(CRTSPEntityVtCall, UnitThatCannotBeAttachedLeavesTheCallPreparedWithoutThreads)
{
    calltest::UdpPeer peer;
    ASSERT_TRUE(peer.Ok());
    // Counted before the entity exists, so a thread left over from the failed start makes the
    // later count differ.
    const int threads = calltest::CountThreads();
    auto entity = NewEntity();
    ASSERT_EQ(0, PrepareEntity(*entity));
    RefusingDriver* refusing = new RefusingDriver;
    refusing->Init(0);
    // Only the audio driver is replaced. The checks on the video driver and unit below therefore
    // show that a failure on one side leaves nothing behind on the other.
    entity->m_pAudioDriver = refusing; // the call takes it over
    EXPECT_EQ(RTSP_ERR_FAILED, entity->StartVtCall(Start("127.0.0.1", peer.RtpPort(), 0)));
    EXPECT_EQ(nullptr, entity->AudioDriver());
    EXPECT_EQ(nullptr, entity->VideoDriver());
    EXPECT_EQ(-1, entity->Video()->m_pUnit->m_nDriverHandle) << "no half-started call";
    EXPECT_EQ(threads, calltest::CountThreads());
    char block[160] = {};
    EXPECT_EQ(RTSP_ERR_STATE, entity->SendAudioData(block, sizeof block)) << "prepared, not started";

    // The retry needs no second PrepareEntity: the failed start kept the prepared state and
    // dropped the refusing driver, so this start can attach the audio unit.
    ASSERT_EQ(0, entity->StartVtCall(Start("127.0.0.1", peer.RtpPort(), 0)));
    EXPECT_EQ(0, entity->SendAudioData(block, sizeof block));
    EXPECT_EQ(0, entity->StopVtCall());
}
