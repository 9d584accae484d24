/*
 * Checks where a row goes when its reference count reaches 0: back to its pool, or destroyed when
 * the pool is full or there is none.
 */
#include "Transport/DataRow.h"

#include <gtest/gtest.h>

TEST(DataRow, LastReleaseReturnsRowToItsPoolOrDestroysIt)
{
    CObjectPool<DataRow> pool(1);
    DataRow* first = pool.Get();
    DataRow* second = pool.Get();
    EXPECT_EQ(&pool, first->m_pPool);
    EXPECT_EQ(0u, first->m_nLen);
    EXPECT_EQ(nullptr, first->m_pData);

    first->AddRef();
    first->AddRef();
    first->m_nBegun = 1;
    EXPECT_EQ(1, first->Release());
    EXPECT_EQ(0u, pool.FreeCount());
    EXPECT_EQ(0, first->Release());
    EXPECT_EQ(1u, pool.FreeCount());
    // The row can still be read here because the pool keeps it; going back has reset m_nBegun from
    // 1 to 0.
    EXPECT_EQ(0u, first->m_nBegun);

    // The pool keeps at most one free row here: the second is destroyed (a leak check would
    // report it otherwise).
    second->AddRef();
    EXPECT_EQ(0, second->Release());
    EXPECT_EQ(1u, pool.FreeCount());
    EXPECT_EQ(first, pool.Get());
    pool.Put(first);

    DataRow* loose = new DataRow();
    loose->AddRef();
    EXPECT_EQ(0, loose->Release());
}

TEST(DataRow, ReleaseBelowZeroDoesNotReturnTheRowTwice)
{
    CObjectPool<DataRow> pool;
    DataRow* row = pool.Get();
    row->AddRef();
    EXPECT_EQ(0, row->Release());
    // Just the step to exactly 0 returns the row, so a count of -1 adds no second free entry.
    EXPECT_EQ(-1, row->Release());
    EXPECT_EQ(1u, pool.FreeCount());
}
