/*
 * Keeps the unread bytes between two positions in a flat array, so appending usually costs one
 * copy and removing only moves the read position.
 */
#include "RTP/FIFOBuffer.h"

#include "AX_API/AX_Logger.h"

#include <cstring>

CFIFOBuffer::CFIFOBuffer() : _readPos(0), _writePos(0)
{
    std::memset(_buffer, 0, sizeof _buffer);
}

CFIFOBuffer::~CFIFOBuffer() {}

int32_t CFIFOBuffer::AddData(const char* data, int32_t count)
{
    if (count < 0 || (data == nullptr && count > 0)) {
        return -1;
    }
    AX_Guard<AX_Mutex> guard(_lock);
    // Summed in 64 bits because a large count could overflow int32_t.
    if (static_cast<int64_t>(_writePos) + count > kCapacity) {
        const int32_t unread = _writePos - _readPos;
        if (static_cast<int64_t>(unread) + count > kCapacity) {
            AX_GetLogger().Log("RTP\\FIFOBuffer", __LINE__, AX_LOG_DEBUG,
                               "fifo buffer overflow, len %d, _readPos %d, _writePos %d", count, _readPos,
                               _writePos);
            _readPos = 0;
            _writePos = 0;
            return -1;
        }
        // With 100 unread bytes at position 262000, adding 500 moves those 100 to the front and
        // appends at 100. The ranges may overlap, hence memmove; pointers from GetData are stale
        // afterwards.
        std::memmove(_buffer, _buffer + _readPos, static_cast<size_t>(unread));
        _writePos = unread;
        _readPos = 0;
    }
    if (count > 0) {
        std::memcpy(_buffer + _writePos, data, static_cast<size_t>(count));
    }
    _writePos += count;
    _buffer[_writePos] = 0;
    return 0;
}

int32_t CFIFOBuffer::RemoveData(int32_t count)
{
    AX_Guard<AX_Mutex> guard(_lock);
    if (count < 0 || count > _writePos - _readPos) {
        return -1;
    }
    _readPos += count;
    return 0;
}
