/*
 * Reads and writes 8 kHz mono 16-bit PCM WAV files. Reading loads the whole file, then walks its
 * chunks up to the data chunk, which must follow the format chunk. Writing runs in the order Open,
 * Append, Close: Open reserves the 44 header bytes, Append adds samples, and Close goes back to
 * fill in the sizes. A failed write is remembered until the next successful Open, so later Appends
 * are refused and Close reports it.
 */
#include "WavFile.h"

#include <cerrno>
#include <cstring>
#include <limits>

namespace vtkitcall {

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
constexpr std::size_t kHeaderBytes = 44;

// The bytes are combined one by one, so the result does not depend on the machine's byte order or
// on alignment.
std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void PutLe16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

void PutLe32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<unsigned char>(v >> (8 * i));
  }
}

struct FmtChunk {
  bool seen = false;
  std::uint16_t format = 0;
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t bits = 0;
};

// Needs the 16 bytes of a basic PCM format chunk. Bytes 8 to 13, the byte rate and block
// alignment, are skipped because the reader does not check them.
bool ParseFmt(const unsigned char* p, std::uint32_t size, FmtChunk& fmt) {
  if (size < 16) {
    return false;
  }
  fmt.seen = true;
  fmt.format = Le16(p);
  fmt.channels = Le16(p + 2);
  fmt.rate = Le32(p + 4);
  fmt.bits = Le16(p + 14);
  // An extensible header names the real format in the first two bytes of its sub-format.
  if (fmt.format == kFormatExtensible) {
    // The sub-format starts at byte 24, so its first two bytes need a chunk of at least 26.
    if (size < 26) {
      return false;
    }
    fmt.format = Le16(p + 24);
  }
  return true;
}

// The whole file's bytes; false with the system's reason when it cannot be opened or read (a
// directory opens, but its first read fails).
bool ReadAll(const std::string& path, std::vector<unsigned char>& bytes, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot open WAV file " + path + ": " + std::strerror(errno);
    return false;
  }
  unsigned char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  const bool failed = std::ferror(file) != 0;
  // Saved before fclose, which may change errno.
  const int readError = errno;
  std::fclose(file);
  if (failed) {
    error = "cannot read WAV file " + path + ": " + std::strerror(readError);
  }
  return !failed;
}

}  // namespace

bool ReadWavFile(const std::string& path, std::vector<std::int16_t>& samples, std::string& error) {
  std::vector<unsigned char> bytes;
  if (!ReadAll(path, bytes, error)) {
    return false;
  }
  const std::string bad = "malformed WAV file " + path + ": ";
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    error = bad + "no RIFF/WAVE header";
    return false;
  }
  FmtChunk fmt;
  std::size_t pos = 12;
  // The condition guarantees a whole 8-byte chunk header, so the subtraction for `remaining`
  // cannot wrap below zero.
  while (pos + 8 <= bytes.size()) {
    const unsigned char* chunk = bytes.data() + pos;
    const std::uint32_t size = Le32(chunk + 4);
    const std::size_t bodyPos = pos + 8;
    const std::size_t remaining = bytes.size() - bodyPos;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size > remaining || !ParseFmt(chunk + 8, size, fmt)) {
        error = bad + "damaged format chunk";
        return false;
      }
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!fmt.seen) {
        error = bad + "data before the format chunk";
        return false;
      }
      // The format is checked before the data size, so a file of another kind is reported as
      // unsupported rather than as truncated.
      if (fmt.format != kFormatPcm || fmt.channels != 1 || fmt.rate != kWavSampleRate || fmt.bits != 16) {
        error = "unsupported WAV file " + path + ": " + std::to_string(fmt.rate) + " Hz, " +
                std::to_string(fmt.channels) + " channel(s), " + std::to_string(fmt.bits) +
                "-bit, format " + std::to_string(fmt.format) + " (need 8000 Hz mono 16-bit PCM)";
        return false;
      }
      // An odd size would end in half a sample.
      if (size > remaining || size % 2 != 0) {
        error = bad + "truncated data chunk";
        return false;
      }
      // Replaces whatever the caller had in `samples`; 16000 data bytes become 8000 samples.
      samples.resize(size / 2);
      for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(Le16(bytes.data() + bodyPos + 2 * i));
      }
      return true;
    }
    // A skipped chunk that claims more than the file holds ends the search, and the file is then
    // reported as having no data chunk.
    if (size > remaining) {
      break;
    }
    // Chunks are padded to an even length.
    pos = bodyPos + size + (size & 1U);
  }
  error = bad + "no data chunk";
  return false;
}

