#ifndef VTKIT_SOAK_SOAK_RUN_H
#define VTKIT_SOAK_SOAK_RUN_H

#include <cstdio>

#include "SoakOptions.h"

namespace vtkitsoak {

// Runs the soak and prints its figures to `out`: at the start, every report interval and at the
// end. Returns the exit status: 0 clean, 1 a fault was seen.
int RunSoak(const SoakOptions& options, std::FILE* out);

}  // namespace vtkitsoak

#endif
