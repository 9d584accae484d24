#include "AllocationCounter.h"

#include "AX_API/AX_OS.h"
#include "Entity/VtCallStats.h"
#include "RTP/RTPStreamStats.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

std::vector<uint8_t> Header(uint16_t seq, uint32_t timestamp)
{
    std::vector<uint8_t> d(172, 0);
    d[0] = 0x80;
    d[1] = 0;
    d[2] = static_cast<uint8_t>(seq >> 8);
    d[3] = static_cast<uint8_t>(seq);
    d[4] = static_cast<uint8_t>(timestamp >> 24);
    d[5] = static_cast<uint8_t>(timestamp >> 16);
    d[6] = static_cast<uint8_t>(timestamp >> 8);
    d[7] = static_cast<uint8_t>(timestamp);
    return d;
}

// What a received RTP packet costs the receive path in statistics: the clock read, the sequence,
// loss and jitter accounting and the publication of the record.
void BM_ReceiveStatsPerPacket(benchmark::State& state)
{
    CRTPReceiveStats stats;
    stats.SetClockRate(8000);
    std::vector<uint8_t> packet = Header(0, 0);
    uint16_t seq = 0;
    uint32_t timestamp = 0;
    AllocationsPerIteration allocations(state);
    for (auto _ : state) {
        ++seq;
        timestamp += 160;
        packet[2] = static_cast<uint8_t>(seq >> 8);
        packet[3] = static_cast<uint8_t>(seq);
        packet[4] = static_cast<uint8_t>(timestamp >> 24);
        packet[5] = static_cast<uint8_t>(timestamp >> 16);
        packet[6] = static_cast<uint8_t>(timestamp >> 8);
        packet[7] = static_cast<uint8_t>(timestamp);
        stats.OnPacket(packet.data(), static_cast<int>(packet.size()), AX_GetMicroTickCount());
    }
    benchmark::DoNotOptimize(stats.Read());
}
BENCHMARK(BM_ReceiveStatsPerPacket);

// The same while another thread reads the record as fast as it can (a host polling in a loop).
void BM_ReceiveStatsPerPacketWhileRead(benchmark::State& state)
{
    CRTPReceiveStats stats;
    stats.SetClockRate(8000);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load(std::memory_order_relaxed))
            benchmark::DoNotOptimize(stats.Read());
    });
    std::vector<uint8_t> packet = Header(0, 0);
    uint16_t seq = 0;
    for (auto _ : state) {
        ++seq;
        packet[2] = static_cast<uint8_t>(seq >> 8);
        packet[3] = static_cast<uint8_t>(seq);
        stats.OnPacket(packet.data(), static_cast<int>(packet.size()), AX_GetMicroTickCount());
    }
    done = true;
    reader.join();
}
BENCHMARK(BM_ReceiveStatsPerPacketWhileRead)->UseRealTime();

// One sent packet's counting.
void BM_SendStatsPerPacket(benchmark::State& state)
{
    CRTPSendStats stats;
    for (auto _ : state)
        stats.OnSent(false, 172);
    benchmark::DoNotOptimize(stats.Read());
}
BENCHMARK(BM_SendStatsPerPacket);

// What GetVtCallStats costs the host: both streams' records.
void BM_ReadCallStats(benchmark::State& state)
{
    VTKIT::CVtCallStats call;
    call.Attach(std::make_shared<RTPStreamStats>(), std::make_shared<RTPStreamStats>());
    VTKIT::tagVtCallStats stats;
    AllocationsPerIteration allocations(state);
    for (auto _ : state) {
        call.Read(stats);
        benchmark::DoNotOptimize(stats);
    }
}
BENCHMARK(BM_ReadCallStats);

} // namespace
