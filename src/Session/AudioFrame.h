#ifndef VTKIT_SESSION_AUDIOFRAME_H
#define VTKIT_SESSION_AUDIOFRAME_H

namespace VTKIT {

// The eight-byte header that precedes every received audio payload handed to the host:
// 00 00 01 F0, codec tag, rate tag, payload length (little-endian).
constexpr int AUDIO_FRAME_HEADER_SIZE = 8;
// Size of the buffer one frame is assembled in, header included.
constexpr int AUDIO_FRAME_BUFFER_SIZE = 65536;
constexpr int AUDIO_FRAME_MAX_PAYLOAD = AUDIO_FRAME_BUFFER_SIZE - AUDIO_FRAME_HEADER_SIZE;

// 0x0C for codec 1, 0x0A for 4, 0x0E for 0 or 2, 0x00 for any other value.
unsigned char AudioCodecTag(int nAudioCodec);

// Writes the header and nLen payload bytes into pDst (nDstSize bytes). Returns the frame length
// (nLen + 8), or -1 when nLen is negative, pPayload is null with nLen above 0, or the frame does
// not fit; nothing is written then.
int BuildAudioFrame(char* pDst, int nDstSize, int nAudioCodec, int nSampleRate, const char* pPayload,
                    int nLen);

}  // namespace VTKIT

#endif
