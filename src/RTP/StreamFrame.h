#ifndef VTKIT_RTP_STREAMFRAME_H
#define VTKIT_RTP_STREAMFRAME_H

#include <cstdint>

// Frames of RTP over a TCP stream: each frame is one whole RTP packet whose header carries an
// extension (profile 1, one word) holding the packet's own length, least significant byte first.
//
//   offset 0           RTP fixed header and CSRC list (X set)
//   12 + 4 x CC        extension profile 1, big-endian
//   14 + 4 x CC        extension length 1, big-endian
//   16 + 4 x CC        frame length, little-endian
//   18 + 4 x CC        rest of the extension word
//   20 + 4 x CC        payload
enum StreamFrameStatus {
    STREAM_FRAME_NEED_MORE,  // the frame is not complete yet
    STREAM_FRAME_READY,      // a whole frame of *frameLength bytes starts at the data
    STREAM_FRAME_FAULT,      // the bytes are not a frame of this format: the stream lost its framing
};

// The smallest frame: fixed header and the extension word, without CSRC entries.
constexpr int32_t kStreamFrameMinimum = 20;

// Looks at the frame at the start of the bytes, reading only inside them. A frame whose length
// field is smaller than its own header (0 included) is a fault, so a reader never stalls on it.
StreamFrameStatus ParseStreamFrame(const uint8_t* data, int32_t available, int32_t* frameLength);

#endif
