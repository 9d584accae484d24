/*
 * Times the delivery of received RTP packets through an audio and a video session up to the host's
 * media callback. Each benchmark hands its session the address of a local byte counter, feeds
 * packets through OnUnitData in the timed loop, and lets CountBytes add up what comes out. The
 * throughput therefore rests on delivered bytes, not on bytes fed in.
 */
#include "AllocationCounter.h"

#include "RTP/CRTPPacket.h"
#include "Session/VtAudioSession.h"
#include "Session/VtVideoSession.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

int CountBytes(VTKIT::rtsp_media_func_e, const char*, int, char* pData, int nLen, void* pUser)
{
    benchmark::DoNotOptimize(pData);
    *static_cast<long long*>(pUser) += nLen;
    return 0;
}

// One received 160-byte audio payload: the lock, the framing copy and the host's callback.
void BM_AudioFrameDelivery(benchmark::State& state)
{
    long long nBytes = 0;
    VTKIT::VtAudioSession session(1, nullptr);
    session.SetMediaCallBack(&CountBytes, &nBytes);
    session.m_nAudioCodec = 1;
    session.m_nSampleRate = 8000;
    CRTPPacket packet;
    char payload[160] = {};
    packet.SetPayload(payload, sizeof payload);
    int nLen = 0;
    const char* pData = packet.GetPayload(&nLen);
    AllocationsPerIteration allocations(state);
    for (auto _ : state)
        session.OnUnitData(1, pData, nLen, &packet);
    state.SetBytesProcessed(nBytes);
}
BENCHMARK(BM_AudioFrameDelivery);

// A full ten-packet video cache receiving packets slightly out of order: one insertion and one
// delivery per packet.
void BM_VideoCacheSteadyState(benchmark::State& state)
{
    long long nBytes = 0;
    VTKIT::VtVideoSession session(2, nullptr);
    session.SetMediaCallBack(&CountBytes, &nBytes);
    std::vector<CRTPPacket*> packets(32);
    char payload[1200] = {};
    for (CRTPPacket*& p : packets) {
        p = new CRTPPacket();
        // This reference is held until the loop of Release calls at the end, so all 32 pointers
        // stay usable however often the rotation returns to them.
        p->AddRef();
        p->SetPayload(payload, sizeof payload);
    }
    uint16_t nSeq = 0;
    size_t i = 0;
    AllocationsPerIteration allocations(state);
    for (auto _ : state) {
        CRTPPacket* p = packets[i++ % packets.size()];
        ++nSeq;
        // Every second pair swaps places.
        const uint16_t nWire = (nSeq & 2) ? static_cast<uint16_t>(nSeq ^ 1) : nSeq;
        // With nSeq running from 1 to 7 the wire order is 1, 3, 2, 4, 5, 7, 6, so a late packet is
        // one place behind.
        p->SetSequence(nWire);
        p->SetTimestamp(nWire * 3000u);
        session.OnUnitData(2, payload, 0, p);
    }
    state.SetBytesProcessed(nBytes);
    session.OnUnitClose(2);
    for (CRTPPacket* p : packets)
        p->Release();
}
BENCHMARK(BM_VideoCacheSteadyState);

}  // namespace
