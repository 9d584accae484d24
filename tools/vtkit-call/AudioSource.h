#ifndef VTKIT_CALL_AUDIO_SOURCE_H
#define VTKIT_CALL_AUDIO_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ToneGenerator.h"

namespace vtkitcall {

// What one call sends: a tone, or the samples of a WAV file followed by silence once they run out.
class AudioSource {
 public:
  static AudioSource Tone(double frequencyHz, int sampleRate);
  static AudioSource Samples(std::vector<std::int16_t> samples);

  void Fill(std::int16_t* samples, std::size_t count);
  // Samples the source holds before silence; 0 for a tone, which never runs out.
  std::size_t Length() const { return m_samples.size(); }

 private:
  AudioSource(bool isTone, ToneGenerator tone, std::vector<std::int16_t> samples);

  bool m_bTone;
  ToneGenerator m_tone;
  std::vector<std::int16_t> m_samples;
  std::size_t m_nPos = 0;
};

}  // namespace vtkitcall

#endif
