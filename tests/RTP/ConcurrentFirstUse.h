#ifndef VTKIT_TESTS_RTP_CONCURRENTFIRSTUSE_H
#define VTKIT_TESTS_RTP_CONCURRENTFIRSTUSE_H

#include <atomic>
#include <set>
#include <thread>
#include <vector>

// Calls get from eight threads started together and returns the distinct results.
template <class Get>
auto ResultsOfConcurrentCalls(Get get) -> std::set<decltype(get())>
{
    std::vector<decltype(get())> seen(8);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, &get, &go, i] {
            while (!go.load()) {
                std::this_thread::yield();  // released right after the last thread is created
            }
            seen[i] = get();
        });
    }
    go = true;
    for (std::thread& t : threads) {
        t.join();
    }
    return std::set<decltype(get())>(seen.begin(), seen.end());
}

#endif
