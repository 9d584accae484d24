/*
 * Times cycling one RTP packet through the shared pool and writing a sender report into a stack
 * buffer, with heap allocations per iteration reported for both.
 */
#include "AllocationCounter.h"

#include "RTP/CRTPPacket.h"
#include "RTP/RTCPReport.h"

#include <benchmark/benchmark.h>

namespace {

// One audio block's life: taken from the pool, referenced, filled with 172 bytes, released.
void BM_PoolRoundTrip(benchmark::State& state)
{
    char payload[160] = {};
    CObjectPool<CRTPPacket>* pool = GetRTPPacketPool();
    pool->Put(pool->Get());  // warm: the steady state reuses this packet
    AllocationsPerIteration allocations(state);
    uint16_t sequence = 0;
    for (auto _ : state) {
        CRTPPacket* p = pool->Get();
        p->AddRef();
        p->SetPayloadType(97);
        p->SetMarker(true);
        p->SetSequence(++sequence);
        p->SetPayload(payload, sizeof payload);
        benchmark::DoNotOptimize(p->GetBuffer());
        // Drops the reference taken on this pass, which gives the packet back so that the next Get
        // can reuse it.
        p->Release();
    }
}
BENCHMARK(BM_PoolRoundTrip);

void BM_BuildSenderReport(benchmark::State& state)
{
    char out[kRTCPReportBufferSize];
    AllocationsPerIteration allocations(state);
    uint32_t packets = 0;
    for (auto _ : state) {
        ++packets;
        benchmark::DoNotOptimize(BuildSenderReportDatagram(out, sizeof out, 0, packets, packets * 172, 42));
        // Makes the compiler treat memory as read here, so the report's writes to out are kept.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BuildSenderReport);

}  // namespace
