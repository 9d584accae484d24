#ifndef VTKIT_TRANSPORT_TPPEERRECORD_H
#define VTKIT_TRANSPORT_TPPEERRECORD_H

#include "platform/Socket.h"

#include <cstdint>

// A peer that a server object knows: a UDP sender or an accepted TCP client.
struct TPPeerRecord {
    sockaddr_storage m_stAddr;
    int32_t m_nAddrLen;
    // The accepted TCP client's socket; not used for UDP peers.
    SOCKET m_hSocket;
    // The UDP peer key or the TCP client id.
    uint32_t m_nKey;
    // Accepted TCP clients: the socket's own 16 bits in the server's poller token (never 0, which
    // is the listening socket's) and what the socket is registered for there (0: not registered).
    uint16_t m_nToken;
    uint32_t m_nWatched;
};

#endif
