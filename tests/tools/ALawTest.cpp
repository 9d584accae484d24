/*
 * Checks vtkitcall::ALawDecode in two ways: against fixed pairs of code and sample, and by
 * properties that must hold over the code range, namely odd symmetry and strict growth. XOR with
 * 0x55 turns a plain sign-and-magnitude number into the code that is decoded.
 */
#include "ALaw.h"

#include <gtest/gtest.h>

#include <cmath>

using vtkitcall::ALawDecode;

// Values of the G.711 A-law table: the smallest steps either side of zero, segment edges, the
// largest magnitudes.
TEST(ALaw, DecodesTheTableOfG711) {
  struct Row {
    std::uint8_t code;
    int sample;
  };
  const Row rows[] = {{0xD5, 8},     {0x55, -8},     {0xD4, 24},    {0xC5, 264},  {0xF5, 528},
                      {0xAA, 32256}, {0x2A, -32256}, {0x80, 5504},  {0x01, -5248}};
  for (const Row& row : rows) {
    EXPECT_EQ(row.sample, ALawDecode(row.code)) << std::hex << int(row.code);
  }
}

TEST(ALaw, DecodingIsOddAndGrowsWithTheCode) {
  for (int code = 0x80; code < 0x100; ++code) {
    const std::uint8_t positive = static_cast<std::uint8_t>(code ^ 0x55);
    EXPECT_EQ(ALawDecode(positive), -ALawDecode(static_cast<std::uint8_t>(positive ^ 0x80)));
  }
  int last = 0;
  for (int step = 0; step < 128; ++step) {
    // Step 0 gives 0x80 ^ 0x55 = 0xD5, which decodes to 8, so the first comparison with 0 holds.
    const int sample = ALawDecode(static_cast<std::uint8_t>((0x80 | step) ^ 0x55));
    EXPECT_GT(sample, last) << step;
    last = sample;
  }
}
