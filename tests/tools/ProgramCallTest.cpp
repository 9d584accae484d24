// The built program making real calls: two of its own over loopback, and one against an RTP peer
// we did not write (GStreamer), each side's recording judged by its dominant frequency.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "LoopbackUdp.h"
#include "ToneAnalysis.h"
#include "WavFile.h"

namespace {

// Runs the built program as a child process and checks its exit status, its JSON report and the
// recordings it leaves. Where a GStreamer receiver takes part, it must be playing before the
// program starts; a GStreamer sender starts after the program has printed its bound ports, since
// its audio has to end up at one of them. Recordings are read after the process that writes them
// has exited. The packet counts rest on blocks of 160 samples at 8000 Hz, or 20 ms, so seconds
// times 50 gives packets.
constexpr std::chrono::seconds kTimeout{60};

// The process id keeps test processes that run side by side out of each other's files. The result
// ends in the four characters .wav, which the loopback test relies on when it derives its second
// name.
std::string TempPath(const std::string& name) {
  return std::string(::testing::TempDir()) + "/" + name + "-" + std::to_string(getpid()) + ".wav";
}

// A failed read is recorded without ending the test, since ASSERT needs a function that returns
// void.
std::vector<std::int16_t> ReadRecording(const std::string& path) {
  std::vector<std::int16_t> samples;
  std::string error;
  EXPECT_TRUE(vtkitcall::ReadWavFile(path, samples, error)) << error;
  return samples;
}

// The JSON object on the last line of the program's output.
nlohmann::json LastJsonLine(const std::string& out) {
  // For "a\n{}\n" end is 3 and start is 1, so the line begins at 2. The count end + 1 may exceed
  // the line; substr clips it at the end of the string, and a trailing newline that comes along is
  // whitespace to the parser. Empty output gives npos for end, hence a count of 0 and an empty
  // line.
  const std::size_t end = out.find_last_not_of('\n');
  const std::size_t start = out.rfind('\n', end);
  const std::string line = out.substr(start == std::string::npos ? 0 : start + 1, end + 1);
  // With exceptions switched off, text that is not JSON gives a discarded value, so callers check
  // is_object() before they read fields.
  return nlohmann::json::parse(line, nullptr, false);
}

// A UDP port that the system just handed out and is free again.
int FreeUdpPort() {
  int port = 0;
  const int fd = BindLoopbackUdp(&port);
  close(fd);
  return port;
}

}  // namespace

TEST(Program, LoopbackCallsHearEachOthersTone) {
  const std::string wavA = TempPath("loop");
  // The program is given just the first path and derives the second itself, so this line has to
  // follow its naming: name.wav for call A, name-b.wav for call B.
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
    // Index 1 - i picks the opposite call, so what one side received is held against what the
    // other sent.
    const nlohmann::json& other = report["calls"][1 - i];
    SCOPED_TRACE(me.dump());
    EXPECT_EQ(me["packets_sent"], 100);
    EXPECT_EQ(me["frames_received"], other["packets_sent"]);
    EXPECT_EQ(me["bytes_received"], other["bytes_sent"]);
    EXPECT_EQ(me["malformed_frames"], 0);
    EXPECT_EQ(me["media_arrived"], true);
    EXPECT_GE(me["audio_local_port"].get<int>(), 4588);
  }
  // The recordings hold what a side heard, so the frequencies are crossed: A's file has B's tone,
  // 800 * 3/4 = 600 Hz, and B's file has the 800 Hz from the command line.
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
  // 1.5 s at 50 packets a second is 75. The leading newline ties the match to the start of a row,
  // and the spaces fix the column, so a change to the table's layout fails here too.
  EXPECT_NE(out.find("\npackets sent              75"), std::string::npos) << out;
}

