#include "CallProgram.h"

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "CallLeg.h"
#include "CallOptions.h"
#include "CallReport.h"
#include "CallRunner.h"
#include "PeerAddress.h"
#include "SrtpKey.h"
#include "StatusLine.h"
#include "WavFile.h"
#include "api/CRTSPManager.h"
#include "api/CRTSPVtCall.h"

namespace vtkitcall {

namespace {

// Nothing sets this back to false, so a signal that comes while a call is still being set up makes
// the sending loop end before its first block.
std::atomic<bool> g_stopRequested{false};

void OnStopSignal(int) { g_stopRequested.store(true); }

// Ctrl-C or a termination request ends the call early but still stops it and reports.
void CatchStopSignals() {
  // The empty braces zero the struct, so sa_flags holds no SA_RESTART and a blocking system call
  // may return early with EINTR when a signal comes.
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// Hands the code back so that callers can print and return in one statement. Line breaks become
// spaces, which keeps a message on one line even if a file name inside it holds a newline.
int Fail(int code, const std::string& message) {
  std::string line = message;
  for (char& c : line) {
    if (c == '\n' || c == '\r') {
      c = ' ';
    }
  }
  std::cerr << "vtkit-call: " << line << std::endl;
  return code;
}

std::string PrepareFailure(const std::string& what, int rc) {
  return what + " failed (error " + std::to_string(rc) + "): no free local UDP port pair, or the call could not be set up";
}

// The second loopback call's recording sits beside the first: out.wav gives out-b.wav.
std::string SecondRecordingPath(const std::string& path) {
  // With a slash in the path, a dot starts an extension only if it comes at least two characters
  // after the last slash. So rec.d/out gives rec.d/out-b.wav, and rec/.wav gives rec/.wav-b.wav.
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) {
    return path.substr(0, dot) + "-b" + path.substr(dot);
  }
  return path + "-b.wav";
}

// The library judges suite and keys; its refusal names neither key, and neither does this line.
std::string SrtpRefusal(const std::string& options) {
  return options + " refused: the suite must be AES_CM_128_HMAC_SHA1_80, AES_CM_128_HMAC_SHA1_32 or AEAD_AES_128_GCM "
                   "(where the installed libsrtp has it), each key the base64 of a master key and salt (30 bytes, 28 for "
                   "AEAD_AES_128_GCM), and the two keys must differ";
}

// The two loopback calls under keys made for this run: what one sends the other receives with.
int EncryptLoopback(const CallOptions& options, CallLeg& a, CallLeg& b) {
  // One key for each direction of each stream. The last two letters name sender and receiver:
  // audioAB is what a sends with and b receives with.
  const std::string audioAB = MakeSrtpKey(options.srtpSuite);
  const std::string audioBA = MakeSrtpKey(options.srtpSuite);
  const std::string videoAB = MakeSrtpKey(options.srtpSuite);
  const std::string videoBA = MakeSrtpKey(options.srtpSuite);
  if (audioAB.empty()) {
    return Fail(kExitCallFailed, "no random source for the SRTP keys");
  }
  // The send key goes before the receive key, audio before video, so b takes each pair in swapped
  // order. Passing both legs the same order would leave neither able to decrypt the other.
  if (a.SetSrtp(options.srtpSuite, audioAB, audioBA, videoAB, videoBA) < 0 ||
      b.SetSrtp(options.srtpSuite, audioBA, audioAB, videoBA, videoAB) < 0) {
    return Fail(kExitUsage, "--srtp-suite " + options.srtpSuite + " refused: use AES_CM_128_HMAC_SHA1_80, "
                            "AES_CM_128_HMAC_SHA1_32 or AEAD_AES_128_GCM (where the installed libsrtp has it)");
  }
  return kExitOk;
}

// The library is started for the life of one run and shut down after every call is gone.
class LibraryScope {
 public:
  LibraryScope() { VTKIT::RTSP_Init(); }
  ~LibraryScope() { VTKIT::RTSP_UnInit(); }
  // A copy would run RTSP_UnInit a second time from its own destructor.
  LibraryScope(const LibraryScope&) = delete;
  LibraryScope& operator=(const LibraryScope&) = delete;
};

void Report(const CallOptions& options, const std::string& mode, const std::vector<CallStats>& stats) {
  if (options.json) {
    std::cout << ReportJson(mode, stats) << std::endl;
  } else {
    PrintReportTable(std::cout, stats);
    std::cout.flush();
  }
}

// A call none of whose packets left (an unreachable peer, a refused route) has failed, whatever
// the program handed to the library.
bool AllSendsFailed(const CallStats& stats, std::string& message) {
  // Only the audio stream is judged. Unreadable figures do not count as failure, nor does a call
  // with neither sends nor failures, and one packet that left is enough: 1 sent and 499 failed
  // gives false. The message is written only when the result is true.
  const StreamFigures& audio = stats.audio;
  if (!audio.known || audio.packetsSent > 0 || audio.sendFailures == 0) {
    return false;
  }
  message = "every packet of " + stats.name + " failed to send (" + std::to_string(audio.sendFailures) +
            " packets): " + std::strerror(audio.lastSendError) + " (errno " + std::to_string(audio.lastSendError) + ")";
  return true;
}

// Frames of a payload type the program does not decode are named on stderr; the call goes on.
void NoteUndecoded(const CallStats& stats) {
  if (stats.undecodedFrames == 0) {
    return;
  }
  std::string types;
  for (int type : stats.undecodedPayloadTypes) {
    types += (types.empty() ? "" : ", ") + std::to_string(type);
  }
  std::cerr << "vtkit-call: " << stats.name << " received " << stats.undecodedFrames
            << " audio frames of payload type " << types
            << ", which it does not decode (only 0 PCMU and 8 PCMA): they are not in the recording" << std::endl;
}

// Adds to the leg's own figures what only the caller holds: the seconds RunLegs returned, the
// recording's path and its sample count. It belongs after RunLegs, whose last step appends the
// audio still waiting in the leg.
CallStats Finish(const CallLeg& leg, double seconds, const std::string& wavPath, const WavWriter& writer) {
  CallStats stats = leg.Stats();
  stats.durationSeconds = seconds;
  stats.wavOut = wavPath;
  stats.samplesWritten = writer.SampleCount();
  return stats;
}

int RunLoopback(const CallOptions& options) {
  WavWriter recordA;
  WavWriter recordB;
  const std::string pathA = options.wavOut;
  const std::string pathB = options.wavOut.empty() ? std::string() : SecondRecordingPath(options.wavOut);
  std::string error;
  // Without a path both writers stay unopened. They still go to RunLegs, which skips writers that
  // are not open.
  if (!pathA.empty() && (!recordA.Open(pathA, error) || !recordB.Open(pathB, error))) {
    return Fail(kExitUsage, error);
  }
  // Each direction carries its own pitch: 1000 Hz from call A goes with 750 Hz from call B.
  const double toneB = options.toneHz * 3.0 / 4.0;
  // Must be declared before the legs: locals are destroyed in reverse order, so the legs go first
  // and RTSP_UnInit runs after them.
  LibraryScope library;
  CallLeg a("call A", AudioSource::Tone(options.toneHz, kWavSampleRate), options.toneHz);
  CallLeg b("call B", AudioSource::Tone(toneB, kWavSampleRate), toneB);
  if (options.srtp) {
    const int refused = EncryptLoopback(options, a, b);
    if (refused != kExitOk) {
      recordA.Discard();
      recordB.Discard();
      return refused;
    }
  }
  // Both legs are prepared before either starts, because each Start below needs the other leg's
  // local port numbers.
  int rc = a.Prepare("vtkit-call-loopback-a");
  if (rc < 0) {
    recordA.Discard();
    recordB.Discard();
    return Fail(kExitCallFailed, PrepareFailure("preparing call A", rc));
  }
  rc = b.Prepare("vtkit-call-loopback-b");
  if (rc < 0) {
    recordA.Discard();
    recordB.Discard();
    return Fail(kExitCallFailed, PrepareFailure("preparing call B", rc));
  }
  if (!options.json) {
    std::printf("loopback over 127.0.0.1 for %.2f s: call A (audio %d, video %d) sends %.0f Hz, call B (audio %d, "
                "video %d) sends %.0f Hz\n",
                options.seconds, a.AudioPort(), a.VideoPort(), options.toneHz, b.AudioPort(), b.VideoPort(), toneB);
    std::fflush(stdout);
  }
  // One instant serves both legs, taken before either starts, so times measured from it can be
  // compared between the calls.
  const auto start = std::chrono::steady_clock::now();
  a.MarkStart(start);
  b.MarkStart(start);
  // The assignments inside the condition keep the error code of the Start that failed. If call A
  // fails, call B is not started.
  if ((rc = a.Start("127.0.0.1", b.AudioPort(), b.VideoPort())) < 0 ||
      (rc = b.Start("127.0.0.1", a.AudioPort(), a.VideoPort())) < 0) {
    recordA.Discard();
    recordB.Discard();
    return Fail(kExitCallFailed, "starting the loopback calls failed (error " + std::to_string(rc) + ")");
  }
  RunPlan plan;
  plan.seconds = options.seconds;
  plan.statusLine = StatusLine::Wanted(stdout, options.seconds, options.json);
  plan.waitForPeers = true;
  plan.statsInterval = options.statsInterval;
  plan.json = options.json;
  // The first entry also feeds the status line, and the two entries count as each other's peer
  // while waiting for late frames.
  const double seconds = RunLegs({{&a, &recordA}, {&b, &recordB}}, plan, g_stopRequested, error);
  const bool written = recordA.Close() && recordB.Close();
  const std::vector<CallStats> stats{Finish(a, seconds, pathA, recordA), Finish(b, seconds, pathB, recordB)};
  Report(options, "loopback", stats);
  // Causes are checked before their effects: a send error or a call whose packets all failed would
  // otherwise end as kExitNoAudio, which says far less.
  if (!error.empty()) {
    return Fail(kExitCallFailed, error);
  }
  for (const CallStats& leg : stats) {
    NoteUndecoded(leg);
    if (AllSendsFailed(leg, error)) {
      return Fail(kExitCallFailed, error);
    }
  }
  if (!written) {
    return Fail(kExitCallFailed, "writing the recordings to " + pathA + " and " + pathB + " failed");
  }
  // Both directions must have brought audio; silence in one of them is enough for kExitNoAudio.
  return stats[0].framesReceived > 0 && stats[1].framesReceived > 0 ? kExitOk : kExitNoAudio;
}

// The options are taken by value because the length of a WAV file may replace the duration below.
int RunCall(CallOptions options) {
  std::string error;
  std::string peer;
  if (!ResolvePeer(options.peer, peer, error)) {
    return Fail(kExitUsage, error);
  }
  std::unique_ptr<AudioSource> source;
  if (!options.wavIn.empty()) {
    std::vector<std::int16_t> samples;
    if (!ReadWavFile(options.wavIn, samples, error)) {
      return Fail(kExitUsage, error);
    }
    // An empty file is refused only when no duration was given, since its own length would make a
    // call of 0 seconds.
    if (samples.empty() && !options.secondsGiven) {
      return Fail(kExitUsage, "WAV file " + options.wavIn + " holds no audio");
    }
    if (!options.secondsGiven) {
      // The cast keeps the fraction: samples for two and a half times kWavSampleRate give 2.5
      // seconds.
      options.seconds = static_cast<double>(samples.size()) / kWavSampleRate;
    }
    source.reset(new AudioSource(AudioSource::Samples(std::move(samples))));
  } else {
    source.reset(new AudioSource(AudioSource::Tone(options.toneHz, kWavSampleRate)));
  }
  WavWriter recording;
  if (!options.wavOut.empty() && !recording.Open(options.wavOut, error)) {
    return Fail(kExitUsage, error);
  }
  LibraryScope library;
  // A tone of 0 marks a call that sends a file, and the report then shows the file's name in place
  // of a frequency.
  CallLeg leg("call", std::move(*source), options.wavIn.empty() ? options.toneHz : 0.0);
  // Marked this early because an inviting call has no later Start: times must already count from
  // here when Invite runs.
  const auto start = std::chrono::steady_clock::now();
  leg.MarkStart(start);
  int rc = 0;
  if (options.Encrypted() && leg.SetSrtp(options.srtpSuite, options.srtpSendKey, options.srtpRecvKey) < 0) {
    recording.Discard();
    return Fail(kExitUsage, SrtpRefusal("--srtp-suite, --srtp-send-key or --srtp-recv-key"));
  }
  if (options.invite) {
    rc = leg.Invite(peer, options.peerAudioPort, options.peerVideoPort);
    if (rc < 0) {
      recording.Discard();
      return Fail(kExitCallFailed, PrepareFailure("inviting", rc));
    }
  } else {
    rc = leg.Prepare("vtkit-call");
    if (rc < 0) {
      recording.Discard();
      return Fail(kExitCallFailed, PrepareFailure("preparing the call", rc));
    }
  }
  // Printed in JSON mode too, so whoever reads the JSON from stdout meets this plain line first.
  // The flush makes the ports visible at once even when stdout is a pipe.
  std::printf("local audio-port %d video-port %d\n", leg.AudioPort(), leg.VideoPort());
  std::fflush(stdout);
  // Invite was already given the peer's address and ports, so only a leg that was merely prepared
  // is started here.
  if (!options.invite && (rc = leg.Start(peer, options.peerAudioPort, options.peerVideoPort)) < 0) {
    recording.Discard();
    return Fail(kExitCallFailed, "starting the call towards " + options.peer + " failed (error " + std::to_string(rc) + ")");
  }
  RunPlan plan;
  plan.seconds = options.seconds;
  plan.statusLine = StatusLine::Wanted(stdout, options.seconds, options.json);
  plan.statsInterval = options.statsInterval;
  plan.json = options.json;
  const double seconds = RunLegs({{&leg, &recording}}, plan, g_stopRequested, error);
  const bool written = recording.Close();
  CallStats stats = Finish(leg, seconds, options.wavOut, recording);
  stats.wavIn = options.wavIn;
  Report(options, "call", {stats});
  NoteUndecoded(stats);
  if (!error.empty()) {
    return Fail(kExitCallFailed, error);
  }
  if (AllSendsFailed(stats, error)) {
    return Fail(kExitCallFailed, error + ", towards " + options.peer);
  }
  if (!written) {
    return Fail(kExitCallFailed, "writing the recording to " + options.wavOut + " failed");
  }
  // Silence is an error only on request. Without the option, a call that received no frames still
  // ends with kExitOk.
  if (options.expectAudio && stats.framesReceived == 0) {
    return Fail(kExitNoAudio, "no audio arrived from " + options.peer);
  }
  return kExitOk;
}

}  // namespace

int RunProgram(int argc, const char* const* argv) {
  CallOptions options;
  std::string text;
  // The parser fills text with the help or with the reason for the error, depending on the
  // outcome.
  switch (ParseCallOptions(argc, argv, options, text)) {
    case ParseOutcome::Help:
      std::cout << text << std::flush;
      return kExitOk;
    case ParseOutcome::Error:
      return Fail(kExitUsage, text + " (see --help)");
    case ParseOutcome::Run:
      break;
  }
  // The range is set before either mode prepares a leg, since that is when local ports are taken.
  if (options.portRangeGiven &&
      VTKIT::CRTSPManager::GetInstance().SetUDPPortRange(options.portRangeFirst, options.portRangeLast) != 0) {
    return Fail(kExitUsage, "--port-range " + std::to_string(options.portRangeFirst) + "-" +
                                std::to_string(options.portRangeLast) +
                                ": FIRST and LAST must be even, FIRST at least 2, LAST at most 65534, FIRST not above LAST (see --help)");
  }
  CatchStopSignals();
  return options.mode == CallMode::Loopback ? RunLoopback(options) : RunCall(options);
}

}  // namespace vtkitcall
