// stop_from_callback: what a callback may do with its own call.
//
// Callbacks run on the call's receiving threads. An operation that would wait for those threads
// (StopVtCall, StartVtCall, PreStartVtCall, InviteVtCall) is refused there with
// RTSP_ERR_IN_CALLBACK and changes nothing; GetId works. The host stops the call from one of its
// own threads, or destroys the last handle inside the callback: the library then defers the
// teardown to its worker thread.
#include <vtkit/VTKIT.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

bool g_ok = true;  // written by main() only

void Expect(bool what, const char* text)
{
    std::printf("%s %s\n", what ? "  yes:" : "  NO: ", text);
    g_ok = g_ok && what;
}

// Shared by one receiving call's callback and main().
struct Receiver {
    VTKIT::CRTSPVtCall* call = nullptr;  // the handle the callback works on
    std::mutex mutex;
    std::condition_variable cv;
    bool handled = false;  // the callback has done its part
    int stopRc = 0, startRc = 0, id = -1;
    std::atomic<int> lateFrames{0};  // frames delivered after the handle was destroyed
};

bool IsAudioBlock(int kind, int len) { return kind == VTKIT::RTSP_DATA_AUDIO && len == 8 + 160; }

// Call B: try what the header refuses, do what it allows, then leave the stop to main().
int TryFromCallback(VTKIT::rtsp_media_func_e, const char*, int kind, char*, int len, void* user)
{
    Receiver* r = static_cast<Receiver*>(user);
    if (!IsAudioBlock(kind, len))
        return 0;  // the opening "tunnel" packet
    std::lock_guard<std::mutex> lock(r->mutex);
    if (r->handled)
        return 0;
    r->stopRc = r->call->StopVtCall();                                // refused: -8
    r->startRc = r->call->StartVtCall(VTKIT::tagStartVtCallParam());  // refused: -8
    r->id = r->call->GetId();                                         // allowed
    // SendAudioData and ModifyVtCallStatus are allowed too, but they take the call's lock while
    // this callback holds the session's, and StopVtCall on another thread takes them the other way
    // round: the two would wait for each other. Hand replies to a host thread instead.
    r->handled = true;
    r->cv.notify_one();  // main() stops the call
    return 0;
}

// Call C: destroy the last (here: only) handle of the call inside its own callback.
int DestroyFromCallback(VTKIT::rtsp_media_func_e, const char*, int kind, char*, int len, void* user)
{
    Receiver* r = static_cast<Receiver*>(user);
    if (!IsAudioBlock(kind, len))
        return 0;
    std::lock_guard<std::mutex> lock(r->mutex);
    if (r->handled) {
        ++r->lateFrames;  // must never happen: nothing is delivered once that callback returned
        return 0;
    }
    delete r->call;  // returns at once; threads and ports go shortly afterwards
    r->call = nullptr;
    r->handled = true;
    r->cv.notify_one();
    return 0;
}

VTKIT::tagStartVtCallParam Towards(int audioPort, int videoPort)
{
    VTKIT::tagStartVtCallParam p;
    p.nAudioSampleRate = 8000;
    p.strRemoteIP = "127.0.0.1";
    p.nRemoteAudioPort = audioPort;
    p.nRemoteVideoPort = videoPort;
    return p;
}

// Sends a block every 20 ms from `sender` until `r`'s callback has done its part (at most 5 s).
bool SendUntilHandled(VTKIT::CRTSPVtCall& sender, Receiver& r)
{
    char block[160];
    std::memset(block, 0x55, sizeof block);
    for (int i = 0; i < 250; ++i) {
        sender.SendAudioData(block, sizeof block);
        std::unique_lock<std::mutex> lock(r.mutex);
        if (r.cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return r.handled; }))
            return true;
    }
    return false;
}

}  // namespace

int main()
{
    VTKIT::CRTSPVtCall a;  // the sender of both parts
    VTKIT::tagPreStartVtCallParam param;
    VTKIT::tagPreStartVtCallResp portsA, portsB, portsC;
    if (a.PreStartVtCall(param, portsA, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "preparing the sender failed\n");
        return 1;
    }

    std::printf("First: operations inside call B's media callback\n");
    VTKIT::CRTSPVtCall b;
    Receiver rb;
    rb.call = &b;
    Expect(b.PreStartVtCall(param, portsB, TryFromCallback, &rb) == 0, "B is prepared");
    Expect(b.StartVtCall(Towards(portsA.nAudioLocalPort, portsA.nVideoLocalPort)) == 0, "B is started");
    Expect(a.StartVtCall(Towards(portsB.nAudioLocalPort, portsB.nVideoLocalPort)) == 0, "A sends to B");
    Expect(SendUntilHandled(a, rb), "B's callback ran");
    Expect(rb.stopRc == VTKIT::RTSP_ERR_IN_CALLBACK, "StopVtCall is refused with RTSP_ERR_IN_CALLBACK");
    Expect(rb.startRc == VTKIT::RTSP_ERR_IN_CALLBACK, "StartVtCall is refused with RTSP_ERR_IN_CALLBACK");
    Expect(rb.id == b.GetId(), "GetId works");
    Expect(b.StopVtCall() == 0, "main() stops B; the call was still running");

    std::printf("Then: destroying call C's last handle inside its media callback\n");
    Receiver rc;
    rc.call = new VTKIT::CRTSPVtCall;
    Expect(rc.call->PreStartVtCall(param, portsC, DestroyFromCallback, &rc) == 0, "C is prepared");
    Expect(rc.call->StartVtCall(Towards(portsA.nAudioLocalPort, 0)) == 0, "C is started");
    // StartVtCall on a running call points it at a new peer.
    Expect(a.StartVtCall(Towards(portsC.nAudioLocalPort, portsC.nVideoLocalPort)) == 0, "A sends to C");
    Expect(SendUntilHandled(a, rc), "C's callback destroyed its handle");
    char block[160] = {};
    for (int i = 0; i < 25; ++i) {  // half a second more towards C's (closing) ports
        a.SendAudioData(block, sizeof block);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Expect(rc.lateFrames == 0, "C delivered nothing after its handle was destroyed");
    Expect(a.StopVtCall() == 0, "main() stops A");

    // No RTSP_UnInit here: C's teardown may still be running on the worker thread, and the packet
    // pool must outlive every call. The library finishes it when the process ends.
    std::printf(g_ok ? "all as documented\n" : "something was not as documented\n");
    return g_ok ? 0 : 1;
}
