#ifndef VTKIT_CALL_CALL_STATS_H
#define VTKIT_CALL_CALL_STATS_H

#include <cstdint>
#include <string>
#include <vector>

namespace vtkitcall {

// What the library counted for one stream of a call (its GetVtCallStats figures).
struct StreamFigures {
  bool known = false;  // false when the library's figures could not be read
  std::uint64_t packetsSent = 0;  // RTP packets that left, the opening packet included
  std::uint64_t octetsSent = 0;
  std::uint64_t sendFailures = 0;
  int lastSendError = 0;  // errno
  std::uint64_t packetsReceived = 0;
  std::uint64_t octetsReceived = 0;
  std::uint64_t packetsExpected = 0;
  std::int64_t packetsLost = 0;
  std::uint64_t duplicated = 0;
  std::uint64_t reordered = 0;
  double jitterMs = 0.0;
  std::vector<int> payloadTypes;  // every payload type that arrived, ascending
  std::uint64_t foreignDrops = 0;
  std::uint64_t malformedDrops = 0;
  std::uint64_t oversizeDrops = 0;
  std::uint64_t authFailures = 0;  // SRTP packets that failed authentication
  std::uint64_t replays = 0;       // SRTP packets that came again
  std::uint64_t rtcpSent = 0;
  std::uint64_t rtcpReceived = 0;  // the peer's SR and RR packets
  bool peerSenderInfo = false;     // from the peer's last SR
  std::uint32_t peerPacketCount = 0;
  std::uint32_t peerOctetCount = 0;
  bool peerReportBlock = false;  // from the peer's last report block about this stream
  std::uint32_t peerFractionLost = 0;  // in 1/256
  std::int32_t peerCumulativeLost = 0;
  std::uint32_t peerHighestSequence = 0;
  double peerJitterMs = 0.0;

  double LostPercent() const {
    return packetsExpected > 0 ? 100.0 * static_cast<double>(packetsLost) / static_cast<double>(packetsExpected) : 0.0;
  }
};

// What one call carried, as the report shows it.
struct CallStats {
  std::string name;
  int audioLocalPort = 0;
  int videoLocalPort = 0;
  double toneHz = 0.0;  // 0 when the call sends a file
  std::string wavIn;    // the file the call sends, if any
  std::uint64_t packetsSent = 0;  // audio blocks the program handed to the library
  std::uint64_t bytesSent = 0;
  std::uint64_t framesReceived = 0;
  std::uint64_t bytesReceived = 0;
  std::uint64_t openingPackets = 0;    // the peer's "tunnel" packets, not counted as audio
  std::uint64_t malformedFrames = 0;   // frames whose eight-byte header did not describe them
  std::uint64_t alawFrames = 0;        // frames of payload type 8 (PCMA), decoded as A-law
  std::uint64_t undecodedFrames = 0;   // frames of a payload type other than 0 and 8, not decoded
  std::vector<int> undecodedPayloadTypes;  // their payload types, ascending
  bool mediaArrived = false;           // event 100 was raised
  double mediaArrivedMs = -1.0;        // since the call started
  std::uint64_t gaps = 0;              // pauses between audio frames longer than kGapMs
  double longestGapMs = 0.0;
  double durationSeconds = 0.0;
  std::string wavOut;
  std::uint64_t samplesWritten = 0;
  std::string srtpSuite;  // empty for a call in the clear
  StreamFigures audio;
  StreamFigures video;
};

// A pause in the received audio longer than three 20 ms blocks counts as a gap.
constexpr double kGapMs = 60.0;

}  // namespace vtkitcall

#endif
