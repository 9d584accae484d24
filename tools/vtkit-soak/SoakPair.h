#ifndef VTKIT_SOAK_SOAK_PAIR_H
#define VTKIT_SOAK_SOAK_PAIR_H

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "SoakTotals.h"

namespace VTKIT {
class CRTSPVtCall;
}

namespace vtkitsoak {

using Clock = std::chrono::steady_clock;

// Two calls of this process talking to each other over 127.0.0.1, again and again: a cycle
// prepares and starts both, carries audio both ways while it runs, then drains and stops them.
// Odd cycles invite the first call in one step, and make new call objects at their end.
//
// Threads: a worker steps the pair through its cycle, the sender thread sends one frame each way
// per tick, hostile senders read its ports, and the calls' driver threads deliver what arrives.
class SoakPair {
 public:
  SoakPair(std::uint32_t index, double holdSeconds, double drainSeconds, SoakTotals& totals);
  ~SoakPair();
  SoakPair(const SoakPair&) = delete;
  SoakPair& operator=(const SoakPair&) = delete;

  // Worker: one step of the cycle. With `finishing` no new cycle begins and a running one ends.
  void Step(Clock::time_point now, bool finishing);
  bool Idle() const { return m_state.load() == State::Idle; }

  // Sender thread: one frame each way while the pair runs.
  void SendTick();

  // Hostile senders: the eight ports of the running calls (audio RTP and RTCP, video RTP and
  // RTCP of each); false while the pair is not running.
  bool RunningPorts(std::array<int, 8>& ports) const;
  std::uint32_t Index() const { return m_nIndex; }

  // Media callback of the library; `user` is one of the pair's receivers.
  static int OnMedia(int dataKind, char* data, int length, void* user);

 private:
  enum class State { Idle, Running, Draining };

  // One way of the pair: frames sent by one call and received by the other.
  struct Way {
    std::atomic<std::uint32_t> sent{0};
    std::atomic<std::uint32_t> received{0};
    std::atomic<std::uint32_t> lastSequence{0};
  };
  // What a call's media callback is given: its pair and the way it receives.
  struct Receiver {
    SoakPair* pair = nullptr;
    std::uint8_t way = 0;
  };

  bool Begin(Clock::time_point now);
  bool PrepareAndStart();
  void Finish();
  void Receive(std::uint8_t way, const std::uint8_t* payload, std::size_t length);
  bool Drained() const;

  const std::uint32_t m_nIndex;
  const double m_dHoldSeconds;
  const double m_dDrainSeconds;
  SoakTotals& m_totals;
  std::atomic<State> m_state{State::Idle};
  std::mutex m_sendLock;  // taken by the sender while it sends and by the worker to stop it
  std::atomic<std::uint32_t> m_nEpoch{0};
  std::array<Way, 2> m_ways;
  std::array<Receiver, 2> m_receivers;
  std::array<std::atomic<int>, 8> m_ports{};
  std::array<std::unique_ptr<VTKIT::CRTSPVtCall>, 2> m_calls;
  Clock::time_point m_deadline;
  Clock::time_point m_drainSince;
  Clock::time_point m_retryAt;
  std::uint32_t m_nRandom;
};

}  // namespace vtkitsoak

#endif
