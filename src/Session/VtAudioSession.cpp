/*
 * Delivers each received audio payload to the host as one frame built on the stack. Stop test,
 * length check, first-data notice, framing and callback run in that order under m_mutex, and an
 * exception is logged and dropped.
 */
#include "Session/VtAudioSession.h"

#include "Session/AudioFrame.h"

namespace VTKIT {

VtAudioSession::VtAudioSession(int nSessionId, IMediaSessListener* pListener)
    : MediaSession(nSessionId, pListener),
      m_nAudioCodec(0),
      m_nAudioAttr(0),
      m_nSampleRate(0),
      m_nCallStatus(0),
      m_nCallType(0),
      m_nMediaAttr1(0),
      m_nMediaAttr2(0),
      m_nMediaAttr3(0),
      m_nTimestamp(0)
{
    m_nDataKind = RTSP_DATA_AUDIO;
}

VtAudioSession::~VtAudioSession() = default;

int VtAudioSession::OnUnitData(int /*nSessionId*/, const char* pData, int nLen, CRTPPacket* pPacket)
try {
    nbase::DMutexGuard guard(&m_mutex);
    if (m_nState == 2)
        return 0;
    // The limit is 65536 - 8 = 65528 bytes; a longer payload counts as 0 and goes out as a bare
    // header.
    const int nUsable = UsablePayloadLength(pData, nLen, pPacket, AUDIO_FRAME_MAX_PAYLOAD);
    // The notice stands first so that a missing callback cannot short-circuit it.
    if (!NotifyFirstData(nUsable) || m_pMediaCallBack == nullptr)
        return 0;
    // One buffer per delivery: the callback may run on several driver threads of different calls.
    char frame[AUDIO_FRAME_BUFFER_SIZE];
    // Cannot return -1 here, since nUsable lies between 0 and 65528 and is 0 for a null pData.
    const int nFrameLen = BuildAudioFrame(frame, sizeof frame, m_nAudioCodec, m_nSampleRate, pData, nUsable);
    CallHost(frame, nFrameLen);
    return 0;
} catch (...) {
    return DropReceiveFailure();
}

bool VtAudioSession::CreateUnit(int nTransport)
{
    return CreateUnitWithSenderSession(nTransport);
}

}  // namespace VTKIT
