/*
 * Turns the argument list into a filled CallOptions and an outcome, handing any help or error text
 * back instead of printing it. Both subcommands are bound to the same options object, with
 * AddCommonOptions giving each the shared set. Values are stored and checked during the parse; its
 * exceptions become Help or Error, some reworded by ReadableRefusal. The mode and secondsGiven are
 * set only after a successful parse, so on any other outcome the options may be partly filled and
 * should not be used.
 */
#include "CallOptions.h"

#include <CLI/CLI.hpp>

#include <string>

#include "OptionChecks.h"

namespace vtkitcall {

namespace {

// One day, 86400 seconds. The help texts of --seconds and --stats-interval state this number by
// hand, so change them together.
constexpr double kMaxSeconds = 24.0 * 3600.0;

constexpr const char* kSuiteHelp =
    "SRTP crypto suite: AES_CM_128_HMAC_SHA1_80 (default), AES_CM_128_HMAC_SHA1_32 or AEAD_AES_128_GCM";

// The parser's refusals that read like its internals, as a person would write them; every other
// refusal as the parser words it.
std::string ReadableRefusal(const CLI::ParseError& e) {
  // The matches below depend on CLI11's own wording. A message that fits none of them is returned
  // unchanged, so new wording in the library would cost readability but not the error itself.
  const std::string what = e.what();
  const std::string kind = e.get_name();
  const std::size_t colon = what.find(": ");
  // The size test keeps the subtraction from wrapping on a short message; 8 is the length of "
  // missing".
  if (kind == "ArgumentMismatch" && colon != std::string::npos && what.size() > 8 &&
      what.compare(what.size() - 8, 8, " missing") == 0) {
    return what.substr(0, colon) + " needs a value";  // the parser: "--seconds: 1 required N missing"
  }
  const std::size_t excludes = what.find(" excludes ");
  // The 10 skips " excludes " with both spaces: "--tone excludes --wav-in" becomes "--tone and
  // --wav-in cannot be used together".
  if (kind == "ExcludesError" && excludes != std::string::npos) {
    return what.substr(0, excludes) + " and " + what.substr(excludes + 10) + " cannot be used together";
  }
  if (kind == "RequiredError" && what == "A subcommand is required") {
    return "no command given: use loopback or call";
  }
  return what;
}

// "FIRST-LAST": two decimal numbers of at most five digits (the library judges their values).
bool ParsePortRange(const std::string& text, int& first, int& last) {
  // Splitting at the first dash refuses "-1-5", whose first part is empty, and "1-2-3", whose
  // second part still holds a dash.
  const std::size_t dash = text.find('-');
  if (dash == std::string::npos) {
    return false;
  }
  auto number = [](const std::string& digits, int& value) {
    // Five digits give at most 99999, so std::stoi cannot overflow; a sign or a space is refused
    // as well.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    value = std::stoi(digits);
    return true;
  };
  // The first number may already be stored when the second is refused, so the outputs count only
  // on true.
  return number(text.substr(0, dash), first) && number(text.substr(dash + 1), last);
}

void AddCommonOptions(CLI::App& cmd, CallOptions& options) {
  cmd.add_option("--seconds", options.seconds, "How long to send, in seconds: 0.02 to 86400 (default 5)")
      ->transform(NumberFrom(0.02, kMaxSeconds))
      ->type_name("N");
  cmd.add_option("--wav-out", options.wavOut, "Write the received audio to FILE (8 kHz mono 16-bit WAV)")
      ->type_name("FILE");
  cmd.add_flag("--json", options.json, "Print the report as one JSON object on the last line");
  // Zero means off, yet lies below the 0.1 limit, so it comes only from leaving the option out.
  cmd.add_option("--stats-interval", options.statsInterval,
                 "While the call runs, print a line of its running figures every N seconds (a JSON object "
                 "with --json): 0.1 to 86400")
      ->transform(NumberFrom(0.1, kMaxSeconds))
      ->type_name("N");
  cmd.add_option_function<std::string>(
         "--port-range",
         [&options](const std::string& text) {
           // Parsed into locals, so a refused range leaves the options untouched.
           int first = 0;
           int last = 0;
           if (!ParsePortRange(text, first, last)) {
             // A ValidationError is a ParseError, so ParseCallOptions catches it and returns its
             // text as an Error.
             throw CLI::ValidationError("--port-range", "expects FIRST-LAST, two port numbers, not " + text);
           }
           options.portRangeGiven = true;
           options.portRangeFirst = first;
           options.portRangeLast = last;
         },
         "Local RTP ports the calls draw from: even ports FIRST to LAST (default 4588-65532)")
      ->type_name("FIRST-LAST");
}

}  // namespace

ParseOutcome ParseCallOptions(int argc, const char* const* argv, CallOptions& options, std::string& text) {
  CLI::App app{"Makes VTKIT calls from the command line and reports what they carried."};
  app.name("vtkit-call");
  // Exactly one command must be given. Both write to the same fields, so two in one run would
  // overwrite each other.
  app.require_subcommand(1, 1);
  app.set_version_flag("--version", std::string("vtkit-call ") + VTKIT_CALL_VERSION, "Print the version and exit");
  app.footer(
      "Exit status: 0 done, 1 the call failed (also when every packet failed to send), 2 bad arguments or input,\n"
      "3 a loopback call, or a call with --expect-audio, heard nothing.\n"
      "Example: vtkit-call call --peer 127.0.0.1 --peer-audio-port 5004 --seconds 3 --wav-out heard.wav");

  CLI::App* loopback = app.add_subcommand(
      "loopback",
      "Two calls in this process over 127.0.0.1: the first sends the tone, the second three quarters of it; "
      "with --wav-out FILE the first call's recording goes to FILE and the second's to the same name with -b "
      "before its extension (heard.wav, heard-b.wav)");
  AddCommonOptions(*loopback, options);
  loopback->add_option("--tone", options.toneHz, "Tone of the first call in Hz: 20 to 3900 (default 440)")
      ->transform(NumberFrom(20.0, 3900.0))
      ->type_name("HZ");
  CLI::Option* srtp = loopback->add_flag("--srtp", options.srtp, "Encrypt both calls (SRTP) under keys made for this run");
  loopback->add_option("--srtp-suite", options.srtpSuite, kSuiteHelp)->needs(srtp)->type_name("NAME");

  CLI::App* call = app.add_subcommand(
      "call", "One call towards an outside RTP peer, sending G.711 mu-law (payload type 0) in 20 ms blocks");
  call->add_option("--peer", options.peer, "The peer's host name or address")->required()->type_name("HOST");
  // 65534 is the highest port that still leaves a valid one, 65535, above it.
  call->add_option("--peer-audio-port", options.peerAudioPort, "The peer's audio RTP port: 1 to 65534 (its RTCP port is one above)")
      ->required()
      ->transform(WholeNumberFrom(1, 65534))
      ->type_name("P");
  call->add_option("--peer-video-port", options.peerVideoPort, "The peer's video RTP port: 1 to 65534 (default: the peer takes no video)")
      ->transform(WholeNumberFrom(1, 65534))
      ->type_name("V");
  AddCommonOptions(*call, options);
  CLI::Option* tone = call->add_option("--tone", options.toneHz, "Send a tone of HZ: 20 to 3900 (default 440)")
                          ->transform(NumberFrom(20.0, 3900.0))
                          ->type_name("HZ");
  CLI::Option* wavIn = call->add_option("--wav-in", options.wavIn,
                                        "Send FILE (8 kHz mono 16-bit WAV) instead of a tone, then silence; "
                                        "without --seconds the call lasts as long as the file")
                           ->type_name("FILE");
  // CLI11 records an exclusion on both options, so one call covers either order.
  tone->excludes(wavIn);
  // The option names stand in for the keys in every message: a key is never echoed.
  CLI::Option* sendKey = call->add_option("--srtp-send-key", options.srtpSendKey,
                                          "Encrypt what the call sends (SRTP) under KEY: the base64 of master key "
                                          "and salt, as after \"inline:\" in SDP (needs --srtp-recv-key)")
                             ->type_name("KEY");
  CLI::Option* recvKey = call->add_option("--srtp-recv-key", options.srtpRecvKey,
                                          "Take only what authenticates under KEY (needs --srtp-send-key)")
                             ->type_name("KEY");
  // Unlike excludes, needs works one way, so the keys are tied from both ends and one without the
  // other is refused.
  sendKey->needs(recvKey);
  recvKey->needs(sendKey);
  call->add_option("--srtp-suite", options.srtpSuite, kSuiteHelp)->needs(sendKey)->type_name("NAME");
  call->add_flag("--invite", options.invite, "Prepare and start in one step instead of two");
  call->add_flag("--expect-audio", options.expectAudio, "Exit with status 3 when no audio arrived from the peer");

  // Name a mistyped command plainly rather than as a missing one.
  if (argc > 1 && argv[1][0] != '-' && std::string(argv[1]) != "loopback" && std::string(argv[1]) != "call") {
    text = std::string("unknown command ") + argv[1] + ": use loopback or call";
    return ParseOutcome::Error;
  }
  try {
    // The help and version requests derive from CLI::ParseError, so their handlers must stand
    // before the general one, or asking for help would be reported as an error.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // The All mode writes out both subcommands with their options, not just their names.
    text = app.help("", CLI::AppFormatMode::All);
    return ParseOutcome::Help;
  } catch (const CLI::CallForAllHelp&) {
    text = app.help("", CLI::AppFormatMode::All);
    return ParseOutcome::Help;
  } catch (const CLI::CallForVersion& e) {
    text = std::string(e.what()) + "\n";
    return ParseOutcome::Help;
  } catch (const CLI::ParseError& e) {
    text = ReadableRefusal(e);
    return ParseOutcome::Error;
  }
  // One subcommand is certain here, so if it is not call it is loopback.
  options.mode = call->parsed() ? CallMode::Call : CallMode::Loopback;
  // Counting tells a typed "--seconds 5" from the default, which leaves the same value; the help
  // promises that a --wav-in call without --seconds lasts as long as its file.
  options.secondsGiven = (call->parsed() ? call : loopback)->count("--seconds") > 0;
  return ParseOutcome::Run;
}

}  // namespace vtkitcall
