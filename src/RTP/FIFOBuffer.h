#ifndef VTKIT_RTP_FIFOBUFFER_H
#define VTKIT_RTP_FIFOBUFFER_H

#include "AX_API/AX_Mutex.h"

#include <cstdint>

// Fixed-size byte queue in which a stream session collects the bytes of one connection until whole
// frames can be cut out. Bytes are appended behind the write position and read in one contiguous
// run from the read position; the unread bytes move to the front only when new data would not fit
// behind the write position, and when even that is not enough the buffer is emptied.
//
// AddData and RemoveData are serialised by the buffer's lock; GetData and GetDataLen read the
// positions without it, so a reader must not interleave them with another thread's AddData.
class CFIFOBuffer {
public:
    static constexpr int32_t kSize = 262144;
    // The last byte is kept for the zero written behind the data.
    static constexpr int32_t kCapacity = kSize - 1;

    CFIFOBuffer();
    virtual ~CFIFOBuffer();
    CFIFOBuffer(const CFIFOBuffer&) = delete;
    CFIFOBuffer& operator=(const CFIFOBuffer&) = delete;

    // Appends count bytes and writes a zero byte behind them; 0. When unread + count exceeds
    // kCapacity, writes "fifo buffer overflow, len %d, _readPos %d, _writePos %d", drops every
    // buffered byte and returns -1 (the stream has lost its framing). A negative count, or null
    // data with bytes, returns -1 and changes nothing.
    int32_t AddData(const char* data, int32_t count);
    // The first unread byte.
    char* GetData() { return _buffer + _readPos; }
    int32_t GetDataLen() const { return _writePos - _readPos; }
    // Drops count unread bytes; 0. Returns -1 and changes nothing for a negative count or one
    // larger than the unread bytes.
    int32_t RemoveData(int32_t count);

private:
    char _buffer[kSize];
    int32_t _readPos;
    int32_t _writePos;
    AX_Mutex _lock;
};

#endif
