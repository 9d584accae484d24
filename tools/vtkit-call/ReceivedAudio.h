#ifndef VTKIT_CALL_RECEIVED_AUDIO_H
#define VTKIT_CALL_RECEIVED_AUDIO_H

#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "CallStats.h"

namespace vtkitcall {

using SteadyTime = std::chrono::steady_clock::time_point;

// Counts and decodes what one call receives. Frames and events arrive on the library's driver
// threads; the program's thread reads the counts and drains the decoded samples.
class ReceivedAudio {
 public:
  void SetStart(SteadyTime start);
  // payloadType is the RTP payload type the frame arrived with: 8 (PCMA) is decoded as A-law, 0
  // (PCMU) or kPayloadTypeUnknown as mu-law, any other type is counted and not decoded.
  static constexpr int kPayloadTypeUnknown = -1;
  void OnFrame(const std::uint8_t* data, std::size_t length, SteadyTime now, int payloadType = kPayloadTypeUnknown);
  void OnEvent(int code, SteadyTime now);

  // Moves the samples decoded since the last call to the end of `out`.
  void TakeSamples(std::vector<std::int16_t>& out);
  // Fills the receive side of `stats`.
  void Fill(CallStats& stats) const;
  std::uint64_t FramesReceived() const;

 private:
  mutable std::mutex m_mutex;
  SteadyTime m_start{};
  SteadyTime m_lastFrame{};
  bool m_bHaveFrame = false;
  std::uint64_t m_nFrames = 0;
  std::uint64_t m_nBytes = 0;
  std::uint64_t m_nOpening = 0;
  std::uint64_t m_nMalformed = 0;
  std::uint64_t m_nALaw = 0;
  std::uint64_t m_nUndecoded = 0;
  std::set<int> m_undecodedTypes;
  std::uint64_t m_nGaps = 0;
  double m_dLongestGapMs = 0.0;
  bool m_bArrived = false;
  double m_dArrivedMs = -1.0;
  std::vector<std::int16_t> m_pending;
};

}  // namespace vtkitcall

#endif
