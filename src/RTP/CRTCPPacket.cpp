/*
 * Builds RTCP reports in place and stores received datagrams in the same kind of buffer. Setters
 * and adders each write their bytes and then overwrite the length field to end at what they wrote,
 * so a report is built front to back: SSRC, sender info, then blocks. The adders take their
 * position from the count in byte 0 and raise it after each success. Room is checked against the
 * bytes in use, not against the capacity.
 */
#include "RTP/CRTCPPacket.h"

#include "RTP/RTPByteOrder.h"
#include "RTP/RTPDropReference.h"

#include <cstring>

namespace {

const int32_t kHeaderSize = 4;
const int32_t kSenderInfoOffset = 8;
const int32_t kSenderInfoSize = 20;
const int32_t kReportBlockSize = 24;
const int32_t kSDESChunkStride = 72;
const int32_t kSDESChunkHead = 6;
// The count field in byte 0 has five bits, so 31 is its largest value.
const uint32_t kMaxItems = 31;

}  // namespace

CRTCPPacket::CRTCPPacket() : CRTCPPacket(kDefaultSize) {}

CRTCPPacket::CRTCPPacket(int32_t size) : _buffer(nullptr), _size(0), _capacity(0), _pool(nullptr)
{
    Allocate(size < 0 ? kDefaultSize : size);
}

// Byte 0 stays zero: the count starts at 0, so the first item must be number 1, and the version
// must be set with SetVersion.
CRTCPPacket::CRTCPPacket(uint8_t packetType) : CRTCPPacket(kDefaultSize)
{
    Bytes()[1] = packetType;
}

CRTCPPacket::~CRTCPPacket()
{
    FreeBuffer();
}

// Frees no earlier buffer, so it belongs in construction only. A size of 50 still gets a capacity
// of 200, which lets a later SetData of 150 bytes reuse the inline storage.
void CRTCPPacket::Allocate(int32_t size)
{
    if (size <= kDefaultSize) {
        std::memset(_inline, 0, sizeof _inline);
        _buffer = _inline;
        _capacity = kDefaultSize;
    } else {
        _buffer = new char[static_cast<size_t>(size)]();
        _capacity = size;
    }
    _size = size;
}

void CRTCPPacket::FreeBuffer()
{
    // The inline storage is part of the object and must not go to delete[].
    if (_buffer != _inline) {
        delete[] _buffer;
    }
    _buffer = nullptr;
}

int32_t CRTCPPacket::Release()
{
    const int32_t n = RTPDropReference(_ref, "RTP\\CRTCPPacket", __LINE__);
    if (n != 0) {
        return n;
    }
    if (_pool == nullptr) {
        delete this;
        return 0;
    }
    // Must stay the last use of the packet: once the pool has it, another thread may own it.
    _pool->Put(this);
    return 0;
}

// Derived from the packet's own length field, so for received data it can differ from GetSize. A
// field of 6 means (6 + 1) * 4 = 28 bytes.
int32_t CRTCPPacket::GetLength() const
{
    if (_size < kHeaderSize) {
        return 0;
    }
    return static_cast<uint16_t>((RTPReadBE16(Bytes() + 2) + 1) * 4);
}

int32_t CRTCPPacket::SetData(const char* data, int32_t count)
{
    if (count < 0 || (data == nullptr && count > 0)) {
        return -1;
    }
    if (count > _capacity) {
        // The old contents are not needed: the new bytes replace them.
        char* buffer = new char[static_cast<size_t>(count)];
        // The new buffer exists before the old one is freed, so a failed allocation leaves the
        // packet as it was.
        FreeBuffer();
        _buffer = buffer;
        _capacity = count;
    }
    // A null pointer is allowed with count 0, and memcpy must not be given null even for zero
    // bytes.
    if (count > 0) {
        std::memcpy(_buffer, data, static_cast<size_t>(count));
    }
    _size = count;
    return 0;
}

void CRTCPPacket::SetVersion(uint8_t version)
{
    if (_size >= 1) {
        Bytes()[0] = static_cast<uint8_t>((Bytes()[0] & 0x3F) | (version << 6));
    }
}

void CRTCPPacket::SetLengthField(uint16_t words)
{
    RTPWriteBE16(Bytes() + 2, words);
}

// Keeps the top three bits, version and padding. The mask would wrap 31 to 0, but CheckItem
// refuses item 32 first.
void CRTCPPacket::IncrementCount()
{
    Bytes()[0] = static_cast<uint8_t>((Bytes()[0] & 0xE0) | ((Count() + 1) & 0x1F));
}

// SDES is left out because each of its chunks carries its own SSRC. Length 1 means 8 bytes, so
// calling this after sender info or blocks would cut them off the reported length.
void CRTCPPacket::SetSSRC(uint32_t ssrc)
{
    const uint8_t type = PacketType();
    if ((type == 200 || type == 201 || type == 203 || type == 204) && _size >= 8) {
        RTPWriteBE32(Bytes() + 4, ssrc);
        SetLengthField(1);
    }
}

