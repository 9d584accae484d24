#ifndef VTKIT_CRTSPVTCALL_H
#define VTKIT_CRTSPVTCALL_H

/// @file
/// @brief The call handle CRTSPVtCall and the library's start and shut-down functions.

#include "ISendAudioAble.h"
#include "VTKITExport.h"
#include "VTKITTypes.h"

namespace VTKIT {

class CRTSPVtCallPrivate;

/// @brief The handle of one video-talk call: the media of the call, without its signalling.
///
/// **Order of use.** PreStartVtCall, then StartVtCall once the peer's address and ports are known
/// (or InviteVtCall alone for both steps), any number of SendAudioData and ModifyVtCallStatus,
/// StopVtCall, destruction. After StopVtCall the call may be prepared again. RegisterEventCallBack
/// may be called at any time.
///
/// **Results.** Every operation returns 0 on success or a negative code of VTKITTypes.h; nothing
/// throws. ::RTSP_ERR_FAILED (-1) also reports that the library ran out of memory.
///
/// **Threads.** Any host thread may call any operation; the operations of one call are serialised.
/// The media callback and event ::RTSP_EVENT_MEDIA_ARRIVED arrive on the call's own two receiving
/// threads (one for audio, one for video), with the call's session lock held. Once StopVtCall (or
/// the destruction of the last copy) has returned on a host thread, no callback of the call runs.
///
/// **Inside a callback of the call itself:**
/// - StopVtCall, StartVtCall, PreStartVtCall and InviteVtCall answer ::RTSP_ERR_IN_CALLBACK (-8)
///   and change nothing, as they would wait for the very thread the callback runs on. Stop the
///   call from a host thread instead.
/// - Destroying (or assigning over) the last copy is allowed: the call delivers nothing more once
///   that callback has returned, and its threads and ports are released shortly afterwards on the
///   library's worker thread (queue "VTKIT_TASK").
/// - SendAudioData, ModifyVtCallStatus and GetId work, but a StopVtCall of the same call running on
///   another thread at that moment waits for the callback while holding the call's lock: the two
///   then wait for each other. RegisterEventCallBack must not be called inside the event callback.
/// - Anything a callback throws is logged (print log, level 4) and dropped; the call goes on.
///
/// **Copies** share one call: every copy drives the same call, which ends when the last copy is
/// destroyed.
class VTKIT_EXPORT CRTSPVtCall : public ISendAudioAble {
public:
    /// @brief Creates an idle call; its id is the call manager's next sequence number.
    CRTSPVtCall();
    /// @brief Makes a second handle of the same call.
    /// @param other The handle whose call this one shares.
    CRTSPVtCall(const CRTSPVtCall& other);
    /// @brief Makes this handle drive the call of @p other; the call this handle had is released as
    /// the destructor releases it.
    /// @param other The handle whose call this one shares from now on.
    /// @return This handle.
    CRTSPVtCall& operator=(const CRTSPVtCall& other);
    /// @brief Releases the call. The last copy stops the call as StopVtCall does and waits for its
    /// threads, except inside one of the call's callbacks (see above), where the teardown is
    /// deferred.
    virtual ~CRTSPVtCall();

