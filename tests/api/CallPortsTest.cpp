// What a started call does with its local ports against other sockets and other senders: no other
// socket of any user may bind them, and only the peer's address may feed them media.
#include "api/VTKIT.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/CallTestSupport.h"

using namespace VTKIT;
using calltest::UdpPeer;
using calltest::WaitFor;

namespace {

// Frames per data kind and media-arrived events of one call.
struct Counts {
    std::atomic<int> audio{0};
    std::atomic<int> video{0};
    std::atomic<int> arrived{0};
};

int CountMedia(rtsp_media_func_e, const char*, int kind, char*, int, void* user)
{
    Counts* counts = static_cast<Counts*>(user);
    if (kind == RTSP_DATA_AUDIO)
        ++counts->audio;
    else if (kind == RTSP_DATA_VIDEO)
        ++counts->video;
    return 0;
}

void CountEvent(int event, void*, unsigned int, void* user)
{
    if (event == RTSP_EVENT_MEDIA_ARRIVED)
        ++static_cast<Counts*>(user)->arrived;
}

// A started (or invited) call towards 127.0.0.1 whose peer sends no video port.
struct AudioOnlyCall {
    AudioOnlyCall(int peerAudioPort, bool invite)
    {
        call.RegisterEventCallBack(CountEvent, &counts);
        if (invite) {
            tagInviteVtCallResp resp;
            result = call.InviteVtCall(calltest::InviteParam(peerAudioPort, 0), resp, CountMedia, &counts);
            audioPort = resp.nAudioLocalPort;
            videoPort = resp.nVideoLocalPort;
        } else {
            tagPreStartVtCallParam param{"key"};
            tagPreStartVtCallResp resp;
            result = call.PreStartVtCall(param, resp, CountMedia, &counts);
            if (result == 0)
                result = call.StartVtCall(calltest::StartParam(peerAudioPort, 0));
            audioPort = resp.nAudioLocalPort;
            videoPort = resp.nVideoLocalPort;
        }
    }
    Counts counts;
    CRTSPVtCall call;
    int result = -1;
    int audioPort = 0;
    int videoPort = 0;
};

// Tries to bind the port in a child process (as the given user) with every mix of address and
// port reuse, on the wildcard and on the loopback address; the child's exit code is the number of
// binds that succeeded.
int BindsInChild(const std::vector<int>& ports, uid_t uid)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (uid != getuid() && setuid(uid) != 0)
            _exit(100);
        int bound = 0;
        for (int port : ports) {
            for (int options = 0; options < 4; ++options) {
                for (in_addr_t address : {htonl(INADDR_ANY), htonl(INADDR_LOOPBACK)}) {
                    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
                    int on = 1;
                    if ((options & 1) != 0)
                        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
                    if ((options & 2) != 0)
                        setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
                    sockaddr_in a{};
                    a.sin_family = AF_INET;
                    a.sin_port = htons(static_cast<uint16_t>(port));
                    a.sin_addr.s_addr = address;
                    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
                        ++bound;
                    close(fd);
                }
            }
        }
        _exit(bound);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

TEST(CallPorts, NoOtherSocketOfAnyUserCanBindAStartedCallsPorts)
{
    UdpPeer peer;
    ASSERT_TRUE(peer.Ok());
    AudioOnlyCall c(peer.RtpPort(), false);
    ASSERT_EQ(0, c.result);
    const std::vector<int> ports = {c.audioPort, c.audioPort + 1, c.videoPort, c.videoPort + 1};
    const int probe = UdpPeer::Bind(0);
    const int freePort = UdpPeer::PortOf(probe);
    close(probe);
    for (uid_t uid : {getuid(), static_cast<uid_t>(65534)}) {
        // A free port binds in every way: the probe itself works under this user.
        EXPECT_EQ(8, BindsInChild({freePort}, uid)) << "uid " << uid;
        EXPECT_EQ(0, BindsInChild(ports, uid)) << "uid " << uid;
    }

    // The call still sends from its receiving port and still receives.
    std::vector<uint8_t> tunnel;
    int fromPort = 0;
    ASSERT_TRUE(peer.Receive(&tunnel, 10000, &fromPort));
    EXPECT_EQ(c.audioPort, fromPort);
    ASSERT_TRUE(peer.SendTo(c.audioPort, calltest::BuildRtp(97, 1, 160, std::string(160, 'a'))));
    EXPECT_TRUE(WaitFor([&] { return c.counts.audio.load() == 1; }, 10000));
}

TEST(CallPorts, MediaFromAnyoneButThePeerIsDroppedAlsoOnAStreamThatSendsNowhere)
{
    for (bool invite : {false, true}) {
        SCOPED_TRACE(invite ? "invited" : "started");
        UdpPeer peer;
        ASSERT_TRUE(peer.Ok());
        AudioOnlyCall c(peer.RtpPort(), invite);
        ASSERT_EQ(0, c.result);

        // A stranger on another loopback address sends more video than the ten-packet cache holds,
        // and audio too.
        const int stranger = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = inet_addr("127.0.0.9");
        ASSERT_EQ(0, bind(stranger, reinterpret_cast<sockaddr*>(&from), sizeof from));
        for (int seq = 1; seq <= 15; ++seq) {
            for (int port : {c.videoPort, c.audioPort}) {
                const std::vector<uint8_t> d = calltest::BuildRtp(96, static_cast<uint16_t>(seq), 3000u * seq, "x");
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_port = htons(static_cast<uint16_t>(port));
                to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                ASSERT_EQ(static_cast<ssize_t>(d.size()),
                          sendto(stranger, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to));
            }
        }
        close(stranger);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(0, c.counts.video.load());
        EXPECT_EQ(0, c.counts.audio.load());
        EXPECT_EQ(0, c.counts.arrived.load());

        // The peer's audio is the first media: it raises the event.
        ASSERT_TRUE(peer.SendTo(c.audioPort, calltest::BuildRtp(97, 1, 160, std::string(160, 'a'))));
        EXPECT_TRUE(WaitFor([&] { return c.counts.arrived.load() == 1; }, 10000));
        EXPECT_TRUE(WaitFor([&] { return c.counts.audio.load() == 1; }, 10000));
        EXPECT_EQ(0, c.counts.video.load());
    }
}
