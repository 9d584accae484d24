/*
 * Fills blocks from a tone generator or from stored samples, where m_nPos remembers the place
 * between calls.
 */
#include "AudioSource.h"

#include <algorithm>
#include <utility>

namespace vtkitcall {

AudioSource::AudioSource(bool isTone, ToneGenerator tone, std::vector<std::int16_t> samples)
    : m_bTone(isTone), m_tone(tone), m_samples(std::move(samples)) {}

AudioSource AudioSource::Tone(double frequencyHz, int sampleRate) {
  return AudioSource(true, ToneGenerator(frequencyHz, sampleRate), {});
}

AudioSource AudioSource::Samples(std::vector<std::int16_t> samples) {
  // A placeholder generator: Fill does not touch it while m_bTone is false.
  return AudioSource(false, ToneGenerator(0.0, 1), std::move(samples));
}

void AudioSource::Fill(std::int16_t* samples, std::size_t count) {
  if (m_bTone) {
    m_tone.Fill(samples, count);
    return;
  }
  // With 200 samples and blocks of 160, the second call copies 40 and zeroes 120.
  const std::size_t take = std::min(count, m_samples.size() - m_nPos);
  std::copy_n(m_samples.begin() + static_cast<std::ptrdiff_t>(m_nPos), take, samples);
  std::fill(samples + take, samples + count, std::int16_t{0});
  m_nPos += take;
}

}  // namespace vtkitcall