    /// @brief Prepares the call: binds a local UDP port pair for audio and one for video.
    ///
    /// Each pair is an even RTP port drawn from the call manager's range
    /// (CRTSPManager::SetUDPPortRange; 4588 to 65532 by default) and the RTCP port above it; a port
    /// another socket holds is skipped. Received audio and video go to @p pfnMedia with @p pUser,
    /// and with `param.strCallId` as the media key, from StartVtCall on.
    ///
    /// @param param Read: only `strCallId`.
    /// @param resp Written on success: both session ids and both local RTP ports, for the host to
    ///        tell the peer.
    /// @param pfnMedia The media callback; may be null (nothing is delivered).
    /// @param pUser Handed back to @p pfnMedia untouched; the library never reads it.
    /// @retval 0 The call is prepared.
    /// @retval RTSP_ERR_STATE (-3) The call is already prepared or running.
    /// @retval RTSP_ERR_IN_CALLBACK (-8) Called inside one of the call's callbacks.
    /// @retval "another negative code" No port pair could be bound (the code of the binding); the
    ///         call stays idle.
    int PreStartVtCall(const tagPreStartVtCallParam& param, tagPreStartVtCallResp& resp,
                       MediaDataCallBack pfnMedia, void* pUser);
    /// @brief Points the prepared call at the peer and starts its media threads (or points a running
    /// call at a new peer).
    ///
    /// Each stream that has a peer port first sends the peer one opening RTP packet with the
    /// six-byte payload "tunnel"; the host's audio follows it. A peer address that does not resolve leaves the call running without
    /// sending. From now on the call takes media only from the peer's address.
    ///
    /// @param param Read: every member (see tagStartVtCallParam for what each does).
    /// @retval 0 The call is running.
    /// @retval RTSP_ERR_STATE (-3) The call is not prepared.
    /// @retval RTSP_ERR_FAILED (-1) An audio port outside 1 to 65535 or a video port outside 0 to
    ///         65535 (nothing changes); or the media threads could not be started or a unit not
    ///         attached to its thread (the call is prepared, not started: StartVtCall may be tried
    ///         again).
    /// @retval RTSP_ERR_IN_CALLBACK (-8) Called inside one of the call's callbacks.
    int StartVtCall(const tagStartVtCallParam& param);
    /// @brief PreStartVtCall and StartVtCall in one step; the media key of an invited call is empty.
    ///
    /// @param param Read: every member (see tagStartVtCallParam; nMediaAttr3 is stored too).
    /// @param resp Written as by PreStartVtCall, also when the media threads could not be started.
    /// @param pfnMedia The media callback; may be null (nothing is delivered).
    /// @param pUser Handed back to @p pfnMedia untouched; the library never reads it.
    /// @retval 0 The call is running.
    /// @retval RTSP_ERR_STATE (-3) The call is already prepared or running.
    /// @retval RTSP_ERR_FAILED (-1) Ports out of range as for StartVtCall (nothing is prepared); or
    ///         the media threads could not be started: the call is then left prepared, with
    ///         @p resp written, so that the host may start it with StartVtCall or end it with
    ///         StopVtCall.
    /// @retval RTSP_ERR_IN_CALLBACK (-8) Called inside one of the call's callbacks.
    /// @retval "another negative code" No port pair could be bound; the call stays idle.
    int InviteVtCall(const tagInviteVtCallParam& param, tagInviteVtCallResp& resp,
                     MediaDataCallBack pfnMedia, void* pUser);
    /// @brief Stops the media, joins the call's threads and closes its ports; the call is idle
    /// again. No callback of the call runs once this has returned.
    /// @retval 0 The call is stopped.
    /// @retval RTSP_ERR_STATE (-3) The call has no media (idle, or stopped already).
    /// @retval RTSP_ERR_IN_CALLBACK (-8) Called inside one of the call's callbacks; nothing changes.
    int StopVtCall();
    /// @brief Marks the call as modified.
    /// @param nStatus Not used.
    /// @retval 0 Done.
    /// @retval RTSP_ERR_STATE (-3) The call has no media.
    int ModifyVtCallStatus(int nStatus);
    /// @brief Sends one block of audio as one RTP packet.
    ///
    /// The packet carries payload type 97 for audio codec 1, else 0, the marker bit, and a
    /// timestamp that advances by the block's length. The block is copied before this returns: the
    /// caller keeps its buffer, which the library neither keeps nor writes. Nothing is split or
    /// merged; the packet is queued and leaves from the local audio RTP port on the call's audio
    /// thread.
    ///
    /// @param pData The block; may be null when @p nLen is 0.
    /// @param nLen Its length in bytes, 0 to 5108; an empty block sends an empty packet.
    /// @retval 0 The packet is queued.
    /// @retval RTSP_ERR_FAILED (-1) A negative length, a block over 5108 bytes or a null pointer
    ///         with a positive length; nothing is sent.
    /// @retval RTSP_ERR_STATE (-3) Before StartVtCall (or a successful InviteVtCall), or without
    ///         media: nothing is queued, so the opening packet of the start is always the first the
    ///         peer gets.
    int SendAudioData(char* pData, int nLen) override;
    /// @brief The call's id, taken from CRTSPManager::GetSequence when the call was made.
    /// @return The id; -1 if the call could not be created for want of memory.
    int GetId();
    /// @brief Stores the event callback and its user pointer, replacing the previous pair. Waits
    /// for a delivery in progress.
    /// @param pfnEvent The event callback; null turns events off.
    /// @param pUser Handed back to @p pfnEvent untouched; null turns events off.
    /// @return Always true (false only for a call that could not be created for want of memory).
    bool RegisterEventCallBack(EventCallBack pfnEvent, void* pUser);

