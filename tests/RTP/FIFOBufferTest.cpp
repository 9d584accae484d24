/*
 * Pins down how CFIFOBuffer manages one linear store of 262144 bytes through a read and a write
 * position. Adding appends at the write position, removing only advances the read position, and
 * unread bytes move to the front when the tail lacks room. The tests compare pointers from
 * GetData() to see whether data moved, and LogCapture to see the overflow message.
 */
#include "RTP/FIFOBuffer.h"

#include "RTP/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Values run from 1 to 251, so a zero found in the buffer cannot come from this data. Seed 1 gives
// 2, 9, 16 and so on; the pattern repeats only after 251 bytes, which exposes shifted data.
std::vector<char> Bytes(size_t n, int seed)
{
    std::vector<char> bytes(n);
    for (size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed)) % 251 + 1);  // never 0
    }
    return bytes;
}

}  // namespace

TEST(CFIFOBuffer, HoldsAtMostOneByteLessThanItsSize)
{
    LogCapture log;
    std::unique_ptr<CFIFOBuffer> fifo(new CFIFOBuffer());
    char* base = fifo->GetData();
    std::vector<char> full = Bytes(262143, 1);
    ASSERT_EQ(0, fifo->AddData(full.data(), 262143));
    EXPECT_EQ(262143, fifo->GetDataLen());
    EXPECT_EQ(0, base[262143]) << "a zero byte behind the data";
    EXPECT_EQ(0u, log.Size());

    std::unique_ptr<CFIFOBuffer> other(new CFIFOBuffer());
    std::vector<char> tooMuch = Bytes(262144, 2);
    EXPECT_EQ(-1, other->AddData(tooMuch.data(), 262144));
    EXPECT_EQ(0, other->GetDataLen());
    EXPECT_EQ(1, log.Count(AX_LOG_DEBUG, "fifo buffer overflow, len 262144, _readPos 0, _writePos 0"));
}

TEST(CFIFOBuffer, CompactsUnreadBytesOnlyWhenTheTailIsFull)
{
    std::unique_ptr<CFIFOBuffer> fifo(new CFIFOBuffer());
    char* base = fifo->GetData();
    std::vector<char> first = Bytes(262000, 3);
    ASSERT_EQ(0, fifo->AddData(first.data(), 262000));
    ASSERT_EQ(0, fifo->RemoveData(200000));
    EXPECT_EQ(base + 200000, fifo->GetData()) << "reading moves nothing";

    std::vector<char> small = Bytes(100, 4);
    ASSERT_EQ(0, fifo->AddData(small.data(), 100));  // 262100 still fits behind the data
    EXPECT_EQ(base + 200000, fifo->GetData());
    ASSERT_EQ(0, fifo->RemoveData(100));  // now unread: 62000 bytes, from 200100 up to 262100
    std::vector<char> unread(first.begin() + 200100, first.end());
    unread.insert(unread.end(), small.begin(), small.end());

    std::vector<char> more = Bytes(1000, 5);
    // 262100 + 1000 would pass the limit of 262143, so the 62000 unread bytes move to the front
    // first and the new ones follow: 63000 in all. Pointers obtained from GetData() earlier no
    // longer mark the unread data.
    ASSERT_EQ(0, fifo->AddData(more.data(), 1000));
    EXPECT_EQ(base, fifo->GetData()) << "the unread bytes moved to the front";
    EXPECT_EQ(63000, fifo->GetDataLen());
    unread.insert(unread.end(), more.begin(), more.end());
    EXPECT_EQ(unread, std::vector<char>(fifo->GetData(), fifo->GetData() + 63000));
    // This position still held a non-zero byte of the first block, so AddData must have written
    // the terminator after moving the data.
    EXPECT_EQ(0, fifo->GetData()[63000]);
}

TEST(CFIFOBuffer, OverflowDropsEveryBufferedByte)
{
    LogCapture log;
    std::unique_ptr<CFIFOBuffer> fifo(new CFIFOBuffer());
    std::vector<char> head = Bytes(300, 6);
    ASSERT_EQ(0, fifo->AddData(head.data(), 300));
    ASSERT_EQ(0, fifo->RemoveData(200));
    std::vector<char> big = Bytes(262100, 7);
    EXPECT_EQ(-1, fifo->AddData(big.data(), 262100)) << "100 unread + 262100 > 262143";
    EXPECT_EQ(0, fifo->GetDataLen());
    // The message shows the positions from before the reset. Both the 100 unread bytes and the
    // refused block are lost.
    EXPECT_EQ(1, log.Count(AX_LOG_DEBUG, "fifo buffer overflow, len 262100, _readPos 200, _writePos 300"));

    std::vector<char> next = Bytes(5, 8);
    ASSERT_EQ(0, fifo->AddData(next.data(), 5));
    EXPECT_EQ(next, std::vector<char>(fifo->GetData(), fifo->GetData() + 5)) << "starts afresh at the front";
    EXPECT_EQ(0, fifo->GetData()[5]);
}

TEST(CFIFOBuffer, RefusesBadCountsWithoutChanges)
{
    std::unique_ptr<CFIFOBuffer> fifo(new CFIFOBuffer());
    std::vector<char> five = Bytes(5, 9);
    ASSERT_EQ(0, fifo->AddData(five.data(), 5));
    const char* start = fifo->GetData();
    EXPECT_EQ(-1, fifo->RemoveData(-1));
    EXPECT_EQ(-1, fifo->RemoveData(6)) << "more than is unread";
    EXPECT_EQ(-1, fifo->AddData(five.data(), -1));
    EXPECT_EQ(-1, fifo->AddData(nullptr, 3));
    EXPECT_EQ(5, fifo->GetDataLen());
    EXPECT_EQ(start, fifo->GetData());
    // A null pointer is accepted when the count is 0, unlike the call with 3 above.
    EXPECT_EQ(0, fifo->AddData(nullptr, 0));
    EXPECT_EQ(0, fifo->RemoveData(5));
    EXPECT_EQ(0, fifo->GetDataLen());
    EXPECT_EQ(start + 5, fifo->GetData()) << "positions are not reset when the buffer empties";
}
