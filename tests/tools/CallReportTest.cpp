/*
 * Feeds hand-made CallStats to the report functions and checks both renderings, the text table
 * with its interval line and the JSON. Sample fills the call's own counters and Lossy the figures
 * of one stream, with numbers chosen so that percentages and sums come out round. Rows cuts a
 * printed table back into labels and values, so the tests do not depend on row order. The table
 * rounds and merges figures for reading, while JSON keeps them apart and unrounded, and the tests
 * pin both sides of that difference.
 */
#include "CallReport.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>

using vtkitcall::CallStats;

namespace {

// Byte counts follow from the packet counts at 160 bytes each, so 250 packets give 40000. The
// video port lies two below the audio port. A call without media carries -1 as its arrival time,
// which the reports must not print as a number.
CallStats Sample(const std::string& name, int audioPort, std::uint64_t sent, std::uint64_t received, bool arrived) {
  CallStats c;
  c.name = name;
  c.audioLocalPort = audioPort;
  c.videoLocalPort = audioPort - 2;
  c.packetsSent = sent;
  c.bytesSent = sent * 160;
  c.framesReceived = received;
  c.bytesReceived = received * 160;
  c.mediaArrived = arrived;
  c.mediaArrivedMs = arrived ? 12.0 : -1.0;
  c.gaps = 2;
  c.durationSeconds = 5.0;
  c.toneHz = 440.0;
  return c;
}

// Has to match the width of the label column that PrintReportTable writes; with another width the
// labels would be cut short or run into the values.
constexpr std::size_t kLabelWidth = 26;

// The table's rows by label: what follows the label column.
std::map<std::string, std::string> Rows(const std::string& table) {
  std::map<std::string, std::string> rows;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t split = line.find_first_not_of(' ', kLabelWidth);
    if (line.size() > kLabelWidth && split != std::string::npos) {
      std::string label = line.substr(0, kLabelWidth);
      // For the heading row, whose label is all blanks, find_last_not_of returns npos and adding 1
      // wraps to 0, so the whole label is erased and the row is stored under the empty key.
      label.erase(label.find_last_not_of(' ') + 1);
      rows[label] = line.substr(split);
    }
  }
  return rows;
}

// The library's figures of a stream that lost 9 of 90 packets and whose sends partly failed.
vtkitcall::StreamFigures Lossy() {
  vtkitcall::StreamFigures s;
  s.known = true;
  s.packetsSent = 100;
  s.octetsSent = 17200;
  s.sendFailures = 3;
  s.lastSendError = ENETUNREACH;
  s.packetsReceived = 82;
  s.octetsReceived = 14104;
  s.packetsExpected = 90;
  s.packetsLost = 9;
  s.duplicated = 1;
  s.reordered = 2;
  s.jitterMs = 0.4242;
  s.payloadTypes = {0, 8};
  s.foreignDrops = 4;
  s.malformedDrops = 5;
  s.oversizeDrops = 1;
  s.rtcpSent = 2;
  s.rtcpReceived = 3;
  s.peerSenderInfo = true;
  s.peerPacketCount = 120;
  s.peerOctetCount = 19200;
  s.peerReportBlock = true;
  s.peerFractionLost = 64;
  s.peerCumulativeLost = 12;
  s.peerHighestSequence = 70000;
  s.peerJitterMs = 1.5;
  return s;
}

}  // namespace

TEST(CallReport, SingleCallJsonIsOneLineWithItsFields) {
  const std::string text = vtkitcall::ReportJson("call", {Sample("call", 4590, 250, 249, true)});
  EXPECT_EQ(text.find('\n'), std::string::npos);
  const auto j = nlohmann::json::parse(text);
  EXPECT_EQ(j["mode"], "call");
  EXPECT_EQ(j["audio_local_port"], 4590);
  EXPECT_EQ(j["video_local_port"], 4588);
  EXPECT_EQ(j["packets_sent"], 250);
  EXPECT_EQ(j["bytes_sent"], 40000);
  EXPECT_EQ(j["frames_received"], 249);
  EXPECT_EQ(j["media_arrived"], true);
  EXPECT_EQ(j["media_arrived_ms"], 12.0);
  EXPECT_EQ(j["gaps"], 2);
  EXPECT_FALSE(j.contains("calls"));
  EXPECT_EQ(j["tone_hz"], 440.0);
  EXPECT_FALSE(j.contains("wav_in"));
  // A call sends either a tone or a file. With the tone at 0 and a file name set, the report must
  // name the file and leave out tone_hz.
  CallStats sendsFile = Sample("call", 4590, 250, 249, true);
  sendsFile.toneHz = 0.0;
  sendsFile.wavIn = "speech.wav";
  const auto fileJson = nlohmann::json::parse(vtkitcall::ReportJson("call", {sendsFile}));
  EXPECT_EQ(fileJson["wav_in"], "speech.wav");
  EXPECT_FALSE(fileJson.contains("tone_hz"));
  // The -1 that marks missing media must come out as null, so that a reader cannot take it for a
  // time.
  EXPECT_TRUE(nlohmann::json::parse(vtkitcall::ReportJson("call", {Sample("call", 4590, 0, 0, false)}))["media_arrived_ms"].is_null());
}

