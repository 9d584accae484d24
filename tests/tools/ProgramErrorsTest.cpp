// The built program as a user meets it: help, and every refusal as one line with a non-zero exit.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "LoopbackUdp.h"

namespace {

// Runs the built program with one set of arguments after another and compares exit status,
// standard output and standard error. The statuses asserted are 0 for success, 1 for a call that
// found no port or could not send, 2 for bad arguments or input files, and 3 for --expect-audio
// without audio. RunVtkitCall returns after waiting for the child, and ExpectOneLineRefusal holds
// the shape the refusals share: one line, led by the program's name, that names the cause.
constexpr std::chrono::seconds kTimeout{30};

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome RunVtkitCall(std::vector<std::string> args) {
  args.insert(args.begin(), VTKIT_CALL_PROGRAM);
  ChildProcess child(args);
  const int status = child.Wait(kTimeout);
  return {status, child.Out(), child.Err()};
}

std::string TempPath(const std::string& name) {
  return std::string(::testing::TempDir()) + "/" + name + "-" + std::to_string(getpid());
}

// Tests by opening for reading, so a file that cannot be read counts as absent.
bool Exists(const std::string& path) { return std::ifstream(path).good(); }

// Holds UDP ports bound for the life of the object.
class BoundPorts {
 public:
  BoundPorts(int first, int count) {
    for (int port = first; port < first + count; ++port) {
      const int fd = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(static_cast<std::uint16_t>(port));
      // The wildcard address claims the port on every local IPv4 address, so the program cannot
      // bind it whichever one it picks.
      addr.sin_addr.s_addr = htonl(INADDR_ANY);
      EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << "port " << port;
      m_fds.push_back(fd);
    }
  }
  ~BoundPorts() {
    for (int fd : m_fds) {
      close(fd);
    }
  }

 private:
  std::vector<int> m_fds;
};

void ExpectOneLineRefusal(const Outcome& o, int status, const std::string& named) {
  EXPECT_EQ(o.status, status) << o.err;
  // Has to come before the newline check: for an empty string size() - 1 wraps round to npos,
  // which is also what find returns when there is no newline, and that check would pass.
  ASSERT_FALSE(o.err.empty());
  EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
  EXPECT_EQ(o.err.rfind("vtkit-call: ", 0), 0U) << o.err;
  EXPECT_NE(o.err.find(named), std::string::npos) << o.err;
}

}  // namespace

TEST(Program, HelpShowsEveryOptionAndSucceeds) {
  const Outcome o = RunVtkitCall({"--help"});
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(o.err.empty()) << o.err;
  for (const char* option : {"loopback", "call", "--seconds", "--tone", "--wav-out", "--json", "--peer",
                             "--peer-audio-port", "--peer-video-port", "--wav-in", "--invite", "--version",
                             "--stats-interval", "--expect-audio"}) {
    EXPECT_NE(o.out.find(option), std::string::npos) << option;
  }
}

TEST(Program, VersionPrintsTheProjectVersion) {
  const Outcome o = RunVtkitCall({"--version"});
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(o.err.empty()) << o.err;
  EXPECT_EQ(o.out, std::string("vtkit-call ") + VTKIT_PROJECT_VERSION + "\n");
}

