#ifndef VTKIT_SOAK_SOAK_OPTIONS_H
#define VTKIT_SOAK_SOAK_OPTIONS_H

#include <string>

namespace vtkitsoak {

struct SoakOptions {
  int pairs = 200;
  double seconds = 60.0;
  double holdSeconds = 5.0;    // mean time a pair runs before it stops and starts again
  double drainSeconds = 3.0;   // how long a stopping pair waits for its last frames
  double reportSeconds = 60.0;
  int workers = 8;
  int hostileSenders = 2;
  int floodEvery = 10;         // every n-th pair is flooded
  int floodRate = 100;         // datagrams per second on each flooded port, per hostile sender
};

// Help: `text` is the help. Error: `text` is one line naming the problem.
enum class ParseResult { Run, Help, Error };
ParseResult ParseSoakOptions(int argc, const char* const* argv, SoakOptions& options, std::string& text);

}  // namespace vtkitsoak

#endif
