/*
 * Runs the whole soak: a warm-up pair, a baseline measurement, then pairs, hostile senders,
 * workers and one sender thread until the time is up. Everything is then taken down in order and
 * measured again. The verdict needs clean totals, at least one received frame, hostile senders
 * that all started, and descriptors, threads and packets out equal to the baseline. Memory is
 * printed but not judged.
 */
#include "SoakRun.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HostileSender.h"
#include "ProcessFigures.h"
#include "SoakPair.h"
#include "api/CRTSPVtCall.h"

namespace vtkitsoak {

namespace {

constexpr auto kTick = std::chrono::milliseconds(20);  // 50 frames a second each way

// One pair through one short cycle before the baseline is taken, so that what the library makes
// once per process (its worker pool, the packet pools' first packets) counts as baseline.
bool WarmUp() {
  // Its own totals, so the warm-up frames do not appear in the figures of the run.
  SoakTotals totals;
  SoakPair pair(0, 0.2, 2.0, totals);
  pair.Step(Clock::now(), false);
  for (int i = 0; i < 10; ++i) {
    pair.SendTick();
    std::this_thread::sleep_for(kTick);
  }
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!pair.Idle() && Clock::now() < deadline) {
    // Finishing ends the pair whatever its hold time: one step starts the drain, and later ones
    // finish it when the frames are in or 2 s have passed.
    pair.Step(Clock::now(), true);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A pair whose calls failed to start is idle too, so the totals must also be clean and show
  // received frames.
  return pair.Idle() && totals.Clean() && totals.received > 0;
}

void PrintFigures(std::FILE* out, const char* label, const ProcessFigures& f, const SoakTotals& t) {
  std::fprintf(out,
               "%-8s sent %10llu  received %10llu  lost %6llu  fds %5d  threads %5d  rtp-out %5lld  "
               "rtcp-out %3lld  rtp-free %5zu  rss %7.1f MiB  heap %7.1f MiB\n",
               label, static_cast<unsigned long long>(t.accepted.load()),
               static_cast<unsigned long long>(t.received.load()), static_cast<unsigned long long>(t.lost.load()),
               f.descriptors, f.threads, static_cast<long long>(f.rtpPacketsOut),
               static_cast<long long>(f.rtcpPacketsOut), f.rtpPacketsFree, f.residentKiB / 1024.0,
               f.heapInUseKiB / 1024.0);
  // Flushed so that each line can be seen during a long run, even when the output goes to a file.
  std::fflush(out);
}

void Count(std::FILE* out, const char* name, const std::atomic<std::uint64_t>& value) {
  std::fprintf(out, "  %-34s %llu\n", name, static_cast<unsigned long long>(value.load()));
}

}  // namespace

int RunSoak(const SoakOptions& options, std::FILE* out) {
  const long fdLimit = RaiseDescriptorLimit();
  VTKIT::RTSP_Init();
  if (!WarmUp()) {
    std::fprintf(out, "The warm-up pair did not carry its frames: nothing to soak.\n");
    return 1;
  }
  SoakTotals totals;
  // Taken after the warm-up pair is destroyed and before any thread of the run exists, the same
  // situation as at the final measurement.
  const ProcessFigures baseline = MeasureProcess();
  std::fprintf(out, "%d pairs for %.0f s (hold %.1f s, %d hostile senders on every %d-th pair at %d/s per port; "
               "descriptor limit %ld)\n",
               options.pairs, options.seconds, options.holdSeconds, options.hostileSenders, options.floodEvery,
               options.floodRate, fdLimit);
  PrintFigures(out, "start", baseline, totals);

  // Filled completely before any thread starts and left unchanged until all have ended, as hostile
  // senders, workers and the sender use it without a lock.
  std::vector<std::unique_ptr<SoakPair>> pairs;
  for (int i = 0; i < options.pairs; ++i) {
    pairs.emplace_back(new SoakPair(static_cast<std::uint32_t>(i), options.holdSeconds, options.drainSeconds, totals));
  }
  std::vector<std::unique_ptr<HostileSender>> hostile;
  bool hostileStarted = true;
  for (int i = 0; i < options.hostileSenders; ++i) {
    hostile.emplace_back(new HostileSender("127.0.0." + std::to_string(2 + i), pairs, options.floodEvery,
                                           options.floodRate, totals));
    // Start stands on the left so that it is called even after an earlier sender has failed.
    hostileStarted = hostile.back()->Start() && hostileStarted;
  }

  std::atomic<bool> finishing{false};
  std::vector<std::thread> workers;
  for (int w = 0; w < options.workers; ++w) {
    // The worker number is captured by value because the loop variable changes while the thread
    // runs.
    workers.emplace_back([&, w] {
      for (;;) {
        const auto now = Clock::now();
        // Read once per pass, so all pairs of the pass see the same value. When it is true no pair
        // can begin again, and finding all idle is final.
        const bool finish = finishing.load();
        bool allIdle = true;
        // Strides share out the pairs: with 8 workers, number 3 steps pairs 3, 11, 19 and so on.
        // No pair has two workers, which Step relies on.
        for (std::size_t i = static_cast<std::size_t>(w); i < pairs.size(); i += static_cast<std::size_t>(options.workers)) {
          pairs[i]->Step(now, finish);
          allIdle = allIdle && pairs[i]->Idle();
        }
        if (finish && allIdle) {
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  std::atomic<bool> stopSending{false};
  std::thread sender([&] {
    auto next = Clock::now();
    while (!stopSending.load()) {
      for (auto& pair : pairs) {
        pair->SendTick();
      }
      // Advances from the planned time, not the actual one, so small delays do not add up and the
      // rate stays at 50 a second.
      next += kTick;
      const auto now = Clock::now();
      // Up to 100 ms of delay is caught up by ticks without a pause; beyond that the schedule
      // restarts from now.
      if (next < now - 5 * kTick) {
        next = now;  // far behind: no burst to catch up
      }
      std::this_thread::sleep_until(next);
    }
  });

  const auto start = Clock::now();
  const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds));
  const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.reportSeconds));
  auto nextReport = start + interval;
  while (Clock::now() < end) {
    // Reports fall strictly before the end: 150 s with an interval of 60 gives lines at 60 and
    // 120, while 60 s with 60 gives none between start and end.
    std::this_thread::sleep_until(nextReport < end ? nextReport : end);
    if (Clock::now() >= nextReport && nextReport < end) {
      // Taken from the planned time, so a late wake-up does not alter the label.
      const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(nextReport - start).count();
      PrintFigures(out, (std::to_string(elapsed) + " s").c_str(), MeasureProcess(), totals);
      nextReport += interval;
    }
  }

  finishing = true;
  // The workers return when their pairs are idle, so after this join every accepted frame has been
  // counted as received or lost.
  for (std::thread& worker : workers) {
    worker.join();
  }
  stopSending = true;
  sender.join();
  for (auto& h : hostile) {
    h->Stop();
  }
  // Hostile senders refer to the vector of pairs, so they are stopped and destroyed before it is
  // emptied.
  hostile.clear();
  pairs.clear();
  // Measured before RTSP_UnInit, because the baseline was also taken with the library initialised.
  const ProcessFigures final = MeasureProcess();
  PrintFigures(out, "end", final, totals);

  Count(out, "cycles (start to stop of a pair)", totals.cycles);
  Count(out, "hostile datagrams sent", totals.hostileSent);
  Count(out, "failed call operations", totals.callFailures);
  Count(out, "refused sends", totals.sendFailures);
  Count(out, "frames out of order or doubled", totals.outOfOrder);
  Count(out, "frames of an earlier cycle", totals.stray);
  Count(out, "frames of another pair or way", totals.misrouted);
  Count(out, "hostile frames delivered", totals.hostileDelivered);
  Count(out, "other data delivered", totals.notOurs);
  Count(out, "corrupt frames", totals.corrupt);

  // A run that carried no frames has no faults to show, so it must have received something to
  // pass.
  bool clean = totals.Clean() && hostileStarted && totals.received > 0;
  // Requires exact equality, so a figure below its baseline is a fault as well.
  const auto back = [&](const char* what, long long before, long long after) {
    if (before != after) {
      std::fprintf(out, "NOT BACK: %s %lld at the start, %lld at the end\n", what, before, after);
      clean = false;
    }
  };
  back("descriptors", baseline.descriptors, final.descriptors);
  back("threads", baseline.threads, final.threads);
  back("RTP packets out", baseline.rtpPacketsOut, final.rtpPacketsOut);
  back("RTCP packets out", baseline.rtcpPacketsOut, final.rtcpPacketsOut);
  if (!hostileStarted) {
    std::fprintf(out, "A hostile sender could not bind its address.\n");
  }
  std::fprintf(out, clean ? "CLEAN\n" : "FAULT\n");
  VTKIT::RTSP_UnInit();
  return clean ? 0 : 1;
}

}  // namespace vtkitsoak
