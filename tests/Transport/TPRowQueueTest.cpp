/*
 * Runs a ring queue of row pointers through wrapping, growth, swap, clear and popping while empty,
 * checking that order is kept.
 */
#include "Transport/TPRowQueue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

DataRow* Row(uintptr_t n)
{
    // Made-up pointers that are compared but never dereferenced. The tests number rows from 1,
    // since 0 would give a null pointer.
    return reinterpret_cast<DataRow*>(n * 16);
}

std::vector<DataRow*> Contents(const TPRowQueue& queue)
{
    std::vector<DataRow*> rows;
    for (DataRow* row : queue) {
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

TEST(TPRowQueue, KeepsOrderAcrossWrapAndGrowth)
{
    TPRowQueue queue;
    uintptr_t next = 1;
    uintptr_t expectFront = 1;
    // Push and pop in turn so the ring wraps several times, then grow it while wrapped.
    for (int round = 0; round < 40; ++round) {
        queue.push_back(Row(next++));
        queue.push_back(Row(next++));
        ASSERT_EQ(Row(expectFront), queue.front());
        queue.pop_front();
        ++expectFront;
    }
    // Each of the 40 rounds adds two and removes one: 80 pushed, 40 popped, so rows 41 to 80
    // remain.
    ASSERT_EQ(40u, queue.size());
    const std::vector<DataRow*> rows = Contents(queue);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(Row(expectFront + i), rows[i]);
    }
    EXPECT_EQ(Row(next - 1), queue.back());

    TPRowQueue other;
    other.push_back(Row(999));
    queue.swap(other);
    EXPECT_EQ(1u, queue.size());
    EXPECT_EQ(40u, other.size());
    queue.clear();
    EXPECT_TRUE(queue.empty());
    // Popping an empty queue changes nothing, and the queue still takes rows afterwards.
    queue.pop_front();
    EXPECT_TRUE(queue.empty());
    queue.push_back(Row(5));
    EXPECT_EQ(Row(5), queue.front());
}
