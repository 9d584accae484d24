// A received datagram as an RTP packet: validity, payload and header accessors. The payload the
// packet hands out must lie inside its valid bytes, and validity must agree with the header rules
// worked out here independently (fixed header, CSRC list, extension, padding all within the length).
#include <cstdint>
#include <cstring>

#include "FuzzSupport.h"
#include "RTP/CRTPPacket.h"

namespace {

uint32_t BigEndian(const uint8_t* p, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value = (value << 8) | p[i];
    }
    return value;
}

// Header length when header and padding fit into length bytes, else -1.
int ExpectedHeader(const uint8_t* d, int length)
{
    if (length < 12) {
        return -1;
    }
    int header = 12 + 4 * (d[0] & 0x0F);
    if (d[0] & 0x10) {
        if (length < header + 4) {
            return -1;
        }
        header += 4 + 4 * static_cast<int>(BigEndian(d + header + 2, 2));
    }
    if (length < header) {
        return -1;
    }
    if ((d[0] & 0x20) && d[length - 1] > length - header) {
        return -1;
    }
    return header;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CRTPPacket* packet = new CRTPPacket();
    packet->AddRef();
    const int length = static_cast<int>(size);
    const int copied = size < static_cast<size_t>(CRTPPacket::kBufferSize) ? length : CRTPPacket::kBufferSize;
    // Bytes behind the valid length are not zero in general (a receive reads into a used area):
    // a read past the length then shows in the results.
    std::memset(packet->GetBuffer(), 0xA5, CRTPPacket::kBufferSize);
    if (copied > 0) {
        std::memcpy(packet->GetBuffer(), data, static_cast<size_t>(copied));
    }
    // An input longer than the data area stands for a length field that lies.
    packet->SetLength(length);

    const uint8_t* d = reinterpret_cast<const uint8_t*>(packet->GetBuffer());
    const int header = length <= CRTPPacket::kBufferSize ? ExpectedHeader(d, length) : -1;
    FUZZ_CHECK(packet->IsValid() == (header >= 0));

    int payloadLength = -1;
    const char* payload = packet->GetPayload(&payloadLength);
    const char* begin = packet->GetBuffer();
    const int valid = copied;
    FUZZ_CHECK(payloadLength >= 0);
    FUZZ_CHECK(payload >= begin && payload + payloadLength <= begin + valid);
    if (header >= 0) {
        const int padding = (d[0] & 0x20) ? d[length - 1] : 0;
        FUZZ_CHECK(packet->GetHeaderLength() == header);
        FUZZ_CHECK(payload == begin + header);
        FUZZ_CHECK(payloadLength == length - header - padding);
        FUZZ_CHECK(packet->GetPayloadType() == (d[1] & 0x7F));
        FUZZ_CHECK(packet->GetMarker() == ((d[1] & 0x80) != 0));
        FUZZ_CHECK(packet->GetSequence() == BigEndian(d + 2, 2));
        FUZZ_CHECK(packet->GetTimestamp() == BigEndian(d + 4, 4));
        FUZZ_CHECK(packet->GetSSRC() == BigEndian(d + 8, 4));
    } else {
        FUZZ_CHECK(payloadLength == 0);
    }
    // The plain header arithmetic stays inside the data area whatever the header says.
    (void)packet->GetPayloadLength();
    FUZZ_CHECK(packet->GetHeaderLength() <= 12 + 60 + 4 + 4 * 65535);

    packet->SetInterleaveHeader(1);
    FUZZ_CHECK(packet->GetFrameLength() == length + 4);
    FUZZ_CHECK(packet->Release() == 0);
    return 0;
}
