/*
 * Turns the command line into SoakOptions with CLI11. Each option is bound to a field, so one that
 * is not given keeps the default set in the struct; the defaults quoted in the help are plain text
 * and must be changed along with it. The ranges include both ends and protect the loops that use
 * the values.
 */
#include "SoakOptions.h"

#include <CLI/CLI.hpp>

namespace vtkitsoak {

ParseResult ParseSoakOptions(int argc, const char* const* argv, SoakOptions& options, std::string& text) {
  CLI::App app{
      "Soaks VTKIT: pairs of calls in this process talk over 127.0.0.1 at 50 packets a second each way, stop and "
      "start again, while hostile senders flood some of their ports. Fails when an accepted frame is lost, "
      "anything else reaches a host, or descriptors, threads or pooled packets do not return to their baseline."};
  app.name("vtkit-soak");
  app.footer("Exit status: 0 clean, 1 a fault was seen, 2 bad arguments.\nAn hour: vtkit-soak --seconds 3600 --report 600");
  app.add_option("--pairs", options.pairs, "Call pairs (default 200)")->check(CLI::Range(1, 2000))->type_name("N");
  app.add_option("--seconds", options.seconds, "How long to soak (default 60)")
      ->check(CLI::Range(1.0, 7 * 24 * 3600.0))
      ->type_name("S");
  app.add_option("--hold", options.holdSeconds, "Mean seconds a pair runs between restarts (default 5)")
      ->check(CLI::Range(0.2, 3600.0))
      ->type_name("S");
  app.add_option("--drain", options.drainSeconds, "Seconds a stopping pair waits for its last frames (default 3)")
      ->check(CLI::Range(0.1, 60.0))
      ->type_name("S");
  // At least one second, since the report loop advances by this interval and would not move on
  // with zero.
  app.add_option("--report", options.reportSeconds, "Seconds between figure lines (default 60)")
      ->check(CLI::Range(1.0, 86400.0))
      ->type_name("S");
  // At least one, as the workers use this count as their stride through the pairs.
  app.add_option("--workers", options.workers, "Threads that stop and start pairs (default 8)")
      ->check(CLI::Range(1, 64))
      ->type_name("N");
  app.add_option("--hostile", options.hostileSenders, "Hostile senders, on 127.0.0.2 upwards (default 2)")
      ->check(CLI::Range(0, 8))
      ->type_name("N");
  app.add_option("--flood-every", options.floodEvery, "Flood every N-th pair (default 10)")
      ->check(CLI::Range(1, 2000))
      ->type_name("N");
  app.add_option("--flood-rate", options.floodRate, "Datagrams per second per flooded port and sender (default 100)")
      ->check(CLI::Range(1, 10000))
      ->type_name("R");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    text = app.help();
    return ParseResult::Help;
  } catch (const CLI::ParseError& e) {
    text = e.what();
    return ParseResult::Error;
  }
  return ParseResult::Run;
}

}  // namespace vtkitsoak
