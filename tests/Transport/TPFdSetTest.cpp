/*
 * Checks a socket set with a fixed capacity and the select overload that works on it. Adding,
 * copying and clearing change both the count and the membership test, so the two have to stay in
 * step.
 */
#include "Transport/TPFdSet.h"

#include "platform/UdpTestSocket.h"

#include <gtest/gtest.h>

TEST(TPFdSet, AddsEachSocketOnceAndOnlyWhileThereIsRoom)
{
    TPFdSet set(2);
    EXPECT_TRUE(set.Add(7));
    EXPECT_TRUE(set.Add(7));
    EXPECT_EQ(1u, set.Count());
    // Adding 7 again succeeded without using a place, so 70000 takes the second and last one and 9
    // is refused.
    EXPECT_TRUE(set.Add(70000));
    EXPECT_FALSE(set.Add(9));
    EXPECT_EQ(2u, set.Count());
    EXPECT_TRUE(set.IsSet(70000));
    EXPECT_FALSE(set.IsSet(9));
    EXPECT_EQ(7, set.At(0));
    set.Clear();
    EXPECT_EQ(0u, set.Count());
    EXPECT_FALSE(set.IsSet(7));
}

TEST(TPFdSet, CopyTakesAsManyAsFit)
{
    TPFdSet source(4);
    for (SOCKET s : {3, 4, 5}) {
        source.Add(s);
    }
    TPFdSet small(2);
    small.Add(99);
    // Copying replaces the contents: 99 goes, and of 3, 4, 5 the first two fill the capacity of 2.
    small.CopyFrom(source);
    EXPECT_EQ(2u, small.Count());
    EXPECT_TRUE(small.IsSet(3));
    EXPECT_TRUE(small.IsSet(4));
    EXPECT_FALSE(small.IsSet(99));

    TPFdSet large;
    EXPECT_EQ(TPFdSet::POLL_CAPACITY, large.Capacity());
    large.CopyFrom(source);
    EXPECT_EQ(3u, large.Count());
}

TEST(TPFdSet, MembershipFollowsAddClearAndCopyForSmallAndLargeSocketValues)
{
    const SOCKET values[] = {0, 1023, 1024, 1087, 1088, 70000};
    TPFdSet set(8);
    for (SOCKET s : values) {
        EXPECT_FALSE(set.IsSet(s)) << s;
        EXPECT_TRUE(set.Add(s)) << s;
        EXPECT_TRUE(set.Add(s)) << s;
    }
    EXPECT_EQ(6u, set.Count());
    EXPECT_FALSE(set.IsSet(1025));
    EXPECT_FALSE(set.IsSet(69999));
    EXPECT_FALSE(set.IsSet(1000000));

    TPFdSet firstThree(3);
    firstThree.Add(5000);
    firstThree.CopyFrom(set);
    EXPECT_FALSE(firstThree.IsSet(5000));
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(i < 3, firstThree.IsSet(values[i])) << values[i];
    }

    set.Clear();
    for (SOCKET s : values) {
        EXPECT_FALSE(set.IsSet(s)) << s;
    }
    // 1088 was a member before Clear; a count of 1 shows that no old membership makes Add skip it.
    EXPECT_TRUE(set.Add(1088));
    EXPECT_EQ(1u, set.Count());
}

TEST(TPFdSet, SelectKeepsOnlyReadySocketsAndCountsEachSet)
{
    UdpTestSocket quiet;
    UdpTestSocket busy;
    ASSERT_TRUE(quiet.SendTo(busy.Port(), "ping"));
    TPFdSet readSet(8);
    TPFdSet writeSet(8);
    readSet.Add(quiet.Handle());
    readSet.Add(busy.Handle());
    writeSet.Add(busy.Handle());
    const timeval tv{2, 0};
    // The result counts memberships, not sockets: busy is ready in both sets and counts twice,
    // while quiet received nothing and is removed from readSet.
    EXPECT_EQ(2, select(0, &readSet, &writeSet, nullptr, &tv));
    EXPECT_EQ(1u, readSet.Count());
    EXPECT_TRUE(readSet.IsSet(busy.Handle()));
    EXPECT_FALSE(readSet.IsSet(quiet.Handle()));
    EXPECT_TRUE(writeSet.IsSet(busy.Handle()));
}
