/*
 * Converts 16-bit linear samples to mu-law bytes and back. The block functions apply the
 * single-sample ones element by element, so the output must have room for `count` elements.
 */
#include "MuLaw.h"

namespace vtkitcall {

namespace {
// The encoder adds this bias so that every segment starts on a power of two.
constexpr int kBias = 0x84;
constexpr int kClip = 32635;
}  // namespace

std::uint8_t MuLawEncode(std::int16_t sample) {
  int value = sample;
  int sign = 0;
  if (value < 0) {
    sign = 0x80;
    value = -value;
  }
  if (value > kClip) {
    // The clip leaves room for the bias: 32635 + 132 = 32767, which still fits in 15 bits.
    value = kClip;
  }
  value += kBias;
  int exponent = 7;
  // Finds the highest set bit, from 14 down to 7. For example, 1000 + 132 = 1132 has bit 10 on
  // top, so the exponent is 3 and the mantissa (1132 >> 6) & 15 = 1.
  for (int mask = 0x4000; (value & mask) == 0 && exponent > 0; mask >>= 1) {
    --exponent;
  }
  const int mantissa = (value >> (exponent + 3)) & 0x0F;
  return static_cast<std::uint8_t>(~(sign | (exponent << 4) | mantissa));
}

std::int16_t MuLawDecode(std::uint8_t code) {
  const int inverted = static_cast<std::uint8_t>(~code);
  const int exponent = (inverted >> 4) & 0x07;
  const int mantissa = inverted & 0x0F;
  const int magnitude = (((mantissa << 3) + kBias) << exponent) - kBias;
  return static_cast<std::int16_t>((inverted & 0x80) != 0 ? -magnitude : magnitude);
}

void MuLawEncodeBlock(const std::int16_t* samples, std::size_t count, std::uint8_t* codes) {
  for (std::size_t i = 0; i < count; ++i) {
    codes[i] = MuLawEncode(samples[i]);
  }
}

void MuLawDecodeBlock(const std::uint8_t* codes, std::size_t count, std::int16_t* samples) {
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] = MuLawDecode(codes[i]);
  }
}

}  // namespace vtkitcall
