#ifndef VTKIT_CALL_BLOCK_CLOCK_H
#define VTKIT_CALL_BLOCK_CLOCK_H

#include <chrono>
#include <cstdint>

namespace vtkitcall {

// Paces blocks in real time against an absolute schedule: block n is due at start + n * period,
// so a late wake-up shortens the next wait instead of shifting every later block.
class BlockClock {
 public:
  using Clock = std::chrono::steady_clock;

  BlockClock(Clock::time_point start, std::chrono::microseconds period);
  // The moment block n is due.
  Clock::time_point Due(std::uint64_t block) const;
  // Sleeps until block n is due (returns at once if it is already late).
  void WaitFor(std::uint64_t block) const;

 private:
  Clock::time_point m_start;
  std::chrono::microseconds m_period;
};

}  // namespace vtkitcall

#endif
