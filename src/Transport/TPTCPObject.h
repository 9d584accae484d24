#ifndef VTKIT_TRANSPORT_TPTCPOBJECT_H
#define VTKIT_TRANSPORT_TPTCPOBJECT_H

#include "Transport/ITPObject.h"

#include <atomic>
#include <cstdint>

// What the TCP client and server share on top of ITPObject: the row limit of a send queue, the
// settings applied to a new connection, and the write of a queue's head row into a byte stream,
// where a row that went out only in part is continued before anything else so the stream stays
// intact.
class TPTCPObject : public ITPObject {
public:
    // One send call hands at most this many bytes of a row to the socket.
    static constexpr uint32_t kWriteChunk = 65536;

    TPTCPObject(ITPListener* listener, int32_t objectId);

    // When not 0, the most rows one send queue may hold (PostSend then answers -1). Returns 0.
    virtual int32_t SetMaxQueueRows(uint64_t rows);

protected:
    enum WriteOutcome {
        WRITE_FAILED,    // nothing went out (socket full or failed); the row stays as it was
        WRITE_COMPLETE,  // the row went out completely and was released
        WRITE_PARTIAL,   // only part went out; the listener's answer was applied
    };

    // Writes at most kWriteChunk bytes of the head row of the queue and reports the outcome to the
    // listener with onSent. A partial write applies the answer: 0 advances the row, 1 drops every
    // row of the queue, anything else leaves the row. markBegun sets the row's m_nBegun on a partial
    // write. Caller holds the object lock; the queue is not empty.
    WriteOutcome WriteHeadRow(TPSendQueue& queue, bool markBegun);
    // TCP_NODELAY (when m_nNoDelay is 1) and the socket buffer sizes for a new connection.
    void ApplyStreamOptions(SOCKET s) const;
    // True when a queue at the row limit must refuse another row.
    bool QueueFull(const TPSendQueue& queue) const;
    static void DropRows(TPSendQueue& queue);
    // Releases every row that no write has begun; a begun row (at most the head) stays.
    static void KeepBegunRows(TPSendQueue& queue);

    uint64_t m_nMaxQueueRows;
};

// The next client id of the process: 1 first, one counter shared by every TCP server.
uint32_t TPNextClientId();

#endif
