/*
 * Tests that the pool creates objects on demand, hands them out again oldest first, limits how
 * many it keeps, and stays consistent under threads. The pooled type counts its live instances in
 * a global, and a check object compares that count with zero when the test ends.
 */
#include "AX_API/CObjectPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

// Atomic because the threads of the concurrent test may create objects at the same time.
std::atomic<int> g_live{0};

// Smallest type the pool can serve: it records its pool and counts the live instances.
struct Pooled {
    Pooled() { ++g_live; }
    virtual ~Pooled() { --g_live; }
    int32_t SetPool(CObjectPool<Pooled>* pool)
    {
        owner = pool;
        return 0;
    }
    CObjectPool<Pooled>* owner = nullptr;
};

// Checks at the end of a test that every object was destroyed exactly once.
struct LiveCheck {
    LiveCheck() { g_live = 0; }
    ~LiveCheck() { EXPECT_EQ(0, g_live.load()) << "objects leaked or destroyed twice"; }
};

}  // namespace

TEST(CObjectPool, CreatesOnDemandAndReusesOldestReturnedFirst)
{
    // Declared before the pool, so it is destroyed after it and sees the count once the pool has
    // freed its objects.
    LiveCheck check;
    CObjectPool<Pooled> pool;
    EXPECT_EQ(0, g_live.load()) << "the pool must not preallocate";
    Pooled* a = pool.Get();
    Pooled* b = pool.Get();
    Pooled* c = pool.Get();
    EXPECT_NE(a, b);
    EXPECT_EQ(&pool, a->owner);
    EXPECT_EQ(3, g_live.load());
    EXPECT_EQ(3, pool.OutCount());

    // Returned in an order unlike that of creation, so b, c, a below can come only from the order
    // of return.
    EXPECT_EQ(0, pool.Put(b));
    EXPECT_EQ(0, pool.Put(c));
    EXPECT_EQ(0, pool.Put(a));
    EXPECT_EQ(3u, pool.FreeCount());
    EXPECT_EQ(0, pool.OutCount());
    EXPECT_EQ(b, pool.Get());
    EXPECT_EQ(c, pool.Get());
    EXPECT_EQ(a, pool.Get());
    EXPECT_EQ(3, g_live.load()) << "reuse must not create objects";
    EXPECT_EQ(0u, pool.FreeCount());
    pool.Put(a);
    pool.Put(b);
    pool.Put(c);
}

TEST(CObjectPool, KeepsTenThousandFreeAndDestroysTheNext)
{
    LiveCheck check;
    std::vector<Pooled*> objects;
    {
        // The inner scope ends the pool early, so the count can be checked right after its
        // destructor.
        CObjectPool<Pooled> pool;
        EXPECT_EQ(10000u, pool.MaxFree());
        // One more than the pool keeps, all out at once, so the last Put finds the free list full.
        for (int i = 0; i < 10001; ++i) {
            objects.push_back(pool.Get());
        }
        for (Pooled* p : objects) {
            pool.Put(p);
        }
        EXPECT_EQ(10000u, pool.FreeCount());
        EXPECT_EQ(10000, g_live.load()) << "the 10001st object must be destroyed";
        EXPECT_EQ(0, pool.OutCount()) << "a destroyed object is given back too";
        // Order survives the growth of the free list: the first returned comes back first.
        EXPECT_EQ(objects[0], pool.Get());
        // Goes to the back of the queue, which leaves objects[1] as the oldest.
        pool.Put(objects[0]);
        EXPECT_EQ(objects[1], pool.Get());
        pool.Put(objects[1]);
    }
    EXPECT_EQ(0, g_live.load()) << "the destructor destroys every free object";
}

TEST(CObjectPool, ConcurrentGetAndPutLoseAndDuplicateNothing)
{
    LiveCheck check;
    CObjectPool<Pooled> pool;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&pool] {
            for (int i = 0; i < 2000; ++i) {
                Pooled* a = pool.Get();
                // Holding two at once exposes an object handed out twice; the four threads need at
                // most 8 objects together.
                Pooled* b = pool.Get();
                EXPECT_NE(a, b);
                pool.Put(a);
                pool.Put(b);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    // With the threads done, an object that is alive but not in the free list would have been
    // lost.
    EXPECT_EQ(static_cast<size_t>(g_live.load()), pool.FreeCount());
    EXPECT_EQ(0, pool.OutCount());
    std::set<Pooled*> distinct;
    const size_t n = pool.FreeCount();
    std::vector<Pooled*> taken;
    for (size_t i = 0; i < n; ++i) {
        taken.push_back(pool.Get());
        // The set drops repeats, so an object listed twice in the pool makes it smaller than n.
        distinct.insert(taken.back());
    }
    EXPECT_EQ(n, distinct.size());
    for (Pooled* p : taken) {
        pool.Put(p);
    }
}
