#ifndef VTKIT_CALL_TONE_GENERATOR_H
#define VTKIT_CALL_TONE_GENERATOR_H

#include <cstddef>
#include <cstdint>

namespace vtkitcall {

// A sine tone whose phase runs on from block to block, so consecutive blocks join without clicks.
class ToneGenerator {
 public:
  ToneGenerator(double frequencyHz, int sampleRate, double amplitude = 0.5);
  void Fill(std::int16_t* samples, std::size_t count);

 private:
  double m_dPhase = 0.0;
  double m_dStep;
  double m_dAmplitude;
};

}  // namespace vtkitcall

#endif
