// two_calls: the smallest complete host. Two calls in one process talk over 127.0.0.1: call A
// sends one second of audio, call B counts what arrives, and both stop cleanly.
//
// A real host makes one call per process and learns the peer's ports from its own signalling; here
// each call simply reads the other's ports from its response record.
#include <vtkit/VTKIT.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

const int kBlocks = 50;        // one second of 8 kHz G.711 audio in 20 ms blocks
const int kBlockBytes = 160;
const int kFrameHeader = 8;    // every received audio frame starts with an eight-byte header

// What call B receives. The media callback runs on B's audio thread while main() waits, so the
// counters sit behind a mutex and a condition variable wakes main() when the last block is in.
struct Received {
    std::mutex mutex;
    std::condition_variable allIn;
    int frames = 0;        // audio frames that carry exactly a block A sent
    bool arrived = false;  // RTSP_EVENT_MEDIA_ARRIVED was raised
};

// The media callback. `data` belongs to the library and is valid only until we return, so we look
// at it here and keep nothing. The payload follows the header unchanged; the first frame is the
// peer's six-byte opening packet "tunnel", which is not audio.
int OnMedia(VTKIT::rtsp_media_func_e, const char* /*callId*/, int kind, char* data, int len, void* user)
{
    if (kind != VTKIT::RTSP_DATA_AUDIO || len != kFrameHeader + kBlockBytes)
        return 0;  // the opening packet and anything that is not one of our blocks
    const unsigned char* payload = reinterpret_cast<const unsigned char*>(data) + kFrameHeader;
    if (payload[0] != payload[kBlockBytes - 1])
        return 0;  // A fills each block with one byte value; anything else arrived damaged
    Received* received = static_cast<Received*>(user);
    std::lock_guard<std::mutex> lock(received->mutex);
    if (++received->frames == kBlocks)
        received->allIn.notify_one();
    return 0;  // the library ignores the result
}

// The event callback: RTSP_EVENT_MEDIA_ARRIVED comes once, with the first media of the call.
void OnEvent(int event, void*, unsigned int, void* user)
{
    Received* received = static_cast<Received*>(user);
    std::lock_guard<std::mutex> lock(received->mutex);
    if (event == VTKIT::RTSP_EVENT_MEDIA_ARRIVED)
        received->arrived = true;
}

// Every operation returns 0 or a negative code of VTKITTypes.h; a host checks each one.
bool Check(int rc, const char* what)
{
    if (rc != 0)
        std::fprintf(stderr, "two_calls: %s failed with %d\n", what, rc);
    return rc == 0;
}

// The peer's side of StartVtCall: its address and the RTP ports it reported (RTCP is the port
// above each). Codec 0 sends RTP payload type 0, G.711 mu-law; the other members are the host's
// own attributes and may stay 0.
VTKIT::tagStartVtCallParam PeerOf(const VTKIT::tagPreStartVtCallResp& peer)
{
    VTKIT::tagStartVtCallParam param;
    param.nAudioCodec = 0;
    param.nAudioSampleRate = 8000;
    param.strRemoteIP = "127.0.0.1";
    param.nRemoteAudioPort = peer.nAudioLocalPort;
    param.nRemoteVideoPort = peer.nVideoLocalPort;
    return param;
}

}  // namespace

int main()
{
    // Optional: creates the packet pool now instead of at the first call's start.
    VTKIT::RTSP_Init();
    // Calls draw their local ports from the manager's range (4588 to 65532 by default). A host
    // behind a firewall opens a range of its own and keeps its calls inside it.
    if (!Check(VTKIT::CRTSPManager::GetInstance().SetUDPPortRange(20000, 20998), "choosing the port range"))
        return 1;

    Received received;
    bool ok = true;
    {
        VTKIT::CRTSPVtCall a;
        VTKIT::CRTSPVtCall b;
        b.RegisterEventCallBack(OnEvent, &received);

        // Prepare both calls: each binds an audio and a video port pair and reports them.
        VTKIT::tagPreStartVtCallParam param;
        VTKIT::tagPreStartVtCallResp portsA, portsB;
        param.strCallId = "call-a";
        ok = Check(a.PreStartVtCall(param, portsA, nullptr, nullptr), "preparing A");  // A hears nothing
        param.strCallId = "call-b";
        ok = ok && Check(b.PreStartVtCall(param, portsB, OnMedia, &received), "preparing B");
        if (ok)
            std::printf("A: audio port %d, video port %d; B: audio port %d, video port %d\n",
                        portsA.nAudioLocalPort, portsA.nVideoLocalPort, portsB.nAudioLocalPort,
                        portsB.nVideoLocalPort);

        // Start each towards the other. From now on B takes media only from A's address.
        ok = ok && Check(a.StartVtCall(PeerOf(portsB)), "starting A");
        ok = ok && Check(b.StartVtCall(PeerOf(portsA)), "starting B");

        // Send one block every 20 ms against an absolute clock, so that the pace does not drift.
        // Each block becomes one RTP packet; the library copies it before SendAudioData returns.
        char block[kBlockBytes];
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; ok && i < kBlocks; ++i) {
            std::memset(block, 0x20 + i, sizeof block);
            ok = Check(a.SendAudioData(block, sizeof block), "sending a block");
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
        }

        // Wait, with a deadline, for the last block to come in.
        if (ok) {
            std::unique_lock<std::mutex> lock(received.mutex);
            received.allIn.wait_for(lock, std::chrono::seconds(5), [&] { return received.frames == kBlocks; });
        }

        // Stop from this thread, never from a callback. Once StopVtCall has returned, no callback
        // of that call runs, so `received` is ours alone again.
        ok = Check(a.StopVtCall(), "stopping A") && ok;
        ok = Check(b.StopVtCall(), "stopping B") && ok;
    }  // destroying the handles releases the calls
    VTKIT::RTSP_UnInit();  // only after every call handle is gone

    std::printf("B received %d of %d blocks; media arrived: %s\n", received.frames, kBlocks,
                received.arrived ? "yes" : "no");
    return ok && received.frames == kBlocks && received.arrived ? 0 : 1;
}
