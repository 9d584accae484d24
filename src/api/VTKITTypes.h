#ifndef VTKIT_VTKITTYPES_H
#define VTKIT_VTKITTYPES_H

/// @file
/// @brief The vocabulary of a call: media functions, data kinds, event and result codes, the two
/// callback types and the parameter and response records of CRTSPVtCall.

#include <string>

/// @brief Everything the library exports, but for the singleton template of namespace Common.
namespace VTKIT {

/// @brief The media function of a session, the first argument of every media callback.
enum rtsp_media_func_e {
    /// Media of a video-talk call: the function of every session this library makes.
    RTSP_MEDIA_FUNC_VTCALL = 7,
};

/// @name Data kinds
/// The third argument of the media callback: what the data pointer of the callback holds.
/// @{

/// @brief Received video: one whole RTP packet (its 12-byte header, any CSRCs and extension, then
/// the payload), handed over in sequence order about ten packets behind the newest.
const int RTSP_DATA_VIDEO = 1;
/// @brief Received audio: one frame per received RTP packet, an eight-byte header followed by the
/// packet's payload unchanged. The peer's opening packet arrives as such a frame too.
const int RTSP_DATA_AUDIO = 100;

/// @}

/// @name Event codes
/// The first argument of the event callback; the data pointer is null and the length 0.
/// @{

/// @brief A media session of the call received its first non-empty unit: raised once per prepared
/// call, by whichever stream arrives first, on that stream's receiving thread.
const int RTSP_EVENT_MEDIA_ARRIVED = 100;
/// @brief An attached RTSP module closed its session. Never raised, as no module is attached.
const int RTSP_EVENT_RTSP_CLOSED = 101;

/// @}

/// @name Result codes
/// Returned by the call operations and by CConditionVariable::ConditionVariableTimedWait. 0 is
/// success; negative codes of lower layers pass through unchanged.
/// @{

/// @brief A lower layer failed (also: the library ran out of memory).
const int RTSP_ERR_FAILED = -1;
/// @brief The call is not in a state for the operation; nothing changed.
const int RTSP_ERR_STATE = -3;
/// @brief Refused inside one of the call's own callbacks: the operation would wait for the very
/// thread the callback runs on. Nothing changed.
const int RTSP_ERR_IN_CALLBACK = -8;
/// @brief The unit refused the peer address of a SETUP answer.
const int RTSP_ERR_SET_REMOTE = -401;
/// @brief The call was stopped, or an object a response needs is absent.
const int RTSP_ERR_STOPPED = -403;
/// @brief A SETUP answer gave no usable server port.
const int RTSP_ERR_NO_SERVER_PORT = -404;
/// @brief A timed wait expired.
const int RTSP_ERR_TIMEOUT = -405;
/// @brief SETUP was answered and PLAY is outstanding.
const int RTSP_ERR_PLAY_PENDING = -406;

/// @}

/// @brief Receives one unit of media.
///
/// Arguments, in order: the media function (always ::RTSP_MEDIA_FUNC_VTCALL); the call's media
/// key (tagPreStartVtCallParam::strCallId, the empty text for an invited call), valid during the
/// callback; the data kind (::RTSP_DATA_AUDIO or ::RTSP_DATA_VIDEO); the data and its length in
/// bytes; the user pointer given with the callback.
///
/// The data belongs to the library and lives only until the callback returns: copy what you keep.
/// The callback may write into it. The result is ignored.
///
/// Runs on one of the call's two receiving threads (one for audio, one for video), with the
/// session's lock held; what a callback may do with its own call is told at CRTSPVtCall (stopping
/// it there is refused with ::RTSP_ERR_IN_CALLBACK). Anything it throws is logged and dropped.
typedef int (*MediaDataCallBack)(rtsp_media_func_e, const char*, int, char*, int, void*);

/// @brief Receives one event.
///
/// Arguments, in order: the event code (::RTSP_EVENT_MEDIA_ARRIVED), a data pointer (null), the
/// data length (0) and the user pointer given with the callback. Called only when both the function
/// and its user pointer are non-null. Runs on a receiving thread of the call, as the media callback
/// does. Anything it throws is logged and dropped.
typedef void (*EventCallBack)(int, void*, unsigned int, void*);

/// @brief What CRTSPVtCall::PreStartVtCall reads.
struct tagPreStartVtCallParam {
    /// The media key of both sessions, handed back with every media callback of the call.
    std::string strCallId;
};

/// @brief What CRTSPVtCall::PreStartVtCall writes on success: the ids and local RTP ports to tell
/// the peer. RTCP runs on the port above each local RTP port. Left untouched on failure.
struct tagPreStartVtCallResp {
    int nAudioSessionId = 0;  ///< Id of the audio session.
    int nVideoSessionId = 0;  ///< Id of the video session.
    int nAudioLocalPort = 0;  ///< Local audio RTP port (even); audio RTCP is the port above.
    int nVideoLocalPort = 0;  ///< Local video RTP port (even); video RTCP is the port above.
};

/// @brief What CRTSPVtCall::InviteVtCall writes: on success, and also when it prepared the call but
/// could not start it. Members as in tagPreStartVtCallResp.
struct tagInviteVtCallResp {
    int nAudioSessionId = 0;  ///< Id of the audio session.
    int nVideoSessionId = 0;  ///< Id of the video session.
    int nAudioLocalPort = 0;  ///< Local audio RTP port (even); audio RTCP is the port above.
    int nVideoLocalPort = 0;  ///< Local video RTP port (even); video RTCP is the port above.
};

/// @brief What CRTSPVtCall::StartVtCall reads: the peer and the call's attributes.
///
/// The library acts on nAudioCodec, nAudioSampleRate, strRemoteIP and the two ports. It stores
/// nCallType, nAudioAttr, nMediaAttr1 and nMediaAttr2 with the call for the host's signalling and
/// does not interpret them: they change nothing on the network or in the callbacks, and 0 is a
/// fine value for each.
struct tagStartVtCallParam {
    /// Kind of call for the host's signalling; stored, not interpreted.
    int nCallType = 0;
    /// Audio coding: 1 sends payload type 97, any other value payload type 0. It also labels
    /// received audio frames (1, 4, and 0 or 2 are the values with a label of their own).
    int nAudioCodec = 0;
    /// Audio attribute for the host's signalling; stored, not interpreted.
    int nAudioAttr = 0;
    /// Sample rate of the audio in Hz; it labels received audio frames as 8000 Hz or not.
    int nAudioSampleRate = 0;
    /// The peer's IPv4 address or host name, with or without enclosing square brackets.
    std::string strRemoteIP;
    /// The peer's audio RTP port (1 to 65535); its RTCP port is the one above.
    int nRemoteAudioPort = 0;
    /// The peer's video RTP port (0 to 65535); 0: the peer takes no video and none is sent.
    int nRemoteVideoPort = 0;
    /// Media attribute for the host's signalling; stored, not interpreted.
    int nMediaAttr1 = 0;
    /// Media attribute for the host's signalling; stored, not interpreted.
    int nMediaAttr2 = 0;
};

/// @brief What CRTSPVtCall::InviteVtCall reads: the members of tagStartVtCallParam in the same
/// order, then nMediaAttr3.
struct tagInviteVtCallParam : tagStartVtCallParam {
    /// Media attribute for the host's signalling; stored, not interpreted.
    int nMediaAttr3 = 0;
};

}  // namespace VTKIT

#endif