TEST(Program, CallsAPeerAddressGivenInBrackets) {
  // Bound before the program starts, with port 0 from the zeroed address, so the system picks a
  // port and getsockname reads it back. From then on the kernel queues what arrives, and no thread
  // has to read during the call.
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
  // The program has exited, so nothing more is on its way. MSG_DONTWAIT makes recv return -1 once
  // the queue is empty, where a blocking call would hang the test.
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
  // Packets sent before the pipeline plays could reach a port nobody has bound yet, and the
  // recording would miss its start.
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
  // Interrupted with -e, gst-launch sends end-of-stream down the pipeline, which lets wavenc write
  // the final sizes into the header. The program must be done before this, or its last packets
  // would be cut off, and the file is read after the exit.
  receiver.Signal(SIGINT);
  EXPECT_EQ(receiver.Wait(kTimeout), 0) << receiver.Err();

  const nlohmann::json report = LastJsonLine(program.Out());
  ASSERT_TRUE(report.is_object()) << program.Out();
  EXPECT_EQ(report["audio_local_port"], audioPort);
  EXPECT_EQ(report["video_local_port"], videoPort);
  EXPECT_EQ(report["packets_sent"], 300);
  EXPECT_EQ(report["media_arrived"], true);
  // The peer sends one packet per 160-sample buffer, 120 in total, so that is the ceiling; the
  // lower bound tolerates some loss.
  EXPECT_GE(report["frames_received"].get<int>(), 100);
  EXPECT_LE(report["frames_received"].get<int>(), 120);

  const std::vector<std::int16_t> peerSamples = ReadRecording(heardByPeer);
  const std::vector<std::int16_t> programSamples = ReadRecording(heardByProgram);
  // 190 blocks are 30400 samples, 3.8 s of the 6 s the program sends.
  EXPECT_GE(peerSamples.size(), 190U * 160U);
  EXPECT_GE(programSamples.size(), 100U * 160U);
  EXPECT_NEAR(DominantFrequency(peerSamples, 8000.0), 1000.0, 10.0);
  EXPECT_NEAR(DominantFrequency(programSamples, 8000.0), 700.0, 10.0);
  std::remove(heardByPeer.c_str());
  std::remove(heardByProgram.c_str());
}
}  // namespace

// The same checks run with and without --invite, so that option must not change the audio or the
// counts.
TEST(Program, CallsARealRtpPeerBothWays) { CallRealPeer(false); }

TEST(Program, InvitesARealRtpPeerBothWays) { CallRealPeer(true); }

namespace {

// Receives the peer's RTP on a port of its own and passes it on to the program, all but the
// packets whose index is 5 modulo 10. Stops once `stop` is set and nothing arrived for 200 ms.
class LossyRelay {
 public:
  // The socket is bound here, not in Start, so Port() is valid at once and datagrams that come
  // before the thread runs wait in the socket's queue.
  LossyRelay() : m_fd(BindLoopbackUdp(&m_port)) {}
  ~LossyRelay() {
    // The thread has to be joined before the descriptor is closed, or it could poll a closed one;
    // destroying a joinable std::thread would also end the process.
    Finish();
    close(m_fd);
  }
  int Port() const { return m_port; }
  // To be called once: assigning to m_thread while it is joinable calls std::terminate, and m_stop
  // is not cleared for a second run.
  void Start(int toPort) {
    m_thread = std::thread([this, toPort] { Run(toPort); });
  }
  void Finish() {
    // The flag does not cut the thread short; Run looks at it after a 200 ms poll with nothing to
    // read, so queued datagrams are still handled. The joinable() check lets the destructor call
    // this again after a test already has.
    m_stop = true;
    if (m_thread.joinable()) {
      m_thread.join();
    }
  }
  int Received() const { return m_received; }
  int Passed() const { return m_passed; }

