/*
 * Writes and checks the 160-byte frames: tag in bytes 0-3, pair 4-7, direction 8, hostile mark 9,
 * epoch 10-13, sequence 14-17, filler from 18. Encoder and decoder share these offsets and Filler,
 * so a change to one must be made in the other.
 */
#include "SoakFrame.h"

#include <cstring>

namespace vtkitsoak {

namespace {

constexpr char kTag[4] = {'S', 'O', 'A', 'K'};
constexpr std::size_t kFillerStart = 18;

void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  }
}

std::uint32_t Get32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

std::uint8_t Filler(const FrameId& id, std::size_t i) {
  // The sum wraps to one byte. Sequence 3, pair 2, epoch 1 at offset 18 give 21 + 26 + 1 + 18 =
  // 66.
  return static_cast<std::uint8_t>(id.sequence * 7 + id.pair * 13 + id.epoch + i);
}

}  // namespace

void EncodeFrame(const FrameId& id, std::uint8_t out[kFrameBytes]) {
  std::memcpy(out, kTag, sizeof kTag);
  Put32(out + 4, id.pair);
  out[8] = id.direction;
  out[9] = id.hostile ? 1 : 0;
  Put32(out + 10, id.epoch);
  Put32(out + 14, id.sequence);
  for (std::size_t i = kFillerStart; i < kFrameBytes; ++i) {
    out[i] = Filler(id, i);
  }
}

FrameKind DecodeFrame(const std::uint8_t* payload, std::size_t length, FrameId& id) {
  if (length == 6 && std::memcmp(payload, "tunnel", 6) == 0) {
    return FrameKind::Tunnel;
  }
  if (length != kFrameBytes || std::memcmp(payload, kTag, sizeof kTag) != 0) {
    return FrameKind::NotOurs;
  }
  id.pair = Get32(payload + 4);
  id.direction = payload[8];
  id.hostile = payload[9] != 0;
  id.epoch = Get32(payload + 10);
  id.sequence = Get32(payload + 14);
  // The id is read first because the expected filler is computed from it; on Corrupt, id therefore
  // holds unverified values.
  for (std::size_t i = kFillerStart; i < kFrameBytes; ++i) {
    if (payload[i] != Filler(id, i)) {
      return FrameKind::Corrupt;
    }
  }
  return FrameKind::Good;
}

}  // namespace vtkitsoak
