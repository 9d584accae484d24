#ifndef VTKIT_RTP_RTPSTREAMSTATS_H
#define VTKIT_RTP_RTPSTREAMSTATS_H

#include <atomic>
#include <cstdint>

#include "RTP/CRTCPPeerReports.h"
#include "RTP/CRTPReceiveStats.h"
#include "RTP/CRTPSendStats.h"

// Every figure of one stream's RTP session. The session holds it through a shared pointer, so that
// a reader that took the pointer may go on reading after the session is gone.
struct RTPStreamStats {
    CRTPSendStats send;
    CRTPReceiveStats receive;
    CRTCPPeerReports peer;
    // Datagrams read and dropped before any listener saw them.
    std::atomic<uint64_t> foreignDrops{0};    // from an address other than the peer's
    std::atomic<uint64_t> malformedDrops{0};  // RTP that was not version 2, or empty
    std::atomic<uint64_t> oversizeDrops{0};   // larger than the receive buffer
    // SRTP: datagrams that failed authentication (a bad tag, another key, too short), and replays.
    std::atomic<uint64_t> authFailures{0};
    std::atomic<uint64_t> replays{0};
};

#endif