 private:
  void Run(int toPort) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(toPort));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    char buffer[2048];
    // At most a minute, whatever happens.
    for (int round = 0; round < 300; ++round) {
      pollfd p{m_fd, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) {
        if (m_stop) {
          return;
        }
        continue;
      }
      const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        continue;
      }
      // The post-increment compares the packet's index, counted from 0. Of 120 packets, 5, 15, ...
      // 115 are held back: 12 dropped and 108 passed. Indexes 0 and 119 go through, which matters
      // because sequence numbers cannot show a receiver that packets are missing before the first
      // or after the last it saw.
      if (m_received++ % 10 != 5) {
        sendto(m_fd, buffer, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ++m_passed;
      }
      // A datagram starts the count over, and the loop's increment makes the next round 1. What
      // the loop limits is thus silence: 299 quiet polls of 200 ms, just under 60 s, after the
      // last packet.
      round = 0;
    }
  }

  // Must stay declared ahead of m_fd: members are initialised in declaration order, so the 0 is
  // stored first and BindLoopbackUdp then writes the port over it. The other way round, the 0
  // would overwrite the port.
  int m_port = 0;
  int m_fd = -1;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_received{0};
  std::atomic<int> m_passed{0};
};

// An empty recording gives 0 instead of a division by zero.
double Rms(const std::vector<std::int16_t>& samples) {
  double sum = 0.0;
  for (std::int16_t s : samples) {
    sum += static_cast<double>(s) * s;
  }
  return samples.empty() ? 0.0 : std::sqrt(sum / samples.size());
}

std::string Gst() {
  const std::string gst = VTKIT_GST_LAUNCH;
  EXPECT_FALSE(gst.empty() || gst.find("NOTFOUND") != std::string::npos)
      << "gst-launch-1.0 is missing: scripts/test.sh installs gstreamer1.0-tools";
  return gst;
}

// The program's local audio port, from the line it prints once its ports are bound.
int ProgramAudioPort(ChildProcess& program) {
  // If the line does not come, the result is 0, which is no usable port; callers stop unless they
  // get more than 0.
  std::string portLine;
  EXPECT_TRUE(program.WaitForLine("local audio-port", std::chrono::seconds(20), &portLine)) << program.Err();
  int audioPort = 0;
  int videoPort = 0;
  EXPECT_EQ(std::sscanf(portLine.c_str(), "local audio-port %d video-port %d", &audioPort, &videoPort), 2)
      << portLine;
  return audioPort;
}

}  // namespace

// GStreamer sends 120 packets through a relay that drops every tenth: the program's report counts
// what arrived and what is missing, and prints its running figures while the call runs.
TEST(Program, ReportsThePacketsAPeerSentAndThoseLostOnTheWay) {
  const std::string gst = Gst();
  ASSERT_FALSE(gst.empty());
  LossyRelay relay;
  ChildProcess program({VTKIT_CALL_PROGRAM, "call", "--peer", "127.0.0.1", "--peer-audio-port",
                        std::to_string(FreeUdpPort()), "--seconds", "6", "--json", "--stats-interval", "0.5"});
  const int audioPort = ProgramAudioPort(program);
  ASSERT_GT(audioPort, 0);
  std::string intervalLine;
  // Waiting for a running figure before the peer sends anything shows that interval lines come
  // during the call, not with the final report.
  ASSERT_TRUE(program.WaitForLine("\"interval\":true", std::chrono::seconds(20), &intervalLine)) << program.Out();
  EXPECT_TRUE(nlohmann::json::parse(intervalLine, nullptr, false).is_object()) << intervalLine;
  relay.Start(audioPort);
  ChildProcess sender({gst, "audiotestsrc", "freq=700", "is-live=true", "num-buffers=120", "samplesperbuffer=160",
                       "!", "audio/x-raw,format=S16LE,rate=8000,channels=1", "!", "mulawenc", "!", "rtppcmupay", "!",
                       "udpsink", "host=127.0.0.1", "port=" + std::to_string(relay.Port())});
  EXPECT_EQ(sender.Wait(kTimeout), 0) << sender.Err();
  // Finish lets the relay empty its queue and joins its thread, so the two counters checked below
  // no longer change.
  relay.Finish();
  ASSERT_EQ(program.Wait(kTimeout), 0) << program.Err();
  ASSERT_EQ(relay.Received(), 120);
  ASSERT_EQ(relay.Passed(), 108);

  const nlohmann::json report = LastJsonLine(program.Out());
  ASSERT_TRUE(report.is_object()) << program.Out();
  const nlohmann::json& audio = report["audio"];
  EXPECT_EQ(audio["packets_received"], 108) << audio.dump();
  EXPECT_EQ(audio["packets_expected"], 120) << audio.dump();
  EXPECT_EQ(audio["lost"], 12) << audio.dump();
  EXPECT_NEAR(audio["lost_percent"].get<double>(), 10.0, 1e-9);
  EXPECT_EQ(audio["duplicated"], 0);
  EXPECT_EQ(audio["reordered"], 0);
  EXPECT_EQ(audio["payload_types"], nlohmann::json::array({0}));
  EXPECT_EQ(report["frames_received"], 108);
  // The opening packet and the 300 blocks left.
  EXPECT_EQ(audio["packets_sent"], 301);
  EXPECT_EQ(audio["send_failures"], 0);
  // Running figures came while the call ran: about one line every half second.
  int intervals = 0;
  std::size_t at = 0;
  while ((at = program.Out().find("\"interval\":true", at)) != std::string::npos) {
    ++intervals;
    ++at;
  }
  // 6 s / 0.5 s gives about 12 lines; the bounds leave room for timing.
  EXPECT_GE(intervals, 8);
  EXPECT_LE(intervals, 13);
}

