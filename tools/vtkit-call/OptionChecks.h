#ifndef VTKIT_CALL_OPTION_CHECKS_H
#define VTKIT_CALL_OPTION_CHECKS_H

#include <CLI/CLI.hpp>
#include <string>

namespace vtkitcall {

// Checks of numeric option values whose refusals read as a person would write them, for example
// "--seconds: must be a number from 0.02 to 86400, not abc". Each check also rewrites an accepted
// value as plain decimal text, so the parser converts exactly the number that was checked (it
// would read "012" as octal and "0x10" as hexadecimal).

// A finite decimal number from `low` to `high`; NaN and infinities are refused.
CLI::Validator NumberFrom(double low, double high);

// A whole decimal number from `low` to `high`.
CLI::Validator WholeNumberFrom(long low, long high);

}  // namespace vtkitcall

#endif
