#ifndef VTKIT_RTP_CRTCPPEERREPORTS_H
#define VTKIT_RTP_CRTCPPEERREPORTS_H

#include <cstdint>

#include "RTP/CPublished.h"

// What the peer's RTCP reports said, as one consistent record.
struct RTCPPeerFigures {
    uint64_t senderReports = 0;    // SR packets received
    uint64_t receiverReports = 0;  // RR packets received
    // The sender information of the last SR.
    bool haveSenderInfo = false;
    uint32_t senderSsrc = 0;
    uint32_t ntpSeconds = 0;
    uint32_t ntpFraction = 0;
    uint32_t rtpTimestamp = 0;
    uint32_t packetCount = 0;
    uint32_t octetCount = 0;
    // The report block about this side's stream in the last SR or RR that carried one.
    bool haveBlock = false;
    uint32_t blockSsrc = 0;
    uint32_t fractionLost = 0;   // in 1/256
    int32_t cumulativeLost = 0;  // signed 24 bits on the wire
    uint32_t highestSeq = 0;     // extended highest sequence number
    uint32_t jitter = 0;         // timestamp units
    uint32_t lastSr = 0;
    uint32_t delaySinceLastSr = 0;
};

// Reads the SR and RR packets of the peer's compound RTCP datagrams. OnDatagram runs on the one
// thread that receives the stream's RTCP; Read on any thread at any time.
class CRTCPPeerReports {
public:
    // Every packet up to the first whose header is not RTP version 2 or whose length runs past the
    // end. Of an SR or RR's report blocks, the one about localSsrc is taken, else the first.
    void OnDatagram(const uint8_t* data, int length, uint32_t localSsrc);

    RTCPPeerFigures Read() const { return _published.Read(); }

private:
    // The report blocks of one SR or RR: count blocks from data, within length bytes.
    void TakeBlocks(const uint8_t* data, int length, int count, uint32_t localSsrc);

    RTCPPeerFigures _figures;
    CPublished<RTCPPeerFigures> _published;
};

#endif
