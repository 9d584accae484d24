#ifndef VTKIT_CRTSPVTCALL_H
#define VTKIT_CRTSPVTCALL_H

#include "ISendAudioAble.h"
#include "VTKITExport.h"
#include "VTKITTypes.h"

namespace VTKIT {

class CRTSPVtCallPrivate;

// The handle of one video-talk call: the media of the call, without its signalling.
//
// Order of use: PreStartVtCall, then StartVtCall once the peer's address and ports are known (or
// InviteVtCall alone for both steps), any number of SendAudioData and ModifyVtCallStatus,
// StopVtCall, destruction. After StopVtCall the call may be prepared again. RegisterEventCallBack
// may be called at any time. Every operation returns 0 on success or a negative code of
// VTKITTypes.h; nothing throws. RTSP_ERR_FAILED (-1) also reports that the library ran out of memory.
//
// Threads: any host thread may call any operation; the operations of one call are serialised. The
// media callback and event RTSP_EVENT_MEDIA_ARRIVED arrive on the call's own two receiving threads
// (one for audio, one for video), with the call's session lock held. Once StopVtCall (or the
// destruction of the last copy) has returned on a host thread, no callback of the call runs.
//
// Inside a callback of the call itself:
// - StopVtCall, StartVtCall, PreStartVtCall and InviteVtCall answer RTSP_ERR_IN_CALLBACK (-8) and
//   change nothing, as they would wait for the very thread the callback runs on. Stop the call
//   from a host thread instead.
// - Destroying (or assigning over) the last copy is allowed: the call delivers nothing more once
//   that callback has returned, and its threads and ports are released shortly afterwards on the
//   library's worker thread (queue "VTKIT_TASK").
// - SendAudioData, ModifyVtCallStatus and GetId work, but a StopVtCall of the same call running on
//   another thread at that moment waits for the callback while holding the call's lock: the two
//   then wait for each other. RegisterEventCallBack must not be called inside the event callback.
// - Anything a callback throws is logged (print log, level 4) and dropped; the call goes on.
//
// Copies share one call: every copy drives the same call, which ends when the last copy is destroyed.
class VTKIT_EXPORT CRTSPVtCall : public ISendAudioAble {
public:
    // Creates an idle call; its id is the call manager's next sequence number.
    CRTSPVtCall();
    CRTSPVtCall(const CRTSPVtCall& other);
    CRTSPVtCall& operator=(const CRTSPVtCall& other);
    // Releases the call; the last copy stops the call as StopVtCall does and waits for its threads,
    // except inside one of the call's callbacks (see above), where the teardown is deferred.
    virtual ~CRTSPVtCall();

    // Prepares the call: binds a local UDP port pair for audio and one for video (RTP on an even port
    // from 4588 upwards, RTCP on the port above) and fills resp with both session ids and RTP ports,
    // for the host to tell the peer. Received audio and video go to pfnMedia with pUser, and
    // param.strCallId as the media key.
    // 0; RTSP_ERR_STATE (-3) when the call is already prepared or running; the negative code of the
    // port binding when no port pair could be bound (the call stays idle); RTSP_ERR_IN_CALLBACK (-8)
    // inside one of the call's callbacks.
    int PreStartVtCall(const tagPreStartVtCallParam& param, tagPreStartVtCallResp& resp,
                       MediaDataCallBack pfnMedia, void* pUser);
    // Points the prepared call at the peer and starts its media threads (or points a running call at
    // a new peer). A peer address that does not resolve leaves the call running without sending.
    // nRemoteVideoPort 0: no video is sent. The peer's RTCP ports are the ones above its RTP ports.
    // 0; RTSP_ERR_STATE (-3) when the call is not prepared; RTSP_ERR_FAILED (-1) for an audio port
    // outside 1..65535 or a video port outside 0..65535 (nothing changes), or when the media threads
    // could not be started or a unit not attached to its thread (the call is prepared, not
    // started: StartVtCall may be tried again); RTSP_ERR_IN_CALLBACK (-8) inside one of the call's
    // callbacks.
    int StartVtCall(const tagStartVtCallParam& param);
    // PreStartVtCall and StartVtCall in one step; the media key of an invited call is empty.
    // 0; RTSP_ERR_STATE (-3) when the call is already prepared or running; the port binding's code;
    // RTSP_ERR_FAILED (-1) for ports out of range as for StartVtCall (nothing is prepared), or when
    // the media threads could not be started: the call is then left prepared, with resp written as
    // on success, so that the host may start it with StartVtCall or end it with StopVtCall;
    // RTSP_ERR_IN_CALLBACK (-8) inside one of the call's callbacks.
    int InviteVtCall(const tagInviteVtCallParam& param, tagInviteVtCallResp& resp,
                     MediaDataCallBack pfnMedia, void* pUser);
    // Stops the media, joins the call's threads and closes its ports; the call is idle again.
    // 0; RTSP_ERR_STATE (-3) when the call has no media; RTSP_ERR_IN_CALLBACK (-8) inside one of the
    // call's callbacks (nothing changes).
    int StopVtCall();
    // Marks the call as modified; the argument is not used. 0; RTSP_ERR_STATE (-3) without media.
    int ModifyVtCallStatus(int nStatus);
    // Sends one block of audio as one RTP packet (payload type 97 for audio codec 1, else 0; the
    // timestamp advances by the block's length). At most 5108 bytes; an empty block sends an empty
    // packet. 0; RTSP_ERR_FAILED (-1) for a negative length, a block over 5108 bytes or a null
    // pointer with a positive length (nothing is sent); RTSP_ERR_STATE (-3) before StartVtCall
    // (or a successful InviteVtCall) and without media: nothing is queued, so the opening packet
    // of the start is always the first the peer gets.
    int SendAudioData(char* pData, int nLen) override;
    // The call's id; -1 if the call could not be created for want of memory.
    int GetId();
    // Stores the event callback and its user pointer. Events are delivered only when both are
    // non-null. Waits for a delivery in progress. Always true (false only for a call that could
    // not be created for want of memory).
    bool RegisterEventCallBack(EventCallBack pfnEvent, void* pUser);

    // ------------------------------------------------------------------------------------------
    // Statistics.

    /// Fills stats with what the call's streams carried so far (see tagVtStreamStats).
    ///
    /// Any host thread may call it at any time, also inside the call's own callbacks and while
    /// another thread stops the call: the only lock it takes is one of its own, held while it
    /// copies two pointers, never by anything that waits; it does not allocate. Each stream's figures are read as one consistent record; the
    /// audio and the video records are read one after the other.
    ///
    /// @return 0; RTSP_ERR_STATE (-3) when the call has no media (before PreStartVtCall or
    ///         InviteVtCall, after StopVtCall): stats is then left unchanged; RTSP_ERR_FAILED (-1)
    ///         for a call that could not be created for want of memory.
    int GetVtCallStats(tagVtCallStats& stats);

private:
    CRTSPVtCallPrivate* d_func();
    const CRTSPVtCallPrivate* d_func() const;

    CRTSPVtCallPrivate* d_ptr;
};

// Starts the library: creates the process-wide RTP packet pool. Calling it again does nothing more.
VTKIT_EXPORT void RTSP_Init();
// Shuts the library down: destroys the packet pool. Call it only after every CRTSPVtCall is
// destroyed (a call whose last copy went inside its own callback is destroyed once its threads
// have ended). Without a pool it does nothing.
VTKIT_EXPORT void RTSP_UnInit();

} // namespace VTKIT

#endif
