#include "CallReport.h"

#include <iomanip>
#include <nlohmann/json.hpp>
#include <sstream>

namespace vtkitcall {

namespace {

std::string Fixed(double value, int decimals) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(decimals) << value;
  return text.str();
}

std::string ArrivalText(const CallStats& c) {
  if (!c.mediaArrived) {
    return "never";
  }
  return c.mediaArrivedMs >= 0.0 ? "after " + Fixed(c.mediaArrivedMs, 0) + " ms" : "yes";
}

nlohmann::json CallJson(const CallStats& c) {
  nlohmann::json j;
  j["name"] = c.name;
  j["audio_local_port"] = c.audioLocalPort;
  j["video_local_port"] = c.videoLocalPort;
  j["packets_sent"] = c.packetsSent;
  j["bytes_sent"] = c.bytesSent;
  j["frames_received"] = c.framesReceived;
  j["bytes_received"] = c.bytesReceived;
  j["opening_packets"] = c.openingPackets;
  j["malformed_frames"] = c.malformedFrames;
  j["media_arrived"] = c.mediaArrived;
  j["media_arrived_ms"] = c.mediaArrived && c.mediaArrivedMs >= 0.0 ? nlohmann::json(c.mediaArrivedMs) : nlohmann::json();
  j["gaps"] = c.gaps;
  j["longest_gap_ms"] = c.longestGapMs;
  j["duration_s"] = c.durationSeconds;
  if (c.toneHz > 0.0) {
    j["tone_hz"] = c.toneHz;
  }
  if (!c.wavIn.empty()) {
    j["wav_in"] = c.wavIn;
  }
  if (!c.wavOut.empty()) {
    j["wav_out"] = c.wavOut;
    j["samples_written"] = c.samplesWritten;
  }
  return j;
}

}  // namespace

void PrintReportTable(std::ostream& out, const std::vector<CallStats>& calls) {
  struct Row {
    const char* label;
    std::string (*value)(const CallStats&);
  };
  static const Row rows[] = {
      {"local audio port", [](const CallStats& c) { return std::to_string(c.audioLocalPort); }},
      {"local video port", [](const CallStats& c) { return std::to_string(c.videoLocalPort); }},
      {"audio sent", [](const CallStats& c) { return c.toneHz > 0.0 ? Fixed(c.toneHz, 0) + " Hz" : c.wavIn; }},
      {"packets sent", [](const CallStats& c) { return std::to_string(c.packetsSent); }},
      {"bytes sent", [](const CallStats& c) { return std::to_string(c.bytesSent); }},
      {"frames received", [](const CallStats& c) { return std::to_string(c.framesReceived); }},
      {"bytes received", [](const CallStats& c) { return std::to_string(c.bytesReceived); }},
      {"opening packets", [](const CallStats& c) { return std::to_string(c.openingPackets); }},
      {"malformed frames", [](const CallStats& c) { return std::to_string(c.malformedFrames); }},
      {"media arrived (100)", ArrivalText},
      {"gaps over 60 ms", [](const CallStats& c) { return std::to_string(c.gaps); }},
      {"longest pause", [](const CallStats& c) { return Fixed(c.longestGapMs, 0) + " ms"; }},
      {"duration", [](const CallStats& c) { return Fixed(c.durationSeconds, 2) + " s"; }},
      {"recording", [](const CallStats& c) {
         return c.wavOut.empty() ? std::string("-") : c.wavOut + " (" + std::to_string(c.samplesWritten) + " samples)";
       }},
  };
  constexpr int kLabelWidth = 22;
  std::vector<std::vector<std::string>> cells;
  std::vector<std::size_t> widths;
  for (const CallStats& c : calls) {
    std::vector<std::string> column{c.name};
    for (const Row& row : rows) {
      column.push_back(row.value(c));
    }
    std::size_t width = 0;
    for (const std::string& cell : column) {
      width = std::max(width, cell.size());
    }
    widths.push_back(width + 2);
    cells.push_back(std::move(column));
  }
  const std::size_t lines = sizeof rows / sizeof rows[0] + 1;
  for (std::size_t line = 0; line < lines; ++line) {
    std::ostringstream text;
    text << std::left << std::setw(kLabelWidth) << (line == 0 ? "" : rows[line - 1].label);
    for (std::size_t col = 0; col < cells.size(); ++col) {
      text << std::setw(static_cast<int>(widths[col])) << cells[col][line];
    }
    std::string row = text.str();
    row.erase(row.find_last_not_of(' ') + 1);
    out << row << '\n';
  }
}

std::string ReportJson(const std::string& mode, const std::vector<CallStats>& calls) {
  if (calls.size() == 1) {
    nlohmann::json j = CallJson(calls.front());
    j["mode"] = mode;
    return j.dump();
  }
  nlohmann::json j;
  j["mode"] = mode;
  std::uint64_t sent = 0;
  std::uint64_t received = 0;
  bool arrived = !calls.empty();
  nlohmann::json list = nlohmann::json::array();
  for (const CallStats& c : calls) {
    sent += c.packetsSent;
    received += c.framesReceived;
    arrived = arrived && c.mediaArrived;
    list.push_back(CallJson(c));
  }
  j["audio_local_port"] = calls.empty() ? 0 : calls.front().audioLocalPort;
  j["video_local_port"] = calls.empty() ? 0 : calls.front().videoLocalPort;
  j["packets_sent"] = sent;
  j["frames_received"] = received;
  j["media_arrived"] = arrived;
  j["calls"] = list;
  return j.dump();
}

}  // namespace vtkitcall
