/*
 * Produces a sine wave block by block, advancing a stored phase by a fixed step: 400 Hz at 8000 Hz
 * is a twentieth of a turn per sample.
 */
#include "ToneGenerator.h"

#include <cmath>

namespace vtkitcall {

namespace {
constexpr double kTwoPi = 6.283185307179586;
}

ToneGenerator::ToneGenerator(double frequencyHz, int sampleRate, double amplitude)
    : m_dStep(kTwoPi * frequencyHz / sampleRate), m_dAmplitude(amplitude * 32767.0) {}

void ToneGenerator::Fill(std::int16_t* samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] = static_cast<std::int16_t>(std::lround(m_dAmplitude * std::sin(m_dPhase)));
    m_dPhase += m_dStep;
    // One subtraction is enough while the frequency is below the sample rate.
    if (m_dPhase >= kTwoPi) {
      m_dPhase -= kTwoPi;
    }
  }
}

}  // namespace vtkitcall