    /// @brief Makes the call an encrypted one (SRTP and SRTCP, RFC 3711), or a plain one again.
    ///
    /// Call it before StartVtCall or InviteVtCall, on an idle or prepared call. From the start on,
    /// everything the call sends (its audio, the opening packets, RTCP reports) is protected, and
    /// what it receives is taken only when it authenticates under the receive key: a packet with
    /// a changed bit, one that arrived before, or one under another key is dropped before any
    /// callback sees it and counted (tagVtStreamStats::nAuthFailures, tagVtStreamStats::nReplays);
    /// the call goes on.
    ///
    /// The keys serve one call: the library keeps no copy of their text, wipes its copies of the
    /// decoded keys once the call has started with them, and StopVtCall forgets them, so that a
    /// call prepared again is plain until it is given new keys. No key appears in any log line.
    ///
    /// Encrypted packets are longer by their tag (10 bytes for AES_CM_128_HMAC_SHA1_80, 4 for
    /// _32, 16 for GCM), so a block given to SendAudioData may then be at most 5092 bytes.
    ///
    /// @param param The suite and keys (see tagVtCallSrtpParam). All keys empty: the call is plain.
    /// @retval 0 Stored (or cleared).
    /// @retval RTSP_ERR_FAILED (-1) An unknown suite, a key that is not valid base64 or not the
    ///         suite's length, only one key of a pair, video keys without audio keys, or two equal
    ///         keys; nothing changes. The message names the fault, never the key.
    /// @retval RTSP_ERR_STATE (-3) The call is started; nothing changes.
    int SetVtCallSrtp(const tagVtCallSrtpParam& param);

    // ------------------------------------------------------------------------------------------
    // Statistics.

    /// Fills stats with what the call's streams carried so far (see tagVtStreamStats).
    ///
    /// Any host thread may call it at any time, also inside the call's own callbacks and while
    /// another thread stops the call: the only lock it takes is one of its own, held while it
    /// copies two pointers, never by anything that waits; it does not allocate. Each stream's
    /// figures are read as one consistent record; the audio and the video records are read one
    /// after the other.
    ///
    /// @param stats Written: the audio and the video figures.
    /// @return 0; RTSP_ERR_STATE (-3) when the call has no media (before PreStartVtCall or
    ///         InviteVtCall, after StopVtCall): stats is then left unchanged; RTSP_ERR_FAILED (-1)
    ///         for a call that could not be created for want of memory.
    int GetVtCallStats(tagVtCallStats& stats);

private:
    CRTSPVtCallPrivate* d_func();
    const CRTSPVtCallPrivate* d_func() const;

    CRTSPVtCallPrivate* d_ptr;
};

/// @brief Starts the library: creates the process-wide RTP packet pool.
///
/// Optional: the pool is also created on first use. Calling it early takes that allocation off the
/// first call's start. Calling it again does nothing more. Safe from any thread.
VTKIT_EXPORT void RTSP_Init();
/// @brief Shuts the library down: destroys the packet pool and the memory it holds.
///
/// Call it only after every CRTSPVtCall is destroyed (a call whose last copy went inside its own
/// callback is destroyed once its threads have ended). Without a pool it does nothing. A later use
/// of the library creates the pool again.
VTKIT_EXPORT void RTSP_UnInit();

} // namespace VTKIT

#endif
