/*
 * Reads and writes RTP header fields in place in the packet's data area, and manages the shared
 * pool that packets return to. Nothing parsed is cached: the getters work from the raw bytes and
 * _length, so they follow whatever was last written there. Header length is the base for the
 * payload length, the validity check and the payload position. CSRC count and extension must
 * therefore be in place before SetPayload, and the payload before SetInterleaveHeader.
 */
#include "RTP/CRTPPacket.h"

#include "RTP/RTPByteOrder.h"
#include "RTP/RTPDropReference.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

const uint8_t kVersion2 = 0x80;
const uint8_t kPaddingBit = 0x20;
const uint8_t kExtensionBit = 0x10;
const uint8_t kCsrcCountMask = 0x0F;
const uint8_t kMarkerBit = 0x80;

std::mutex g_poolLock;
std::atomic<CObjectPool<CRTPPacket>*> g_pool{nullptr};

}  // namespace

CRTPPacket::CRTPPacket() : _length(0), _pool(nullptr)
{
    std::memset(_bytes, 0, sizeof _bytes);
    Data()[0] = kVersion2;
}

CRTPPacket::~CRTPPacket() {}

int32_t CRTPPacket::Release()
{
    const int32_t n = RTPDropReference(_ref, "RTP\\CRTPPacket", __LINE__);
    // A negative count also leaves here, so the packet is neither freed nor pooled a second time.
    if (n != 0) {
        return n;
    }
    if (_pool == nullptr) {
        delete this;
        return 0;
    }
    // Clearing comes before Put, because once in the pool the packet may be taken by another
    // thread.
    Reset();
    _pool->Put(this);
    return 0;
}

void CRTPPacket::Reset()
{
    std::memset(GetBuffer(), 0, kBufferSize);
    Data()[0] = kVersion2;
    _length = 0;
}

int32_t CRTPPacket::GetHeaderLength() const
{
    const uint8_t* d = Data();
    // With two CSRC entries this gives 12 + 4 * 2 = 20; an extension of one word then adds 4 + 4,
    // for 28.
    int32_t header = kFixedHeaderSize + 4 * (d[0] & kCsrcCountMask);
    if (d[0] & kExtensionBit) {
        // The extension head lies at most at offset 72, always inside the data area.
        header += 4 + 4 * RTPReadBE16(d + header + 2);
    }
    return header;
}

int32_t CRTPPacket::GetPayloadLength() const
{
    int32_t padding = 0;
    // The padding count is the last valid byte; a length outside the data area has none to read.
    if ((Data()[0] & kPaddingBit) && _length >= 1 && _length <= kBufferSize) {
        padding = Data()[_length - 1];
    }
    // A length of 172 with a 12-byte header and a padding count of 4 leaves 156.
    return _length - GetHeaderLength() - padding;
}

bool CRTPPacket::IsValid() const
{
    // The checks build on each other: the length must lie in the data area, then cover the CSRC
    // list, then the extension head, before the full header length means anything.
    if (_length < 0 || _length > kBufferSize) {
        return false;
    }
    const uint8_t first = Data()[0];
    const int32_t fixed = kFixedHeaderSize + 4 * (first & kCsrcCountMask);
    if (_length < fixed) {
        return false;
    }
    // The extension length is only trusted once its head lies within the valid bytes.
    if ((first & kExtensionBit) && _length < fixed + 4) {
        return false;
    }
    const int32_t header = GetHeaderLength();
    if (_length < header) {
        return false;
    }
    if (first & kPaddingBit) {
        // _length is at least 12 here, so the index is valid. Padding may fill everything behind
        // the header, leaving an empty payload.
        return Data()[_length - 1] <= _length - header;
    }
    return true;
}

