// A received RTCP datagram cut into packets by their length fields. Every piece must be the next
// bytes of the datagram with the length its header gives, the cut may stop only where the next
// piece does not fit, each piece arrives holding one reference, and the RTCP pool gets every
// packet back.
#include <cstdint>
#include <cstring>

#include "FuzzSupport.h"
#include "RTP/CRTCPPacket.h"
#include "RTP/CRTPSession.h"

namespace {

// (length field + 1) x 4, kept in 16 bits as the session computes it: a field of 16383 or more
// wraps, 0xFFFF to 0.
int PieceLength(const uint8_t* head)
{
    return static_cast<uint16_t>((((head[2] << 8) | head[3]) + 1) * 4);
}

class SplitProbe : public CRTPSession {
public:
    SplitProbe() : CRTPSession(1, 2, nullptr, RTP_MODE_UDP) {}

    void Split(const uint8_t* data, int length)
    {
        _data = data;
        _length = length;
        _offset = 0;
        SplitRTCP(data, length, RTP_KIND_RTCP_SERVER);
    }
    int Offset() const { return _offset; }

    int NotifyRTCPPacket(uint32_t sessionId, uint32_t kind, CRTCPPacket* packet) override
    {
        FUZZ_CHECK(sessionId == 1 && kind == RTP_KIND_RTCP_SERVER);
        FUZZ_CHECK(_length - _offset >= 4);
        const uint8_t* head = _data + _offset;
        const int expected = PieceLength(head);
        FUZZ_CHECK(packet->GetLength() == expected);
        FUZZ_CHECK(_offset + expected <= _length);
        FUZZ_CHECK(std::memcmp(packet->GetBuffer(), head, static_cast<size_t>(expected)) == 0);
        FUZZ_CHECK(packet->AddRef() == 2);
        FUZZ_CHECK(packet->Release() == 1);
        _offset += expected;
        return 0;
    }

private:
    const uint8_t* _data = nullptr;
    int _length = 0;
    int _offset = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SplitProbe* probe = new SplitProbe();
    CObjectPool<CRTCPPacket>* pool = GetRTCPPacketPool();
    static const bool warmed = WarmPool(pool);
    (void)warmed;
    const size_t freeBefore = pool->FreeCount();

    const int length = static_cast<int>(size);
    probe->Split(data, length);

    const int rest = length - probe->Offset();
    if (rest >= 4) {
        const uint8_t* head = data + probe->Offset();
        const int next = PieceLength(head);
        FUZZ_CHECK(next == 0 || next > rest);
    }
    FUZZ_CHECK(pool->FreeCount() == freeBefore);
    return 0;
}
