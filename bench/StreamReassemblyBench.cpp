#include "AllocationCounter.h"

#include "../tests/RTP/StreamTestSupport.h"
#include "RTP/CRTPPacket.h"
#include "RTP/CRTPSession.h"
#include "RTP/IRTPListener.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

class CountingListener : public IRTPListener {
public:
    int onRTPPacket(uint32_t, uint32_t, CRTPPacket* packet) override
    {
        ++packets;
        benchmark::DoNotOptimize(packet->GetBuffer()[0]);
        return 0;
    }
    int onRemoteAddr(uint32_t, uint32_t, const char*, int) override { return 0; }
    long long packets = 0;
};

// RTP over TCP as it arrives: a stream of 172-byte frames (a 20 ms audio packet with the length
// extension) cut into pieces of random sizes from 1 to the range's bytes, fed through onRecv of a
// mode-1 session. Bytes processed are the stream's bytes; "per_frame" is the time per frame.
void BM_StreamReassembly(benchmark::State& state)
{
    const int kFrames = 4096;
    const int maxPiece = static_cast<int>(state.range(0));
    std::string stream;
    for (int i = 0; i < kFrames; ++i) {
        stream += streamtest::Frame(static_cast<uint16_t>(i), 172);
    }
    std::mt19937 random(12);
    std::uniform_int_distribution<int> size(1, maxPiece);
    std::vector<int> pieces;
    for (size_t done = 0; done < stream.size();) {
        const int piece = std::min<int>(size(random), static_cast<int>(stream.size() - done));
        pieces.push_back(piece);
        done += static_cast<size_t>(piece);
    }

    CRTPSession session(1, 2, nullptr, RTP_MODE_TCP);
    CountingListener listener;
    session.SetRTPListener(&listener);
    // The first pass creates the buffer and fills the packet pool.
    for (int pass = 0; pass < 2; ++pass) {
        size_t offset = 0;
        for (int piece : pieces) {
            session.onRecv(RTP_KIND_CLIENT, 1, &stream[offset], piece);
            offset += static_cast<size_t>(piece);
        }
    }
    listener.packets = 0;
    AllocationsPerIteration allocations(state);
    for (auto _ : state) {
        size_t offset = 0;
        for (int piece : pieces) {
            session.onRecv(RTP_KIND_CLIENT, 1, &stream[offset], piece);
            offset += static_cast<size_t>(piece);
        }
    }
    if (listener.packets != static_cast<long long>(state.iterations()) * kFrames) {
        state.SkipWithError("frames lost");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
    state.counters["per_frame"] =
        benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["pieces"] = static_cast<double>(pieces.size());
}
BENCHMARK(BM_StreamReassembly)->Arg(64)->Arg(1460)->Arg(16384);

}  // namespace
