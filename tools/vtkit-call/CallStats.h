#ifndef VTKIT_CALL_CALL_STATS_H
#define VTKIT_CALL_CALL_STATS_H

#include <cstdint>
#include <string>

namespace vtkitcall {

// What one call carried, as the report shows it.
struct CallStats {
  std::string name;
  int audioLocalPort = 0;
  int videoLocalPort = 0;
  double toneHz = 0.0;  // 0 when the call sends a file
  std::string wavIn;    // the file the call sends, if any
  std::uint64_t packetsSent = 0;
  std::uint64_t bytesSent = 0;
  std::uint64_t framesReceived = 0;
  std::uint64_t bytesReceived = 0;
  std::uint64_t openingPackets = 0;    // the peer's "tunnel" packets, not counted as audio
  std::uint64_t malformedFrames = 0;   // frames whose eight-byte header did not describe them
  bool mediaArrived = false;           // event 100 was raised
  double mediaArrivedMs = -1.0;        // since the call started
  std::uint64_t gaps = 0;              // pauses between audio frames longer than kGapMs
  double longestGapMs = 0.0;
  double durationSeconds = 0.0;
  std::string wavOut;
  std::uint64_t samplesWritten = 0;
};

// A pause in the received audio longer than three 20 ms blocks counts as a gap.
constexpr double kGapMs = 60.0;

}  // namespace vtkitcall

#endif
