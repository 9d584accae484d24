#ifndef VTKIT_RTP_IRTPLISTENER_H
#define VTKIT_RTP_IRTPLISTENER_H

#include <cstdint>

class CRTPPacket;

// Receives what an RTP session reads: every RTP packet, a change of the peer's RTP source address,
// and (TCP modes) the end of a connection and the raw stream bytes. Implemented by the units.
// Every call is made on the thread that polls the session, with the session's lock held.
class IRTPListener {
public:
    virtual ~IRTPListener() = default;

    // One received RTP packet of the given kind (100 to 103). The packet is valid during the call
    // only; a listener that keeps it calls AddRef. A packet read from a datagram shorter than its own
    // header is still delivered: its payload is empty (see CRTPPacket). The result is ignored.
    virtual int onRTPPacket(uint32_t sessionId, uint32_t kind, CRTPPacket* packet) = 0;

    // The peer's RTP source address (kind 102) became known or changed; host is a numeric text.
    virtual int onRemoteAddr(uint32_t sessionId, uint32_t kind, const char* host, int port) = 0;

    // A TCP connection of the session ended (kind 102).
    virtual int onClose(uint32_t sessionId, uint32_t kind)
    {
        (void)sessionId;
        (void)kind;
        return 0;
    }

    // Stream bytes before reassembly; a result above 0 means the listener consumed them.
    virtual int onStreamData(uint32_t sessionId, uint32_t peer, const char* data, int length)
    {
        (void)sessionId;
        (void)peer;
        (void)data;
        (void)length;
        return 0;
    }
};

#endif
