/*
 * Feeds hand-built frames and events to ReceivedAudio and checks the counters and samples that
 * come out. Time is passed in as an argument, offset from one t0, so the tests need no sleeping
 * and the intervals are exact. Frame builds the input, OnFrame and OnEvent take it, and results
 * are read through StatsOf and TakeSamples.
 */
#include "ReceivedAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "MuLaw.h"

using vtkitcall::CallStats;
using vtkitcall::ReceivedAudio;
using std::chrono::milliseconds;

namespace {

// The frame the library hands the host for a mu-law payload at 8 kHz.
std::vector<std::uint8_t> Frame(const std::vector<std::uint8_t>& payload) {
  // Bytes 6 and 7 carry the payload length, low byte first: 160 gives 0xA0, 0x00 and 300 would
  // give 0x2C, 0x01.
  const std::uint8_t header[8] = {0x00, 0x00, 0x01, 0xF0, 0x0E, 0x02, static_cast<std::uint8_t>(payload.size()),
                                  static_cast<std::uint8_t>(payload.size() >> 8)};
  std::vector<std::uint8_t> frame(sizeof header + payload.size());
  std::memcpy(frame.data(), header, sizeof header);
  std::copy(payload.begin(), payload.end(), frame.begin() + sizeof header);
  return frame;
}

CallStats StatsOf(const ReceivedAudio& received) {
  CallStats stats;
  received.Fill(stats);
  return stats;
}

}  // namespace

TEST(ReceivedAudio, DecodesAudioAndSetsAsideOpeningAndMalformedFrames) {
  ReceivedAudio received;
  const auto t0 = std::chrono::steady_clock::now();
  received.SetStart(t0);
  const std::vector<std::uint8_t> tunnel{'t', 'u', 'n', 'n', 'e', 'l'};
  const auto opening = Frame(tunnel);
  received.OnFrame(opening.data(), opening.size(), t0);
  const std::vector<std::uint8_t> payload{vtkitcall::MuLawEncode(1000), 0xFF, vtkitcall::MuLawEncode(-1000)};
  const auto audio = Frame(payload);
  received.OnFrame(audio.data(), audio.size(), t0 + milliseconds(20));
  auto lying = Frame(payload);
  lying[6] = 9;  // length field disagrees with the frame
  received.OnFrame(lying.data(), lying.size(), t0 + milliseconds(40));
  // Shorter than the 8-byte header, so the length field is not even there to read.
  const std::uint8_t shortFrame[] = {0x00, 0x00, 0x01};
  received.OnFrame(shortFrame, sizeof shortFrame, t0 + milliseconds(40));

  const CallStats stats = StatsOf(received);
  EXPECT_EQ(stats.framesReceived, 1U);
  // Payload bytes of the one audio frame; its 8 header bytes are not counted.
  EXPECT_EQ(stats.bytesReceived, 3U);
  EXPECT_EQ(stats.openingPackets, 1U);
  EXPECT_EQ(stats.malformedFrames, 2U);
  std::vector<std::int16_t> samples;
  received.TakeSamples(samples);
  // Mu-law is lossy: 1000 + 132 = 1132 falls in the step from 1088 to 1151, which decodes to its
  // middle, 1120 - 132 = 988. The byte 0xFF stands for 0.
  EXPECT_EQ(samples, (std::vector<std::int16_t>{988, 0, -988}));
  samples.clear();
  // Samples are handed over once, so a second call finds nothing left.
  received.TakeSamples(samples);
  EXPECT_TRUE(samples.empty());
}

TEST(ReceivedAudio, CountsPausesLongerThanThreeBlocksAsGaps) {
  ReceivedAudio received;
  const auto t0 = std::chrono::steady_clock::now();
  const auto audio = Frame(std::vector<std::uint8_t>(160, 0xFF));
  for (int at : {0, 20, 40, 100, 160, 161, 400}) {  // pauses 20 20 60 60 1 239
    received.OnFrame(audio.data(), audio.size(), t0 + milliseconds(at));
  }
  const CallStats stats = StatsOf(received);
  EXPECT_EQ(stats.framesReceived, 7U);
  // A pause of exactly 60 ms does not count; of the six pauses just the 239 ms one is longer.
  EXPECT_EQ(stats.gaps, 1U);
  EXPECT_NEAR(stats.longestGapMs, 239.0, 0.01);
}

TEST(ReceivedAudio, MediaArrivalIsTheFirstEvent100) {
  ReceivedAudio received;
  const auto t0 = std::chrono::steady_clock::now();
  received.SetStart(t0);
  received.OnEvent(101, t0 + milliseconds(5));
  EXPECT_FALSE(StatsOf(received).mediaArrived);
  received.OnEvent(100, t0 + milliseconds(30));
  // A later event 100 must not move the time, which stays at 30 ms after the start.
  received.OnEvent(100, t0 + milliseconds(90));
  const CallStats stats = StatsOf(received);
  EXPECT_TRUE(stats.mediaArrived);
  EXPECT_NEAR(stats.mediaArrivedMs, 30.0, 0.01);
}

// The frame's header names the call's own codec; the payload type the packet arrived with decides.
TEST(ReceivedAudio, DecodesByThePayloadTypeThePacketCarried) {
  ReceivedAudio received;
  const auto t0 = std::chrono::steady_clock::now();
  const auto pcma = Frame({0xD5, 0xAA, 0x2A});
  received.OnFrame(pcma.data(), pcma.size(), t0, 8);
  const auto pcmu = Frame({0xFF, 0x7F});
  received.OnFrame(pcmu.data(), pcmu.size(), t0 + milliseconds(20), 0);
  const auto other = Frame({1, 2, 3, 4});
  received.OnFrame(other.data(), other.size(), t0 + milliseconds(40), 97);
  received.OnFrame(other.data(), other.size(), t0 + milliseconds(60), 18);
  received.OnFrame(other.data(), other.size(), t0 + milliseconds(80), 97);

  const CallStats stats = StatsOf(received);
  EXPECT_EQ(stats.framesReceived, 2U);
  EXPECT_EQ(stats.alawFrames, 1U);
  EXPECT_EQ(stats.undecodedFrames, 3U);
  // 97 came twice but is listed once, and the list is ascending, not in order of arrival (97, 18,
  // 97).
  EXPECT_EQ(stats.undecodedPayloadTypes, (std::vector<int>{18, 97}));
  std::vector<std::int16_t> samples;
  received.TakeSamples(samples);
  // 0xD5, 0xAA and 0x2A are A-law for the smallest positive value and the two extremes; 0xFF and
  // 0x7F are the two zeros of mu-law.
  EXPECT_EQ(samples, (std::vector<std::int16_t>{8, 32256, -32256, 0, 0}));
}
