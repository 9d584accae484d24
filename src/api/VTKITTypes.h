#ifndef VTKIT_VTKITTYPES_H
#define VTKIT_VTKITTYPES_H

/// @file
/// @brief The vocabulary of a call: media functions, data kinds, event and result codes, the two
/// callback types and the parameter and response records of CRTSPVtCall.

#include <cstdint>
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

/// @brief What CRTSPVtCall::SetVtCallSrtp reads: the crypto suite and master keys of an encrypted
/// call, as the host's signalling agreed them (the SDP "a=crypto" attribute).
///
/// Each key is the key-params text of the attribute: "inline:" (which may be left out) followed by
/// the base64 of master key and master salt (30 bytes for the AES-CM suites, 28 for GCM), and
/// optionally "|" and a lifetime ("|2^31"), which is accepted and not enforced. A master key
/// identifier ("|1:4") is refused, as the packets carry none.
///
/// The send keys protect what the call sends, the receive keys check what it receives. The audio
/// pair is required; the video pair is optional. Every stream of the library sends with SSRC 0, so
/// two streams under one key would repeat each other's keystream: the four keys must all differ.
struct tagVtCallSrtpParam {
    /// "AES_CM_128_HMAC_SHA1_80" (also when empty), "AES_CM_128_HMAC_SHA1_32" (SRTCP keeps the
    /// 80-bit tag), or "AEAD_AES_128_GCM" where the installed libsrtp offers it.
    std::string strSuite;
    std::string strSendKey;  ///< Audio: key of what the call sends.
    std::string strRecvKey;  ///< Audio: key of what the call receives.
    /// Video: key of what the call sends. Without the video pair an encrypted call's video stream
    /// sends nothing (not even its opening packet or RTCP) and takes nothing: it stays silent
    /// rather than reuse the audio keys.
    std::string strVideoSendKey;
    std::string strVideoRecvKey;  ///< Video: key of what the call receives.
};

// ---------------------------------------------------------------------------------------------
// Received audio frames and call statistics.

/**
 * @page audioframe The received audio frame
 *
 * The media callback receives each RTP packet that reaches the call's audio port as one frame, with
 * data kind RTSP_DATA_AUDIO: an 8-byte header followed by the packet's payload, unchanged.
 *
 * | Byte | Content |
 * |------|---------|
 * | 0-3  | 0x00 0x00 0x01 0xF0, a fixed start code |
 * | 4    | codec tag, from the call's nAudioCodec: 0x0C for 1, 0x0A for 4, 0x0E for 0 or 2, 0x00 otherwise |
 * | 5    | rate tag: 0x02 when nAudioSampleRate is 8000, else 0x04; 0x00 when the codec tag is 0x00 |
 * | 6-7  | payload length in bytes, little-endian (low byte first); 0 when the codec tag is 0x00 |
 * | 8... | the RTP payload |
 *
 * The tags describe the call's own settings, not the packet: the payload type the packet carried is
 * in tagVtStreamStats::nLastPayloadType. The frame is nLen + 8 bytes long.
 *
 * When a peer of this library starts its media, the first packet it sends on each stream carries the
 * six characters "tunnel" (payload type 0, marker set) to open the path through firewalls and NAT;
 * the audio callback receives it as a frame whose payload is those 6 bytes. It is not audio: a host
 * that decodes the frames should skip it.
 */

/// The figures of one media stream of a call, as CRTSPVtCall::GetVtCallStats reads them. Counts
/// start at 0 when the call is prepared and only grow while it runs; octets are whole RTP packets,
/// header included (the UDP payload).
struct tagVtStreamStats {
    /// @name Sent
    ///@{
    uint64_t nPacketsSent = 0;     ///< RTP packets that left (counted after the system took them)
    uint64_t nOctetsSent = 0;      ///< their octets (on an encrypted call, as they left: tag included)
    uint64_t nSendFailures = 0;    ///< RTP packets whose send failed; they are dropped, not retried
    int nLastSendError = 0;        ///< system error number (errno) of the last failed send, RTP or RTCP; 0 none
    uint64_t nSendQueueDrops = 0;  ///< packets the send queue dropped or refused when it was full
    ///@}

