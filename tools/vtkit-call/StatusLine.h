#ifndef VTKIT_CALL_STATUS_LINE_H
#define VTKIT_CALL_STATUS_LINE_H

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace vtkitcall {

// A one-line live display that rewrites itself in place; silent when disabled.
class StatusLine {
 public:
  StatusLine(std::FILE* out, bool enabled);
  // Should a call of this length, with these options, show a live line on this stream?
  static bool Wanted(std::FILE* out, double seconds, bool json);

  // Redraws at most five times a second.
  void Update(double elapsedSeconds, double totalSeconds, std::uint64_t packetsSent, std::uint64_t framesReceived);
  // Removes the line so that what follows starts on a clean line.
  void Clear();

 private:
  std::FILE* m_pOut;
  bool m_bEnabled;
  bool m_bShown = false;
  std::chrono::steady_clock::time_point m_lastDraw{};
};

}  // namespace vtkitcall

#endif
