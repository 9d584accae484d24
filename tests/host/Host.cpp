// A host program built against the installed package: the manager must be one object for the
// host, its plugin and the library, the condition variable must wake a waiter, and two calls on
// loopback must carry audio from one to the other.
#include "HostPlugin.h"

#include <vtkit/VTKIT.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// Changed only through Expect on the main thread, never from a callback, so a plain int is enough.
// main turns it into the exit code.
int g_failures = 0;

// A failed check is printed and counted but does not end the program, so the later checks still
// run. The value in got serves only the message; ok alone decides.
void Expect(bool ok, const char* what, int got)
{
    if (!ok) {
        std::printf("FAILED: %s (got %d)\n", what, got);
        ++g_failures;
    }
}

// What the receiving call hands to the host: the audio frames and the media-arrived events.
struct Received {
    // Guards the two frame counters, which OnMedia raises while MakeACall polls. The event counter
    // is atomic because OnEvent takes no lock.
    std::mutex mutex;
    int frames = 0;
    // Kept apart from frames because a call's opening packet also arrives as an audio frame. Its
    // payload "tunnel" is 6 bytes, so that frame has 14 bytes and fails the length test of 168.
    int goodFrames = 0;
    std::atomic<int> arrived{0};
};

int OnMedia(VTKIT::rtsp_media_func_e func, const char* key, int kind, char* data, int len, void* user)
{
    // The last two bytes are the payload length, low byte first: 160 is 0xA0 0x00.
    static const unsigned char header[8] = {0x00, 0x00, 0x01, 0xF0, 0x0C, 0x02, 160, 0};
    Received* received = static_cast<Received*>(user);
    if (kind != VTKIT::RTSP_DATA_AUDIO)
        return 0;
    std::lock_guard<std::mutex> lock(received->mutex);
    ++received->frames;
    // 168 is the 8-byte header plus a 160-byte block. The length is tested before the header and
    // data[8] are read, so a shorter frame is not read past its end. The cast is needed because a
    // signed char holding 0xA5 would compare as negative.
    if (func == VTKIT::RTSP_MEDIA_FUNC_VTCALL && std::strcmp(key, "host-call") == 0 && len == 168 &&
        std::memcmp(data, header, 8) == 0 && static_cast<unsigned char>(data[8]) == 0xA5)
        ++received->goodFrames;
    return 0;
}

void OnEvent(int event, void*, unsigned int, void* user)
{
    if (event == VTKIT::RTSP_EVENT_MEDIA_ARRIVED)
        ++static_cast<Received*>(user)->arrived;
}

