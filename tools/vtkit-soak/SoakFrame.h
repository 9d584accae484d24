#ifndef VTKIT_SOAK_SOAK_FRAME_H
#define VTKIT_SOAK_SOAK_FRAME_H

#include <cstddef>
#include <cstdint>

namespace vtkitsoak {

// Bytes of audio in one 20 ms block, and so in every frame the soak sends.
constexpr std::size_t kFrameBytes = 160;

// What a frame says about itself: which pair and way it belongs to, the pair's cycle (epoch) and
// its place in that cycle. Hostile senders mark theirs, so a delivered one is recognised.
struct FrameId {
  std::uint32_t pair = 0;
  std::uint8_t direction = 0;
  bool hostile = false;
  std::uint32_t epoch = 0;
  std::uint32_t sequence = 0;
};

// Writes the frame: a tag, the id, then filler derived from the id, so that a damaged byte
// anywhere is noticed.
void EncodeFrame(const FrameId& id, std::uint8_t out[kFrameBytes]);

enum class FrameKind { Good, Tunnel, NotOurs, Corrupt };

// Tunnel: the library's opening packet. NotOurs: no tag or the wrong size. Corrupt: tagged, but a
// byte of the filler is wrong.
FrameKind DecodeFrame(const std::uint8_t* payload, std::size_t length, FrameId& id);

}  // namespace vtkitsoak

#endif
