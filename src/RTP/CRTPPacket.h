#ifndef VTKIT_RTP_CRTPPACKET_H
#define VTKIT_RTP_CRTPPACKET_H

#include "AX_API/AX_IAddRefAble.h"
#include "AX_API/CObjectPool.h"

#include <cstdint>

// One RTP packet (fixed header, CSRC list, header extension, payload, padding) in a fixed
// 5120-byte data area, with the 4-byte interleaved-frame header ("$", channel, 16-bit length)
// directly in front of it so that the frame can be written to a stream in one piece.
//
// Packets are reference counted: producers take one from the pool (count 0), AddRef, fill or hand
// it over, and Release. The last Release returns a pooled packet cleared to its pool, or destroys
// a packet that has none. The contents are not locked: one thread fills a packet before handing
// it over; afterwards it is only read.
//
// Received packets are outside input: their header may announce CSRC entries, an extension or a
// padding count that run past the valid bytes. IsValid() tells whether the header and the padding
// fit; GetPayload() gives such a packet an empty payload inside its valid bytes. GetHeaderLength
// and GetPayloadLength keep the plain header arithmetic (a new packet has a payload length of
// -12) and only ever read inside the data area.
class CRTPPacket : public AX_IAddRefAble {
public:
    static constexpr int32_t kBufferSize = 5120;
    static constexpr int32_t kFrameHeaderSize = 4;
    static constexpr int32_t kFixedHeaderSize = 12;

    // Count 0, data area zero with first byte 0x80 (version 2), length 0, no pool.
    CRTPPacket();
    ~CRTPPacket() override;
    CRTPPacket(const CRTPPacket&) = delete;
    CRTPPacket& operator=(const CRTPPacket&) = delete;

    // Drops one reference and returns the new count. At 0 a pooled packet is cleared and handed
    // back to its pool, a packet without pool destroyed. Below 0 the packet is left alone and the
    // count is reported ("error, _ref %d < 0"). Safe from any thread.
    int32_t Release() override;

    // Start of the data area; receive paths read up to GetBufferSize() bytes here, then SetLength.
    char* GetBuffer() { return _bytes + kFrameHeaderSize; }
    const char* GetBuffer() const { return _bytes + kFrameHeaderSize; }
    int32_t GetBufferSize() const { return kBufferSize; }

    int32_t GetLength() const { return _length; }
    void SetLength(int32_t length) { _length = length; }

    // 12 + 4 x CC, plus 4 + 4 x (extension length) when X is set.
    int32_t GetHeaderLength() const;
    // Length - header length - padding count (P set); negative when the header does not fit.
    int32_t GetPayloadLength() const;
    // True when the length lies within the data area, the whole header (CSRC list and extension)
    // lies within the length, and the padding count fits behind it.
    bool IsValid() const;
    // Writes the payload length through length (when not null) and returns the payload. A packet
    // that is not valid gets length 0 and a pointer that stays inside its valid bytes.
    char* GetPayload(int32_t* length);
    // Copies count bytes behind the header and sets the length to header + count; 0. Returns -1
    // and changes nothing when they do not fit (or count is negative, or data null with bytes).
    int32_t SetPayload(const char* data, int32_t count);

    int32_t GetPayloadType() const;
    // Byte 1 = (byte 1 AND 0x80) OR value: the value is not masked, so 128 and above also set
    // the marker bit (128 gives payload type 0 with the marker).
    void SetPayloadType(uint8_t value);
    void SetMarker(bool marker);
    bool GetMarker() const;
    uint16_t GetSequence() const;
    void SetSequence(uint16_t sequence);
    uint32_t GetTimestamp() const;
    void SetTimestamp(uint32_t timestamp);
    uint32_t GetSSRC() const;
    void SetSSRC(uint32_t ssrc);

    // Writes 0x24, the channel and the current length (16-bit big-endian) into the frame header.
    int32_t SetInterleaveHeader(uint8_t channel);
    // The frame: frame header followed by the data area, GetFrameLength() = length + 4 bytes.
    char* GetFrame() { return _bytes; }
    int32_t GetFrameLength() const { return _length + kFrameHeaderSize; }

    int32_t SetPool(CObjectPool<CRTPPacket>* pool);
    CObjectPool<CRTPPacket>* GetPool() const { return _pool; }

private:
    const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(GetBuffer()); }
    uint8_t* Data() { return reinterpret_cast<uint8_t*>(GetBuffer()); }
    // Clears the data area for reuse; frame header, pool and count stay.
    void Reset();

    char _bytes[kFrameHeaderSize + kBufferSize];
    int32_t _length;
    CObjectPool<CRTPPacket>* _pool;
};

// The process-wide RTP packet pool. Created on first use (once, also when two threads make that
// first use together); it must outlive every packet it handed out.
CObjectPool<CRTPPacket>* GetRTPPacketPool();
// Destroys the pool and its free packets and forgets it; a later GetRTPPacketPool creates a new
// one. Returns 0, also when there is none.
int32_t DestroyRTPPacketPool();

#endif
