#ifndef VTKIT_CALL_CALL_OPTIONS_H
#define VTKIT_CALL_CALL_OPTIONS_H

#include <string>

namespace vtkitcall {

enum class CallMode { Loopback, Call };

// Everything the command line can ask for, checked for range but not yet for the outside world
// (files and the peer's name are looked at by the caller).
struct CallOptions {
  CallMode mode = CallMode::Loopback;
  double seconds = 5.0;
  bool secondsGiven = false;
  double toneHz = 440.0;
  std::string wavIn;
  std::string wavOut;
  std::string peer;
  int peerAudioPort = 0;
  int peerVideoPort = 0;
  bool invite = false;
  bool json = false;
  // --stats-interval SECONDS: a line of the running figures every SECONDS while the call runs (0 off).
  double statsInterval = 0.0;
  // --expect-audio: a call that heard no audio ends with exit status 3, as a loopback call does.
  bool expectAudio = false;
  // --port-range FIRST-LAST: the local RTP ports the calls draw from (checked by the library).
  bool portRangeGiven = false;
  int portRangeFirst = 0;
  int portRangeLast = 0;
  // SRTP: the keys of a call (both or neither), loopback --srtp with keys of its own, the suite.
  std::string srtpSendKey;
  std::string srtpRecvKey;
  bool srtp = false;
  std::string srtpSuite = "AES_CM_128_HMAC_SHA1_80";

  bool Encrypted() const { return srtp || !srtpSendKey.empty(); }
};

enum class ParseOutcome { Run, Help, Error };

// Parses the arguments. On Help, `text` is what to print before a successful exit (the full help, or
// the version line for --version); on Error, it is one line naming the problem.
ParseOutcome ParseCallOptions(int argc, const char* const* argv, CallOptions& options, std::string& text);

}  // namespace vtkitcall

#endif
