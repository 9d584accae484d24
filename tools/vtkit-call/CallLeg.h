#ifndef VTKIT_CALL_CALL_LEG_H
#define VTKIT_CALL_CALL_LEG_H

#include <cstdint>
#include <memory>
#include <string>

#include "AudioSource.h"
#include "CallStats.h"
#include "ReceivedAudio.h"

#include "api/VTKITTypes.h"

namespace VTKIT {
class CRTSPVtCall;
}

namespace vtkitcall {

// Samples in one 20 ms block of 8 kHz audio, and so bytes in one mu-law RTP payload.
constexpr std::size_t kBlockSamples = 160;

// One call through the library's public API: it prepares or invites, starts towards a peer,
// sends one mu-law block per SendBlock, records what arrives, and stops.
class CallLeg {
 public:
  CallLeg(std::string name, AudioSource source, double toneHz);
  ~CallLeg();
  CallLeg(const CallLeg&) = delete;
  CallLeg& operator=(const CallLeg&) = delete;

  // Each returns 0 or the library's negative result code.
  int Prepare(const std::string& callId);
  int Start(const std::string& peer, int peerAudioPort, int peerVideoPort);
  int Invite(const std::string& peer, int peerAudioPort, int peerVideoPort);
  int SendBlock();
  // Gives the call its SRTP suite and keys before it starts (the video pair may be empty).
  int SetSrtp(const std::string& suite, const std::string& sendKey, const std::string& recvKey,
              const std::string& videoSendKey = std::string(), const std::string& videoRecvKey = std::string());
  // Stops the call if it runs; the statistics stay.
  void Stop();

  void MarkStart(SteadyTime start);
  ReceivedAudio& Received() { return m_received; }
  int AudioPort() const { return m_nAudioPort; }
  int VideoPort() const { return m_nVideoPort; }
  std::uint64_t PacketsSent() const { return m_nPacketsSent; }
  CallStats Stats() const;
  // The library's figures of both streams: read from the running call, or as they were when it
  // stopped. Both unknown before the call was prepared.
  void Figures(StreamFigures& audio, StreamFigures& video) const;

 private:
  // After a successful prepare or invite: the call runs on these ports.
  int TakePorts(int rc, int audioPort, int videoPort);
  // Runs on the library's audio thread: the frame goes to m_received with the payload type its
  // packet carried, which the call's figures give (the packet is counted before it is handed over).
  static int OnMedia(VTKIT::rtsp_media_func_e func, const char* key, int dataKind, char* data, int length, void* user);

  std::string m_strName;
  AudioSource m_source;
  double m_dToneHz;
  // Declared before the call so that the call, whose threads write into it, goes first.
  ReceivedAudio m_received;
  std::unique_ptr<VTKIT::CRTSPVtCall> m_pCall;
  bool m_bRunning = false;
  int m_nAudioPort = 0;
  int m_nVideoPort = 0;
  std::uint64_t m_nPacketsSent = 0;
  std::uint64_t m_nBytesSent = 0;
  std::string m_strSrtpSuite;
  // Taken just before the call stops.
  StreamFigures m_lastAudio;
  StreamFigures m_lastVideo;
};

}  // namespace vtkitcall

#endif
