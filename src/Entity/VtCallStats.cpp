/*
 * Turns the live counters of a call's audio and video streams into records for the host. Attach
 * stores shared pointers to both streams' counters, Detach empties them, and Read copies them
 * under the lock and converts them after releasing it. A Read that took its copies before a Detach
 * therefore finishes on counters its own references keep alive. Fill touches no member state, so
 * it needs no lock.
 */
#include "Entity/VtCallStats.h"

#include "RTP/RTPStreamStats.h"

namespace VTKIT {

namespace {

// At 8000 Hz, 80 units give 80 * 1000 / 8000 = 10 ms; at 90000 Hz the same 10 ms are 900 units. A
// rate of 0 yields 0 instead of a division by zero.
double TimestampUnitsToMs(double units, uint32_t hz)
{
    return hz != 0 ? units * 1000.0 / hz : 0.0;
}

} // namespace

void CVtCallStats::Attach(const std::shared_ptr<RTPStreamStats>& audio, const std::shared_ptr<RTPStreamStats>& video)
{
    if (audio)
        audio->receive.SetClockRate(kAudioClockRate);
    if (video)
        video->receive.SetClockRate(kVideoClockRate);
    // The clock rates are set before this point, so a reader that finds the new pointers also
    // finds the rates that Fill needs for its milliseconds.
    std::lock_guard<std::mutex> guard(m_lock);
    m_pAudio = audio;
    m_pVideo = video;
}

// May be called repeatedly: a second call only swaps empty pointers with empty pointers.
void CVtCallStats::Detach()
{
    std::shared_ptr<RTPStreamStats> audio;
    std::shared_ptr<RTPStreamStats> video;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        audio.swap(m_pAudio);
        video.swap(m_pVideo);
    }
    // The last reference, if ours, goes outside the lock.
}

int CVtCallStats::Read(tagVtCallStats& stats) const
{
    std::shared_ptr<RTPStreamStats> audio;
    std::shared_ptr<RTPStreamStats> video;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        audio = m_pAudio;
        video = m_pVideo;
    }
    // One missing stream counts as nothing attached. Testing both before the first Fill keeps the
    // caller's record from being half written.
    if (!audio || !video)
        return RTSP_ERR_STATE;
    Fill(*audio, stats.stAudio);
    Fill(*video, stats.stVideo);
    return 0;
}

void CVtCallStats::Fill(const RTPStreamStats& from, tagVtStreamStats& to)
{
    // Each group is read once, so its fields come from one copy. The groups are read one after
    // another, so packets handled in between can make sent, received and peer figures differ
    // slightly in time.
    const RTPSendFigures send = from.send.Read();
    const RTPReceiveFigures receive = from.receive.Read();
    const RTCPPeerFigures peer = from.peer.Read();
    const uint32_t hz = from.receive.ClockRate();
    tagVtStreamStats s;
    s.nPacketsSent = send.packets;
    s.nOctetsSent = send.octets;
    s.nSendFailures = send.failures;
    s.nLastSendError = send.lastError;
    s.nSendQueueDrops = send.queueDrops;
    s.nPacketsReceived = receive.packets;
    s.nOctetsReceived = receive.octets;
    s.nPacketsExpected = receive.expected;
    s.nPacketsLost = receive.lost;
    // Comes from a separate call, not from the copy above, so it can belong to another moment than
    // the loss count beside it.
    s.nFractionLost = from.receive.LastFraction();
    s.nDuplicated = receive.duplicated;
    s.nReordered = receive.reordered;
    s.nSequenceRestarts = receive.restarts;
    s.nHighestSequence = receive.extendedHighest;
    s.fJitter = receive.jitter;
    s.fJitterMs = TimestampUnitsToMs(receive.jitter, hz);
    s.nClockRate = static_cast<int>(hz);
    s.nLastPayloadType = receive.lastPayloadType;
    s.nLastSsrc = receive.lastSsrc;
    s.nPayloadTypeChanges = receive.payloadTypeChanges;
    s.nSsrcChanges = receive.ssrcChanges;
    s.nPayloadTypesSeen[0] = receive.payloadTypesSeen[0];
    s.nPayloadTypesSeen[1] = receive.payloadTypesSeen[1];
    s.nForeignDrops = from.foreignDrops.load(std::memory_order_relaxed);
    s.nMalformedDrops = from.malformedDrops.load(std::memory_order_relaxed);
    s.nOversizeDrops = from.oversizeDrops.load(std::memory_order_relaxed);
    s.nAuthFailures = from.authFailures.load(std::memory_order_relaxed);
    s.nReplays = from.replays.load(std::memory_order_relaxed);
    s.nRtcpSent = send.reports;
    s.nRtcpSendFailures = send.reportFailures;
    s.nRtcpSenderReportsReceived = peer.senderReports;
    s.nRtcpReceiverReportsReceived = peer.receiverReports;
    s.bPeerSenderInfo = peer.haveSenderInfo;
    s.nPeerSsrc = peer.senderSsrc;
    s.nPeerNtpSeconds = peer.ntpSeconds;
    s.nPeerNtpFraction = peer.ntpFraction;
    s.nPeerRtpTimestamp = peer.rtpTimestamp;
    s.nPeerPacketCount = peer.packetCount;
    s.nPeerOctetCount = peer.octetCount;
    s.bPeerReportBlock = peer.haveBlock;
    s.nPeerBlockSsrc = peer.blockSsrc;
    s.nPeerFractionLost = peer.fractionLost;
    s.nPeerCumulativeLost = peer.cumulativeLost;
    s.nPeerHighestSequence = peer.highestSeq;
    s.nPeerJitter = peer.jitter;
    // The peer's jitter is converted with this stream's receive clock rate, which presumes the
    // same clock in both directions: 160 units at 8000 Hz give 20 ms.
    s.fPeerJitterMs = TimestampUnitsToMs(peer.jitter, hz);
    to = s;
}

} // namespace VTKIT
