/*
 * Checks the numbers that the one shared CRTSPManager hands out: a sequence that rises from 0, and
 * even UDP ports that go round a range which the host can replace. The cases reach the manager
 * through GetInstance, so draws share its counters and their order within a case decides the
 * values expected. One case draws from several threads at once and then looks for repeats.
 */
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
    // Draws 1 and 2 are done above. The range holds (65532 - 4588) / 2 + 1 = 30473 even ports, so
    // draw 30473 takes the last one and the next draw starts again at 4588.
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
    // A set drops duplicates, so a full-sized set means no value was drawn twice. With 0 as the
    // smallest and 19999 as the largest, the 20000 sequence numbers also have no gap.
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

TEST(CRTSPManager, HostChoosesThePortRangeAndBadRangesAreRefused)
{
    CRTSPManager& manager = CRTSPManager::GetInstance();
    struct Row {
        int first;
        int last;
        int result;
    };
    // In the accepted rows both ends are even, lie between 2 and 65534, and the first does not
    // exceed the last; each refused row breaks one of these rules. 6000-6000 is the last accepted
    // row, hence the range read back below.
    const Row rows[] = {
        {5000, 5004, 0}, {4588, 65532, 0}, {2, 65534, 0}, {6000, 6000, 0},
        {4589, 5000, -1}, {4588, 5001, -1}, {5004, 5000, -1}, {0, 100, -1}, {-2, 100, -1}, {4588, 65536, -1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.result, manager.SetUDPPortRange(row.first, row.last)) << row.first << "-" << row.last;
    }
    // The refusals left the last accepted range in place.
    int first = 0;
    int last = 0;
    manager.GetUDPPortRange(&first, &last);
    EXPECT_EQ(6000, first);
    EXPECT_EQ(6000, last);
    EXPECT_EQ(6000, manager.GetUDPPort());
    // A range of one port hands out that port on each draw.
    EXPECT_EQ(6000, manager.GetUDPPort());

    ASSERT_EQ(0, manager.SetUDPPortRange(5000, 5004));
    // A newly accepted range starts at its first port, whatever was drawn before, and wraps after
    // its last.
    for (int expected : {5000, 5002, 5004, 5000})
        EXPECT_EQ(expected, manager.GetUDPPort());
    ASSERT_EQ(0, manager.SetUDPPortRange(4588, 65532));
    EXPECT_EQ(4588, manager.GetUDPPort());
}
