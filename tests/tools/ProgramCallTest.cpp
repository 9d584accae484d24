// The built program making real calls: two of its own over loopback, and one against an RTP peer
// we did not write (GStreamer), each side's recording judged by its dominant frequency.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ToneAnalysis.h"
#include "WavFile.h"

namespace {

constexpr std::chrono::seconds kTimeout{60};

std::string TempPath(const std::string& name) {
  return std::string(::testing::TempDir()) + "/" + name + "-" + std::to_string(getpid()) + ".wav";
}

std::vector<std::int16_t> ReadRecording(const std::string& path) {
  std::vector<std::int16_t> samples;
  std::string error;
  EXPECT_TRUE(vtkitcall::ReadWavFile(path, samples, error)) << error;
  return samples;
}

// The JSON object on the last line of the program's output.
nlohmann::json LastJsonLine(const std::string& out) {
  const std::size_t end = out.find_last_not_of('\n');
  const std::size_t start = out.rfind('\n', end);
  const std::string line = out.substr(start == std::string::npos ? 0 : start + 1, end + 1);
  return nlohmann::json::parse(line, nullptr, false);
}

// A UDP port that the system just handed out and is free again.
int FreeUdpPort() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace

TEST(Program, LoopbackCallsHearEachOthersTone) {
  const std::string wavA = TempPath("loop");
  const std::string wavB = wavA.substr(0, wavA.size() - 4) + "-b.wav";
  ChildProcess child({VTKIT_CALL_PROGRAM, "loopback", "--seconds", "2", "--tone", "800", "--wav-out", wavA, "--json"});
  ASSERT_EQ(child.Wait(kTimeout), 0) << child.Err();
  EXPECT_EQ(child.Out().find('\r'), std::string::npos);
  const nlohmann::json report = LastJsonLine(child.Out());
  ASSERT_TRUE(report.is_object()) << child.Out();
  EXPECT_EQ(report["mode"], "loopback");
  EXPECT_EQ(report["media_arrived"], true);
  ASSERT_EQ(report["calls"].size(), 2U);
  for (int i = 0; i < 2; ++i) {
    const nlohmann::json& me = report["calls"][i];
    const nlohmann::json& other = report["calls"][1 - i];
    SCOPED_TRACE(me.dump());
    EXPECT_EQ(me["packets_sent"], 100);
    EXPECT_EQ(me["frames_received"], other["packets_sent"]);
    EXPECT_EQ(me["bytes_received"], other["bytes_sent"]);
    EXPECT_EQ(me["malformed_frames"], 0);
    EXPECT_EQ(me["media_arrived"], true);
    EXPECT_GE(me["audio_local_port"].get<int>(), 4588);
  }
  const std::vector<std::int16_t> heardByA = ReadRecording(wavA);
  const std::vector<std::int16_t> heardByB = ReadRecording(wavB);
  EXPECT_EQ(heardByA.size(), 100U * 160U);
  EXPECT_NEAR(DominantFrequency(heardByA, 8000.0), 600.0, 10.0);  // call B sends three quarters
  EXPECT_NEAR(DominantFrequency(heardByB, 8000.0), 800.0, 10.0);
  std::remove(wavA.c_str());
  std::remove(wavB.c_str());
}

TEST(Program, ReportTableWithoutStatusLineWhenNotATerminal) {
  ChildProcess child({VTKIT_CALL_PROGRAM, "loopback", "--seconds", "1.5"});
  ASSERT_EQ(child.Wait(kTimeout), 0) << child.Err();
  const std::string& out = child.Out();
  EXPECT_EQ(out.find('\r'), std::string::npos);
  EXPECT_EQ(out.find('\033'), std::string::npos);
  for (const char* row : {"packets sent", "frames received", "media arrived (100)", "gaps over 60 ms", "duration"}) {
    EXPECT_NE(out.find(row), std::string::npos) << row << "\n" << out;
  }
  EXPECT_NE(out.find("\npackets sent              75"), std::string::npos) << out;
}

TEST(Program, CallsAPeerAddressGivenInBrackets) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ChildProcess program({VTKIT_CALL_PROGRAM, "call", "--peer", "[127.0.0.1]", "--peer-audio-port",
                        std::to_string(ntohs(addr.sin_port)), "--seconds", "0.2", "--json"});
  EXPECT_EQ(program.Wait(kTimeout), 0) << program.Err();
  const nlohmann::json report = LastJsonLine(program.Out());
  ASSERT_TRUE(report.is_object()) << program.Out();
  EXPECT_EQ(report["packets_sent"], 10);
  // The opening packet and audio reached the peer's port; they wait in its queue.
  int datagrams = 0;
  char buffer[2048];
  while (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    ++datagrams;
  }
  close(fd);
  EXPECT_GE(datagrams, 2);
}

