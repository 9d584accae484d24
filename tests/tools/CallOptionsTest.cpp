/*
 * Runs ParseCallOptions on made-up command lines and checks its three outcomes: Run with the
 * options filled in, Help with a text to print, and Error with a one-line message. The tests go
 * through Parse, which supplies the program name, so they list only what a user types after it.
 * One text argument carries help, version and refusals alike, and the outcome tells which it
 * holds. Limits and message wording are spelled out here, so changing them in the parser means
 * changing them here too.
 */
#include "CallOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vtkitcall::CallMode;
using vtkitcall::CallOptions;
using vtkitcall::ParseCallOptions;
using vtkitcall::ParseOutcome;

namespace {

// Takes args by value because it puts the program name in front. The pointers in argv refer to the
// strings of this copy and end with the call. No null pointer follows the last argument, so the
// parser has to go by the count.
ParseOutcome Parse(std::vector<std::string> args, CallOptions& options, std::string& text) {
  args.insert(args.begin(), "vtkit-call");
  std::vector<const char*> argv;
  for (const std::string& a : args) {
    argv.push_back(a.c_str());
  }
  return ParseCallOptions(static_cast<int>(argv.size()), argv.data(), options, text);
}

}  // namespace

TEST(CallOptions, LoopbackDefaultsAndValues) {
  CallOptions options;
  std::string text;
  ASSERT_EQ(Parse({"loopback"}, options, text), ParseOutcome::Run) << text;
  EXPECT_EQ(options.mode, CallMode::Loopback);
  EXPECT_DOUBLE_EQ(options.seconds, 5.0);
  EXPECT_FALSE(options.secondsGiven);
  EXPECT_DOUBLE_EQ(options.toneHz, 440.0);
  EXPECT_FALSE(options.json);

  // A fresh object, so that values from the first parse cannot stand in for ones this parse failed
  // to set.
  CallOptions set;
  ASSERT_EQ(Parse({"loopback", "--seconds", "1.5", "--tone", "1000", "--wav-out", "x.wav", "--json"}, set, text),
            ParseOutcome::Run)
      << text;
  EXPECT_DOUBLE_EQ(set.seconds, 1.5);
  EXPECT_TRUE(set.secondsGiven);
  EXPECT_DOUBLE_EQ(set.toneHz, 1000.0);
  EXPECT_EQ(set.wavOut, "x.wav");
  EXPECT_TRUE(set.json);
}

TEST(CallOptions, CallTakesPeerPortsAndSource) {
  CallOptions options;
  std::string text;
  ASSERT_EQ(Parse({"call", "--peer", "localhost", "--peer-audio-port", "40000", "--peer-video-port", "40002",
                   "--wav-in", "in.wav", "--invite"},
                  options, text),
            ParseOutcome::Run)
      << text;
  EXPECT_EQ(options.mode, CallMode::Call);
  EXPECT_EQ(options.peer, "localhost");
  EXPECT_EQ(options.peerAudioPort, 40000);
  EXPECT_EQ(options.peerVideoPort, 40002);
  EXPECT_EQ(options.wavIn, "in.wav");
  EXPECT_TRUE(options.invite);

  CallOptions bare;
  // 65534 is the highest port accepted; the refusals below include 65535. A video port that was
  // not given stays 0, which is itself refused as a typed port.
  ASSERT_EQ(Parse({"call", "--peer", "h", "--peer-audio-port", "65534"}, bare, text), ParseOutcome::Run) << text;
  EXPECT_EQ(bare.peerVideoPort, 0);
  EXPECT_EQ(bare.peerAudioPort, 65534);

  // Numbers are read as the decimals a person writes: a leading zero is not octal.
  CallOptions zeros;
  // Read as octal, 040000 would be 16384, and 09000 would stop at the 9. The exponent form 1e1
  // counts as a decimal too and gives 10.
  ASSERT_EQ(Parse({"call", "--peer", "h", "--peer-audio-port", "040000", "--peer-video-port", "09000",
                   "--seconds", "1e1", "--tone", "0300.5"},
                  zeros, text),
            ParseOutcome::Run)
      << text;
  EXPECT_EQ(zeros.peerAudioPort, 40000);
  EXPECT_EQ(zeros.peerVideoPort, 9000);
  EXPECT_DOUBLE_EQ(zeros.seconds, 10.0);
  EXPECT_DOUBLE_EQ(zeros.toneHz, 300.5);
}

