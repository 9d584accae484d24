/*
 * Tests MuLawEncode and MuLawDecode first against fixed values, then against each other over all
 * 256 codes and all 16-bit samples. Both directions matter: code to sample to code must be exact
 * but for one zero, while sample to code to sample may only be close.
 */
#include "MuLaw.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

using vtkitcall::MuLawDecode;
using vtkitcall::MuLawEncode;

TEST(MuLaw, EncodesKnownCodeValues) {
  struct Case {
    int sample;
    int code;
  };
  // Zero has two codes, and the sign picks one: -1 gives 0x7F, while 0 and 1 give 0xFF.
  const Case cases[] = {
      {0, 0xFF},     {-1, 0x7F},     {1, 0xFF},     {32767, 0x80}, {-32768, 0x00}, {32124, 0x80},
      {-32124, 0x00}, {100, 0xF2},   {-100, 0x72},  {1000, 0xCE},  {-1000, 0x4E},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MuLawEncode(static_cast<std::int16_t>(c.sample)), c.code) << "sample " << c.sample;
  }
}

TEST(MuLaw, DecodesKnownCodeValues) {
  struct Case {
    int code;
    int sample;
  };
  const Case cases[] = {{0xFF, 0}, {0x7F, 0}, {0x80, 32124}, {0x00, -32124}, {0xF2, 104}, {0xCE, 988}, {0x4E, -988}};
  for (const Case& c : cases) {
    EXPECT_EQ(MuLawDecode(static_cast<std::uint8_t>(c.code)), c.sample) << "code " << c.code;
  }
}

TEST(MuLaw, EveryCodeSurvivesDecodeAndEncode) {
  for (int code = 0; code < 256; ++code) {
    const int expected = code == 0x7F ? 0xFF : code;  // the two zero codes meet at 0xFF
    EXPECT_EQ(MuLawEncode(MuLawDecode(static_cast<std::uint8_t>(code))), expected) << "code " << code;
  }
}

TEST(MuLaw, RoundTripErrorStaysWithinHalfAStep) {
  int previous = std::numeric_limits<int>::min();
  // An int counter, since a 16-bit one could not pass 32767 to end the loop.
  for (int sample = -32768; sample <= 32767; ++sample) {
    const int decoded = MuLawDecode(MuLawEncode(static_cast<std::int16_t>(sample)));
    const int magnitude = std::abs(sample);
    // For 100 the code is 0xF2, which decodes to 104: an error of 4, where the limit is 232 / 32 +
    // 1 = 8. Larger magnitudes than 32635 all land on the top value.
    if (magnitude <= 32635) {
      // The step doubles with each segment: about 1/16 of the magnitude, so half a step is 1/32.
      ASSERT_LE(std::abs(decoded - sample), (magnitude + 132) / 32 + 1) << "sample " << sample;
    } else {
      ASSERT_EQ(std::abs(decoded), 32124) << "sample " << sample;
    }
    ASSERT_GE(decoded, previous) << "not monotonic at " << sample;
    previous = decoded;
  }
}
