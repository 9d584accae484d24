/*
 * Assembles the two compound RTCP reports in the caller's buffer. Both builders test the size,
 * zero the buffer, fill a temporary CRTCPPacket and copy it to the start of out; AppendSDES then
 * copies its packet directly behind and returns the total length. No state is kept between calls.
 */
#include "RTP/RTCPReport.h"

#include "RTP/CRTCPPacket.h"

#include <cstring>

namespace {

const char kSDESText[] = "kovaro";
const uint8_t kSDESItemType = 3;

// Appends the SDES packet behind the report of reportLength bytes and returns the total length.
int32_t AppendSDES(char* out, int32_t reportLength, uint32_t sessionId)
{
    CRTCPPacket sdes(CRTCPPacket::kTypeSDES);
    sdes.SetVersion(2);
    RTCPSDESChunk chunk{};
    chunk.ssrc = sessionId;
    chunk.itemType = kSDESItemType;
    chunk.itemLength = sizeof kSDESText;  // the text and its terminating zero
    std::memcpy(chunk.text, kSDESText, sizeof kSDESText);
    sdes.AddSDESChunk(1, &chunk);
    // Tests no room itself: the builders' size check already covers the report and this packet
    // together.
    std::memcpy(out + reportLength, sdes.GetBuffer(), static_cast<size_t>(sdes.GetLength()));
    return reportLength + sdes.GetLength();
}

}  // namespace

int32_t BuildReceiverReportDatagram(char* out, int32_t size, uint32_t extendedHighestSeq, uint32_t sessionId)
{
    // 52 is 32 bytes of RR (4 header, 4 SSRC, 24 report block) plus 20 of SDES.
    if (out == nullptr || size < kRTCPReceiverReportSize) {
        return -1;
    }
    std::memset(out, 0, static_cast<size_t>(size));
    CRTCPPacket rr(CRTCPPacket::kTypeRR);
    rr.SetVersion(2);
    RTCPReportBlock block{};
    block.extendedHighestSeq = extendedHighestSeq;
    rr.AddReportBlock(1, &block);
    std::memcpy(out, rr.GetBuffer(), static_cast<size_t>(rr.GetLength()));
    return AppendSDES(out, rr.GetLength(), sessionId);
}

int32_t BuildSenderReportDatagram(char* out, int32_t size, uint32_t rtpTimestamp, uint32_t packetCount,
                                  uint32_t octetCount, uint32_t sessionId)
{
    // 72 is 52 bytes of SR (8 header and SSRC, 20 sender info, 24 report block) plus 20 of SDES.
    if (out == nullptr || size < kRTCPSenderReportSize) {
        return -1;
    }
    std::memset(out, 0, static_cast<size_t>(size));
    CRTCPPacket sr(CRTCPPacket::kTypeSR);
    sr.SetVersion(2);
    sr.SetSSRC(0);
    RTCPSenderInfo info{};
    info.rtpTimestamp = rtpTimestamp;
    info.packetCount = packetCount;
    info.octetCount = octetCount;
    sr.SetSenderInfo(&info);
    RTCPReportBlock block{};
    sr.AddReportBlock(1, &block);
    std::memcpy(out, sr.GetBuffer(), static_cast<size_t>(sr.GetLength()));
    return AppendSDES(out, sr.GetLength(), sessionId);
}