// A peer that speaks G.711 A-law (payload type 8) is decoded as A-law: the recording has the
// peer's tone at the level it was sent (decoded as mu-law, it would be about half as loud).
TEST(Program, RecordsAPcmaPeerDecodedAsALaw) {
  const std::string gst = Gst();
  ASSERT_FALSE(gst.empty());
  const std::string heard = TempPath("pcma");
  ChildProcess program({VTKIT_CALL_PROGRAM, "call", "--peer", "127.0.0.1", "--peer-audio-port",
                        std::to_string(FreeUdpPort()), "--seconds", "5", "--wav-out", heard, "--json"});
  const int audioPort = ProgramAudioPort(program);
  ASSERT_GT(audioPort, 0);
  ChildProcess sender({gst, "audiotestsrc", "freq=700", "volume=0.5", "is-live=true", "num-buffers=100",
                       "samplesperbuffer=160", "!", "audio/x-raw,format=S16LE,rate=8000,channels=1", "!", "alawenc",
                       "!", "rtppcmapay", "!", "udpsink", "host=127.0.0.1", "port=" + std::to_string(audioPort)});
  EXPECT_EQ(sender.Wait(kTimeout), 0) << sender.Err();
  ASSERT_EQ(program.Wait(kTimeout), 0) << program.Err();
  const nlohmann::json report = LastJsonLine(program.Out());
  ASSERT_TRUE(report.is_object()) << program.Out();
  EXPECT_EQ(report["frames_received"], 100);
  EXPECT_EQ(report["alaw_frames"], 100);
  EXPECT_EQ(report["undecoded_frames"], 0);
  EXPECT_EQ(report["audio"]["payload_types"], nlohmann::json::array({8}));
  const std::vector<std::int16_t> samples = ReadRecording(heard);
  // 100 packets hold 2 s of audio, while the call lasts 5 s: the recording grows with the frames
  // that arrive, and quiet time adds no samples.
  ASSERT_EQ(samples.size(), 100U * 160U);
  EXPECT_NEAR(DominantFrequency(samples, 8000.0), 700.0, 10.0);
  // A sine of amplitude A has an RMS of A / sqrt(2): 0.5 * 32767 / 1.414 is about 11585, with 5
  // percent or about 579 of slack. Half the loudness, about 5800, falls far outside.
  EXPECT_NEAR(Rms(samples), 0.5 * 32767 / std::sqrt(2.0), 0.05 * 0.5 * 32767 / std::sqrt(2.0));
  std::remove(heard.c_str());
}

