/*
 * Runs a pair of calls through Idle, Running, Draining and back to Idle, and sorts every frame
 * that comes out of them into the shared totals. Step makes the transitions, SendTick numbers and
 * sends frames while the state is Running, and OnMedia leads through Receive to the counters. The
 * atomic state tells the other threads what they may do, while m_sendLock keeps a send from
 * overlapping the end of the Running state.
 */
#include "SoakPair.h"

#include <string>

#include "AudioFrame.h"
#include "SoakFrame.h"
#include "api/CRTSPVtCall.h"
#include "api/VTKITTypes.h"

namespace vtkitsoak {

namespace {

constexpr const char* kPeer = "127.0.0.1";
constexpr int kAudioCodecMuLaw = 0;

int MediaThunk(VTKIT::rtsp_media_func_e, const char*, int dataKind, char* data, int length, void* user) {
  return SoakPair::OnMedia(dataKind, data, length, user);
}

// A template because the invite and start parameters are separate types with the same field names.
// At 8000 one-byte samples a second, a 160-byte frame lasts 20 ms.
template <typename Param>
Param PeerParam(int audioPort, int videoPort) {
  Param param{};
  param.nAudioCodec = kAudioCodecMuLaw;
  param.nAudioSampleRate = 8000;
  param.strRemoteIP = kPeer;
  param.nRemoteAudioPort = audioPort;
  param.nRemoteVideoPort = videoPort;
  return param;
}

}  // namespace

SoakPair::SoakPair(std::uint32_t index, double holdSeconds, double drainSeconds, SoakTotals& totals)
    : m_nIndex(index),
      m_dHoldSeconds(holdSeconds),
      m_dDrainSeconds(drainSeconds),
      m_totals(totals),
      m_nRandom(index * 2654435761u + 1u) {
  m_receivers[0] = {this, 1};  // the first call receives what the second sends
  m_receivers[1] = {this, 0};
  for (auto& call : m_calls) {
    call.reset(new VTKIT::CRTSPVtCall());
  }
}

// The library holds pointers into m_receivers, so calls still in use are stopped before the
// members go away.
SoakPair::~SoakPair() {
  if (!Idle()) {
    Finish();
  }
}

// Makes at most one transition per call, so a running pair needs at least two more steps to become
// idle. The deadlines are plain members, which is why one thread at a time may step a pair.
void SoakPair::Step(Clock::time_point now, bool finishing) {
  switch (m_state.load()) {
    case State::Idle:
      if (!finishing && now >= m_retryAt) {
        Begin(now);
      }
      break;
    case State::Running:
      if (finishing || now >= m_deadline) {
        // Waits for a send in progress. Once Draining is set under the lock no further frame goes
        // out, so the sent counts are final and Finish can replace the call objects without the
        // lock.
        std::lock_guard<std::mutex> lock(m_sendLock);
        m_state = State::Draining;
        m_drainSince = now;
      }
      break;
    case State::Draining:
      if (Drained() || now - m_drainSince >= std::chrono::duration<double>(m_dDrainSeconds)) {
        Finish();
      }
      break;
  }
}

bool SoakPair::Begin(Clock::time_point now) {
  // Epochs start at 1, and a new one makes late frames of the previous cycle count as stray.
  ++m_nEpoch;
  for (Way& way : m_ways) {
    way.sent = 0;
    way.received = 0;
    way.lastSequence = 0;
  }
  if (!PrepareAndStart()) {
    ++m_totals.callFailures;
    // Either call may have got further than the other, so both are stopped. The state is still
    // Idle, and Step tries again after a second.
    for (auto& call : m_calls) {
      call->StopVtCall();
    }
    m_retryAt = now + std::chrono::seconds(1);
    return false;
  }
  m_nRandom ^= m_nRandom << 13;
  m_nRandom ^= m_nRandom >> 17;
  m_nRandom ^= m_nRandom << 5;
  // Spreads the restarts of the pairs. With a hold of 5 s, a remainder of 250 gives 0.75 and so
  // 3.75 s.
  const double spread = 0.5 + (m_nRandom % 1000) / 1000.0;  // 0.5 to 1.5 times the hold time
  m_deadline = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_dHoldSeconds * spread));
  ++m_totals.cycles;
  std::lock_guard<std::mutex> lock(m_sendLock);
  // Set last, when both calls are started and the ports stored, because senders act as soon as
  // they see Running.
  m_state = State::Running;
  return true;
}