WavWriter::~WavWriter() { Close(); }

bool WavWriter::Open(const std::string& path, std::string& error) {
  // Finishes a file that is still open, so that its header is completed before the handle is
  // replaced.
  Close();
  m_pFile = std::fopen(path.c_str(), "wb");
  if (m_pFile == nullptr) {
    error = "cannot write WAV file " + path + ": " + std::strerror(errno);
    return false;
  }
  m_strPath = path;
  m_nSamples = 0;
  m_bFailed = false;
  // Zeros hold the header's place until Close knows the sizes. If this write fails, Open still
  // returns true; the failure shows in Append and Close.
  const unsigned char header[kHeaderBytes] = {};
  if (std::fwrite(header, 1, sizeof header, m_pFile) != sizeof header) {
    m_bFailed = true;
  }
  return true;
}

bool WavWriter::Append(const std::int16_t* samples, std::size_t count) {
  if (m_pFile == nullptr || m_bFailed) {
    return false;
  }
  if (count == 0) {
    return true;
  }
  // The header's 32-bit sizes bound what one file can hold.
  const std::uint32_t room = (std::numeric_limits<std::uint32_t>::max() - kHeaderBytes) / 2 - m_nSamples;
  // The limit is (4294967295 - 44) / 2 = 2147483625 samples in total. A block that does not fit is
  // refused whole, and the writer then counts as failed.
  if (count > room) {
    m_bFailed = true;
    return false;
  }
  std::vector<unsigned char> bytes(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    PutLe16(bytes.data() + 2 * i, static_cast<std::uint16_t>(samples[i]));
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), m_pFile) != bytes.size()) {
    m_bFailed = true;
    return false;
  }
  // Counted only after the whole block is written, because Close derives the header's sizes from
  // this number.
  m_nSamples += static_cast<std::uint32_t>(count);
  return true;
}

bool WavWriter::Close() {
  // Closing again repeats the earlier outcome, which lets the destructor call Close after an
  // explicit one.
  if (m_pFile == nullptr) {
    return !m_bFailed;
  }
  const std::uint32_t dataBytes = m_nSamples * 2;
  unsigned char header[kHeaderBytes];
  std::memcpy(header, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 8000 samples are 16000 data bytes, which gives
  // 16036 here.
  PutLe32(header + 4, static_cast<std::uint32_t>(kHeaderBytes - 8 + dataBytes));
  std::memcpy(header + 8, "WAVEfmt ", 8);
  PutLe32(header + 16, 16);
  PutLe16(header + 20, kFormatPcm);
  PutLe16(header + 22, 1);
  PutLe32(header + 24, kWavSampleRate);
  // Bytes per second: 8000 samples of 2 bytes make 16000.
  PutLe32(header + 28, kWavSampleRate * 2);
  PutLe16(header + 32, 2);
  PutLe16(header + 34, 16);
  std::memcpy(header + 36, "data", 4);
  PutLe32(header + 40, dataBytes);
  if (std::fseek(m_pFile, 0, SEEK_SET) != 0 || std::fwrite(header, 1, sizeof header, m_pFile) != sizeof header) {
    m_bFailed = true;
  }
  // fclose flushes buffered data, so a full disk may show up only here.
  if (std::fclose(m_pFile) != 0) {
    m_bFailed = true;
  }
  m_pFile = nullptr;
  return !m_bFailed;
}

void WavWriter::Discard() {
  // Deletes only a file that is still open; after an explicit Close this does nothing and the
  // recording stays.
  if (m_pFile != nullptr) {
    Close();
    std::remove(m_strPath.c_str());
  }
}

}  // namespace vtkitcall
