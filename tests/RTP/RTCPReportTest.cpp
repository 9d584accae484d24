/*
 * Compares complete RTCP datagrams byte for byte with expected hexadecimal text. Each datagram is
 * a report followed by the same 20-byte SDES packet, and the builders return the total length or
 * -1. Buffers are filled with 0x5A first, so bytes left unwritten show up.
 */
#include "RTP/RTCPReport.h"

#include "RTP/HexBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const char kSDES[] = "81 CA 00 04 DE AD BE EF 03 0A 6B 6F 76 61 72 6F 00 00 00 00";

bool AllZero(const char* p, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

TEST(RTCPReport, ReceiverReportDatagramIsRRAndSDESIn52Bytes)
{
    char out[kRTCPReportBufferSize];
    std::memset(out, 0x5A, sizeof out);
    // 32 bytes of report and 20 of SDES make 52. The value 0x0001F00D appears in network byte
    // order at offset 16.
    ASSERT_EQ(52, BuildReceiverReportDatagram(out, sizeof out, 0x0001F00D, 0xDEADBEEF));
    EXPECT_EQ("81 C9 00 07 00 00 00 00 00 00 00 00 00 00 00 00 00 01 F0 0D 00 00 00 00 00 00 00 00 00 00 00 00 " +
                  std::string(kSDES),
              HexBytes(out, 52));
    EXPECT_TRUE(AllZero(out + 52, sizeof out - 52)) << "the whole buffer is zeroed";
}

TEST(RTCPReport, SenderReportDatagramIsSRAndSDESIn72Bytes)
{
    char out[kRTCPReportBufferSize];
    std::memset(out, 0x5A, sizeof out);
    // Length field 0x0C means (12 + 1) * 4 = 52 bytes, plus 20 of SDES; 1720 appears as 00 00 06
    // B8.
    ASSERT_EQ(72, BuildSenderReportDatagram(out, sizeof out, 0x01020304, 10, 1720, 0xDEADBEEF));
    EXPECT_EQ("81 C8 00 0C 00 00 00 00 00 00 00 00 00 00 00 00 01 02 03 04 00 00 00 0A 00 00 06 B8 "
              "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 " +
                  std::string(kSDES),
              HexBytes(out, 72));
    EXPECT_TRUE(AllZero(out + 72, sizeof out - 72));
}

TEST(RTCPReport, RefusesABufferTooSmall)
{
    char out[72];
    std::memset(out, 0x5A, sizeof out);
    EXPECT_EQ(-1, BuildReceiverReportDatagram(out, 51, 1, 2));
    EXPECT_EQ(-1, BuildSenderReportDatagram(out, 71, 1, 2, 3, 4));
    EXPECT_EQ(-1, BuildReceiverReportDatagram(nullptr, 255, 1, 2));
    EXPECT_EQ(0x5A, out[0]) << "a refused build writes nothing";
    EXPECT_EQ(72, BuildSenderReportDatagram(out, 72, 1, 2, 3, 4)) << "exactly enough room";
}