TEST(CallOptions, BadArgumentsGiveOneLineNamingTheProblem) {
  struct Case {
    std::vector<std::string> args;
    const char* named;
  };
  // Each row should be refused for the thing it names. The floating-point rows matter because NaN
  // compares false with both limits, so a check for "below or above" alone would let it through,
  // and 1e999 is too large for a double. The last rows combine options that are well formed by
  // themselves but do not go together, or do not belong to the mode.
  const Case cases[] = {
      {{}, "command"},
      {{"dial"}, "dial"},
      {{"loopback", "--bogus"}, "--bogus"},
      {{"loopback", "--seconds", "0"}, "--seconds"},
      {{"loopback", "--seconds", "abc"}, "--seconds"},
      {{"loopback", "--tone", "5000"}, "--tone"},
      {{"loopback", "--seconds", "nan"}, "--seconds"},
      {{"loopback", "--seconds", "inf"}, "--seconds"},
      {{"loopback", "--seconds", "1e999"}, "--seconds"},
      {{"loopback", "--tone", "nan"}, "--tone"},
      {{"loopback", "--tone", "-inf"}, "--tone"},
      {{"call", "--peer", "h", "--peer-audio-port", "4000", "--seconds", "NaN"}, "--seconds"},
      {{"call", "--peer", "h", "--peer-audio-port", "4000", "--tone", "infinity"}, "--tone"},
      {{"call", "--peer-audio-port", "4000"}, "--peer"},
      {{"call", "--peer", "h"}, "--peer-audio-port"},
      {{"call", "--peer", "h", "--peer-audio-port", "0"}, "--peer-audio-port"},
      {{"call", "--peer", "h", "--peer-audio-port", "65535"}, "--peer-audio-port"},
      {{"call", "--peer", "h", "--peer-audio-port", "-4"}, "--peer-audio-port"},
      {{"call", "--peer", "h", "--peer-audio-port", "4000", "--peer-video-port", "70000"}, "--peer-video-port"},
      {{"call", "--peer", "h", "--peer-audio-port", "4000", "--tone", "300", "--wav-in", "a.wav"}, "--wav-in"},
      {{"loopback", "--invite"}, "--invite"},
  };
  // Only the name of the culprit is looked for, so rewording a message does not break this test;
  // the exact wording is held by the next one.
  for (const Case& c : cases) {
    CallOptions options;
    std::string text;
    EXPECT_EQ(Parse(c.args, options, text), ParseOutcome::Error) << c.named;
    EXPECT_NE(text.find(c.named), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  }
}

TEST(CallOptions, RefusalsReadAsAPersonWritesThem) {
  // Ends with the port option, so that whatever a row puts after the four elements becomes that
  // option's value.
  const std::vector<std::string> call{"call", "--peer", "h", "--peer-audio-port"};
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // 0x1p9 is 512 as a hexadecimal float, well inside 20 to 3900, so it is refused for its form and
  // not its size. The value is quoted back as typed, even when it has too many digits for an
  // integer.
  const Case cases[] = {
      {{"loopback", "--seconds", "abc"}, "--seconds: must be a number from 0.02 to 86400, not abc"},
      {{"loopback", "--seconds", "0"}, "--seconds: must be a number from 0.02 to 86400, not 0"},
      {{"loopback", "--tone", "0x1p9"}, "--tone: must be a number from 20 to 3900, not 0x1p9"},
      {{"loopback", "--tone", "nan"}, "--tone: must be a number from 20 to 3900, not nan"},
      {{"loopback", "--seconds"}, "--seconds needs a value"},
      {{}, "no command given: use loopback or call"},
      {{call[0], call[1], call[2], call[3], "4000", "--tone", "300", "--wav-in", "a.wav"},
       "--tone and --wav-in cannot be used together"},
      {{call[0], call[1], call[2], call[3], "abc"}, "--peer-audio-port: must be a whole number from 1 to 65534, not abc"},
      {{call[0], call[1], call[2], call[3], "4000.5"}, "--peer-audio-port: must be a whole number from 1 to 65534, not 4000.5"},
      {{call[0], call[1], call[2], call[3], "4000", "--peer-video-port", "99999999999999999999"},
       "--peer-video-port: must be a whole number from 1 to 65534, not 99999999999999999999"},
  };
  for (const Case& c : cases) {
    CallOptions options;
    std::string text;
    EXPECT_EQ(Parse(c.args, options, text), ParseOutcome::Error) << c.message;
    EXPECT_EQ(text, c.message);
  }
}

TEST(CallOptions, VersionIsTheProjectVersion) {
  CallOptions options;
  std::string text;
  // Version shares the Help outcome: there is a text to print and no call to run. Unlike a
  // refusal, this text brings its own newline.
  ASSERT_EQ(Parse({"--version"}, options, text), ParseOutcome::Help) << text;
  EXPECT_EQ(text, std::string("vtkit-call ") + VTKIT_PROJECT_VERSION + "\n");
}

TEST(CallOptions, HelpListsEveryOption) {
  CallOptions options;
  std::string text;
  ASSERT_EQ(Parse({"--help"}, options, text), ParseOutcome::Help);
  for (const char* option : {"loopback", "call", "--seconds", "--tone", "--wav-out", "--json", "--peer",
                             "--peer-audio-port", "--peer-video-port", "--wav-in", "--invite", "--version"}) {
    EXPECT_NE(text.find(option), std::string::npos) << option;
  }
  // Help wins over the missing --peer and --peer-audio-port, which would otherwise make this an
  // error.
  ASSERT_EQ(Parse({"call", "--help"}, options, text), ParseOutcome::Help);
  EXPECT_NE(text.find("--peer-audio-port"), std::string::npos) << text;
}

TEST(CallOptions, PortRangeIsTwoNumbersJoinedByADash) {
  for (const char* mode : {"loopback", "call"}) {
    std::vector<std::string> base = {mode};
    if (std::string(mode) == "call") {
      // Without these the call mode would be refused before the port range mattered, and the
      // refusals below would prove nothing.
      base.insert(base.end(), {"--peer", "h", "--peer-audio-port", "4000"});
    }
    CallOptions options;
    std::string text;
    std::vector<std::string> args = base;
    ASSERT_EQ(Parse(args, options, text), ParseOutcome::Run) << text;
    EXPECT_FALSE(options.portRangeGiven);
    // The first parse showed the flag false, so it is this option that sets it.
    args.insert(args.end(), {"--port-range", "5000-5010"});
    ASSERT_EQ(Parse(args, options, text), ParseOutcome::Run) << text;
    EXPECT_TRUE(options.portRangeGiven);
    EXPECT_EQ(options.portRangeFirst, 5000);
    EXPECT_EQ(options.portRangeLast, 5010);
    // The library judges the numbers; the parser only their form.
    for (const char* bad : {"5000", "5000-", "-5000", "a-b", "5000-5010x", "", "5000--5010", "5000-99999999999", " 5000-5010"}) {
      CallOptions refused;
      // Starts again from base because args already holds the valid range, which would precede the
      // bad one. The last number in 5000-99999999999 does not fit a 32-bit integer, so it is
      // refused here although it consists of digits.
      args = base;
      args.insert(args.end(), {"--port-range", bad});
      EXPECT_EQ(Parse(args, refused, text), ParseOutcome::Error) << bad;
      EXPECT_NE(text.find("--port-range"), std::string::npos) << text;
      EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    }
  }
}
