// Allocations per packet of a started call pair in the steady state: each iteration sends one block
// each way through SendAudioData and waits until both have reached the peer's media callback, so
// the count covers the whole send path (queue, pacing, socket) and receive path (socket, RTP
// session, unit, framing, callback) of both calls, and whatever their threads do meanwhile. The
// same pair's allocations per second with no traffic are reported beside it, and the packets' own
// share (the total less that idle rate over the loop's time).
#include "AllocationCounter.h"
#include "CallBenchSupport.h"

#include <benchmark/benchmark.h>

namespace {

using namespace vtkitbench;

// True once both calls have delivered `expected` blocks of their peer, false after a second.
bool WaitForDelivery(CallSet& calls, uint32_t expected)
{
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    while (calls.At(0).received.load() < expected || calls.At(1).received.load() < expected) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    return true;
}

void BM_CallPairSteadyState(benchmark::State& state)
{
    VTKIT::RTSP_Init();
    {
        CallSet calls;
        if (state.range(1) != 0) {
            calls.EnableSrtp();
        }
        if (!calls.Start(2, 1)) {
            state.SkipWithError("the calls could not be started");
            return;
        }
        // Warm-up: pools, queues and buffers reach the size they keep.
        uint32_t delivered = 0;
        for (int i = 0; i < static_cast<int>(state.range(0)); ++i) {
            calls.Send(0);
            calls.Send(1);
            WaitForDelivery(calls, ++delivered);
        }
        delivered = std::min(calls.At(0).received.load(), calls.At(1).received.load());
        // What the started pair allocates with no traffic at all, to tell it from the packets' share.
        const long long idleBefore = AllocationCount().load();
        const auto idleStart = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double idleRate =
            static_cast<double>(AllocationCount().load() - idleBefore) / Seconds(idleStart, Clock::now());
        const long long before = AllocationCount().load();
        const auto start = Clock::now();
        for (auto _ : state) {
            calls.Send(0);
            calls.Send(1);
            if (!WaitForDelivery(calls, ++delivered)) {
                state.SkipWithError("a block did not arrive within a second");
                break;
            }
        }
        const long long allocations = AllocationCount().load() - before;
        state.counters["allocs/packet"] =
            static_cast<double>(allocations) / (2.0 * static_cast<double>(state.iterations()));
        const double elapsed = Seconds(start, Clock::now());
        state.counters["packet_allocs/packet"] =
            (static_cast<double>(allocations) - idleRate * elapsed) / (2.0 * static_cast<double>(state.iterations()));
        state.counters["allocs/s"] = static_cast<double>(allocations) / elapsed;
        state.counters["idle_allocs/s"] = idleRate;
        state.counters["packets"] = 2.0 * static_cast<double>(state.iterations());
    }
    VTKIT::RTSP_UnInit();
}
// A fixed count, so that the pair is set up once: 500 packets after 100 of warm-up; plain calls,
// then encrypted ones. The count is of operator new: what libsrtp and its cryptography library
// allocate with malloc is counted by SRTPBench.
BENCHMARK(BM_CallPairSteadyState)
    ->ArgNames({"warmup", "srtp"})
    ->Args({50, 0})
    ->Args({50, 1})
    ->Iterations(250)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
