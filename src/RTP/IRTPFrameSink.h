#ifndef VTKIT_RTP_IRTPFRAMESINK_H
#define VTKIT_RTP_IRTPFRAMESINK_H

#include <cstdint>

class CRTPPacket;

// Writes interleaved frames to an RTSP connection that belongs to an RTSP layer outside the
// library. The frame is the packet's 4-byte "$" header followed by the packet; it is valid during
// the call only (a sink that keeps it calls AddRef on the packet).
class IRTPFrameSink {
public:
    virtual ~IRTPFrameSink() = default;
    virtual int SendFrame(uint32_t sinkId, const char* frame, int32_t length, CRTPPacket* packet) = 0;
};

#endif