char* CRTPPacket::GetPayload(int32_t* length)
{
    if (IsValid()) {
        if (length != nullptr) {
            *length = GetPayloadLength();
        }
        return GetBuffer() + GetHeaderLength();
    }
    if (length != nullptr) {
        *length = 0;
    }
    // The announced header may run past the data: with 20 valid bytes and a 72-byte header the
    // pointer stops at offset 20. A negative length counts as 0.
    const int32_t valid = std::min(std::max(_length, 0), kBufferSize);
    return GetBuffer() + std::min(GetHeaderLength(), valid);
}

int32_t CRTPPacket::SetPayload(const char* data, int32_t count)
{
    const int32_t header = GetHeaderLength();
    // The sum is taken in 64 bits so that a huge count cannot overflow. A plain 12-byte header
    // leaves room for 5108 bytes.
    if (count < 0 || (data == nullptr && count > 0) || static_cast<int64_t>(header) + count > kBufferSize) {
        return -1;
    }
    if (count > 0) {
        std::memcpy(GetBuffer() + header, data, static_cast<size_t>(count));
    }
    _length = header + count;
    return 0;
}

int32_t CRTPPacket::GetPayloadType() const
{
    return Data()[1] & 0x7F;
}

void CRTPPacket::SetPayloadType(uint8_t value)
{
    Data()[1] = static_cast<uint8_t>((Data()[1] & kMarkerBit) | value);
}

void CRTPPacket::SetMarker(bool marker)
{
    if (marker) {
        Data()[1] |= kMarkerBit;
    } else {
        // Clears only the top bit, as the payload type shares this byte.
        Data()[1] &= static_cast<uint8_t>(~kMarkerBit);
    }
}

bool CRTPPacket::GetMarker() const
{
    return (Data()[1] & kMarkerBit) != 0;
}

uint16_t CRTPPacket::GetSequence() const
{
    return RTPReadBE16(Data() + 2);
}

void CRTPPacket::SetSequence(uint16_t sequence)
{
    RTPWriteBE16(Data() + 2, sequence);
}

uint32_t CRTPPacket::GetTimestamp() const
{
    return RTPReadBE32(Data() + 4);
}

void CRTPPacket::SetTimestamp(uint32_t timestamp)
{
    RTPWriteBE32(Data() + 4, timestamp);
}

uint32_t CRTPPacket::GetSSRC() const
{
    return RTPReadBE32(Data() + 8);
}

void CRTPPacket::SetSSRC(uint32_t ssrc)
{
    RTPWriteBE32(Data() + 8, ssrc);
}

int32_t CRTPPacket::SetInterleaveHeader(uint8_t channel)
{
    uint8_t* frame = reinterpret_cast<uint8_t*>(_bytes);
    frame[0] = 0x24;
    frame[1] = channel;
    // The length is copied at this moment, so a later change of _length needs another call before
    // the frame is sent.
    RTPWriteBE16(frame + 2, static_cast<uint16_t>(_length));
    return 0;
}

int32_t CRTPPacket::SetPool(CObjectPool<CRTPPacket>* pool)
{
    _pool = pool;
    return 0;
}

CObjectPool<CRTPPacket>* GetRTPPacketPool()
{
    // The usual path takes no lock: acquire pairs with the release store below, so a thread that
    // sees the pointer also sees the constructed pool.
    CObjectPool<CRTPPacket>* pool = g_pool.load(std::memory_order_acquire);
    if (pool != nullptr) {
        return pool;
    }
    std::lock_guard<std::mutex> lock(g_poolLock);
    // Looks again under the lock, since another thread may have created the pool in the meantime.
    pool = g_pool.load(std::memory_order_relaxed);
    if (pool == nullptr) {
        pool = new CObjectPool<CRTPPacket>();
        g_pool.store(pool, std::memory_order_release);
    }
    return pool;
}

int32_t DestroyRTPPacketPool()
{
    std::lock_guard<std::mutex> lock(g_poolLock);
    // The pointer is cleared before the pool is deleted; deleting null does nothing, so a repeated
    // call is harmless.
    delete g_pool.exchange(nullptr, std::memory_order_acq_rel);
    return 0;
}
