#ifndef VTKIT_RTP_IRTCPLISTENER_H
#define VTKIT_RTP_IRTCPLISTENER_H

#include <cstdint>

class CRTCPPacket;

// Receives the RTCP packets an RTP session reads (one call per packet of a compound datagram) and
// a change of the peer's RTCP source address. Called on the polling thread with the session's lock
// held.
class IRTCPListener {
public:
    virtual ~IRTCPListener() = default;

    // One RTCP packet cut out of a received datagram by its length field; valid during the call only.
    // Version and packet type are not checked: they are the listener's business.
    virtual int onRTCPPacket(uint32_t sessionId, uint32_t kind, CRTCPPacket* packet) = 0;

    // The peer's RTCP source address (kind 103) became known or changed.
    virtual int onRemoteAddr(uint32_t sessionId, uint32_t kind, const char* host, int port) = 0;
};

#endif