int32_t CRTCPPacket::SetSenderInfo(const RTCPSenderInfo* info)
{
    const uint8_t type = PacketType();
    if (info == nullptr || (type != kTypeSR && type != kTypeRR)) {
        return -1;
    }
    if (_size < kSenderInfoOffset + kSenderInfoSize) {
        return kErrNoRoom;
    }
    uint8_t* p = Bytes() + kSenderInfoOffset;
    RTPWriteBE32(p, info->ntpSeconds);
    RTPWriteBE32(p + 4, info->ntpFraction);
    RTPWriteBE32(p + 8, info->rtpTimestamp);
    RTPWriteBE32(p + 12, info->packetCount);
    RTPWriteBE32(p + 16, info->octetCount);
    // (6 + 1) * 4 = 28 bytes, the 8 before the sender info plus its 20. Blocks added earlier would
    // fall outside this length.
    SetLengthField(6);
    return 0;
}

// The order decides which code is returned: a wrong number on a wrong type gives -3, not -1.
// Number 0 also gives -3, since the count + 1 is at least 1. The size test comes first so that
// Count reads an existing byte.
int32_t CRTCPPacket::CheckItem(uint32_t n, bool typeAccepted) const
{
    if (n > kMaxItems) {
        return -2;
    }
    if (_size < kHeaderSize || n != Count() + 1) {
        return -3;
    }
    return typeAccepted ? 0 : -1;
}

int32_t CRTCPPacket::AddReportBlock(uint32_t n, const RTCPReportBlock* block)
{
    const uint8_t type = PacketType();
    const int32_t check = CheckItem(n, type == kTypeSR || type == kTypeRR);
    if (check != 0) {
        return check;
    }
    if (block == nullptr) {
        return -1;
    }
    // Block 2 of an SR starts at 8 + 24 + 20 = 52 and ends at 76, giving a length field of 18,
    // since (18 + 1) * 4 = 76.
    const int32_t offset = kSenderInfoOffset + kReportBlockSize * static_cast<int32_t>(n - 1) +
                           (type == kTypeSR ? kSenderInfoSize : 0);
    if (offset + kReportBlockSize > _size) {
        return kErrNoRoom;
    }
    uint8_t* p = Bytes() + offset;
    RTPWriteBE32(p, block->ssrc);
    // The mask keeps a large loss count out of the fraction's byte: fraction 0x40 with 5 lost
    // packets becomes 0x40000005.
    RTPWriteBE32(p + 4, (static_cast<uint32_t>(block->fractionLost) << 24) | (block->cumulativeLost & 0xFFFFFF));
    RTPWriteBE32(p + 8, block->extendedHighestSeq);
    RTPWriteBE32(p + 12, block->jitter);
    RTPWriteBE32(p + 16, block->lastSR);
    RTPWriteBE32(p + 20, block->delaySinceLastSR);
    IncrementCount();
    SetLengthField(static_cast<uint16_t>((offset + kReportBlockSize + 3) / 4 - 1));
    return 0;
}

int32_t CRTCPPacket::AddSDESChunk(uint32_t n, const RTCPSDESChunk* chunk)
{
    const int32_t check = CheckItem(n, PacketType() == kTypeSDES);
    if (check != 0) {
        return check;
    }
    if (chunk == nullptr) {
        return -1;
    }
    const uint8_t length = chunk->itemLength;
    if (length > RTCPSDESChunk::kMaxText) {
        return kErrNoRoom;
    }
    // Rounded up so that 2 + length is a multiple of 4: the chunk ends on a 32-bit boundary.
    const uint8_t rounded = static_cast<uint8_t>(length - ((length - 2) & 3) + 4);
    // Chunks start at fixed 72-byte steps, whatever the earlier ones use: the longest text, 64,
    // rounds to 66, and 6 + 66 = 72. Chunk 3 starts at 148, leaving room for a rounded length of
    // 46 in 200 bytes.
    const int32_t offset = kHeaderSize + kSDESChunkStride * static_cast<int32_t>(n - 1);
    if (offset + kSDESChunkHead + rounded > _size) {
        return kErrNoRoom;
    }
    uint8_t* p = Bytes() + offset;
    RTPWriteBE32(p, chunk->ssrc);
    p[4] = chunk->itemType;
    p[5] = rounded;
    std::memcpy(p + kSDESChunkHead, chunk->text, length);
    // Rounding adds one to four bytes, 9 becoming 10 and 10 becoming 14. They are cleared because
    // a reused buffer can hold old data.
    std::memset(p + kSDESChunkHead + length, 0, static_cast<size_t>(rounded - length));
    IncrementCount();
    SetLengthField(static_cast<uint16_t>((offset + kSDESChunkHead + rounded + 3) / 4 - 1));
    return 0;
}

// The pointer is only stored, never deleted here; it decides whether the last Release returns the
// packet or destroys it.
int32_t CRTCPPacket::SetPool(CObjectPool<CRTCPPacket>* pool)
{
    _pool = pool;
    return 0;
}

CObjectPool<CRTCPPacket>* GetRTCPPacketPool()
{
    // Created once, thread-safely, and deliberately never destroyed: packets may be released by
    // threads that outlive static destruction.
    static CObjectPool<CRTCPPacket>* const pool = new CObjectPool<CRTCPPacket>();
    return pool;
}
