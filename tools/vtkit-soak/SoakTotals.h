#ifndef VTKIT_SOAK_SOAK_TOTALS_H
#define VTKIT_SOAK_SOAK_TOTALS_H

#include <atomic>
#include <cstdint>

namespace vtkitsoak {

// Counters of the whole run, written by the pairs from any thread.
//
// A frame is accepted when SendAudioData returned 0 for it while both calls of its pair were
// started and the pair was not stopping (frames are sent only then). When a pair's cycle ends it
// stops sending and waits, up to a drain time, until the other call has received every accepted
// frame; accepted frames not received by then are lost.
struct SoakTotals {
  std::atomic<std::uint64_t> accepted{0};
  std::atomic<std::uint64_t> received{0};   // accepted frames received, each once, in order
  std::atomic<std::uint64_t> lost{0};
  std::atomic<std::uint64_t> sendFailures{0};
  std::atomic<std::uint64_t> outOfOrder{0};  // a frame again, or before one already received
  std::atomic<std::uint64_t> stray{0};       // a frame of an earlier cycle of the pair
  std::atomic<std::uint64_t> misrouted{0};   // a frame of another pair or the other way
  std::atomic<std::uint64_t> hostileDelivered{0};
  std::atomic<std::uint64_t> notOurs{0};     // anything else the host was given
  std::atomic<std::uint64_t> corrupt{0};
  std::atomic<std::uint64_t> callFailures{0};
  std::atomic<std::uint64_t> cycles{0};
  std::atomic<std::uint64_t> hostileSent{0};

  // True when nothing went wrong: no loss and nothing delivered that should not have been.
  bool Clean() const {
    return lost == 0 && sendFailures == 0 && outOfOrder == 0 && stray == 0 && misrouted == 0 &&
           hostileDelivered == 0 && notOurs == 0 && corrupt == 0 && callFailures == 0;
  }
};

}  // namespace vtkitsoak

#endif
