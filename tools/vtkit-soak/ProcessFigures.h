#ifndef VTKIT_SOAK_PROCESS_FIGURES_H
#define VTKIT_SOAK_PROCESS_FIGURES_H

#include <cstddef>
#include <cstdint>

namespace vtkitsoak {

// What the process holds at one moment: what must come back to its baseline after the calls.
struct ProcessFigures {
  int descriptors = 0;
  int threads = 0;
  std::int64_t rtpPacketsOut = 0;   // RTP packets taken from the library's pool and not returned
  std::int64_t rtcpPacketsOut = 0;  // the same for RTCP packets
  std::size_t rtpPacketsFree = 0;   // RTP packets the pool keeps for reuse (part of the memory)
  long residentKiB = 0;
  std::size_t heapInUseKiB = 0;     // bytes the allocator has handed out and not had back
};

ProcessFigures MeasureProcess();

// Raises the soft limit of open descriptors to the hard limit (each call holds eight sockets);
// returns the limit in force.
long RaiseDescriptorLimit();

}  // namespace vtkitsoak

#endif
