/*
 * Exercises AudioSource through Fill, which writes the next block and moves the source on, so
 * consecutive calls on one object must join without a seam. A list of samples has to run out into
 * zeros, and a tone has to come out the same in one long fill as in many short ones.
 */
#include "AudioSource.h"

#include <gtest/gtest.h>

#include <vector>

using vtkitcall::AudioSource;

TEST(AudioSource, FileSamplesAreFollowedBySilence) {
  AudioSource source = AudioSource::Samples({5, -6, 7});
  // Non-zero contents, so that a slot Fill left untouched would not pass for a sample.
  std::int16_t block[2] = {1, 1};
  source.Fill(block, 2);
  EXPECT_EQ(block[0], 5);
  EXPECT_EQ(block[1], -6);
  source.Fill(block, 2);
  EXPECT_EQ(block[0], 7);
  EXPECT_EQ(block[1], 0);
  source.Fill(block, 2);
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(block[1], 0);
}

TEST(AudioSource, ToneRunsOnAcrossBlocksAtItsFrequency) {
  AudioSource whole = AudioSource::Tone(440.0, 8000);
  AudioSource blocks = AudioSource::Tone(440.0, 8000);
  std::vector<std::int16_t> once(8000);
  std::vector<std::int16_t> pieces(8000);
  whole.Fill(once.data(), once.size());
  // 8000 is 50 times 160, so the last block ends exactly at the end of the vector.
  for (std::size_t at = 0; at < pieces.size(); at += 160) {
    blocks.Fill(pieces.data() + at, 160);
  }
  EXPECT_EQ(once, pieces);
  int crossings = 0;
  for (std::size_t i = 1; i < once.size(); ++i) {
    crossings += (once[i - 1] < 0) != (once[i] < 0) ? 1 : 0;
  }
  EXPECT_NEAR(crossings, 880, 2);  // two per period over one second
  EXPECT_EQ(AudioSource::Tone(440.0, 8000).Length(), 0U);
}
