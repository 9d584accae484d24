/*
 * Checks that ResolvePeer turns an IPv4 host, bare or in brackets, into its numeric form, and that
 * it refuses IPv6 and empty hosts with a reason in the error text.
 */
#include "PeerAddress.h"

#include <gtest/gtest.h>

#include <string>

using vtkitcall::ResolvePeer;

TEST(PeerAddress, AcceptsIPv4InBracketsAndRefusesIPv6ByName) {
  struct Case {
    const char* host;
    const char* numeric;  // null when refused
    const char* reason;
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1", ""},
      {"[127.0.0.1]", "127.0.0.1", ""},
      {"[127.0.0.9]", "127.0.0.9", ""},
      {"::1", nullptr, "peer ::1 is an IPv6 address: IPv6 is not supported"},
      {"[::1]", nullptr, "peer [::1] is an IPv6 address: IPv6 is not supported"},
      {"::ffff:127.0.0.1", nullptr, "IPv6 is not supported"},
      {"", nullptr, "empty"},
      {"[]", nullptr, "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    std::string numeric;
    std::string error;
    EXPECT_EQ(ResolvePeer(c.host, numeric, error), c.numeric != nullptr) << error;
    if (c.numeric != nullptr) {
      EXPECT_EQ(numeric, c.numeric);
    } else {
      // Only part of the message has to match, so a row may give the full sentence or just its
      // telling words.
      EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
  }
}
