/*
 * Connects the option parser to the soak and sets the exit status: help goes to stdout with 0, bad
 * arguments to stderr with 2, otherwise RunSoak decides.
 */
#include <cstdio>
#include <string>

#include "SoakOptions.h"
#include "SoakRun.h"

int main(int argc, char** argv) {
  vtkitsoak::SoakOptions options;
  std::string text;
  switch (vtkitsoak::ParseSoakOptions(argc, argv, options, text)) {
    case vtkitsoak::ParseResult::Help:
      std::printf("%s", text.c_str());
      return 0;
    case vtkitsoak::ParseResult::Error:
      std::fprintf(stderr, "vtkit-soak: %s\n", text.c_str());
      return 2;
    case vtkitsoak::ParseResult::Run:
      break;
  }
  return vtkitsoak::RunSoak(options, stdout);
}
