/*
 * Decides whether a whole frame starts at the data, testing the available length before each group
 * of reads; *frameLength is written only for STREAM_FRAME_READY.
 */
#include "RTP/StreamFrame.h"

#include "RTP/RTPByteOrder.h"

StreamFrameStatus ParseStreamFrame(const uint8_t* data, int32_t available, int32_t* frameLength)
{
    if (available < kStreamFrameMinimum) {
        return STREAM_FRAME_NEED_MORE;
    }
    if ((data[0] & 0x10) == 0) {
        return STREAM_FRAME_FAULT;
    }
    // With two CSRC entries the extension starts at 12 + 8 = 20 and the header ends at 28.
    const int32_t extension = 12 + 4 * (data[0] & 0x0F);
    const int32_t header = extension + 8;
    if (available < header) {
        return STREAM_FRAME_NEED_MORE;
    }
    if (RTPReadBE16(data + extension) != 1 || RTPReadBE16(data + extension + 2) != 1) {
        return STREAM_FRAME_FAULT;
    }
    // Low byte first: 2C 01 is 300.
    const int32_t length = data[extension + 4] | (data[extension + 5] << 8);
    if (length < header) {
        return STREAM_FRAME_FAULT;
    }
    if (available < length) {
        return STREAM_FRAME_NEED_MORE;
    }
    *frameLength = length;
    return STREAM_FRAME_READY;
}
