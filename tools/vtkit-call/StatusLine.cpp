/*
 * Draws a progress line on a terminal and wipes it again. Update limits its own rate, so it can be
 * called from a fast loop; Clear should come before other output to the same stream.
 */
#include "StatusLine.h"

#include <unistd.h>

namespace vtkitcall {

namespace {
constexpr std::chrono::milliseconds kRedrawInterval{200};
}

StatusLine::StatusLine(std::FILE* out, bool enabled) : m_pOut(out), m_bEnabled(enabled) {}

bool StatusLine::Wanted(std::FILE* out, double seconds, bool json) {
  return !json && seconds > 1.0 && isatty(fileno(out)) == 1;
}

void StatusLine::Update(double elapsedSeconds, double totalSeconds, std::uint64_t packetsSent,
                        std::uint64_t framesReceived) {
  if (!m_bEnabled) {
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  // The first call after construction or Clear draws at once, because nothing is shown yet.
  if (m_bShown && now - m_lastDraw < kRedrawInterval) {
    return;
  }
  m_lastDraw = now;
  m_bShown = true;
  // Carriage return and erase-line redraw in place.
  std::fprintf(m_pOut, "\r\033[K%5.1f / %.1f s  packets sent %llu  frames received %llu", elapsedSeconds,
               totalSeconds, static_cast<unsigned long long>(packetsSent),
               static_cast<unsigned long long>(framesReceived));
  // The text has no newline, so a buffered stream could hold it back without the flush.
  std::fflush(m_pOut);
}

void StatusLine::Clear() {
  if (m_bShown) {
    std::fputs("\r\033[K", m_pOut);
    std::fflush(m_pOut);
    m_bShown = false;
  }
}

}  // namespace vtkitcall
