// Idle rate of a driver's polling thread: with no session attached every round sleeps 10 ms, so the
// thread should make about 100 rounds a second and spin no faster.
#include "AX_API/CThreadMutex.h"
#include "Base/RTSPThread.h"
#include "RTP/CRTPServerBase.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class CountingThread : public VTKIT::CRTSPThread {
public:
    explicit CountingThread(CRTPServerBase* pServer) : CRTSPThread(pServer) {}
    ~CountingThread() override { Stop(); }
    int32_t RunOnce() override
    {
        ++m_nRounds;
        return CRTSPThread::RunOnce();
    }
    std::atomic<int> m_nRounds{0};
};

void BM_IdleDriverThreadRounds(benchmark::State& state)
{
    CRTPServerBase server(new CThreadMutex(), 0);
    double totalRounds = 0;
    double totalSeconds = 0;
    for (auto _ : state) {
        CountingThread thread(&server);
        const auto start = std::chrono::steady_clock::now();
        thread.Start();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        thread.Stop();
        totalSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        totalRounds += thread.m_nRounds;
    }
    state.counters["rounds_per_second"] = totalRounds / totalSeconds;
}

}  // namespace

BENCHMARK(BM_IdleDriverThreadRounds)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
