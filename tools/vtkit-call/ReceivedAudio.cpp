/*
 * Sorts incoming frames into malformed, opening, undecoded and decoded ones, and collects the
 * decoded samples until the program takes them. Each method holds the one mutex while it touches
 * the shared counters and samples, so Fill gives a consistent snapshot. SetStart has to come
 * before the media event, whose delay is measured from it.
 */
#include "ReceivedAudio.h"

#include <algorithm>
#include <cstring>

#include "ALaw.h"
#include "AudioFrame.h"
#include "MuLaw.h"

namespace vtkitcall {

namespace {

// Event code of the library's first-media notice.
constexpr int kEventMediaArrived = 100;
constexpr int kPayloadTypePcmu = 0;
constexpr int kPayloadTypePcma = 8;

// The peer library's first RTP packet carries this text to open the path, not audio.
bool IsOpeningPacket(const AudioFrame& frame) {
  // The length is compared first, so memcmp reads six bytes only when the payload has them.
  return frame.payloadLength == 6 && std::memcmp(frame.payload, "tunnel", 6) == 0;
}

double MillisecondsBetween(SteadyTime from, SteadyTime to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

void ReceivedAudio::SetStart(SteadyTime start) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_start = start;
}

void ReceivedAudio::OnFrame(const std::uint8_t* data, std::size_t length, SteadyTime now, int payloadType) {
  // Parsing uses only the caller's bytes, so it runs before the lock is taken.
  const AudioFrame frame = ParseAudioFrame(data, length);
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!frame.valid) {
    ++m_nMalformed;
    return;
  }
  if (IsOpeningPacket(frame)) {
    ++m_nOpening;
    return;
  }
  if (payloadType != kPayloadTypeUnknown && payloadType != kPayloadTypePcmu && payloadType != kPayloadTypePcma) {
    ++m_nUndecoded;
    m_undecodedTypes.insert(payloadType);
    return;
  }
  // Gaps are measured between decoded frames. Malformed, opening and undecoded ones have returned
  // above, so they neither count as audio nor shorten a pause. The first frame has no predecessor
  // and only sets the time.
  if (m_bHaveFrame) {
    const double pause = MillisecondsBetween(m_lastFrame, now);
    m_dLongestGapMs = std::max(m_dLongestGapMs, pause);
    if (pause > kGapMs) {
      ++m_nGaps;
    }
  }
  m_bHaveFrame = true;
  m_lastFrame = now;
  ++m_nFrames;
  m_nBytes += frame.payloadLength;
  // Both codecs give one sample per byte, so a 160-byte payload grows the buffer by 160 samples,
  // decoded in place after the old ones.
  const std::size_t old = m_pending.size();
  m_pending.resize(old + frame.payloadLength);
  if (payloadType == kPayloadTypePcma) {
    ++m_nALaw;
    ALawDecodeBlock(frame.payload, frame.payloadLength, m_pending.data() + old);
  } else {
    MuLawDecodeBlock(frame.payload, frame.payloadLength, m_pending.data() + old);
  }
}

void ReceivedAudio::OnEvent(int code, SteadyTime now) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (code == kEventMediaArrived && !m_bArrived) {
    m_bArrived = true;
    // Only the first notice counts, and one stamped before the start is recorded as 0 rather than
    // as a negative delay.
    m_dArrivedMs = std::max(0.0, MillisecondsBetween(m_start, now));
  }
}

void ReceivedAudio::TakeSamples(std::vector<std::int16_t>& out) {
  std::lock_guard<std::mutex> lock(m_mutex);
  out.insert(out.end(), m_pending.begin(), m_pending.end());
  m_pending.clear();
}

void ReceivedAudio::Fill(CallStats& stats) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  stats.framesReceived = m_nFrames;
  stats.bytesReceived = m_nBytes;
  stats.openingPackets = m_nOpening;
  stats.malformedFrames = m_nMalformed;
  stats.alawFrames = m_nALaw;
  stats.undecodedFrames = m_nUndecoded;
  // The set holds each type once, so the list comes out ascending and without duplicates.
  stats.undecodedPayloadTypes.assign(m_undecodedTypes.begin(), m_undecodedTypes.end());
  stats.gaps = m_nGaps;
  stats.longestGapMs = m_dLongestGapMs;
  stats.mediaArrived = m_bArrived;
  stats.mediaArrivedMs = m_dArrivedMs;
}

std::uint64_t ReceivedAudio::FramesReceived() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_nFrames;
}

}  // namespace vtkitcall
