#ifndef VTKIT_RTP_CRTCPPACKET_H
#define VTKIT_RTP_CRTCPPACKET_H

#include "AX_API/AX_IAddRefAble.h"
#include "AX_API/CObjectPool.h"

#include <cstdint>

// Sender information of a sender report: 20 bytes on the wire, each value big-endian.
struct RTCPSenderInfo {
    uint32_t ntpSeconds;
    uint32_t ntpFraction;
    uint32_t rtpTimestamp;
    uint32_t packetCount;
    uint32_t octetCount;
};

// One report block: 24 bytes on the wire. The fraction lost goes out as one byte followed by the
// low 24 bits of the cumulative number of packets lost.
struct RTCPReportBlock {
    uint32_t ssrc;
    uint8_t fractionLost;
    uint32_t cumulativeLost;
    uint32_t extendedHighestSeq;
    uint32_t jitter;
    uint32_t lastSR;
    uint32_t delaySinceLastSR;
};

// One SDES chunk with a single item: SSRC, item type, item length and up to 64 characters of text.
// The builder sends 6 + L' bytes, where L' is the item length rounded up so that the chunk ends on
// a 32-bit boundary; the bytes behind the text are sent as zeros.
struct RTCPSDESChunk {
    static constexpr uint8_t kMaxText = 64;
    uint32_t ssrc;
    uint8_t itemType;
    uint8_t itemLength;
    char text[kMaxText];
};

// One RTCP packet in a buffer owned by the packet, with builders for the reports this
// library sends. Received datagrams are copied in with SetData; the builders work on packets made
// with the type constructor. Reference counted and pooled like CRTPPacket: the last Release hands
// a pooled packet back unchanged (its buffer stays for the next use), or destroys one without pool.
class CRTCPPacket : public AX_IAddRefAble {
public:
    static constexpr int32_t kDefaultSize = 200;
    static constexpr uint8_t kTypeSR = 200;
    static constexpr uint8_t kTypeRR = 201;
    static constexpr uint8_t kTypeSDES = 202;
    // A builder's block or chunk, or the text of a chunk, does not fit in the packet's buffer.
    static constexpr int32_t kErrNoRoom = -4;

    // A zero-filled buffer of kDefaultSize bytes; the pool creates its packets this way.
    CRTCPPacket();
    // A zero-filled buffer of the given size, or of kDefaultSize bytes when it is negative.
    explicit CRTCPPacket(int32_t size);
    // A zero-filled kDefaultSize-byte buffer whose byte 1 is the packet type. Pass an unsigned
    // 8-bit value (kTypeSR, ...): a plain int literal selects the size constructor.
    explicit CRTCPPacket(uint8_t packetType);
    ~CRTCPPacket() override;
    CRTCPPacket(const CRTCPPacket&) = delete;
    CRTCPPacket& operator=(const CRTCPPacket&) = delete;

    // Drops one reference and returns the new count; see the class comment. Below 0 the count is
    // reported ("error, _ref %d < 0") and nothing else happens. Safe from any thread.
    int32_t Release() override;

    char* GetBuffer() { return _buffer; }
    // Bytes in use: the type constructor's size, or the count of the last SetData.
    int32_t GetSize() const { return _size; }
    // (Length field + 1) x 4, computed in 16 bits (a field of 0xFFFF gives 0); 0 when fewer than
    // 4 bytes are in use.
    int32_t GetLength() const;

    // Copies count bytes to the start of the buffer and makes count the size; the buffer is
    // replaced by one of exactly count bytes only when it is too small. 0; -1 for a negative
    // count, or null data with bytes to copy.
    int32_t SetData(const char* data, int32_t count);

    // Byte 0 = (byte 0 AND 0x3F) OR (version << 6).
    void SetVersion(uint8_t version);
    // Types 200, 201, 203 and 204 only: bytes 4-7 = ssrc, length field = 1; other types are left
    // unchanged.
    void SetSSRC(uint32_t ssrc);
    // Types 200 and 201: writes the 20 bytes at offset 8 and sets the length field to 6; 0, or -1
    // for another type.
    int32_t SetSenderInfo(const RTCPSenderInfo* info);
    // Adds report block n (1-based, the next one). 0; -2 when n > 31, -3 when n is not the count
    // + 1, -1 when the type is not 200 or 201, kErrNoRoom when the block would run past the
    // buffer (an SR holds 7 blocks, an RR 8 in the default size). A refusal changes nothing.
    int32_t AddReportBlock(uint32_t n, const RTCPReportBlock* block);
    // Adds SDES chunk n (1-based, the next one), rounding its item length up so that the chunk
    // ends on a 32-bit boundary. 0; -2 when n > 31, -3 when n is not the count + 1, -1 when the
    // type is not 202, kErrNoRoom when the item length exceeds the 64 characters of the text or
    // the chunk would run past the buffer. A refusal changes nothing.
    int32_t AddSDESChunk(uint32_t n, const RTCPSDESChunk* chunk);

    int32_t SetPool(CObjectPool<CRTCPPacket>* pool);

private:
    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(_buffer); }
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(_buffer); }
    uint8_t PacketType() const { return _size >= 2 ? Bytes()[1] : 0; }
    uint32_t Count() const { return Bytes()[0] & 0x1F; }
    void IncrementCount();
    void SetLengthField(uint16_t words);
    // The checks shared by both builders: -2, -3 or -1 as documented, else 0.
    int32_t CheckItem(uint32_t n, bool typeAccepted) const;
    void Allocate(int32_t size);
    void FreeBuffer();

    char* _buffer;
    int32_t _size;
    // Bytes available in _buffer; at least _size, so a packet keeps a larger buffer across uses.
    int32_t _capacity;
    CObjectPool<CRTCPPacket>* _pool;
    // Storage of buffers up to the default size, so that building a report allocates nothing.
    char _inline[kDefaultSize];
};

// The process-wide RTCP packet pool (at most 10000 free packets of 200 bytes and up), created on
// first use, once also under concurrent first use, and kept until the process ends.
CObjectPool<CRTCPPacket>* GetRTCPPacketPool();

#endif