namespace {

// Two master keys with salt (30 bytes each): as the program takes them, and as GStreamer does.
constexpr const char* kProgramSendKey = "WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz";
// Has to stay the same 30 bytes as the base64 string above, a 16-byte key and a 14-byte salt: 40
// base64 characters or 60 hex digits. If the two differed, the receiver could not authenticate the
// program's packets.
constexpr const char* kProgramSendKeyHex = "59535F5F5F73656D63746C202829207B093232303B7D0A7D0A756E6C6573";
constexpr const char* kProgramRecvKey = "d0RmdmcmVCspeEc3QGZiNWpVLFJhQX1cfHAwJSoj";
constexpr const char* kProgramRecvKeyHex = "774466766726542B29784737406662356A552C5261417D5C7C7030252A23";

// An encrypted call against GStreamer's SRTP elements both ways, for one suite of the AES-CM family
// (`auth` is GStreamer's name of the suite's RTP tag; SRTCP keeps the 80-bit tag in both).
void CallSrtpPeer(const std::string& suite, const std::string& auth) {
  const std::string gst = Gst();
  ASSERT_FALSE(gst.empty());
  const std::string heardByPeer = TempPath("srtp-peer");
  const std::string heardByProgram = TempPath("srtp-program");
  const int peerPort = FreeUdpPort();
  // Starts with a comma because it is appended to the caps string. The keys are crossed: the
  // receiver gets the key the program sends with, the sender the key the program receives with.
  const std::string crypto = ",srtp-cipher=aes-128-icm,srtp-auth=" + auth + ",srtcp-cipher=aes-128-icm,srtcp-auth=hmac-sha1-80";
  ChildProcess receiver({gst, "-e", "udpsrc", "port=" + std::to_string(peerPort), "address=127.0.0.1",
                         "caps=application/x-srtp,media=audio,clock-rate=8000,encoding-name=PCMU,payload=0,ssrc=(uint)0,"
                         "roc=(uint)0,srtp-key=(buffer)" + std::string(kProgramSendKeyHex) + crypto,
                         "!", "srtpdec", "!", "rtppcmudepay", "!", "mulawdec", "!", "wavenc", "!", "filesink",
                         "location=" + heardByPeer});
  ASSERT_TRUE(receiver.WaitForLine("PLAYING", std::chrono::seconds(20))) << receiver.Out() << receiver.Err();

  // One key is given with the inline: prefix and the other bare, so both forms are covered.
  ChildProcess program({VTKIT_CALL_PROGRAM, "call", "--peer", "127.0.0.1", "--peer-audio-port",
                        std::to_string(peerPort), "--seconds", "6", "--tone", "1000", "--wav-out", heardByProgram,
                        "--json", "--srtp-suite", suite, "--srtp-send-key", std::string("inline:") + kProgramSendKey,
                        "--srtp-recv-key", kProgramRecvKey});
  const int audioPort = ProgramAudioPort(program);
  ASSERT_GT(audioPort, 0);
  ChildProcess sender({gst, "audiotestsrc", "freq=700", "is-live=true", "num-buffers=120", "samplesperbuffer=160",
                       "!", "audio/x-raw,format=S16LE,rate=8000,channels=1", "!", "mulawenc", "!", "rtppcmupay", "!",
                       "srtpenc", "key=" + std::string(kProgramRecvKeyHex), "rtp-cipher=aes-128-icm", "rtp-auth=" + auth,
                       "rtcp-cipher=aes-128-icm", "rtcp-auth=hmac-sha1-80", "!", "udpsink", "host=127.0.0.1",
                       "port=" + std::to_string(audioPort)});
  EXPECT_EQ(sender.Wait(kTimeout), 0) << sender.Err();
  ASSERT_EQ(program.Wait(kTimeout), 0) << program.Err();
  receiver.Signal(SIGINT);
  EXPECT_EQ(receiver.Wait(kTimeout), 0) << receiver.Err();

  const nlohmann::json report = LastJsonLine(program.Out());
  ASSERT_TRUE(report.is_object()) << program.Out();
  EXPECT_EQ(report["srtp_suite"], suite);
  EXPECT_EQ(report["audio"]["auth_failures"], 0) << report["audio"].dump();
  EXPECT_EQ(report["audio"]["replays"], 0);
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

// The two suites differ in the RTP tag, 10 bytes here against 4 bytes in the next test; the cipher
// is the same.
TEST(Program, EncryptedCallWithARealSrtpPeerBothWaysEighty) { CallSrtpPeer("AES_CM_128_HMAC_SHA1_80", "hmac-sha1-80"); }

TEST(Program, EncryptedCallWithARealSrtpPeerBothWaysThirtyTwo) { CallSrtpPeer("AES_CM_128_HMAC_SHA1_32", "hmac-sha1-32"); }

// Loopback calls under keys of their own hear each other, and the report names the suite.
TEST(Program, EncryptedLoopbackCallsHearEachOther) {
  // No key or suite is passed with --srtp, so the program supplies both, and the report must name
  // the 80-bit suite.
  ChildProcess child({VTKIT_CALL_PROGRAM, "loopback", "--srtp", "--seconds", "1", "--json"});
  ASSERT_EQ(child.Wait(kTimeout), 0) << child.Err();
  const nlohmann::json report = LastJsonLine(child.Out());
  ASSERT_TRUE(report.is_object()) << child.Out();
  ASSERT_EQ(report["calls"].size(), 2U);
  for (const nlohmann::json& call : report["calls"]) {
    EXPECT_EQ(call["srtp_suite"], "AES_CM_128_HMAC_SHA1_80");
    EXPECT_EQ(call["frames_received"], 50);
    EXPECT_EQ(call["audio"]["auth_failures"], 0);
  }
}

// A key the library refuses is one line on stderr that never shows the key, and exit status 2.
TEST(Program, RefusedSrtpKeyIsOneLineWithoutTheKeyAndExitTwo) {
  // The send key without its last four base64 characters: 36 characters are 27 bytes, 3 short of a
  // key with its salt.
  const std::string shortKey = "WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVu";
  // In turn: a key that is too short, one key for both directions, a suite name that is not
  // accepted, and a send key without a receive key.
  const std::vector<std::vector<std::string>> cases = {
      {"--srtp-send-key", shortKey, "--srtp-recv-key", kProgramRecvKey},
      {"--srtp-send-key", kProgramSendKey, "--srtp-recv-key", kProgramSendKey},
      {"--srtp-send-key", kProgramSendKey, "--srtp-recv-key", kProgramRecvKey, "--srtp-suite", "AES_CM_256"},
      {"--srtp-send-key", kProgramSendKey},
  };
  for (const std::vector<std::string>& extra : cases) {
    std::vector<std::string> args{VTKIT_CALL_PROGRAM, "call", "--peer", "127.0.0.1", "--peer-audio-port", "5004",
                                  "--seconds", "0.1"};
    args.insert(args.end(), extra.begin(), extra.end());
    ChildProcess program(args);
    EXPECT_EQ(program.Wait(kTimeout), 2) << program.Err();
    EXPECT_EQ(std::count(program.Err().begin(), program.Err().end(), '\n'), 1) << program.Err();
    // Searching for the first 12 characters also catches a message that shows a shortened key.
    for (const std::string& key : {shortKey, std::string(kProgramSendKey), std::string(kProgramRecvKey)})
      EXPECT_EQ(program.Err().find(key.substr(0, 12)), std::string::npos) << program.Err();
    EXPECT_EQ(program.Out().find("local audio-port"), std::string::npos);
  }
}
