#ifndef VTKIT_CALL_AUDIO_FRAME_H
#define VTKIT_CALL_AUDIO_FRAME_H

#include <cstddef>
#include <cstdint>

namespace vtkitcall {

// One received audio frame as the library hands it to the host: four fixed bytes 00 00 01 F0, a
// codec tag, a rate tag, the payload length (little-endian) and the RTP payload.
struct AudioFrame {
  bool valid = false;
  std::uint8_t codecTag = 0;
  std::uint8_t rateTag = 0;
  const std::uint8_t* payload = nullptr;
  std::size_t payloadLength = 0;
};

constexpr std::size_t kAudioFrameHeader = 8;
constexpr std::uint8_t kCodecTagMuLaw = 0x0E;

// Not valid when the frame is shorter than its header, lacks the fixed bytes, or its length field
// disagrees with its size. A frame with codec tag 0 carries no length; its payload is the rest.
AudioFrame ParseAudioFrame(const std::uint8_t* data, std::size_t length);

}  // namespace vtkitcall

#endif