TEST(Program, RefusesBadInputWithOneLine) {
  const std::string malformed = TempPath("malformed.wav");
  // The temporary stream closes at the end of this statement, so the content is written before the
  // program opens the file. It has the RIFF and WAVE markers but no complete chunk after them.
  std::ofstream(malformed) << "RIFF....WAVEjunk";
  // A valid start of a call, so that the option added after it is what gets refused.
  const std::string call[] = {"call", "--peer", "127.0.0.1", "--peer-audio-port", "40000"};
  const std::string directory = ::testing::TempDir();
  struct Case {
    std::vector<std::string> args;
    std::string named;
  };
  // The second field must appear in the message. Names under .invalid are reserved never to
  // resolve, so that case needs no particular DNS setup.
  const Case cases[] = {
      {{}, "no command given"},
      {{"loopback", "--seconds", "-1"}, "--seconds"},
      {{"call", "--peer", "no-such-host.invalid", "--peer-audio-port", "40000"}, "no-such-host.invalid does not resolve"},
      {{"call", "--peer", "::1", "--peer-audio-port", "40000"}, "::1 is an IPv6 address: IPv6 is not supported"},
      {{"call", "--peer", "[::1]", "--peer-audio-port", "40000"}, "[::1] is an IPv6 address: IPv6 is not supported"},
      {{"loopback", "--seconds", "nan"}, "--seconds: must be a number from 0.02 to 86400, not nan"},
      {{"loopback", "--tone", "inf"}, "--tone: must be a number from 20 to 3900, not inf"},
      {{call[0], call[1], call[2], call[3], call[4], "--seconds", "nan"}, "--seconds"},
      {{call[0], call[1], call[2], call[3], call[4], "--wav-in", directory}, directory + ": Is a directory"},
      {{"call", "--peer", "127.0.0.1", "--peer-audio-port", "65535"}, "--peer-audio-port"},
      {{"call", "--peer", "127.0.0.1", "--peer-audio-port", "0"}, "--peer-audio-port"},
      {{call[0], call[1], call[2], call[3], call[4], "--wav-in", "/nonexistent/in.wav"}, "/nonexistent/in.wav"},
      {{call[0], call[1], call[2], call[3], call[4], "--wav-in", malformed}, "malformed WAV file"},
      {{call[0], call[1], call[2], call[3], call[4], "--wav-out", "/nonexistent/out.wav"}, "/nonexistent/out.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    const Outcome o = RunVtkitCall(c.args);
    ExpectOneLineRefusal(o, 2, c.named);
    EXPECT_TRUE(o.out.empty()) << o.out;
  }
  std::remove(malformed.c_str());
}

TEST(Program, NoFreePortIsOneLineAndLeavesNoRecording) {
  // Every port pair of the chosen range is taken.
  const BoundPorts taken(4588, 16);
  // The range below ends at 4602, but a pair that begins there reaches 4603, hence 16 ports held
  // from 4588 to 4603.
  const std::string wav = TempPath("never.wav");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"call", "--peer", "127.0.0.1", "--peer-audio-port", "40000", "--wav-out", wav,
                                 "--port-range", "4588-4602"},
        std::vector<std::string>{"loopback", "--wav-out", wav, "--port-range", "4588-4602"}}) {
    SCOPED_TRACE(args[0]);
    const Outcome o = RunVtkitCall(args);
    // Status 1, not 2: the arguments are valid, and it is the machine that has no port to give.
    ExpectOneLineRefusal(o, 1, "no free local UDP port");
    EXPECT_FALSE(Exists(wav));
  }
}

// Inside the test namespace only loopback has a route: every send to 192.0.2.1 fails.
TEST(Program, CallWhoseSendsAllFailEndsWithTheSystemErrorAndStatusOne) {
  std::FILE* dev = std::fopen("/proc/net/dev", "r");
  ASSERT_NE(dev, nullptr);
  char line[512];
  int interfaces = 0;
  while (std::fgets(line, sizeof line, dev) != nullptr) {
    // The two heading lines of /proc/net/dev have no colon and an interface line has one after the
    // name, so this counts interfaces. A count of 1 is taken as loopback alone; with more, a route
    // might carry the packets and the sends would succeed.
    interfaces += std::strchr(line, ':') != nullptr ? 1 : 0;
  }
  std::fclose(dev);
  if (interfaces != 1) {
    GTEST_SKIP() << "needs the private network namespace of scripts/ctest.sh";
  }
  const Outcome o = RunVtkitCall({"call", "--peer", "192.0.2.1", "--peer-audio-port", "5004", "--seconds", "0.2",
                                  "--json"});
  ExpectOneLineRefusal(o, 1, std::strerror(ENETUNREACH));
  EXPECT_NE(o.err.find("192.0.2.1"), std::string::npos) << o.err;
  // Unlike a refused argument, a failed call still prints its report on standard output.
  EXPECT_NE(o.out.find("\"send_failures\":"), std::string::npos) << o.out;
}

TEST(Program, ExpectAudioMakesACallThatHeardNothingExitThree) {
  int peerPort = 0;
  // The port is bound but nothing ever answers, so both calls hear silence. The flag is the sole
  // difference between them and turns status 0 into 3.
  const int fd = BindLoopbackUdp(&peerPort);
  ASSERT_GE(fd, 0);
  const std::string port = std::to_string(peerPort);
  const Outcome silent = RunVtkitCall({"call", "--peer", "127.0.0.1", "--peer-audio-port", port, "--seconds", "0.2"});
  EXPECT_EQ(silent.status, 0) << silent.err;
  const Outcome expecting =
      RunVtkitCall({"call", "--peer", "127.0.0.1", "--peer-audio-port", port, "--seconds", "0.2", "--expect-audio"});
  ExpectOneLineRefusal(expecting, 3, "no audio arrived from 127.0.0.1");
  close(fd);
}
