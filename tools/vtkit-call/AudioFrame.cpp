/*
 * Splits a frame into tags and payload without copying, so the result is usable only while the
 * caller's buffer lives.
 */
#include "AudioFrame.h"

namespace vtkitcall {

AudioFrame ParseAudioFrame(const std::uint8_t* data, std::size_t length) {
  AudioFrame frame;
  if (data == nullptr || length < kAudioFrameHeader || data[0] != 0x00 || data[1] != 0x00 || data[2] != 0x01 ||
      data[3] != 0xF0) {
    return frame;
  }
  frame.codecTag = data[4];
  frame.rateTag = data[5];
  const std::size_t declared = static_cast<std::size_t>(data[6] | (data[7] << 8));
  frame.payload = data + kAudioFrameHeader;
  frame.payloadLength = length - kAudioFrameHeader;
  // Length bytes A0 00 declare 160, which needs a 168-byte frame.
  frame.valid = frame.codecTag == 0 || declared == frame.payloadLength;
  return frame;
}

}  // namespace vtkitcall