// Two calls on 127.0.0.1, each started with the other's ports; the first sends 20 blocks.
void MakeACall()
{
    VTKIT::RTSP_Init();
    // Declared outside the block of the calls, so it outlives both objects that hold its address
    // for their callbacks.
    Received received;
    {
        VTKIT::CRTSPVtCall sender;
        VTKIT::CRTSPVtCall receiver;
        // Registered before the start so that the first media cannot come too early to be counted.
        // The sender gets no event callback, so arrived counts the receiver's events alone.
        receiver.RegisterEventCallBack(OnEvent, &received);
        VTKIT::tagPreStartVtCallParam param;
        param.strCallId = "host-call";
        VTKIT::tagPreStartVtCallResp sent, recv;
        // Both calls are prepared before either starts, because each start needs the local ports
        // that the other's preparation returned.
        int got = sender.PreStartVtCall(param, sent, OnMedia, &received);
        Expect(got == 0, "the sending call is prepared", got);
        got = receiver.PreStartVtCall(param, recv, OnMedia, &received);
        Expect(got == 0, "the receiving call is prepared", got);
        VTKIT::tagStartVtCallParam start;
        start.nAudioCodec = 1;
        start.nAudioSampleRate = 8000;
        start.strRemoteIP = "127.0.0.1";
        start.nRemoteAudioPort = recv.nAudioLocalPort;
        start.nRemoteVideoPort = recv.nVideoLocalPort;
        got = sender.StartVtCall(start);
        Expect(got == 0, "the sending call starts", got);
        // The same parameters serve the second start; only the ports change to the sender's.
        start.nRemoteAudioPort = sent.nAudioLocalPort;
        start.nRemoteVideoPort = sent.nVideoLocalPort;
        got = receiver.StartVtCall(start);
        Expect(got == 0, "the receiving call starts", got);

        char block[160];
        std::memset(block, 0xA5, sizeof block);
        for (int i = 0; i < 20; ++i) {
            got = sender.SendAudioData(block, sizeof block);
            Expect(got == 0, "a block is sent", got);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Polls for up to 10 seconds (1000 times 10 ms). The lock is released before each sleep so
        // that OnMedia can count. Running out of time is not reported here but by the check of
        // goodFrames below.
        for (int i = 0; i < 1000; ++i) {
            {
                std::lock_guard<std::mutex> lock(received.mutex);
                if (received.goodFrames >= 20)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        got = sender.StopVtCall();
        Expect(got == 0, "the sending call stops", got);
        got = receiver.StopVtCall();
        Expect(got == 0, "the receiving call stops", got);
    }
    // An exact comparison: a lost block leaves fewer than 20, and one delivered twice before the
    // stop gives more.
    Expect(received.goodFrames == 20, "every audio block arrives framed", received.goodFrames);
    Expect(received.arrived == 1, "media-arrived is raised once", received.arrived);
    VTKIT::RTSP_UnInit();
}

int IgnoreMedia(VTKIT::rtsp_media_func_e, const char*, int, char*, int, void*)
{
    return 0;
}

// The library's own draws (a call's id, its session ids and ports) and the host's come from one
// sequence and one port cycle.
void CheckCallContinuesTheManager(VTKIT::CRTSPManager& manager)
{
    VTKIT::RTSP_Init();
    {
        VTKIT::CRTSPVtCall call;
        // main and the plugin have already drawn 0, 1 and 2.
        int got = call.GetId();
        Expect(got == 3, "a new call takes the next sequence number, 3", got);
        got = manager.GetSequence();
        Expect(got == 4, "the host continues after the call with 4", got);

        VTKIT::tagPreStartVtCallParam param;
        param.strCallId = "host-call";
        VTKIT::tagPreStartVtCallResp resp;
        got = call.PreStartVtCall(param, resp, IgnoreMedia, nullptr);
        Expect(got == 0, "the call is prepared", got);
        // Sorted so that the check holds whichever of the two streams got the lower port.
        const int low = resp.nAudioLocalPort < resp.nVideoLocalPort ? resp.nAudioLocalPort : resp.nVideoLocalPort;
        const int high = resp.nAudioLocalPort < resp.nVideoLocalPort ? resp.nVideoLocalPort : resp.nAudioLocalPort;
        // A failure shows both ports in one number: 4592 and 4596 would print as 459204596.
        Expect(low == 4592 && high == 4594, "the call's ports follow the plugin's: 4592 and 4594", low * 100000 + high);
        got = manager.GetUDPPort();
        Expect(got == 4596, "the host's next port follows the call's", got);
        // The preparation took 5 and 6 after the host's 4.
        got = manager.GetSequence();
        Expect(got == 7, "the call's two session numbers came from the same sequence", got);
        got = call.StopVtCall();
        Expect(got == 0, "the call stops", got);
    }
    VTKIT::RTSP_UnInit();
}

}  // namespace

// The checks expect exact numbers, so their order matters: an additional draw of a sequence number
// or port shifts every later expectation. MakeACall comes last because its calls draw too.
int main()
{
    VTKIT::CRTSPManager& manager = Common::CSingleton<VTKIT::CRTSPManager>::GetInstance();
    Expect(&manager == PluginManagerAddress(), "host and plugin reach the same manager", 0);
    int got = manager.GetSequence();
    Expect(got == 0, "the host's first sequence number is 0", got);
    got = PluginDrawSequence();
    Expect(got == 1, "the plugin continues with 1", got);
    got = manager.GetSequence();
    Expect(got == 2, "the host continues with 2", got);
    got = manager.GetUDPPort();
    Expect(got == 4588, "the first port is 4588", got);
    got = PluginDrawPort();
    Expect(got == 4590, "the plugin's port is 4590", got);
    CheckCallContinuesTheManager(manager);

    VTKIT::CConditionVariable cv;
    got = cv.ConditionVariableTimedWait(0);
    Expect(got == VTKIT::RTSP_ERR_TIMEOUT, "a wait of 0 seconds times out", got);
    std::atomic<bool> woken(false);
    // Repeats the notice because one sent before the main thread waits may wake nobody. It gives
    // up after about 20 seconds (400 times 50 ms), within the 30-second wait, so a failed wake-up
    // ends as a failed check.
    std::thread notifier([&] {
        for (int i = 0; i < 400 && !woken; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            cv.ConditionVariableNotifyAll(42);
        }
    });
    got = cv.ConditionVariableTimedWait(30);
    woken = true;
    notifier.join();
    Expect(got == 42, "a notice from another thread ends the wait with its result", got);

    MakeACall();

    std::printf("%s: %d failure(s)\n", g_failures == 0 ? "host ok" : "host FAILED", g_failures);
    return g_failures == 0 ? 0 : 1;
}
