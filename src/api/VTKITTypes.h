#ifndef VTKIT_VTKITTYPES_H
#define VTKIT_VTKITTYPES_H

#include <string>

namespace VTKIT {

// The media function of a session; every session of this library is a video-talk call.
enum rtsp_media_func_e {
    RTSP_MEDIA_FUNC_VTCALL = 7,
};

// Data kinds: the third argument of the media callback.
const int RTSP_DATA_VIDEO = 1;
const int RTSP_DATA_AUDIO = 100;

// Event codes: the first argument of the event callback (with a null data pointer and length 0).
// RTSP_EVENT_MEDIA_ARRIVED: a media session of the call received its first non-empty unit.
// RTSP_EVENT_RTSP_CLOSED: an attached RTSP module closed its session (never raised, as no module
// is attached).
const int RTSP_EVENT_MEDIA_ARRIVED = 100;
const int RTSP_EVENT_RTSP_CLOSED = 101;

// Result codes of the call operations and of CConditionVariable::ConditionVariableTimedWait.
// 0 is success; negative codes of lower layers pass through unchanged.
const int RTSP_ERR_FAILED = -1;            // a lower layer failed
const int RTSP_ERR_STATE = -3;             // the call is not in a state for the operation
const int RTSP_ERR_IN_CALLBACK = -8;       // refused inside one of the call's own callbacks: it would
                                           // wait for the very thread the callback runs on
const int RTSP_ERR_SET_REMOTE = -401;      // the unit refused the peer address of a SETUP answer
const int RTSP_ERR_STOPPED = -403;         // the call was stopped, or an object a response needs is absent
const int RTSP_ERR_NO_SERVER_PORT = -404;  // a SETUP answer gave no usable server port
const int RTSP_ERR_TIMEOUT = -405;         // a timed wait expired
const int RTSP_ERR_PLAY_PENDING = -406;    // SETUP was answered and PLAY is outstanding

// Receives one media unit: (function, media key, data kind, data, length, user pointer). Runs on a
// driver thread with the session's lock held; what a callback may do with its own call is in
// CRTSPVtCall.h (stopping it there is refused with RTSP_ERR_IN_CALLBACK). Anything it throws is
// logged and dropped. The result is ignored.
typedef int (*MediaDataCallBack)(rtsp_media_func_e, const char*, int, char*, int, void*);

// Receives one event: (event code, data, data length, user pointer). Called only when both the
// function and its user pointer are non-null. Anything it throws is logged and dropped.
typedef void (*EventCallBack)(int, void*, unsigned int, void*);

struct tagPreStartVtCallParam {
    std::string strCallId;  // media key of both sessions, handed back with every media callback
};

// Written on success (and by an InviteVtCall that prepared the call but could not start it). RTCP runs on the port above each local RTP port.
struct tagPreStartVtCallResp {
    int nAudioSessionId = 0;
    int nVideoSessionId = 0;
    int nAudioLocalPort = 0;
    int nVideoLocalPort = 0;
};

struct tagInviteVtCallResp {
    int nAudioSessionId = 0;
    int nVideoSessionId = 0;
    int nAudioLocalPort = 0;
    int nVideoLocalPort = 0;
};

struct tagStartVtCallParam {
    int nCallType = 0;
    int nAudioCodec = 0;       // 1: outgoing audio payload type 97; any other value: 0
    int nAudioAttr = 0;
    int nAudioSampleRate = 0;
    std::string strRemoteIP;   // the peer's address, with or without enclosing square brackets
    int nRemoteAudioPort = 0;  // the peer's audio RTP port; its RTCP port is the one above
    int nRemoteVideoPort = 0;  // the peer's video RTP port; 0: the peer takes no video
    int nMediaAttr1 = 0;
    int nMediaAttr2 = 0;
};

// The members of tagStartVtCallParam in the same order, then nMediaAttr3.
struct tagInviteVtCallParam : tagStartVtCallParam {
    int nMediaAttr3 = 0;
};

}  // namespace VTKIT

#endif