namespace {

// Runs the program's call mode against GStreamer both ways and judges both recordings.
void CallRealPeer(bool invite) {
  const std::string gst = VTKIT_GST_LAUNCH;
  ASSERT_FALSE(gst.empty() || gst.find("NOTFOUND") != std::string::npos)
      << "gst-launch-1.0 is missing: scripts/test.sh installs gstreamer1.0-tools";
  const std::string heardByPeer = TempPath("peer");
  const std::string heardByProgram = TempPath("program");
  const int peerPort = FreeUdpPort();

  // The peer records what arrives on its port until it is interrupted, then completes its file.
  ChildProcess receiver({gst, "-e", "udpsrc", "port=" + std::to_string(peerPort), "address=127.0.0.1",
                         "caps=application/x-rtp,media=audio,clock-rate=8000,encoding-name=PCMU,payload=0", "!",
                         "rtppcmudepay", "!", "mulawdec", "!", "wavenc", "!", "filesink",
                         "location=" + heardByPeer});
  ASSERT_TRUE(receiver.WaitForLine("PLAYING", std::chrono::seconds(20))) << receiver.Out() << receiver.Err();

  std::vector<std::string> args{VTKIT_CALL_PROGRAM, "call",   "--peer", "127.0.0.1", "--peer-audio-port",
                                std::to_string(peerPort), "--seconds", "6", "--tone", "1000",
                                "--wav-out",              heardByProgram, "--json"};
  if (invite) {
    args.push_back("--invite");
  }
  ChildProcess program(args);
  std::string portLine;
  ASSERT_TRUE(program.WaitForLine("local audio-port", std::chrono::seconds(20), &portLine)) << program.Err();
  int audioPort = 0;
  int videoPort = 0;
  ASSERT_EQ(std::sscanf(portLine.c_str(), "local audio-port %d video-port %d", &audioPort, &videoPort), 2) << portLine;

  // The peer plays 2.4 s of a 700 Hz tone towards the program's audio port, paced in real time;
  // the program's 6 s leave room for a slow start of the peer on a loaded machine.
  ChildProcess sender({gst, "audiotestsrc", "freq=700", "is-live=true", "num-buffers=120", "samplesperbuffer=160",
                       "!", "audio/x-raw,format=S16LE,rate=8000,channels=1", "!", "mulawenc", "!", "rtppcmupay", "!",
                       "udpsink", "host=127.0.0.1", "port=" + std::to_string(audioPort)});
  EXPECT_EQ(sender.Wait(kTimeout), 0) << sender.Err();
  ASSERT_EQ(program.Wait(kTimeout), 0) << program.Err();
  receiver.Signal(SIGINT);
  EXPECT_EQ(receiver.Wait(kTimeout), 0) << receiver.Err();

  const nlohmann::json report = LastJsonLine(program.Out());
  ASSERT_TRUE(report.is_object()) << program.Out();
  EXPECT_EQ(report["audio_local_port"], audioPort);
  EXPECT_EQ(report["video_local_port"], videoPort);
  EXPECT_EQ(report["packets_sent"], 300);
  EXPECT_EQ(report["media_arrived"], true);
  EXPECT_GE(report["frames_received"].get<int>(), 100);
  EXPECT_LE(report["frames_received"].get<int>(), 120);

  const std::vector<std::int16_t> peerSamples = ReadRecording(heardByPeer);
  const std::vector<std::int16_t> programSamples = ReadRecording(heardByProgram);
  EXPECT_GE(peerSamples.size(), 190U * 160U);
  EXPECT_GE(programSamples.size(), 100U * 160U);
  EXPECT_NEAR(DominantFrequency(peerSamples, 8000.0), 1000.0, 10.0);
  EXPECT_NEAR(DominantFrequency(programSamples, 8000.0), 700.0, 10.0);
  std::remove(heardByPeer.c_str());
  std::remove(heardByProgram.c_str());
}
}  // namespace

TEST(Program, CallsARealRtpPeerBothWays) { CallRealPeer(false); }

TEST(Program, InvitesARealRtpPeerBothWays) { CallRealPeer(true); }
