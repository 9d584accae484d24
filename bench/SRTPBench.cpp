// Protect and unprotect of one 172-byte audio packet (12-byte header, 160 bytes of G.711) per
// suite, with the heap allocations per packet counted at malloc itself: libsrtp and the
// cryptography library beneath it allocate with malloc, not with operator new.
#include "RTP/CSRTPContext.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
}

namespace {

// Per thread, so that counting does not make the threads of a run contend for one cache line.
thread_local long long t_mallocs = 0;

}  // namespace

extern "C" void* malloc(size_t size)
{
    ++t_mallocs;
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size)
{
    ++t_mallocs;
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* p, size_t size)
{
    ++t_mallocs;
    return __libc_realloc(p, size);
}

namespace {

const char kKeyA[] = "inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz";
const char kKeyB[] = "inline:d0RmdmcmVCspeEc3QGZiNWpVLFJhQX1cfHAwJSoj";
const char kGcmKeyA[] = "inline:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGw==";
const char kGcmKeyB[] = "inline:ICEiIyQlJicoKSorLC0uLzAxMjM0NTY3ODk6Ow==";

const int kPacket = 172;
const int kCapacity = kPacket + CSRTPContext::kMaxTrailer;

struct Pair {
    explicit Pair(SRTPSuite suite)
    {
        const bool gcm = suite == SRTPSuite::AeadAes128Gcm;
        CSRTPMasterKey a;
        CSRTPMasterKey b;
        ok = a.Parse(suite, gcm ? kGcmKeyA : kKeyA) && b.Parse(suite, gcm ? kGcmKeyB : kKeyB) &&
             sender.Init(suite, a, b) == 0 && receiver.Init(suite, b, a) == 0;
    }
    bool ok = false;
    CSRTPContext sender;
    CSRTPContext receiver;
};

void FillPacket(uint8_t* packet, uint16_t sequence)
{
    packet[0] = 0x80;
    packet[1] = 0x80;
    packet[2] = static_cast<uint8_t>(sequence >> 8);
    packet[3] = static_cast<uint8_t>(sequence);
    packet[6] = static_cast<uint8_t>(sequence >> 8);
    packet[7] = static_cast<uint8_t>(sequence);
}

// Sequence numbers as the session hands them out: 65535 is never used.
uint16_t Next(uint16_t sequence)
{
    return sequence == 65534 ? 0 : static_cast<uint16_t>(sequence + 1);
}

SRTPSuite SuiteOf(const benchmark::State& state)
{
    return static_cast<SRTPSuite>(state.range(0));
}

void BM_ProtectAudioPacket(benchmark::State& state)
{
    Pair pair(SuiteOf(state));
    if (!pair.ok) {
        state.SkipWithError("suite not available");
        return;
    }
    uint8_t clear[kPacket] = {};
    uint8_t buffer[kCapacity];
    uint16_t sequence = 1;
    FillPacket(clear, sequence);
    // The first packet makes libsrtp's stream for the SSRC; the steady state follows it.
    memcpy(buffer, clear, kPacket);
    int length = kPacket;
    pair.sender.ProtectRTP(buffer, &length, kCapacity);
    const long long before = t_mallocs;
    for (auto _ : state) {
        sequence = Next(sequence);
        FillPacket(clear, sequence);
        memcpy(buffer, clear, kPacket);
        length = kPacket;
        if (pair.sender.ProtectRTP(buffer, &length, kCapacity) != 0) {
            state.SkipWithError("protect failed");
            break;
        }
        benchmark::DoNotOptimize(buffer);
    }
    state.counters["mallocs/packet"] =
        benchmark::Counter(static_cast<double>(t_mallocs - before), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPacket);
}

// The same protect with the contexts of many calls alive in the process, each protecting in turn:
// a pair of contexts holds as many keys as one encrypted call with audio and video keys (sixteen).
// libsrtp sets its cryptography library up to save space, so that each packet's cipher context is
// looked up among all the keys of the process.
void BM_ProtectAmongManyContexts(benchmark::State& state)
{
    const int contexts = static_cast<int>(state.range(1));
    std::vector<std::unique_ptr<Pair>> pairs;
    for (int i = 0; i < contexts; ++i) {
        pairs.emplace_back(new Pair(SuiteOf(state)));
    }
    uint8_t buffer[kCapacity];
    std::vector<uint16_t> sequences(static_cast<size_t>(contexts), 0);
    for (int i = 0; i < contexts; ++i) {
        memset(buffer, 0, kPacket);
        sequences[i] = Next(sequences[i]);
        FillPacket(buffer, sequences[i]);
        int length = kPacket;
        pairs[i]->sender.ProtectRTP(buffer, &length, kCapacity);
    }
    int next = 0;
    for (auto _ : state) {
        memset(buffer, 0, kPacket);
        sequences[next] = Next(sequences[next]);
        FillPacket(buffer, sequences[next]);
        int length = kPacket;
        pairs[next]->sender.ProtectRTP(buffer, &length, kCapacity);
        benchmark::DoNotOptimize(buffer);
        next = next + 1 == contexts ? 0 : next + 1;
    }
}

void BM_UnprotectAudioPacket(benchmark::State& state)
{
    Pair pair(SuiteOf(state));
    if (!pair.ok) {
        state.SkipWithError("suite not available");
        return;
    }
    // Packets are protected ahead in batches (outside the timing), each taken once, in order.
    const int kBatch = 4096;
    std::vector<uint8_t> batch(static_cast<size_t>(kBatch) * kCapacity);
    std::vector<int> lengths(kBatch);
    uint16_t sequence = 0;
    auto protectBatch = [&] {
        for (int i = 0; i < kBatch; ++i) {
            uint8_t* packet = &batch[static_cast<size_t>(i) * kCapacity];
            memset(packet, 0, kPacket);
            sequence = Next(sequence);
            FillPacket(packet, sequence);
            lengths[i] = kPacket;
            pair.sender.ProtectRTP(packet, &lengths[i], kCapacity);
        }
    };
    protectBatch();
    int length = lengths[0];
    pair.receiver.UnprotectRTP(&batch[0], &length);  // makes the receiving stream
    int next = 1;
    long long mallocs = 0;
    long long mark = t_mallocs;
    for (auto _ : state) {
        if (next == kBatch) {
            state.PauseTiming();
            mallocs += t_mallocs - mark;
            protectBatch();
            next = 0;
            mark = t_mallocs;
            state.ResumeTiming();
        }
        length = lengths[next];
        if (pair.receiver.UnprotectRTP(&batch[static_cast<size_t>(next) * kCapacity], &length) != CSRTPContext::kOk) {
            state.SkipWithError("unprotect failed");
            break;
        }
        ++next;
    }
    mallocs += t_mallocs - mark;
    state.counters["mallocs/packet"] = benchmark::Counter(static_cast<double>(mallocs), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPacket);
}

void Suites(benchmark::internal::Benchmark* b)
{
    b->ArgName("suite");
    b->Arg(static_cast<int>(SRTPSuite::AesCm128HmacSha1_80));
    b->Arg(static_cast<int>(SRTPSuite::AesCm128HmacSha1_32));
    b->Arg(static_cast<int>(SRTPSuite::AeadAes128Gcm));
}

BENCHMARK(BM_ProtectAudioPacket)->Apply(Suites)->Threads(1)->Threads(8);
BENCHMARK(BM_UnprotectAudioPacket)->Apply(Suites);
BENCHMARK(BM_ProtectAmongManyContexts)->ArgNames({"suite", "calls"})->Args({0, 1})->Args({0, 100})->Args({0, 1000})->Args({2, 1000});

}  // namespace
