#ifndef VTKIT_CALL_WAV_FILE_H
#define VTKIT_CALL_WAV_FILE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vtkitcall {

// The one audio format the program reads and writes: 8 kHz, mono, 16-bit PCM.
constexpr int kWavSampleRate = 8000;

// Reads a whole WAV file of the program's format into `samples`. Returns false with a one-line
// reason in `error` (naming the file) when it cannot be opened, is not a WAV file, is damaged,
// or holds another format.
bool ReadWavFile(const std::string& path, std::vector<std::int16_t>& samples, std::string& error);

// Writes a WAV file of the program's format as samples arrive; the header's sizes are written
// when the file is closed.
class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates or truncates the file; false with a reason in `error` on failure.
  bool Open(const std::string& path, std::string& error);
  bool Append(const std::int16_t* samples, std::size_t count);
  // Completes the header; false when a write failed at any point.
  bool Close();
  // Closes and deletes the file: for a run that failed before it recorded anything.
  void Discard();
  bool IsOpen() const { return m_pFile != nullptr; }
  std::uint32_t SampleCount() const { return m_nSamples; }

 private:
  std::FILE* m_pFile = nullptr;
  std::string m_strPath;
  std::uint32_t m_nSamples = 0;
  bool m_bFailed = false;
};

}  // namespace vtkitcall

#endif
