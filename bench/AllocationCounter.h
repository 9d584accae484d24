#ifndef VTKIT_BENCH_ALLOCATIONCOUNTER_H
#define VTKIT_BENCH_ALLOCATIONCOUNTER_H

// Counts every allocation of the program through the global operator new, so that a benchmark can
// report allocations per iteration. Include it in exactly one source file of a benchmark program.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

// The replacements below pair malloc with free themselves; the compiler cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

inline std::atomic<long long>& AllocationCount()
{
    static std::atomic<long long> count{0};
    return count;
}

void* operator new(std::size_t size)
{
    AllocationCount().fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

// Reports the allocations made while the timed loop ran, per iteration.
class AllocationsPerIteration {
public:
    explicit AllocationsPerIteration(benchmark::State& state) : _state(state), _start(AllocationCount().load()) {}
    ~AllocationsPerIteration()
    {
        _state.counters["allocs/iter"] = benchmark::Counter(
            static_cast<double>(AllocationCount().load() - _start), benchmark::Counter::kAvgIterations);
    }

private:
    benchmark::State& _state;
    long long _start;
};

#endif
