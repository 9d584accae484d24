/*
 * Tests reference counting through a subclass whose destructor sets a flag owned by the test, so
 * destruction can still be seen once the object's memory is gone.
 */
#include "AX_API/AX_IAddRefAble.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class Counted : public AX_IAddRefAble {
public:
    explicit Counted(bool* destroyed) : _destroyed(destroyed) {}
    ~Counted() override { *_destroyed = true; }
    int32_t Count() const { return _ref; }

private:
    bool* _destroyed;
};

}  // namespace

TEST(AX_IAddRefAble, LastReleaseDestroysTheObject)
{
    bool destroyed = false;
    Counted* object = new Counted(&destroyed);
    // A new object starts at zero, so the first AddRef returns 1.
    EXPECT_EQ(1, object->AddRef());
    EXPECT_EQ(2, object->AddRef());
    EXPECT_EQ(1, object->Release());
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(0, object->Release());
    EXPECT_TRUE(destroyed);
}

TEST(AX_IAddRefAble, CountsExactlyUnderConcurrentUse)
{
    bool destroyed = false;
    Counted* object = new Counted(&destroyed);
    // This reference keeps the count at 1 or more, so no Release in the threads can destroy the
    // object they share.
    object->AddRef();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([object] {
            for (int i = 0; i < 20000; ++i) {
                object->AddRef();
                object->Release();
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(1, object->Count());
    EXPECT_FALSE(destroyed);
    object->Release();
    EXPECT_TRUE(destroyed);
}
