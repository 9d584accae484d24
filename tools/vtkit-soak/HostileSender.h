#ifndef VTKIT_SOAK_HOSTILE_SENDER_H
#define VTKIT_SOAK_HOSTILE_SENDER_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SoakPair.h"

namespace vtkitsoak {

// A sender on a loopback address other than the calls' peer (127.0.0.1) that floods the eight
// ports of every running pair it targets with garbage: random bytes, RTP carrying frames marked
// hostile, RTCP whose lengths lie, empty and oversized datagrams. None of it may reach a host.
class HostileSender {
 public:
  // Targets every `every`-th pair, `rate` datagrams per second on each of its ports.
  HostileSender(std::string address, const std::vector<std::unique_ptr<SoakPair>>& pairs, int every, int rate,
                SoakTotals& totals);
  ~HostileSender();
  HostileSender(const HostileSender&) = delete;
  HostileSender& operator=(const HostileSender&) = delete;

  // False when its socket could not be bound.
  bool Start();
  void Stop();

 private:
  void Run();
  std::size_t MakeGarbage(const SoakPair& target, std::uint8_t* out);
  std::uint32_t Next();

  const std::string m_strAddress;
  const std::vector<std::unique_ptr<SoakPair>>& m_pairs;
  const int m_nEvery;
  const int m_nRate;
  SoakTotals& m_totals;
  int m_fd = -1;
  std::atomic<bool> m_bStop{false};
  std::thread m_thread;
  std::uint32_t m_nRandom = 2463534242u;
};

}  // namespace vtkitsoak

#endif
