#ifndef VTKIT_TRANSPORT_DATAROW_H
#define VTKIT_TRANSPORT_DATAROW_H

#include "AX_API/AX_IAddRefAble.h"
#include "AX_API/CObjectPool.h"
#include "platform/Socket.h"

#include <cstdint>

// One posted send waiting in a transport object's queue. It does not copy the bytes: m_pData
// points into the caller's buffer, which the caller keeps valid until the row is reported sent or
// dropped. Rows come from a pool and go back to it at their last Release.
class DataRow : public AX_IAddRefAble {
public:
    DataRow() = default;
    ~DataRow() override = default;

    // Returns the new count. At 0 the row goes back to its pool (or is destroyed when it has none).
    // A count that falls below 0 (one Release too many) is returned as it is and the row is left
    // alone, so it cannot enter the pool twice.
    int32_t Release() override;

    int32_t SetPool(CObjectPool<DataRow>* pool)
    {
        m_pPool = pool;
        return 0;
    }

    // Bytes of the row still to send.
    uint32_t m_nLen = 0;
    // The peer argument of PostSend.
    uint32_t m_nPeer = 0;
    // The socket the row is meant for.
    SOCKET m_hSocket = 0;
    uint32_t m_nSendId = 0;
    // 1 once a TCP server has written part of the row.
    uint32_t m_nBegun = 0;
    // The next byte to send.
    const char* m_pData = nullptr;
    CObjectPool<DataRow>* m_pPool = nullptr;
};

#endif
