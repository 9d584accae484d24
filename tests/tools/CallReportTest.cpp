#include "CallReport.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

using vtkitcall::CallStats;

namespace {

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
  CallStats sendsFile = Sample("call", 4590, 250, 249, true);
  sendsFile.toneHz = 0.0;
  sendsFile.wavIn = "speech.wav";
  const auto fileJson = nlohmann::json::parse(vtkitcall::ReportJson("call", {sendsFile}));
  EXPECT_EQ(fileJson["wav_in"], "speech.wav");
  EXPECT_FALSE(fileJson.contains("tone_hz"));
  EXPECT_TRUE(nlohmann::json::parse(vtkitcall::ReportJson("call", {Sample("call", 4590, 0, 0, false)}))["media_arrived_ms"].is_null());
}

TEST(CallReport, SeveralCallsAreSummedAndListed) {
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
  std::map<std::string, std::string> rows;
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) {
    const std::size_t split = line.find_first_not_of(' ', 22);
    if (line.size() > 22 && split != std::string::npos) {
      std::string label = line.substr(0, 22);
      label.erase(label.find_last_not_of(' ') + 1);
      rows[label] = line.substr(split);
    }
  }
  EXPECT_EQ(rows[""].substr(0, 6), "call A");
  EXPECT_NE(rows[""].find("call B"), std::string::npos);
  for (const auto& expected : std::map<std::string, std::pair<std::string, std::string>>{
           {"local audio port", {"4590", "4594"}},
           {"audio sent", {"440 Hz", "speech.wav"}},
           {"packets sent", {"250", "7"}},
           {"bytes sent", {"40000", "1120"}},
           {"frames received", {"250", "3"}},
           {"bytes received", {"40000", "480"}},
           {"media arrived (100)", {"after 12 ms", "never"}},
           {"gaps over 60 ms", {"2", "2"}},
           {"duration", {"5.00 s", "5.00 s"}}}) {
    const std::string& row = rows[expected.first];
    EXPECT_EQ(row.rfind(expected.second.first, 0), 0U) << expected.first << ": " << row;
    EXPECT_NE(row.find(expected.second.second, expected.second.first.size()), std::string::npos)
        << expected.first << ": " << row;
  }
}