// The second call is prepared first, since the first needs its local ports as the remote ones.
// Even cycles prepare and start the first call in two steps, so both routes through the library
// are exercised. Either way the second call starts once the first one's ports are known.
bool SoakPair::PrepareAndStart() {
  VTKIT::tagPreStartVtCallParam param{};
  VTKIT::tagPreStartVtCallResp resp[2] = {};
  const std::string key = "soak-" + std::to_string(m_nIndex);
  param.strCallId = key + "-b";
  if (m_calls[1]->PreStartVtCall(param, resp[1], &MediaThunk, &m_receivers[1]) != 0) {
    return false;
  }
  if (m_nEpoch % 2 == 1) {
    auto invite = PeerParam<VTKIT::tagInviteVtCallParam>(resp[1].nAudioLocalPort, resp[1].nVideoLocalPort);
    VTKIT::tagInviteVtCallResp invited{};
    if (m_calls[0]->InviteVtCall(invite, invited, &MediaThunk, &m_receivers[0]) != 0) {
      return false;
    }
    resp[0].nAudioLocalPort = invited.nAudioLocalPort;
    resp[0].nVideoLocalPort = invited.nVideoLocalPort;
  } else {
    param.strCallId = key + "-a";
    if (m_calls[0]->PreStartVtCall(param, resp[0], &MediaThunk, &m_receivers[0]) != 0 ||
        m_calls[0]->StartVtCall(PeerParam<VTKIT::tagStartVtCallParam>(resp[1].nAudioLocalPort,
                                                                       resp[1].nVideoLocalPort)) != 0) {
      return false;
    }
  }
  if (m_calls[1]->StartVtCall(PeerParam<VTKIT::tagStartVtCallParam>(resp[0].nAudioLocalPort,
                                                                     resp[0].nVideoLocalPort)) != 0) {
    return false;
  }
  for (int c = 0; c < 2; ++c) {
    // Four slots per call, RTCP being one above its RTP port: if the second call has audio port
    // 30000, slots 4 and 5 hold 30000 and 30001.
    m_ports[4 * c + 0] = resp[c].nAudioLocalPort;
    m_ports[4 * c + 1] = resp[c].nAudioLocalPort + 1;
    m_ports[4 * c + 2] = resp[c].nVideoLocalPort;
    m_ports[4 * c + 3] = resp[c].nVideoLocalPort + 1;
  }
  return true;
}

bool SoakPair::Drained() const {
  for (const Way& way : m_ways) {
    // Less-than, not inequality: a frame can arrive before SendTick has stored its number as sent.
    if (way.received.load() < way.sent.load()) {
      return false;
    }
  }
  return true;
}

// Books the missing frames before the calls are stopped: 250 sent and 248 received add 2 to lost.
void SoakPair::Finish() {
  for (Way& way : m_ways) {
    const std::uint32_t sent = way.sent.load();
    const std::uint32_t received = way.received.load();
    if (received < sent) {
      m_totals.lost += sent - received;
    }
  }
  for (auto& port : m_ports) {
    port = 0;
  }
  for (auto& call : m_calls) {
    call->StopVtCall();
  }
  // Odd cycles also end their call objects, so that destruction is soaked as well as stopping.
  if (m_nEpoch % 2 == 1) {
    for (auto& call : m_calls) {
      call.reset(new VTKIT::CRTSPVtCall());
    }
  }
  // Set last, because Idle lets Step begin a new cycle on these calls.
  m_state = State::Idle;
}

void SoakPair::SendTick() {
  if (m_state.load() != State::Running) {
    return;
  }
  std::lock_guard<std::mutex> lock(m_sendLock);
  // Checked again because the worker may have begun draining while this thread waited for the
  // lock; the first check merely spares idle pairs the lock.
  if (m_state.load() != State::Running) {
    return;
  }
  for (std::uint8_t w = 0; w < 2; ++w) {
    FrameId id;
    id.pair = m_nIndex;
    id.direction = w;
    id.epoch = m_nEpoch;
    // The number is used up only if the send is accepted. When 42 is refused, the next tick offers
    // 42 again, so a refusal leaves no gap that would look like a loss.
    id.sequence = m_ways[w].sent + 1;
    std::uint8_t frame[kFrameBytes];
    EncodeFrame(id, frame);
    if (m_calls[w]->SendAudioData(reinterpret_cast<char*>(frame), static_cast<int>(kFrameBytes)) == 0) {
      m_ways[w].sent = id.sequence;
      ++m_totals.accepted;
    } else {
      ++m_totals.sendFailures;
    }
  }
}

bool SoakPair::RunningPorts(std::array<int, 8>& ports) const {
  if (m_state.load() != State::Running) {
    return false;
  }
  for (std::size_t i = 0; i < ports.size(); ++i) {
    ports[i] = m_ports[i];
  }
  return ports[0] != 0;
}

int SoakPair::OnMedia(int dataKind, char* data, int length, void* user) {
  const Receiver* receiver = static_cast<const Receiver*>(user);
  SoakTotals& totals = receiver->pair->m_totals;
  if (dataKind != VTKIT::RTSP_DATA_AUDIO || length < 0) {
    ++totals.notOurs;  // the soak sends no video
    return 0;
  }
  const vtkitcall::AudioFrame frame =
      vtkitcall::ParseAudioFrame(reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(length));
  if (!frame.valid) {
    ++totals.notOurs;
    return 0;
  }
  receiver->pair->Receive(receiver->way, frame.payload, frame.payloadLength);
  return 0;
}

void SoakPair::Receive(std::uint8_t way, const std::uint8_t* payload, std::size_t length) {
  FrameId id;
  switch (DecodeFrame(payload, length, id)) {
    case FrameKind::Tunnel:
      return;
    case FrameKind::NotOurs:
      ++m_totals.notOurs;
      return;
    case FrameKind::Corrupt:
      ++m_totals.corrupt;
      return;
    case FrameKind::Good:
      break;
  }
  // Tested before the id, because a hostile frame may carry any pair, epoch or sequence.
  if (id.hostile) {
    ++m_totals.hostileDelivered;
  } else if (id.pair != m_nIndex || id.direction != way) {
    ++m_totals.misrouted;
  } else if (id.epoch != m_nEpoch.load()) {
    ++m_totals.stray;
  } else if (id.sequence <= m_ways[way].lastSequence.load()) {
    ++m_totals.outOfOrder;
  } else {
    // A gap is let through: after 3, frame 5 is counted and 4 is not. If 4 never comes, Finish
    // finds it missing; if it comes later, it counts as out of order.
    m_ways[way].lastSequence = id.sequence;
    ++m_ways[way].received;
    ++m_totals.received;
  }
}

}  // namespace vtkitsoak
