#ifndef VTKIT_TESTS_TOOLS_TONE_ANALYSIS_H
#define VTKIT_TESTS_TOOLS_TONE_ANALYSIS_H

#include <cmath>
#include <cstdint>
#include <vector>

// The strongest frequency of a recording, found with a Goertzel filter at every `stepHz` between
// `lowHz` and `highHz`. Independent of the program's own tone code, so a test can judge it.
inline double DominantFrequency(const std::vector<std::int16_t>& samples, double sampleRate, double lowHz = 50.0,
                                double highHz = 3800.0, double stepHz = 5.0) {
  double bestHz = 0.0;
  double bestPower = -1.0;
  for (double hz = lowHz; hz <= highHz; hz += stepHz) {
    const double coeff = 2.0 * std::cos(2.0 * M_PI * hz / sampleRate);
    double s1 = 0.0;
    double s2 = 0.0;
    for (std::int16_t x : samples) {
      const double s0 = x + coeff * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    if (power > bestPower) {
      bestPower = power;
      bestHz = hz;
    }
  }
  return bestHz;
}

#endif
