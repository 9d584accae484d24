/*
 * Sends audio on a set of legs in 20 ms steps and moves what they receive into their recordings. A
 * single loop waits for each block's time, sends on every leg, drains the received samples and
 * refreshes the output. After sending, it waits for late packets, stops the legs and drains once
 * more, so audio from that wait still reaches the recordings. The list of legs must not be empty,
 * because the status line reads the first one.
 */
#include "CallRunner.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "BlockClock.h"
#include "CallReport.h"
#include "StatusLine.h"

namespace vtkitcall {

namespace {

constexpr std::chrono::milliseconds kBlockPeriod{20};
// Lets the last queued packets leave and cross loopback before the calls stop.
constexpr std::chrono::milliseconds kSettle{150};
// How long a loopback run waits at most for frames still on their way.
constexpr std::chrono::milliseconds kPeerWait{1000};

void DrainRecordings(const std::vector<RunningLeg>& legs) {
  std::vector<std::int16_t> samples;
  for (const RunningLeg& running : legs) {
    // Cleared for each leg, so one call's samples cannot end up in another's recording. Samples
    // are taken even when no recording is open.
    samples.clear();
    running.leg->Received().TakeSamples(samples);
    if (running.recording != nullptr && running.recording->IsOpen()) {
      running.recording->Append(samples.data(), samples.size());
    }
  }
}

bool AllFramesIn(const std::vector<RunningLeg>& legs) {
  // In a loopback run leg i hears leg i^1.
  for (std::size_t i = 0; i < legs.size(); ++i) {
    // Flipping the lowest bit maps 0 to 1 and 1 to 0. An odd number of legs would index past the
    // end, so the caller checks for exactly two.
    const CallLeg& peer = *legs[i ^ 1U].leg;
    if (legs[i].leg->Received().FramesReceived() < peer.PacketsSent()) {
      return false;
    }
  }
  return true;
}

void PrintIntervalLines(const std::vector<RunningLeg>& legs, double elapsed, bool json, StatusLine& status) {
  status.Clear();
  for (const RunningLeg& running : legs) {
    std::printf("%s\n", IntervalLine(running.leg->Stats(), elapsed, json).c_str());
  }
  std::fflush(stdout);
}

}  // namespace

double RunLegs(const std::vector<RunningLeg>& legs, const RunPlan& plan, const std::atomic<bool>& stop,
               std::string& error) {
  const auto start = BlockClock::Clock::now();
  const BlockClock clock(start, kBlockPeriod);
  // Rounds up to whole blocks: 0.05 s is 2.5 blocks, so 3 are sent. Subtracting 1e-9 stops a tiny
  // rounding error from adding a block.
  const auto blocks = static_cast<std::uint64_t>(std::ceil(plan.seconds * 1000.0 / kBlockPeriod.count() - 1e-9));
  StatusLine status(stdout, plan.statusLine);
  std::uint64_t block = 0;
  double nextStats = plan.statsInterval;
  for (; block < blocks && !stop.load(); ++block) {
    clock.WaitFor(block);
    for (const RunningLeg& running : legs) {
      const int rc = running.leg->SendBlock();
      if (rc != 0 && error.empty()) {
        error = "sending audio failed (error " + std::to_string(rc) + ")";
      }
    }
    if (!error.empty()) {
      break;
    }
    DrainRecordings(legs);
    const double elapsed = std::chrono::duration<double>(BlockClock::Clock::now() - start).count();
    if (plan.statsInterval > 0.0 && elapsed >= nextStats) {
      PrintIntervalLines(legs, elapsed, plan.json, status);
      // Skips marks already passed: after a stall until 3.2 s with an interval of 1 s, one line is
      // printed and the next is due at 4 s.
      while (nextStats <= elapsed) {
        nextStats += plan.statsInterval;
      }
    }
    status.Update(elapsed, plan.seconds, legs.front().leg->PacketsSent(), legs.front().leg->Received().FramesReceived());
  }
  // The last block lasts its 20 ms too.
  if (!stop.load() && error.empty()) {
    clock.WaitFor(block);
  }
  // Taken before the waits below, so they do not count as sending time.
  const auto sendEnd = BlockClock::Clock::now();
  std::this_thread::sleep_for(kSettle);
  if (plan.waitForPeers && legs.size() == 2) {
    const auto deadline = BlockClock::Clock::now() + kPeerWait;
    while (!AllFramesIn(legs) && !stop.load() && BlockClock::Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  for (const RunningLeg& running : legs) {
    running.leg->Stop();
  }
  DrainRecordings(legs);
  status.Clear();
  return std::chrono::duration<double>(sendEnd - start).count();
}

}  // namespace vtkitcall