    /// @name Received
    ///@{
    uint64_t nPacketsReceived = 0;  ///< RTP packets delivered, duplicates and strays included
    uint64_t nOctetsReceived = 0;   ///< their octets (on an encrypted call, once decrypted)
    /// Packets expected from the sequence numbers (extended to 32 bits, RFC 3550 A.1): a sender
    /// counts from the first of two packets in sequence; after a jump of 3000 or more, once a second
    /// packet follows the first (the sender restarted; a lone packet far off is a stray and counts
    /// nowhere but in nPacketsReceived).
    uint64_t nPacketsExpected = 0;
    /// Expected but never received. Duplicates do not make up for losses (unlike the cumulative
    /// count of an RTCP report block).
    int64_t nPacketsLost = 0;
    /// Fraction of the packets expected in the last RTCP report interval (5 s) that were lost, in
    /// 1/256 (RFC 3550 A.3); 0 until the stream sent its first report.
    uint32_t nFractionLost = 0;
    uint64_t nDuplicated = 0;        ///< packets whose sequence number had already arrived
    uint64_t nReordered = 0;         ///< packets that arrived after one with a higher sequence number
    uint64_t nSequenceRestarts = 0;  ///< times the sender's sequence started over after a jump
    uint32_t nHighestSequence = 0;   ///< extended highest sequence number received
    double fJitter = 0.0;            ///< interarrival jitter (RFC 3550 A.8), in timestamp units
    double fJitterMs = 0.0;          ///< the same in milliseconds
    int nClockRate = 0;              ///< the stream's RTP clock in Hz: 8000 for audio, 90000 for video
    int nLastPayloadType = -1;       ///< payload type of the last packet; -1 before the first
    uint32_t nLastSsrc = 0;          ///< SSRC of the last packet
    uint64_t nPayloadTypeChanges = 0;  ///< times a packet's payload type differed from the one before
    uint64_t nSsrcChanges = 0;         ///< times a packet's SSRC differed from the one before
    /// Payload types seen: bit (n % 64) of word n / 64 is set once a packet of type n arrived.
    uint64_t nPayloadTypesSeen[2] = {0, 0};
    ///@}

    /// @name Dropped on arrival (never delivered)
    ///@{
    uint64_t nForeignDrops = 0;    ///< datagrams from an address other than the peer's
    uint64_t nMalformedDrops = 0;  ///< RTP datagrams that were not RTP version 2
    uint64_t nOversizeDrops = 0;   ///< datagrams larger than the receive buffer
    /// SRTP or SRTCP datagrams that failed authentication: a changed bit, a packet under another
    /// key, one too short to carry a tag. Always 0 on a call without SRTP (CRTSPVtCall::SetVtCallSrtp).
    uint64_t nAuthFailures = 0;
    uint64_t nReplays = 0;  ///< SRTP or SRTCP datagrams that arrived before, or too old to tell
    ///@}

    /// @name RTCP
    ///@{
    uint64_t nRtcpSent = 0;            ///< report datagrams that left (one every 5 s once the peer is set)
    uint64_t nRtcpSendFailures = 0;    ///< report datagrams whose send failed
    uint64_t nRtcpSenderReportsReceived = 0;    ///< SR packets received from the peer
    uint64_t nRtcpReceiverReportsReceived = 0;  ///< RR packets received from the peer
    /// The sender information of the peer's last SR, valid when bPeerSenderInfo is true.
    bool bPeerSenderInfo = false;
    uint32_t nPeerSsrc = 0;         ///< the SSRC that sent it
    uint32_t nPeerNtpSeconds = 0;   ///< its NTP timestamp, seconds
    uint32_t nPeerNtpFraction = 0;  ///< its NTP timestamp, fraction of a second in 1/2^32
    uint32_t nPeerRtpTimestamp = 0; ///< its RTP timestamp
    uint32_t nPeerPacketCount = 0;  ///< packets the peer says it sent
    uint32_t nPeerOctetCount = 0;   ///< payload octets the peer says it sent
    /// The report block about this stream in the peer's last SR or RR (the block for SSRC 0, the
    /// SSRC this library sends with, else the first), valid when bPeerReportBlock is true.
    bool bPeerReportBlock = false;
    uint32_t nPeerBlockSsrc = 0;          ///< the SSRC the block is about
    uint32_t nPeerFractionLost = 0;       ///< in 1/256
    int32_t nPeerCumulativeLost = 0;      ///< packets the peer counts as lost (may be negative)
    uint32_t nPeerHighestSequence = 0;    ///< extended highest sequence number the peer received
    uint32_t nPeerJitter = 0;             ///< in timestamp units
    double fPeerJitterMs = 0.0;           ///< the same in milliseconds of this stream's clock
    ///@}
};

/// The figures of a call: one record per stream.
struct tagVtCallStats {
    tagVtStreamStats stAudio;  ///< the audio stream (clock 8000 Hz)
    tagVtStreamStats stVideo;  ///< the video stream (clock 90000 Hz)
};

}  // namespace VTKIT

#endif