TEST(CallReport, SeveralCallsAreSummedAndListed) {
  // Counters at the top level are sums, here 250 + 248 = 498 frames, while the port is that of the
  // first call. Media counts as arrived only if it did for both calls, so call B alone turns it to
  // false.
  const auto j = nlohmann::json::parse(
      vtkitcall::ReportJson("loopback", {Sample("call A", 4590, 250, 250, true), Sample("call B", 4594, 250, 248, false)}));
  EXPECT_EQ(j["audio_local_port"], 4590);
  EXPECT_EQ(j["packets_sent"], 500);
  EXPECT_EQ(j["frames_received"], 498);
  EXPECT_EQ(j["media_arrived"], false);
  ASSERT_EQ(j["calls"].size(), 2U);
  EXPECT_EQ(j["calls"][1]["name"], "call B");
  EXPECT_EQ(j["calls"][1]["frames_received"], 248);
}

TEST(CallReport, TableHasARowPerFigureAndAColumnPerCall) {
  std::ostringstream out;
  CallStats sendsFile = Sample("call B", 4594, 7, 3, false);
  sendsFile.toneHz = 0.0;
  sendsFile.wavIn = "speech.wav";
  vtkitcall::PrintReportTable(out, {Sample("call A", 4590, 250, 250, true), sendsFile});
  const std::map<std::string, std::string> rows = Rows(out.str());
  EXPECT_EQ(rows.at("").substr(0, 6), "call A");
  EXPECT_NE(rows.at("").find("call B"), std::string::npos);
  // Each pair holds the text expected for call A and then call B. Bytes are again 160 per packet,
  // so 7 packets give 1120. The stream figures were not filled in, so their row shows dashes and
  // not zeros.
  for (const auto& expected : std::map<std::string, std::pair<std::string, std::string>>{
           {"local audio port", {"4590", "4594"}},
           {"audio sent", {"440 Hz", "speech.wav"}},
           {"packets sent", {"250", "7"}},
           {"bytes sent", {"40000", "1120"}},
           {"frames received", {"250", "3"}},
           {"bytes received", {"40000", "480"}},
           {"media arrived (100)", {"after 12 ms", "never"}},
           {"gaps over 60 ms", {"2", "2"}},
           {"duration", {"5.00 s", "5.00 s"}},
           {"audio packets sent", {"-", "-"}}}) {
    ASSERT_TRUE(rows.count(expected.first)) << expected.first;
    const std::string& row = rows.at(expected.first);
    EXPECT_EQ(row.rfind(expected.second.first, 0), 0U) << expected.first << ": " << row;
    // Searching starts behind the first call's text, so a row with equal values, such as "2" and
    // "2", has to contain the value twice.
    EXPECT_NE(row.find(expected.second.second, expected.second.first.size()), std::string::npos)
        << expected.first << ": " << row;
  }
}

