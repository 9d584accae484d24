/*
 * Hands the command line to RunProgram and returns its exit code.
 */
#include "CallProgram.h"

int main(int argc, char** argv) { return vtkitcall::RunProgram(argc, argv); }
