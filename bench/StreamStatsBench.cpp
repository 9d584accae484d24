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

// Writes the sequence number and timestamp into an RTP header.
void Stamp(std::vector<uint8_t>& packet, uint16_t seq, uint32_t timestamp)
{
    packet[2] = static_cast<uint8_t>(seq >> 8);
    packet[3] = static_cast<uint8_t>(seq);
    for (int i = 0; i < 4; ++i)
        packet[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
}

// A 160-byte payload of type 0 behind its header.
std::vector<uint8_t> AudioPacket()
{
    std::vector<uint8_t> d(172, 0);
    d[0] = 0x80;
    return d;
}

// What a received RTP packet costs the receive path in statistics: the clock read, the sequence,
// loss and jitter accounting and the publication of the record.
void BM_ReceiveStatsPerPacket(benchmark::State& state)
{
    CRTPReceiveStats stats;
    stats.SetClockRate(8000);
    std::vector<uint8_t> packet = AudioPacket();
    uint16_t seq = 0;
    uint32_t timestamp = 0;
    AllocationsPerIteration allocations(state);
    for (auto _ : state) {
        ++seq;
        timestamp += 160;
        Stamp(packet, seq, timestamp);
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
    std::vector<uint8_t> packet = AudioPacket();
    uint16_t seq = 0;
    for (auto _ : state) {
        ++seq;
        Stamp(packet, seq, 160u * seq);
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