TEST(CallReport, ShowsTheLibrarysFiguresOfEachStream) {
  CallStats c = Sample("call", 4590, 100, 80, true);
  c.audio = Lossy();
  c.undecodedFrames = 2;
  c.undecodedPayloadTypes = {97};
  c.alawFrames = 80;
  std::ostringstream out;
  vtkitcall::PrintReportTable(out, {c});
  const std::map<std::string, std::string> rows = Rows(out.str());
  // With a single call the rest of the row is exactly one value, so whole strings are compared.
  // Malformed drops show 6 because the table adds the 5 malformed and the 1 oversize, and jitter
  // 0.4242 is cut to two decimals.
  for (const auto& expected : std::map<std::string, std::string>{
           {"audio packets sent", "100"},
           {"audio octets sent", "17200"},
           {"audio send failures", std::string("3 (") + std::strerror(ENETUNREACH) + ")"},
           {"audio packets received", "82"},
           {"audio octets received", "14104"},
           {"audio lost", "9 (10.0 %)"},
           {"audio duplicated", "1"},
           {"audio reordered", "2"},
           {"audio jitter", "0.42 ms"},
           {"audio payload types", "0, 8"},
           {"audio foreign drops", "4"},
           {"audio malformed drops", "6"},
           {"audio RTCP sent", "2"},
           {"audio RTCP received", "3"},
           {"audio peer's last SR", "120 packets, 19200 octets"},
           {"audio peer's last report", "lost 25.0 % (12 in all), jitter 1.50 ms, highest 70000"},
           {"video packets received", "-"},
           {"video peer's last report", "-"},
           {"A-law frames", "80"},
           {"frames not decoded", "2 (payload type 97)"}}) {
    ASSERT_TRUE(rows.count(expected.first)) << expected.first << "\n" << out.str();
    EXPECT_EQ(rows.at(expected.first), expected.second) << expected.first;
  }

  const auto j = nlohmann::json::parse(vtkitcall::ReportJson("call", {c}));
  const nlohmann::json& audio = j["audio"];
  EXPECT_EQ(audio["packets_sent"], 100);
  EXPECT_EQ(audio["send_failures"], 3);
  EXPECT_EQ(audio["last_send_error"], ENETUNREACH);
  EXPECT_EQ(audio["packets_received"], 82);
  EXPECT_EQ(audio["packets_expected"], 90);
  EXPECT_EQ(audio["lost"], 9);
  EXPECT_DOUBLE_EQ(audio["lost_percent"].get<double>(), 10.0);
  EXPECT_EQ(audio["duplicated"], 1);
  EXPECT_EQ(audio["reordered"], 2);
  EXPECT_DOUBLE_EQ(audio["jitter_ms"].get<double>(), 0.4242);
  EXPECT_EQ(audio["payload_types"], nlohmann::json::array({0, 8}));
  EXPECT_EQ(audio["foreign_drops"], 4);
  // Here the two kinds of drop stay separate, unlike in the table.
  EXPECT_EQ(audio["malformed_drops"], 5);
  EXPECT_EQ(audio["oversize_drops"], 1);
  EXPECT_EQ(audio["rtcp_sent"], 2);
  EXPECT_EQ(audio["rtcp_received"], 3);
  EXPECT_EQ(audio["peer_report"]["packets_sent"], 120);
  // The raw 256ths, which the table turns into 25.0 %.
  EXPECT_EQ(audio["peer_report"]["fraction_lost"], 64);
  EXPECT_EQ(audio["peer_report"]["cumulative_lost"], 12);
  EXPECT_EQ(audio["peer_report"]["highest_sequence"], 70000);
  EXPECT_TRUE(j["video"].is_null());
  EXPECT_EQ(j["alaw_frames"], 80);
  EXPECT_EQ(j["undecoded_payload_types"], nlohmann::json::array({97}));
}

TEST(CallReport, IntervalLineGivesTheRunningFigures) {
  CallStats c = Sample("call A", 4590, 100, 80, true);
  c.audio = Lossy();
  // The text form rounds 2.04 to one decimal, whereas the JSON form below keeps it. The video
  // stream has no figures, so it shrinks to a dash, or to null.
  const std::string text = vtkitcall::IntervalLine(c, 2.04, false);
  EXPECT_EQ(text, std::string("[2.0 s] call A: audio sent 100 received 82 lost 9 (10.0 %) jitter 0.42 ms send "
                              "failures 3 (") + std::strerror(ENETUNREACH) + "); video -");
  const auto j = nlohmann::json::parse(vtkitcall::IntervalLine(c, 2.04, true));
  EXPECT_EQ(j["interval"], true);
  EXPECT_EQ(j["name"], "call A");
  EXPECT_DOUBLE_EQ(j["t"].get<double>(), 2.04);
  EXPECT_EQ(j["audio"]["lost"], 9);
  EXPECT_TRUE(j["video"].is_null());
}

TEST(CallReport, ShowsTheSrtpSuiteAndWhatItRefused) {
  CallStats plain = Sample("call A", 4590, 10, 10, true);
  CallStats encrypted = Sample("call B", 4594, 10, 10, true);
  encrypted.srtpSuite = "AES_CM_128_HMAC_SHA1_32";
  // Marks the figures as present; without it the stream would be shown as dashes and the two
  // counters below would not appear.
  encrypted.audio.known = true;
  encrypted.audio.authFailures = 3;
  encrypted.audio.replays = 1;
  std::ostringstream out;
  // The encrypted call goes first so that its values open the rows, where the prefix checks below
  // look. The suite's name is 23 characters long.
  vtkitcall::PrintReportTable(out, {encrypted, plain});
  const std::map<std::string, std::string> rows = Rows(out.str());
  ASSERT_TRUE(rows.count("SRTP")) << out.str();
  EXPECT_EQ(rows.at("SRTP").substr(0, 23), "AES_CM_128_HMAC_SHA1_32");
  EXPECT_NE(rows.at("SRTP").find("off"), std::string::npos);
  EXPECT_EQ(rows.at("audio auth failures").substr(0, 1), "3");
  EXPECT_EQ(rows.at("audio replays").substr(0, 1), "1");

  const auto j = nlohmann::json::parse(vtkitcall::ReportJson("call", {encrypted}));
  EXPECT_EQ(j["srtp_suite"], "AES_CM_128_HMAC_SHA1_32");
  EXPECT_EQ(j["audio"]["auth_failures"], 3);
  EXPECT_EQ(j["audio"]["replays"], 1);
  EXPECT_TRUE(nlohmann::json::parse(vtkitcall::ReportJson("call", {plain}))["srtp_suite"].is_null());
}
