/*
 * Drives one library call and keeps its own send counters beside the library's figures for both
 * streams. Prepare followed by Start, or Invite alone, brings the call up, and TakePorts marks it
 * running, which Figures and Stop go by. Outgoing audio passes from m_source through the mu-law
 * encoder to the library; incoming frames and events arrive on library threads and go to
 * m_received. Stop saves the last figures first, so Stats still answers afterwards.
 */
#include "CallLeg.h"

#include <utility>

#include "MuLaw.h"
#include "WavFile.h"
#include "api/CRTSPVtCall.h"
#include "api/VTKITTypes.h"

namespace vtkitcall {

namespace {

// Codec 0 makes the library send payload type 0 (G.711 mu-law) and label received audio so.
constexpr int kAudioCodecMuLaw = 0;

// One body serves both parameter types, which share these field names; Invite sets its additional
// nMediaAttr3 itself.
template <typename Param>
Param PeerParam(const std::string& peer, int peerAudioPort, int peerVideoPort) {
  Param param{};
  param.nCallType = 0;
  param.nAudioCodec = kAudioCodecMuLaw;
  param.nAudioAttr = 0;
  param.nAudioSampleRate = kWavSampleRate;
  param.strRemoteIP = peer;
  param.nRemoteAudioPort = peerAudioPort;
  param.nRemoteVideoPort = peerVideoPort;
  param.nMediaAttr1 = 0;
  param.nMediaAttr2 = 0;
  return param;
}

// Runs on the library's driver threads; the user pointer is the leg's ReceivedAudio.
void OnEvent(int code, void*, unsigned int, void* user) {
  static_cast<ReceivedAudio*>(user)->OnEvent(code, std::chrono::steady_clock::now());
}

void Copy(const VTKIT::tagVtStreamStats& from, StreamFigures& to) {
  to.known = true;
  to.packetsSent = from.nPacketsSent;
  to.octetsSent = from.nOctetsSent;
  to.sendFailures = from.nSendFailures;
  to.lastSendError = from.nLastSendError;
  to.packetsReceived = from.nPacketsReceived;
  to.octetsReceived = from.nOctetsReceived;
  to.packetsExpected = from.nPacketsExpected;
  to.packetsLost = from.nPacketsLost;
  to.duplicated = from.nDuplicated;
  to.reordered = from.nReordered;
  to.jitterMs = from.fJitterMs;
  to.payloadTypes.clear();
  // The types seen are a bitmap over two 64-bit words, covering RTP's 7-bit range: type 101 is bit
  // 37 of word 1.
  for (int type = 0; type < 128; ++type) {
    if ((from.nPayloadTypesSeen[type / 64] >> (type % 64)) & 1U) {
      to.payloadTypes.push_back(type);
    }
  }
  to.foreignDrops = from.nForeignDrops;
  to.malformedDrops = from.nMalformedDrops;
  to.oversizeDrops = from.nOversizeDrops;
  to.authFailures = from.nAuthFailures;
  to.replays = from.nReplays;
  to.rtcpSent = from.nRtcpSent;
  to.rtcpReceived = from.nRtcpSenderReportsReceived + from.nRtcpReceiverReportsReceived;
  to.peerSenderInfo = from.bPeerSenderInfo;
  to.peerPacketCount = from.nPeerPacketCount;
  to.peerOctetCount = from.nPeerOctetCount;
  to.peerReportBlock = from.bPeerReportBlock;
  to.peerFractionLost = from.nPeerFractionLost;
  to.peerCumulativeLost = from.nPeerCumulativeLost;
  to.peerHighestSequence = from.nPeerHighestSequence;
  to.peerJitterMs = from.fPeerJitterMs;
}

}  // namespace

int CallLeg::OnMedia(VTKIT::rtsp_media_func_e, const char*, int dataKind, char* data, int length, void* user) {
  CallLeg* leg = static_cast<CallLeg*>(user);
  if (dataKind == VTKIT::RTSP_DATA_AUDIO && data != nullptr && length > 0) {
    VTKIT::tagVtCallStats stats;
    // If the figures cannot be read, the frame is still recorded, with its payload type marked
    // unknown.
    const int payloadType =
        leg->m_pCall->GetVtCallStats(stats) == 0 ? stats.stAudio.nLastPayloadType : ReceivedAudio::kPayloadTypeUnknown;
    leg->m_received.OnFrame(reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(length),
                            std::chrono::steady_clock::now(), payloadType);
  }
  return 0;
}

CallLeg::CallLeg(std::string name, AudioSource source, double toneHz)
    : m_strName(std::move(name)), m_source(std::move(source)), m_dToneHz(toneHz), m_pCall(new VTKIT::CRTSPVtCall()) {
  // The library keeps a pointer into this object, and OnMedia later gets the leg itself, so a leg
  // must stay at one address; the deleted copy operations ensure that.
  m_pCall->RegisterEventCallBack(&OnEvent, &m_received);
}

// Stops the call while all members still exist, since its callbacks reach into them. After an
// explicit Stop this does nothing.
CallLeg::~CallLeg() { Stop(); }

int CallLeg::Prepare(const std::string& callId) {
  VTKIT::tagPreStartVtCallParam param{};
  param.strCallId = callId;
  VTKIT::tagPreStartVtCallResp resp{};
  const int rc = m_pCall->PreStartVtCall(param, resp, &OnMedia, this);
  return TakePorts(rc, resp.nAudioLocalPort, resp.nVideoLocalPort);
}

int CallLeg::TakePorts(int rc, int audioPort, int videoPort) {
  // A failure leaves the ports and the running flag as they were; any result that is not negative
  // becomes 0.
  if (rc < 0) {
    return rc;
  }
  m_bRunning = true;
  m_nAudioPort = audioPort;
  m_nVideoPort = videoPort;
  return 0;
}

int CallLeg::Start(const std::string& peer, int peerAudioPort, int peerVideoPort) {
  // Prepare has already set m_bRunning, so a leg whose Start fails is still stopped by Stop.
  return m_pCall->StartVtCall(PeerParam<VTKIT::tagStartVtCallParam>(peer, peerAudioPort, peerVideoPort));
}

int CallLeg::Invite(const std::string& peer, int peerAudioPort, int peerVideoPort) {
  VTKIT::tagInviteVtCallParam param = PeerParam<VTKIT::tagInviteVtCallParam>(peer, peerAudioPort, peerVideoPort);
  param.nMediaAttr3 = 0;
  VTKIT::tagInviteVtCallResp resp{};
  const int rc = m_pCall->InviteVtCall(param, resp, &OnMedia, this);
  return TakePorts(rc, resp.nAudioLocalPort, resp.nVideoLocalPort);
}

int CallLeg::SendBlock() {
  std::int16_t samples[kBlockSamples];
  std::uint8_t codes[kBlockSamples];
  // The source moves on even if the send below fails: a failed block is not sent again, and the
  // next call takes the following samples.
  m_source.Fill(samples, kBlockSamples);
  MuLawEncodeBlock(samples, kBlockSamples, codes);
  const int rc = m_pCall->SendAudioData(reinterpret_cast<char*>(codes), static_cast<int>(kBlockSamples));
  if (rc == 0) {
    ++m_nPacketsSent;
    m_nBytesSent += kBlockSamples;
  }
  return rc;
}

int CallLeg::SetSrtp(const std::string& suite, const std::string& sendKey, const std::string& recvKey,
                     const std::string& videoSendKey, const std::string& videoRecvKey) {
  VTKIT::tagVtCallSrtpParam param;
  param.strSuite = suite;
  param.strSendKey = sendKey;
  param.strRecvKey = recvKey;
  param.strVideoSendKey = videoSendKey;
  param.strVideoRecvKey = videoRecvKey;
  const int rc = m_pCall->SetVtCallSrtp(param);
  // The suite is kept only once the library accepts it; after a refusal Stats reports an empty
  // name.
  m_strSrtpSuite = rc == 0 ? suite : std::string();
  return rc;
}

void CallLeg::Stop() {
  if (m_bRunning) {
    // This must come before StopVtCall and before the flag is cleared, because Figures asks the
    // library only while the call runs. The arguments are the very members it falls back on, so a
    // failed read leaves them unchanged.
    Figures(m_lastAudio, m_lastVideo);
    m_pCall->StopVtCall();
    m_bRunning = false;
  }
}

void CallLeg::MarkStart(SteadyTime start) { m_received.SetStart(start); }

CallStats CallLeg::Stats() const {
  CallStats stats;
  stats.name = m_strName;
  stats.audioLocalPort = m_nAudioPort;
  stats.videoLocalPort = m_nVideoPort;
  stats.toneHz = m_dToneHz;
  stats.packetsSent = m_nPacketsSent;
  stats.bytesSent = m_nBytesSent;
  stats.srtpSuite = m_strSrtpSuite;
  m_received.Fill(stats);
  Figures(stats.audio, stats.video);
  return stats;
}

void CallLeg::Figures(StreamFigures& audio, StreamFigures& video) const {
  VTKIT::tagVtCallStats stats;
  if (m_bRunning && m_pCall->GetVtCallStats(stats) == 0) {
    // Reset only after the read succeeded: Stop passes m_lastAudio and m_lastVideo here, and
    // clearing them earlier would lose the fallback.
    audio = StreamFigures();
    video = StreamFigures();
    Copy(stats.stAudio, audio);
    Copy(stats.stVideo, video);
  } else {
    audio = m_lastAudio;
    video = m_lastVideo;
  }
}

}  // namespace vtkitcall
