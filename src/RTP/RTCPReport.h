#ifndef VTKIT_RTP_RTCPREPORT_H
#define VTKIT_RTP_RTCPREPORT_H

#include <cstdint>

// The compound report datagrams a session sends every report interval: a receiver report or a
// sender report with one report block, followed by an SDES packet whose one chunk carries the
// session id and the text "kovaro". The session's SSRC is 0 in both reports.

// Size of the zeroed buffer the datagrams are built in.
// The SSRC of every RTP packet and report this library sends.
const uint32_t kRTPLocalSSRC = 0;

const int32_t kRTCPReportBufferSize = 255;
const int32_t kRTCPReceiverReportSize = 52;
const int32_t kRTCPSenderReportSize = 72;

// Zeroes size bytes of out and builds RR (one block with the extended highest sequence number)
// + SDES into it. Returns the datagram length (52), or -1 when out is null or size below 52.
int32_t BuildReceiverReportDatagram(char* out, int32_t size, uint32_t extendedHighestSeq, uint32_t sessionId);

// Zeroes size bytes of out and builds SR (NTP time 0, the given RTP timestamp and counts, one
// block of zeros) + SDES into it. Returns the datagram length (72), or -1 when out is null or
// size below 72.
int32_t BuildSenderReportDatagram(char* out, int32_t size, uint32_t rtpTimestamp, uint32_t packetCount,
                                  uint32_t octetCount, uint32_t sessionId);

#endif
