// The program's local ports: several programs at once each find free ports, and a range the
// library refuses is a one-line usage error.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace {

constexpr std::chrono::seconds kTimeout{60};

}  // namespace

TEST(ProgramPorts, TenProgramsStartedAtOnceAllGetTheirPorts) {
  // Each loopback program prepares two calls of two port pairs, all drawn from 4588 upwards.
  std::vector<std::unique_ptr<ChildProcess>> programs;
  for (int i = 0; i < 10; ++i) {
    programs.emplace_back(new ChildProcess({VTKIT_CALL_PROGRAM, "loopback", "--seconds", "1", "--json"}));
  }
  for (size_t i = 0; i < programs.size(); ++i) {
    EXPECT_EQ(programs[i]->Wait(kTimeout), 0) << "program " << i << ": " << programs[i]->Err();
  }
}

TEST(ProgramPorts, RangeTheLibraryRefusesIsOneLineAndExitTwo) {
  for (const char* range : {"4589-5000", "5000-4588", "0-100", "4588-65536"}) {
    ChildProcess child({VTKIT_CALL_PROGRAM, "loopback", "--seconds", "1", "--port-range", range});
    EXPECT_EQ(child.Wait(kTimeout), 2) << range;
    EXPECT_EQ(child.Err().find('\n'), child.Err().size() - 1) << child.Err();
    EXPECT_NE(child.Err().find(std::string("--port-range ") + range), std::string::npos) << child.Err();
    EXPECT_TRUE(child.Out().empty()) << child.Out();
  }
}
