#ifndef VTKIT_TRANSPORT_ITPLISTENER_H
#define VTKIT_TRANSPORT_ITPLISTENER_H

#include <cstdint>

// What a transport object reports to its owner. The object id is the one the object was built
// with, so one listener can own several objects. The peer is the object's socket for the clients,
// the peer key for the UDP server and the client id for the TCP server; in onSent it is the peer
// the row was posted for. onRecv and onSent are raised with the object lock held; onConnect and
// onClose with it released (except onConnect from TPUDPServer::OnReady), so the listener may call
// back into the object from those two.
class ITPListener {
public:
    virtual ~ITPListener() {}

    // A received datagram or stream chunk; data is the object's receive buffer, valid during the
    // call only. The answer is ignored.
    virtual int32_t onRecv(int32_t objectId, uint32_t peer, char* data, int32_t len) = 0;
    // A TCP connection ended. The answer is ignored.
    virtual int32_t onClose(int32_t objectId, uint32_t peer) = 0;
    // A new peer (numeric host text and port). 0 accepts it; any other answer refuses it.
    virtual int32_t onConnect(int32_t objectId, uint32_t peer, const char* host, int32_t port) = 0;
    // A queued row went out: count 0 means completely. For a partial write (count > 0, TCP only)
    // the answer 0 keeps the rest at the head, 1 drops the whole queue, anything else leaves the
    // row as it was.
    virtual int32_t onSent(int32_t objectId, uint32_t peer, uint32_t sendId, int32_t count) = 0;
    // Not raised by the library's transport objects; implementations return 0.
    virtual int32_t onQueueSize(int32_t objectId, uint32_t peer, uint32_t reserved, uint32_t rows) = 0;
    virtual int32_t onTimer(int32_t timerId, uint32_t value) = 0;
};

#endif
