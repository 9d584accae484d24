#ifndef VTKIT_CALL_CALL_RUNNER_H
#define VTKIT_CALL_CALL_RUNNER_H

#include <atomic>
#include <string>
#include <vector>

#include "CallLeg.h"
#include "WavFile.h"

namespace vtkitcall {

// One running leg and where its received audio goes (the writer may be closed: no recording).
struct RunningLeg {
  CallLeg* leg;
  WavWriter* recording;
};

struct RunPlan {
  double seconds = 0.0;
  bool statusLine = false;
  bool waitForPeers = false;
  // Every statsInterval seconds (0: never) a line of each leg's running figures goes to stdout,
  // as JSON with `json`.
  double statsInterval = 0.0;
  bool json = false;
};

// Sends one block on every leg each 20 ms for `plan.seconds`, paced against an absolute clock,
// keeps the recordings and the live status line up to date, then lets the last packets land and
// stops every leg. With `waitForPeers` (two legs calling each other) it also waits, briefly, until
// each leg has every frame the other sent. Ends early when `stop` becomes true or a send fails
// (the reason goes to `error`). Returns the seconds spent sending.
double RunLegs(const std::vector<RunningLeg>& legs, const RunPlan& plan, const std::atomic<bool>& stop,
               std::string& error);

}  // namespace vtkitcall

#endif
