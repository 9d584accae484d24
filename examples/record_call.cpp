// record_call: one call towards a peer named on the command line. It sends G.711 mu-law silence,
// writes the audio it receives to a WAV file, prints what it counted every second, and stops on
// Ctrl-C (or after SECONDS).
//
//   record_call PEER PEER_AUDIO_PORT OUT.wav [SECONDS]
//
// The peer's RTP port comes from your signalling; the call prints its own ports for the peer.
#include <vtkit/VTKIT.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const int kFrameHeader = 8;  // received audio frames: an eight-byte header, then the RTP payload

// Ctrl-C only raises this flag: a signal handler may not call into the library.
std::atomic<bool> g_stop{false};
void OnSignal(int) { g_stop = true; }

// Audio that arrived since main() last looked. The callback only appends under the mutex, so the
// call's audio thread is never held up by the disk; main() writes the file once a second.
struct Recording {
    std::mutex mutex;
    std::vector<char> pending;
    std::uint64_t frames = 0;
    std::uint64_t bytes = 0;
};

int OnMedia(VTKIT::rtsp_media_func_e, const char*, int kind, char* data, int len, void* user)
{
    if (kind != VTKIT::RTSP_DATA_AUDIO || len < kFrameHeader)
        return 0;
    const char* payload = data + kFrameHeader;
    const int payloadLen = len - kFrameHeader;
    if (payloadLen == 6 && std::memcmp(payload, "tunnel", 6) == 0)
        return 0;  // the peer's opening packet, not audio
    Recording* rec = static_cast<Recording*>(user);
    std::lock_guard<std::mutex> lock(rec->mutex);
    rec->pending.insert(rec->pending.end(), payload, payload + payloadLen);  // copy: data dies on return
    ++rec->frames;
    rec->bytes += static_cast<std::uint64_t>(payloadLen);
    return 0;
}

void Put32(std::FILE* f, std::uint32_t v) { for (int i = 0; i < 4; ++i) std::fputc((v >> (8 * i)) & 0xFF, f); }
void Put16(std::FILE* f, std::uint16_t v) { std::fputc(v & 0xFF, f); std::fputc(v >> 8, f); }

// A WAV header for 8 kHz mono G.711 mu-law (format 7): the payload bytes go to the file as they
// came, and any player decodes them. The sizes are written again when the call ends.
void WriteWavHeader(std::FILE* f, std::uint32_t dataBytes)
{
    std::fseek(f, 0, SEEK_SET);
    std::fputs("RIFF", f); Put32(f, 50 + dataBytes); std::fputs("WAVE", f);
    std::fputs("fmt ", f); Put32(f, 18); Put16(f, 7); Put16(f, 1); Put32(f, 8000); Put32(f, 8000);
    Put16(f, 1); Put16(f, 8); Put16(f, 0);
    std::fputs("fact", f); Put32(f, 4); Put32(f, dataBytes);  // samples: one byte each
    std::fputs("data", f); Put32(f, dataBytes);
    std::fseek(f, 0, SEEK_END);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: %s PEER PEER_AUDIO_PORT OUT.wav [SECONDS]\n", argv[0]);
        return 2;
    }
    const int seconds = argc == 5 ? std::atoi(argv[4]) : 0;  // 0: until Ctrl-C
    std::FILE* wav = std::fopen(argv[3], "wb");
    if (wav == nullptr) {
        std::perror(argv[3]);
        return 2;
    }
    WriteWavHeader(wav, 0);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    Recording rec;
    std::uint32_t written = 0;
    int rc = 0;
    {
        VTKIT::CRTSPVtCall call;
        VTKIT::tagPreStartVtCallParam param;
        param.strCallId = "recorded";
        VTKIT::tagPreStartVtCallResp ports;
        rc = call.PreStartVtCall(param, ports, OnMedia, &rec);
        if (rc != 0) {
            std::fprintf(stderr, "preparing the call failed with %d (no free port pair?)\n", rc);
            return 1;
        }
        std::printf("local audio port %d, video port %d\n", ports.nAudioLocalPort, ports.nVideoLocalPort);
        std::fflush(stdout);  // the peer's side may be waiting for this line through a pipe

        VTKIT::tagStartVtCallParam start;
        start.nAudioCodec = 0;  // payload type 0: G.711 mu-law, both ways
        start.nAudioSampleRate = 8000;
        start.strRemoteIP = argv[1];
        start.nRemoteAudioPort = std::atoi(argv[2]);
        start.nRemoteVideoPort = 0;  // this peer takes no video
        rc = call.StartVtCall(start);
        if (rc != 0) {
            std::fprintf(stderr, "starting the call failed with %d\n", rc);
            return 1;
        }

        // Send 20 ms of silence every 20 ms, so that the peer (and any NAT on the way) sees us.
        char silence[160];
        std::memset(silence, 0xFF, sizeof silence);  // mu-law silence
        auto next = std::chrono::steady_clock::now();
        for (int tick = 1; !g_stop && (seconds == 0 || tick <= seconds * 50); ++tick) {
            if (call.SendAudioData(silence, sizeof silence) != 0)
                std::fprintf(stderr, "a block was refused\n");
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
            if (tick % 50 != 0)
                continue;
            std::vector<char> chunk;
            std::uint64_t frames, bytes;
            {
                std::lock_guard<std::mutex> lock(rec.mutex);
                chunk.swap(rec.pending);
                frames = rec.frames;
                bytes = rec.bytes;
            }
            written += static_cast<std::uint32_t>(std::fwrite(chunk.data(), 1, chunk.size(), wav));
            std::printf("%3d s: %llu frames, %llu bytes received\n", tick / 50,
                        static_cast<unsigned long long>(frames), static_cast<unsigned long long>(bytes));
            VTKIT::tagVtCallStats stats;  // the library's own figures for the audio stream
            if (call.GetVtCallStats(stats) == 0)
                std::printf("       audio: %llu sent, %llu received, %lld lost, jitter %.1f ms\n",
                            static_cast<unsigned long long>(stats.stAudio.nPacketsSent),
                            static_cast<unsigned long long>(stats.stAudio.nPacketsReceived),
                            static_cast<long long>(stats.stAudio.nPacketsLost), stats.stAudio.fJitterMs);
            std::fflush(stdout);
        }
        rc = call.StopVtCall();  // from this thread: no callback runs after it returns
        if (rc != 0)
            std::fprintf(stderr, "stopping the call failed with %d\n", rc);
    }
    written += static_cast<std::uint32_t>(std::fwrite(rec.pending.data(), 1, rec.pending.size(), wav));
    WriteWavHeader(wav, written);
    std::fclose(wav);
    std::printf("wrote %u bytes of audio to %s\n", static_cast<unsigned>(written), argv[3]);
    return rc == 0 ? 0 : 1;
}
