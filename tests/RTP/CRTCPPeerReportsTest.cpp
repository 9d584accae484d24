/*
 * Feeds hand-made RTCP datagrams, some shorter or longer than their headers claim, to a new
 * CRTCPPeerReports and checks the figures that Read returns afterwards. A report counts only if
 * its packet fits the datagram.
 */
#include "RTP/CRTCPPeerReports.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

// Writes each word with its high byte first, so 0x80C90001 becomes version 2, count 0, type 201
// and length field 1, which is 8 bytes.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> out;
    for (uint32_t w : words) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<uint8_t>(w >> shift));
    }
    return out;
}

} // namespace

// What a datagram that does not hold what its headers claim leaves in the figures.
TEST(CRTCPPeerReports, TakesOnlyWhatTheDatagramHolds)
{
    struct Row {
        const char* name;
        std::vector<uint8_t> datagram;
        uint64_t senderReports;
        uint64_t receiverReports;
        bool haveBlock;
        uint32_t highestSeq;
    };
    // In the second row 32 bytes hold the 8-byte head and one block of 24. That block is used
    // although two are claimed, and its third word, 500, is the highest sequence.
    const std::vector<Row> rows = {
        {"an RR without blocks", Words({0x80C90001, 7}), 0, 1, false, 0},
        {"an RR claiming two blocks with room for one", Words({0x82C90007, 7, 9, 0x01000002, 500, 1, 2, 3}), 0, 1,
         true, 500},
        {"an RR whose length runs past the datagram", Words({0x81C90007, 7, 0, 0, 500}), 0, 0, false, 0},
        {"a packet of version 1 ends the datagram", Words({0x40C90001, 7, 0x80C90001, 7}), 0, 0, false, 0},
        {"an SR too short for its sender information", Words({0x80C80002, 7, 1}), 0, 0, false, 0},
        {"an SDES, then an RR", Words({0x81CA0002, 7, 0x01027878, 0x81C90007, 7, 0, 0, 42, 0, 0, 0}), 0, 1, true,
         42},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CRTCPPeerReports reports;
        reports.OnDatagram(row.datagram.data(), static_cast<int>(row.datagram.size()), 0);
        const RTCPPeerFigures f = reports.Read();
        EXPECT_EQ(row.senderReports, f.senderReports);
        EXPECT_EQ(row.receiverReports, f.receiverReports);
        EXPECT_EQ(row.haveBlock, f.haveBlock);
        EXPECT_EQ(row.highestSeq, f.highestSeq);
    }
}
