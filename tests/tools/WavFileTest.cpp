/*
 * Checks the WAV reader and writer against files whose bytes are spelled out by hand, so neither
 * side is judged solely by the other. Small helpers build little-endian numbers, a format chunk
 * and the RIFF wrapper as strings; TempFile puts them on disk and removes them at scope end. The
 * tests then cover a write and read back, files the reader must accept, files it must refuse, and
 * paths that cannot be used.
 */
#include "WavFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using vtkitcall::ReadWavFile;
using vtkitcall::WavWriter;

namespace {

// A file in the temporary folder, removed when the test ends.
class TempFile {
 public:
  // Only the path is made here, not the file. The process id keeps test runs going on at the same
  // time from sharing a file.
  explicit TempFile(const std::string& name)
      : m_path(std::string(::testing::TempDir()) + "/" + name + "-" + std::to_string(getpid()) + ".wav") {}
  ~TempFile() { std::remove(m_path.c_str()); }
  const std::string& Path() const { return m_path; }
  void Write(const std::string& bytes) const {
    // The stream closes when Write returns, so the bytes are on disk before a reader opens the
    // path. Zero bytes inside the string are written too.
    std::ofstream out(m_path, std::ios::binary);
    out << bytes;
  }

 private:
  std::string m_path;
};

// Low byte first: 0x1234 becomes the bytes 34 12.
std::string Le16(unsigned v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string Le32(unsigned v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// A whole 24-byte chunk: 8 bytes of header and 16 of body. The byte rate and block size are
// derived; 8000 Hz mono at 16 bits gives 16000 and 2.
std::string Fmt(unsigned format, unsigned channels, unsigned rate, unsigned bits) {
  return "fmt " + Le32(16) + Le16(format) + Le16(channels) + Le32(rate) + Le32(rate * channels * bits / 8) +
         Le16(channels * bits / 8) + Le16(bits);
}

// The RIFF size leaves out its own 8-byte header but counts the 4 bytes of WAVE.
std::string Riff(const std::string& chunks) { return "RIFF" + Le32(static_cast<unsigned>(4 + chunks.size())) + "WAVE" + chunks; }

const std::string kTwoSamples = Le16(0x1234) + Le16(0xFFFE);  // 4660 and -2

}  // namespace

TEST(WavFile, WriterOutputReadsBackWithItsSamples) {
  TempFile file("roundtrip");
  const std::vector<std::int16_t> samples{0, 1, -1, 32767, -32768, 1234};
  std::string error;
  {
    WavWriter writer;
    ASSERT_TRUE(writer.Open(file.Path(), error)) << error;
    // Split appends must join without a gap, and the empty one must succeed although its pointer
    // is null.
    ASSERT_TRUE(writer.Append(samples.data(), 4));
    ASSERT_TRUE(writer.Append(nullptr, 0));  // an empty drain of the received audio
    ASSERT_TRUE(writer.Append(samples.data() + 4, 2));
    ASSERT_TRUE(writer.Close());
  }
  std::ifstream in(file.Path(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 44U + 12U);
  // The 44 bytes are 12 of RIFF header, 24 of format chunk and 8 of data header; the RIFF size is
  // the 56-byte file less 8, so 48.
  EXPECT_EQ(bytes.substr(0, 44), "RIFF" + Le32(36 + 12) + "WAVE" + Fmt(1, 1, 8000, 16) + "data" + Le32(12));
  std::vector<std::int16_t> read;
  ASSERT_TRUE(ReadWavFile(file.Path(), read, error)) << error;
  EXPECT_EQ(read, samples);
}

TEST(WavFile, ReaderSkipsOtherChunksIncludingOddPadding) {
  TempFile file("chunks");
  // The odd 3-byte chunk is followed by a pad byte its size does not count. A reader that ignored
  // the pad would look for the format chunk one byte early.
  file.Write(Riff("LIST" + Le32(3) + "abc" + std::string(1, '\0') + Fmt(1, 1, 8000, 16) + "data" + Le32(4) +
                  kTwoSamples));
  std::vector<std::int16_t> read;
  std::string error;
  ASSERT_TRUE(ReadWavFile(file.Path(), read, error)) << error;
  EXPECT_EQ(read, (std::vector<std::int16_t>{4660, -2}));
}

TEST(WavFile, ReaderAcceptsExtensiblePcm) {
  TempFile file("extensible");
  // The outer tag 0xFFFE defers to the sub-format, whose first two bytes hold 1 for PCM. The 14
  // bytes after it are filler, so this passes only while the reader does not insist on their usual
  // values.
  const std::string fmt = "fmt " + Le32(40) + Le16(0xFFFE) + Le16(1) + Le32(8000) + Le32(16000) + Le16(2) + Le16(16) +
                          Le16(22) + Le16(16) + Le32(4) + Le16(1) + std::string(14, '\x01');
  file.Write(Riff(fmt + "data" + Le32(4) + kTwoSamples));
  std::vector<std::int16_t> read;
  std::string error;
  ASSERT_TRUE(ReadWavFile(file.Path(), read, error)) << error;
  EXPECT_EQ(read.size(), 2U);
}

TEST(WavFile, ReaderRefusesBadFilesWithAOneLineReason) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  // Each case departs from a good file in one respect, and its reason is a fragment that the
  // message must contain.
  const Case cases[] = {
      {"empty", "", "no RIFF/WAVE header"},
      {"not-riff", "RIFX" + Le32(4) + "WAVE", "no RIFF/WAVE header"},
      {"no-data", Riff(Fmt(1, 1, 8000, 16)), "no data chunk"},
      {"data-first", Riff("data" + Le32(4) + kTwoSamples), "data before the format chunk"},
      {"stereo", Riff(Fmt(1, 2, 8000, 16) + "data" + Le32(4) + kTwoSamples), "2 channel(s)"},
      {"rate", Riff(Fmt(1, 1, 44100, 16) + "data" + Le32(4) + kTwoSamples), "44100 Hz"},
      {"bits", Riff(Fmt(1, 1, 8000, 8) + "data" + Le32(4) + kTwoSamples), "8-bit"},
      {"float", Riff(Fmt(3, 1, 8000, 16) + "data" + Le32(4) + kTwoSamples), "format 3"},
      {"short-fmt", Riff("fmt " + Le32(8) + std::string(8, '\0')), "damaged format chunk"},
      {"truncated", Riff(Fmt(1, 1, 8000, 16) + "data" + Le32(400) + kTwoSamples), "truncated data chunk"},
      {"odd-data", Riff(Fmt(1, 1, 8000, 16) + "data" + Le32(3) + "abc"), "truncated data chunk"},
  };
  for (const Case& c : cases) {
    TempFile file(c.name);
    file.Write(c.bytes);
    std::vector<std::int16_t> read;
    std::string error;
    // EXPECT rather than ASSERT lets the remaining cases run after one fails.
    EXPECT_FALSE(ReadWavFile(file.Path(), read, error)) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find(file.Path()), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.name;
  }
}

TEST(WavFile, MissingFileDirectoryAndUnwritablePathAreNamed) {
  std::vector<std::int16_t> read;
  std::string error;
  EXPECT_FALSE(ReadWavFile("/nonexistent-dir/in.wav", read, error));
  EXPECT_NE(error.find("cannot open WAV file /nonexistent-dir/in.wav"), std::string::npos) << error;
  // A directory opens like a file; its first read fails.
  const std::string directory = ::testing::TempDir();
  EXPECT_FALSE(ReadWavFile(directory, read, error));
  EXPECT_NE(error.find("cannot read WAV file " + directory + ": Is a directory"), std::string::npos) << error;
  WavWriter writer;
  EXPECT_FALSE(writer.Open("/nonexistent-dir/out.wav", error));
  EXPECT_NE(error.find("cannot write WAV file /nonexistent-dir/out.wav"), std::string::npos) << error;
}
