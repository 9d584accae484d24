/*
 * Shared write side of the TCP client and server: WriteHeadRow sends the head row through the
 * subclass's RawSend, tells the listener, and then removes, advances or keeps the row. The
 * m_nBegun mark it sets lets KeepBegunRows spare a half-sent row when a queue is cleared.
 */
#include "Transport/TPTCPObject.h"

#include <algorithm>

TPTCPObject::TPTCPObject(ITPListener* listener, int32_t objectId) : ITPObject(listener, objectId), m_nMaxQueueRows(0)
{
}

int32_t TPTCPObject::SetMaxQueueRows(uint64_t rows)
{
    m_nMaxQueueRows = rows;
    return 0;
}

bool TPTCPObject::QueueFull(const TPSendQueue& queue) const
{
    return m_nMaxQueueRows != 0 && queue.size() >= m_nMaxQueueRows;
}

void TPTCPObject::DropRows(TPSendQueue& queue)
{
    for (DataRow* row : queue) {
        row->Release();
    }
    queue.clear();
}

void TPTCPObject::KeepBegunRows(TPSendQueue& queue)
{
    TPSendQueue kept;
    for (DataRow* row : queue) {
        if (row->m_nBegun == 1) {
            kept.push_back(row);
        } else {
            row->Release();
        }
    }
    queue.swap(kept);
}

TPTCPObject::WriteOutcome TPTCPObject::WriteHeadRow(TPSendQueue& queue, bool markBegun)
{
    DataRow* row = queue.front();
    const uint32_t chunk = std::min(row->m_nLen, kWriteChunk);
    const int32_t sent = RawSend(row->m_nPeer, row->m_pData, static_cast<int32_t>(chunk));
    if (sent < 0) {
        return WRITE_FAILED;
    }
    // Compared with the whole row, not the chunk: a 100000-byte row first sends at most 65536
    // bytes, which is partial; once advanced, the remaining 34464 can complete it.
    if (static_cast<uint32_t>(sent) >= row->m_nLen) {
        if (m_pListener != nullptr) {
            m_pListener->onSent(m_nObjectId, row->m_nPeer, row->m_nSendId, 0);
        }
        // A listener may have emptied the queue from inside onSent (ClearQueues).
        if (!queue.empty() && queue.front() == row) {
            queue.pop_front();
            row->Release();
        }
        return WRITE_COMPLETE;
    }
    if (markBegun) {
        row->m_nBegun = 1;
    }
    const int32_t answer =
        m_pListener != nullptr ? m_pListener->onSent(m_nObjectId, row->m_nPeer, row->m_nSendId, sent) : 0;
    // onSent may have emptied the queue and released the row, so the pointer is only compared
    // here, not followed.
    if (queue.empty() || queue.front() != row) {
        return WRITE_PARTIAL;
    }
    if (answer == 0) {
        row->m_pData += sent;
        row->m_nLen -= static_cast<uint32_t>(sent);
    } else if (answer == 1) {
        DropRows(queue);
    }
    return WRITE_PARTIAL;
}

void TPTCPObject::ApplyStreamOptions(SOCKET s) const
{
    if (m_nNoDelay == 1) {
        int on = 1;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    if (m_nSockRecvBuf > 0) {
        setsockopt(s, SOL_SOCKET, SO_RCVBUF, &m_nSockRecvBuf, sizeof m_nSockRecvBuf);
    }
    if (m_nSockSendBuf > 0) {
        setsockopt(s, SOL_SOCKET, SO_SNDBUF, &m_nSockSendBuf, sizeof m_nSockSendBuf);
    }
}

uint32_t TPNextClientId()
{
    // Atomic, so servers running on different threads do not draw the same value until the counter
    // wraps.
    static std::atomic<uint32_t> s_lastId{0};
    return ++s_lastId;
}
