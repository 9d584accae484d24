#ifndef VTKIT_RTP_CRTPSESSSTDTCP_H
#define VTKIT_RTP_CRTPSESSSTDTCP_H

#include "RTP/CRTPSession.h"

class IRTPFrameSink;

// RTP interleaved on an RTSP connection that someone else owns: outgoing packets go behind a "$"
// frame header to a sink, and every received frame arrives already cut out through onRecv. The
// session has no transports of its own (mode 2).
class CRTPSessStdTcp : public CRTPSession {
public:
    CRTPSessStdTcp(uint32_t sessionId, uint32_t role, CNewMutex* mutex);

    // One received frame body: one RTP packet, delivered with kind 100. Takes no lock: the caller
    // serialises the calls.
    int32_t onRecv(int32_t objectId, uint32_t peer, char* data, int32_t length) override;

    // Packetises a block of media on the channel: at most 1460 payload bytes a packet, one shared
    // timestamp per block, marker clear. -1 for a length below 1, else 0 (also without a sink,
    // when nothing is sent).
    virtual int SendData(uint8_t channel, const char* data, int32_t length);
    virtual int SendData(const char* data, int32_t length);
    // Sends a ready packet on channel 0; returns 0.
    virtual int SendInterleaved(CRTPPacket* packet);

    // Under the lock; returns 0. A null sink detaches the session from its connection.
    int SetSink(uint32_t sinkId, IRTPFrameSink* sink);

protected:
    IRTPFrameSink* _sink;
    uint32_t _sinkId;
    uint32_t _reserved;
};

#endif
