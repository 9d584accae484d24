/*
 * Prefixes an audio payload with the header that tells the host its codec, rate and length,
 * refusing bad arguments before the first write.
 */
#include "Session/AudioFrame.h"

#include <cstring>

namespace VTKIT {

unsigned char AudioCodecTag(int nAudioCodec)
{
    switch (nAudioCodec) {
    case 1:
        return 0x0C;
    case 4:
        return 0x0A;
    case 0:
    case 2:
        return 0x0E;
    default:
        return 0x00;
    }
}

int BuildAudioFrame(char* pDst, int nDstSize, int nAudioCodec, int nSampleRate, const char* pPayload,
                    int nLen)
{
    // Subtracting the header from nDstSize avoids the overflow nLen + 8 could have; 0xFFFF is the
    // most the two length bytes hold.
    if (pDst == nullptr || nLen < 0 || (pPayload == nullptr && nLen > 0)
        || nLen > nDstSize - AUDIO_FRAME_HEADER_SIZE || nLen > 0xFFFF)
        return -1;
    const unsigned char nCodecTag = AudioCodecTag(nAudioCodec);
    unsigned char header[AUDIO_FRAME_HEADER_SIZE] = {0x00, 0x00, 0x01, 0xF0, nCodecTag, 0, 0, 0};
    // An unknown codec leaves rate and length zero; the payload still follows.
    if (nCodecTag != 0x00) {
        // Every rate other than 8000 gets 0x04.
        header[5] = nSampleRate == 8000 ? 0x02 : 0x04;
        // A payload of 300 bytes is written as 2C 01.
        header[6] = static_cast<unsigned char>(nLen & 0xFF);
        header[7] = static_cast<unsigned char>((nLen >> 8) & 0xFF);
    }
    std::memcpy(pDst, header, sizeof header);
    if (nLen > 0)
        std::memcpy(pDst + AUDIO_FRAME_HEADER_SIZE, pPayload, static_cast<size_t>(nLen));
    return nLen + AUDIO_FRAME_HEADER_SIZE;
}

}  // namespace VTKIT
