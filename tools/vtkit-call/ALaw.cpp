#include "ALaw.h"

namespace vtkitcall {

std::int16_t ALawDecode(std::uint8_t code) {
  // The even bits travel inverted; then sign, a 3-bit segment and a 4-bit step within it.
  const int value = code ^ 0x55;
  const int segment = (value >> 4) & 0x07;
  int magnitude = (value & 0x0F) << 4;
  if (segment == 0) {
    magnitude += 8;
  } else {
    magnitude = (magnitude + 0x108) << (segment - 1);
  }
  return static_cast<std::int16_t>((value & 0x80) != 0 ? magnitude : -magnitude);
}

void ALawDecodeBlock(const std::uint8_t* codes, std::size_t count, std::int16_t* samples) {
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] = ALawDecode(codes[i]);
  }
}

}  // namespace vtkitcall
