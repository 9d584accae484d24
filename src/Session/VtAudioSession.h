#ifndef VTKIT_SESSION_VTAUDIOSESSION_H
#define VTKIT_SESSION_VTAUDIOSESSION_H

#include "Session/MediaSession.h"

#include <cstdint>

namespace VTKIT {

// The audio stream of a call: every received payload reaches the host at once as a frame with
// an eight-byte header (AudioFrame.h). Holds the call's audio parameters and the running RTP
// timestamp of the outgoing audio, both written by the entity under its lock.
class VtAudioSession : public MediaSession {
public:
    VtAudioSession(int nSessionId, IMediaSessListener* pListener);
    ~VtAudioSession() override;

    // Drops data once stopped; tells the listener of the first non-empty payload whether or not a
    // media callback is set; then frames the payload and calls the media callback under m_mutex.
    // A payload that cannot be read safely is framed as empty.
    int OnUnitData(int nSessionId, const char* pData, int nLen, CRTPPacket* pPacket) override;

    // The base unit, then an RTP session in the sender-report role on it (SendAudioData sends
    // through it). Returns whether the session has a unit.
    bool CreateUnit(int nTransport) override;

    int m_nAudioCodec;
    int m_nAudioAttr;
    int m_nSampleRate;
    int m_nCallStatus;
    int m_nCallType;
    int m_nMediaAttr1;
    int m_nMediaAttr2;
    int m_nMediaAttr3;
    uint32_t m_nTimestamp;
};

}  // namespace VTKIT

#endif
