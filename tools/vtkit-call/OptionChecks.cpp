/*
 * Builds CLI11 validators that check a numeric option against a range and rewrite the accepted
 * text. Each lambda prepares its refusal first, while `text` still holds what the user typed, then
 * converts, checks and replaces `text`. An empty result tells CLI11 that the value is accepted.
 */
#include "OptionChecks.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <sstream>

namespace vtkitcall {

namespace {

// Text that a conversion may start on: no leading blank, which strtod and strtol would skip.
bool StartsLikeANumber(const std::string& text) {
  return !text.empty() && std::isspace(static_cast<unsigned char>(text.front())) == 0;
}

std::string Refusal(const char* kind, const std::string& low, const std::string& high, const std::string& text) {
  return std::string("must be ") + kind + " from " + low + " to " + high + ", not " + text;
}

// The number as a person writes it: 0.02, 86400, 3900.
std::string PlainNumber(double value) {
  // Fifteen digits hide the binary rounding of a double, so 0.02 prints as 0.02.
  std::ostringstream text;
  text << std::setprecision(15) << value;
  return text.str();
}

}  // namespace

CLI::Validator NumberFrom(double low, double high) {
  return CLI::Validator(
      [low, high](std::string& text) {
        const std::string refusal = Refusal("a number", PlainNumber(low), PlainNumber(high), text);
        // strtod would also read hexadecimal ("0x1p5"), which nobody means here.
        if (!StartsLikeANumber(text) || text.find_first_of("xX") != std::string::npos) {
          return refusal;
        }
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        // A nonzero *end means unread characters, as in "12abc", or no number at all. A value too
        // large for a double becomes infinite and is refused here too.
        if (*end != '\0' || !std::isfinite(value) || value < low || value > high) {
          return refusal;
        }
        std::ostringstream exact;
        // Seventeen digits bring back the same double when parsed again; 0.1 becomes
        // 0.10000000000000001.
        exact << std::setprecision(17) << value;
        text = exact.str();
        return std::string();
      },
      "");
}

CLI::Validator WholeNumberFrom(long low, long high) {
  return CLI::Validator(
      [low, high](std::string& text) {
        const std::string refusal = Refusal("a whole number", std::to_string(low), std::to_string(high), text);
        if (!StartsLikeANumber(text)) {
          return refusal;
        }
        char* end = nullptr;
        // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
        // refuse a good value.
        errno = 0;
        const long value = std::strtol(text.c_str(), &end, 10);
        if (*end != '\0' || errno == ERANGE || value < low || value > high) {
          return refusal;
        }
        text = std::to_string(value);
        return std::string();
      },
      "");
}

}  // namespace vtkitcall
