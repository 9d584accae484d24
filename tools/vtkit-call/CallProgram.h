#ifndef VTKIT_CALL_CALL_PROGRAM_H
#define VTKIT_CALL_CALL_PROGRAM_H

namespace vtkitcall {

// Exit codes of the program.
constexpr int kExitOk = 0;
constexpr int kExitCallFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoAudio = 3;  // a loopback call, or a call with --expect-audio, heard nothing

// The whole program: parses, checks, runs the chosen mode and reports.
int RunProgram(int argc, const char* const* argv);

}  // namespace vtkitcall

#endif
