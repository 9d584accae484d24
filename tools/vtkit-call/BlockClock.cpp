/*
 * Turns block numbers into steady-clock times: with a period of 20000 microseconds, block 3 is due
 * 60 ms after the start.
 */
#include "BlockClock.h"

#include <thread>

namespace vtkitcall {

BlockClock::BlockClock(Clock::time_point start, std::chrono::microseconds period) : m_start(start), m_period(period) {}

BlockClock::Clock::time_point BlockClock::Due(std::uint64_t block) const {
  return m_start + m_period * static_cast<std::int64_t>(block);
}

void BlockClock::WaitFor(std::uint64_t block) const { std::this_thread::sleep_until(Due(block)); }

}  // namespace vtkitcall
