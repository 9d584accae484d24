/*
 * Takes a snapshot of what the process holds, from /proc/self, the library's two packet pools and
 * the allocator, and raises the limit on open descriptors. Nothing is kept between calls, so two
 * snapshots can be compared field by field.
 */
#include "ProcessFigures.h"

#include <dirent.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>

#include "RTP/CRTCPPacket.h"
#include "RTP/CRTPPacket.h"

namespace vtkitsoak {

namespace {

int CountEntries(const char* path) {
  DIR* dir = opendir(path);
  if (dir == nullptr) {
    return -1;
  }
  int n = 0;
  while (dirent* e = readdir(dir)) {
    // Skips "." and "..", which every directory lists.
    if (e->d_name[0] != '.') {
      ++n;
    }
  }
  closedir(dir);
  return n;
}

long ResidentKiB() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) {
    return -1;
  }
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, "VmRSS:", 6) == 0) {
      // strtol passes over the blanks after the label and stops at the unit, so "VmRSS:   5120 kB"
      // gives 5120.
      kib = std::strtol(line + 6, nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return kib;
}

}  // namespace

ProcessFigures MeasureProcess() {
  ProcessFigures figures;
  // The directory stream's own descriptor is counted every time alike.
  figures.descriptors = CountEntries("/proc/self/fd");
  figures.threads = CountEntries("/proc/self/task");
  figures.rtpPacketsOut = GetRTPPacketPool()->OutCount();
  figures.rtcpPacketsOut = GetRTCPPacketPool()->OutCount();
  figures.rtpPacketsFree = GetRTPPacketPool()->FreeCount();
  figures.residentKiB = ResidentKiB();
  // Resident memory also holds what the allocator keeps after frees; this is what is really in use.
  const struct mallinfo2 heap = mallinfo2();
  // Blocks in the heap and blocks mapped on their own are counted apart, so both are added before
  // bytes become KiB.
  figures.heapInUseKiB = (heap.uordblks + heap.hblkhd) / 1024;
  return figures;
}

long RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return -1;
  }
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    // Read back, so the result is the limit in force even when the raise was refused.
    getrlimit(RLIMIT_NOFILE, &limit);
  }
  return static_cast<long>(limit.rlim_cur);
}

}  // namespace vtkitsoak
