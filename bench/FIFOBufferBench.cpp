#include "AllocationCounter.h"

#include "RTP/FIFOBuffer.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Reassembly of a stream: pieces of the given size go in; whole 1472-byte frames are looked at
// and removed while enough bytes are buffered. Bytes processed are the stream's bytes.
void BM_FIFOReassembly(benchmark::State& state)
{
    const int32_t piece = static_cast<int32_t>(state.range(0));
    const int32_t frame = 1472;
    std::vector<char> bytes(static_cast<size_t>(piece), 'r');
    std::unique_ptr<CFIFOBuffer> fifo(new CFIFOBuffer());
    AllocationsPerIteration allocations(state);
    for (auto _ : state) {
        fifo->AddData(bytes.data(), piece);
        while (fifo->GetDataLen() >= frame) {
            benchmark::DoNotOptimize(fifo->GetData()[0]);
            fifo->RemoveData(frame);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * piece);
}
BENCHMARK(BM_FIFOReassembly)->Arg(536)->Arg(1460)->Arg(16384);

}  // namespace
