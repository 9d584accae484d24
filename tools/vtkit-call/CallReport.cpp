/*
 * Turns the figures of calls into text in three forms: a table with a column for each call, a JSON
 * object on one line, and a short progress line. All of them only read CallStats, and the table
 * and the progress line share the small text helpers. Stream figures that could not be read show
 * as null in JSON and as "-" in text, so nobody takes them for zeros. Table rows and JSON fields
 * are separate lists, so a new figure has to be added to each.
 */
#include "CallReport.h"

#include <cstring>
#include <functional>
#include <iomanip>
#include <nlohmann/json.hpp>
#include <sstream>

namespace vtkitcall {

namespace {

// Uses a stream of its own, so the precision does not stick to the caller's. Fixed(2.36, 1) gives
// "2.4".
std::string Fixed(double value, int decimals) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(decimals) << value;
  return text.str();
}

std::string ArrivalText(const CallStats& c) {
  if (!c.mediaArrived) {
    return "never";
  }
  // A negative time, which is the default, means that media came but the moment is not known,
  // hence the bare "yes". A time of 0 is valid and reads "after 0 ms".
  return c.mediaArrivedMs >= 0.0 ? "after " + Fixed(c.mediaArrivedMs, 0) + " ms" : "yes";
}

std::string Count(std::uint64_t n) { return std::to_string(n); }

std::string TypeList(const std::vector<int>& types) {
  std::string text;
  for (int type : types) {
    text += (text.empty() ? "" : ", ") + std::to_string(type);
  }
  // An empty list becomes "-" so that the table cell is not blank. Types 0 and 8 read "0, 8".
  return text.empty() ? "-" : text;
}

// The count is signed, since duplicates can bring in more packets than were expected. With 3 lost
// of 200 expected the text is "3 (1.5 %)"; with none expected the share is 0.0 %.
std::string LostText(const StreamFigures& s) {
  return std::to_string(s.packetsLost) + " (" + Fixed(s.LostPercent(), 1) + " %)";
}

std::string FailureText(const StreamFigures& s) {
  // The error text needs a nonzero errno, because strerror(0) would describe a success next to a
  // count of failures.
  if (s.sendFailures == 0 || s.lastSendError == 0) {
    return Count(s.sendFailures);
  }
  return Count(s.sendFailures) + " (" + std::strerror(s.lastSendError) + ")";
}

std::string PeerReportText(const StreamFigures& s) {
  if (!s.peerReportBlock) {
    return "-";
  }
  // The fraction is in 1/256, so a value of 64 reads 25.0 %. By the RTCP rules it covers the time
  // since the peer's previous report, while the number in brackets counts from the start of
  // reception, so the two need not agree.
  return "lost " + Fixed(s.peerFractionLost * 100.0 / 256.0, 1) + " % (" + std::to_string(s.peerCumulativeLost) +
         " in all), jitter " + Fixed(s.peerJitterMs, 2) + " ms, highest " + std::to_string(s.peerHighestSequence);
}

std::string PeerSenderText(const StreamFigures& s) {
  if (!s.peerSenderInfo) {
    return "-";
  }
  return std::to_string(s.peerPacketCount) + " packets, " + std::to_string(s.peerOctetCount) + " octets";
}

nlohmann::json StreamJson(const StreamFigures& s) {
  if (!s.known) {
    // A default json value is null, which sets unreadable figures apart from a stream that carried
    // nothing.
    return nlohmann::json();
  }
  nlohmann::json j;
  j["packets_sent"] = s.packetsSent;
  j["octets_sent"] = s.octetsSent;
  j["send_failures"] = s.sendFailures;
  j["last_send_error"] = s.lastSendError;
  j["packets_received"] = s.packetsReceived;
  j["octets_received"] = s.octetsReceived;
  j["packets_expected"] = s.packetsExpected;
  j["lost"] = s.packetsLost;
  j["lost_percent"] = s.LostPercent();
  j["duplicated"] = s.duplicated;
  j["reordered"] = s.reordered;
  j["jitter_ms"] = s.jitterMs;
  j["payload_types"] = s.payloadTypes;
  j["foreign_drops"] = s.foreignDrops;
  j["malformed_drops"] = s.malformedDrops;
  j["oversize_drops"] = s.oversizeDrops;
  j["auth_failures"] = s.authFailures;
  j["replays"] = s.replays;
  j["rtcp_sent"] = s.rtcpSent;
  j["rtcp_received"] = s.rtcpReceived;
  // Starts as null and turns into an object at the first assignment. If the peer sent neither
  // sender info nor a report block, "peer_report" therefore stays null.
  nlohmann::json peer;
  if (s.peerSenderInfo) {
    peer["packets_sent"] = s.peerPacketCount;
    peer["octets_sent"] = s.peerOctetCount;
  }
  if (s.peerReportBlock) {
    // Left in units of 1/256: a value of 64 stays 64 here, where the table shows 25.0 %.
    peer["fraction_lost"] = s.peerFractionLost;
    peer["cumulative_lost"] = s.peerCumulativeLost;
    peer["highest_sequence"] = s.peerHighestSequence;
    peer["jitter_ms"] = s.peerJitterMs;
  }
  j["peer_report"] = peer;
  return j;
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
  j["alaw_frames"] = c.alawFrames;
  j["undecoded_frames"] = c.undecodedFrames;
  j["undecoded_payload_types"] = c.undecodedPayloadTypes;
  j["media_arrived"] = c.mediaArrived;
  // Null both when no media came and when its time is unknown; "media_arrived" tells the two
  // apart. Both arms are wrapped as json because the conditional operator needs one common type.
  j["media_arrived_ms"] = c.mediaArrived && c.mediaArrivedMs >= 0.0 ? nlohmann::json(c.mediaArrivedMs) : nlohmann::json();
  j["gaps"] = c.gaps;
  j["longest_gap_ms"] = c.longestGapMs;
  j["duration_s"] = c.durationSeconds;
  j["srtp_suite"] = c.srtpSuite.empty() ? nlohmann::json() : nlohmann::json(c.srtpSuite);
  j["audio"] = StreamJson(c.audio);
  j["video"] = StreamJson(c.video);
  // The tone, input file and recording are left out when they do not apply, unlike the suite
  // above, which stays as null. Readers must test whether these keys exist.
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

// A table line: its label and the way to get a cell from a call. It takes a std::function because
// the stream rows capture values, which a plain function pointer cannot do.
struct Row {
  std::string label;
  std::function<std::string(const CallStats&)> value;
};

// The library's figures of one stream, "-" where they could not be read.
void AddStreamRows(std::vector<Row>& rows, const std::string& name, StreamFigures CallStats::*stream) {
  struct Figure {
    const char* label;
    std::string (*value)(const StreamFigures&);
  };
  // These lambdas capture nothing, so they convert to plain function pointers, and one static list
  // serves both streams. The "malformed drops" row adds the oversize drops: 2 malformed and 1
  // oversize show as 3, while JSON lists them separately.
  static const Figure figures[] = {
      {"packets sent", [](const StreamFigures& s) { return Count(s.packetsSent); }},
      {"octets sent", [](const StreamFigures& s) { return Count(s.octetsSent); }},
      {"send failures", FailureText},
      {"packets received", [](const StreamFigures& s) { return Count(s.packetsReceived); }},
      {"octets received", [](const StreamFigures& s) { return Count(s.octetsReceived); }},
      {"lost", LostText},
      {"duplicated", [](const StreamFigures& s) { return Count(s.duplicated); }},
      {"reordered", [](const StreamFigures& s) { return Count(s.reordered); }},
      {"jitter", [](const StreamFigures& s) { return Fixed(s.jitterMs, 2) + " ms"; }},
      {"payload types", [](const StreamFigures& s) { return TypeList(s.payloadTypes); }},
      {"foreign drops", [](const StreamFigures& s) { return Count(s.foreignDrops); }},
      {"malformed drops", [](const StreamFigures& s) { return Count(s.malformedDrops + s.oversizeDrops); }},
      {"auth failures", [](const StreamFigures& s) { return Count(s.authFailures); }},
      {"replays", [](const StreamFigures& s) { return Count(s.replays); }},
      {"RTCP sent", [](const StreamFigures& s) { return Count(s.rtcpSent); }},
      {"RTCP received", [](const StreamFigures& s) { return Count(s.rtcpReceived); }},
      {"peer's last SR", PeerSenderText},
      {"peer's last report", PeerReportText},
  };
  for (const Figure& figure : figures) {
    // Captured by value because the row is used after this function has returned. The known test
    // sits in the wrapper, so the functions in the list need no check of their own.
    auto value = figure.value;
    rows.push_back({name + " " + figure.label, [value, stream](const CallStats& c) {
                      return (c.*stream).known ? value(c.*stream) : std::string("-");
                    }});
  }
}

}  // namespace

// Works in two passes: the cells are gathered call by call, because a column's width depends on
// its longest cell, and then written line by line.
void PrintReportTable(std::ostream& out, const std::vector<CallStats>& calls) {
  std::vector<Row> rows = {
      {"local audio port", [](const CallStats& c) { return std::to_string(c.audioLocalPort); }},
      {"local video port", [](const CallStats& c) { return std::to_string(c.videoLocalPort); }},
      {"audio sent", [](const CallStats& c) { return c.toneHz > 0.0 ? Fixed(c.toneHz, 0) + " Hz" : c.wavIn; }},
      {"packets sent", [](const CallStats& c) { return std::to_string(c.packetsSent); }},
      {"bytes sent", [](const CallStats& c) { return std::to_string(c.bytesSent); }},
      {"frames received", [](const CallStats& c) { return std::to_string(c.framesReceived); }},
      {"bytes received", [](const CallStats& c) { return std::to_string(c.bytesReceived); }},
      {"opening packets", [](const CallStats& c) { return std::to_string(c.openingPackets); }},
      {"malformed frames", [](const CallStats& c) { return std::to_string(c.malformedFrames); }},
      {"A-law frames", [](const CallStats& c) { return std::to_string(c.alawFrames); }},
      {"frames not decoded", [](const CallStats& c) {
         return c.undecodedFrames == 0 ? std::string("0")
                                       : std::to_string(c.undecodedFrames) + " (payload type " +
                                             TypeList(c.undecodedPayloadTypes) + ")";
       }},
      {"media arrived (100)", ArrivalText},
      {"gaps over 60 ms", [](const CallStats& c) { return std::to_string(c.gaps); }},
      {"longest pause", [](const CallStats& c) { return Fixed(c.longestGapMs, 0) + " ms"; }},
      {"duration", [](const CallStats& c) { return Fixed(c.durationSeconds, 2) + " s"; }},
      {"SRTP", [](const CallStats& c) { return c.srtpSuite.empty() ? std::string("off") : c.srtpSuite; }},
      {"recording", [](const CallStats& c) {
         return c.wavOut.empty() ? std::string("-") : c.wavOut + " (" + std::to_string(c.samplesWritten) + " samples)";
       }},
  };
  AddStreamRows(rows, "audio", &CallStats::audio);
  AddStreamRows(rows, "video", &CallStats::video);
  // The longest label now, "audio peer's last report", has 24 characters. setw is only a minimum,
  // so a label longer than 26 would push that line's cells to the right.
  constexpr int kLabelWidth = 26;
  std::vector<std::vector<std::string>> cells;
  std::vector<std::size_t> widths;
  for (const CallStats& c : calls) {
    // The name comes first so that it counts towards the width. This shifts the cells by one: cell
    // 1 belongs to rows[0], which is why the printing loop uses line - 1.
    std::vector<std::string> column{c.name};
    for (const Row& row : rows) {
      column.push_back(row.value(c));
    }
    std::size_t width = 0;
    for (const std::string& cell : column) {
      width = std::max(width, cell.size());
    }
    // Two spaces part neighbouring columns: a longest cell of 9 characters gives a width of 11.
    widths.push_back(width + 2);
    cells.push_back(std::move(column));
  }
  const std::size_t lines = rows.size() + 1;
  for (std::size_t line = 0; line < lines; ++line) {
    std::ostringstream text;
    text << std::left << std::setw(kLabelWidth) << (line == 0 ? std::string() : rows[line - 1].label);
    for (std::size_t col = 0; col < cells.size(); ++col) {
      // setw holds for one output only and must be repeated for each cell, whereas std::left stays
      // in force for the whole line.
      text << std::setw(static_cast<int>(widths[col])) << cells[col][line];
    }
    std::string row = text.str();
    // Cuts the padding after the last cell. For a line of nothing but spaces the search gives
    // npos, and adding 1 wraps to 0, so the whole line is erased.
    row.erase(row.find_last_not_of(' ') + 1);
    out << row << '\n';
  }
}

std::string ReportJson(const std::string& mode, const std::vector<CallStats>& calls) {
  // The mode is added to the call's own object, so a single call has no "calls" list.
  if (calls.size() == 1) {
    nlohmann::json j = CallJson(calls.front());
    j["mode"] = mode;
    return j.dump();
  }
  nlohmann::json j;
  j["mode"] = mode;
  std::uint64_t sent = 0;
  std::uint64_t received = 0;
  // Starts as false for an empty list; otherwise a report without calls would claim that media had
  // arrived.
  bool arrived = !calls.empty();
  // Made an array explicitly, so that without calls it is written as [] and not as null.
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

std::string IntervalLine(const CallStats& call, double elapsedSeconds, bool json) {
  if (json) {
    nlohmann::json j;
    j["interval"] = true;
    j["name"] = call.name;
    j["t"] = elapsedSeconds;
    j["frames_received"] = call.framesReceived;
    j["audio"] = StreamJson(call.audio);
    j["video"] = StreamJson(call.video);
    return j.dump();
  }
  // A finished line can read "[5.0 s] call: audio sent 250 received 248 lost 0 (0.0 %) jitter 0.12
  // ms; video -".
  std::string line = "[" + Fixed(elapsedSeconds, 1) + " s] " + call.name + ":";
  for (const auto& stream : {std::make_pair("audio", &call.audio), std::make_pair("video", &call.video)}) {
    const StreamFigures& s = *stream.second;
    // The name is a char pointer, so it is compared as a std::string; comparing pointers would
    // test addresses, not text.
    line += std::string(stream.first == std::string("audio") ? " " : "; ") + stream.first;
    if (!s.known) {
      line += " -";
      continue;
    }
    line += " sent " + Count(s.packetsSent) + " received " + Count(s.packetsReceived) + " lost " + LostText(s) +
            " jitter " + Fixed(s.jitterMs, 2) + " ms";
    if (s.sendFailures > 0) {
      line += " send failures " + FailureText(s);
    }
  }
  return line;
}

}  // namespace vtkitcall
