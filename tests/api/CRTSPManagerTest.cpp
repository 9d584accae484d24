#include "api/CRTSPManager.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

using VTKIT::CRTSPManager;

// Each test case runs in a process of its own, so the manager starts fresh in every one.

TEST(CRTSPManager, SequenceStartsAtZeroAndCountsUp)
{
    CRTSPManager& manager = CRTSPManager::GetInstance();
    EXPECT_EQ(&manager, &CRTSPManager::GetInstance());
    EXPECT_EQ(0, manager.GetSequence());
    EXPECT_EQ(1, manager.GetSequence());
    EXPECT_EQ(2, manager.GetSequence());
}

TEST(CRTSPManager, PortsCycleThroughEvenNumbersFrom4588To65532)
{
    CRTSPManager& manager = CRTSPManager::GetInstance();
    int previous = manager.GetUDPPort();
    EXPECT_EQ(4588, previous);
    EXPECT_EQ(4590, manager.GetUDPPort());
    previous = 4590;
    for (int draw = 3; draw <= 30473; ++draw) {
        const int port = manager.GetUDPPort();
        ASSERT_EQ(previous + 2, port) << "draw " << draw;
        previous = port;
    }
    EXPECT_EQ(65532, previous) << "the 30473rd draw";
    EXPECT_EQ(4588, manager.GetUDPPort()) << "the 30474th draw";
    EXPECT_EQ(4590, manager.GetUDPPort());
}

TEST(CRTSPManager, ConcurrentDrawsNeverRepeat)
{
    const int kThreads = 4;
    const int kDraws = 5000;  // 20000 in all: fewer than one cycle of ports
    std::vector<std::vector<int>> ports(kThreads), sequences(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &ports, &sequences] {
            CRTSPManager& manager = CRTSPManager::GetInstance();
            for (int i = 0; i < kDraws; ++i) {
                ports[t].push_back(manager.GetUDPPort());
                sequences[t].push_back(manager.GetSequence());
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    std::set<int> allPorts, allSequences;
    for (int t = 0; t < kThreads; ++t) {
        allPorts.insert(ports[t].begin(), ports[t].end());
        allSequences.insert(sequences[t].begin(), sequences[t].end());
    }
    EXPECT_EQ(static_cast<size_t>(kThreads * kDraws), allPorts.size());
    EXPECT_EQ(static_cast<size_t>(kThreads * kDraws), allSequences.size());
    EXPECT_EQ(0, *allSequences.begin());
    EXPECT_EQ(kThreads * kDraws - 1, *allSequences.rbegin());
}
