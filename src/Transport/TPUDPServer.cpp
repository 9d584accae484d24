/*
 * Receives datagrams on one bound socket and sorts them by sender, using a key computed from the
 * source address. Listen prepares the socket, then Poll or OnReady reads from it and passes each
 * datagram to HandleDatagram, which fills m_mapPeers with the senders the listener accepts.
 * Sending goes the other way: PostSend queues a row under a key, and RawSend looks that key up in
 * m_mapPeers to find the destination. ClosePeer and Close remove entries, after which their keys
 * can no longer be sent to.
 */
#include "Transport/TPUDPServer.h"

#include "Transport/TPAddress.h"
#include "Transport/TPObjectLock.h"

#include <cstdio>
#include <cstring>

namespace {

// Walks from the last byte to the first, so the result does not depend on the host's byte order.
// Port 5000 is stored as bytes 0x13 0x88 and gives 0x8813, which is 34835. A size above 4 would
// shift the high bytes out.
uint32_t LittleEndian(const void* bytes, size_t size)
{
    const auto* b = static_cast<const unsigned char*>(bytes);
    uint32_t value = 0;
    for (size_t i = size; i > 0; --i) {
        value = (value << 8) | b[i - 1];
    }
    return value;
}

bool IsGroupText(const char* text)
{
    int a, b, c, d;
    return std::sscanf(text, "%d.%d.%d.%d", &a, &b, &c, &d) == 4 && a >= 224 && a <= 239;
}

}  // namespace

TPUDPServer::TPUDPServer(ITPListener* listener, int32_t objectId) : ITPObject(listener, objectId)
{
    InstallNullMutex();
    std::snprintf(m_szMcastIf, sizeof m_szMcastIf, "%s", "0.0.0.0");
}

TPUDPServer::~TPUDPServer()
{
    // Close takes the lock, so the mutex may be released only afterwards.
    Close();
    ReleaseMutex();
}

uint32_t TPUDPServer::PeerKey(const sockaddr* addr)
{
    if (addr->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(addr);
        return LittleEndian(&in->sin_port, 2) + LittleEndian(&in->sin_addr, 4);
    }
    if (addr->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(addr);
        const auto* words = reinterpret_cast<const unsigned char*>(&in6->sin6_addr);
        uint32_t key = LittleEndian(&in6->sin6_port, 2);
        // The 16 address bytes are added as four words. For ::1 port 5000 only the last word
        // counts, 0x01000000, and the key is 16777216 + 34835 = 16812051.
        for (int i = 0; i < 4; ++i) {
            key += LittleEndian(words + 4 * i, 4);
        }
        return key;
    }
    return 0;
}

void TPUDPServer::SetMulticastInterface(const char* address)
{
    std::snprintf(m_szMcastIf, sizeof m_szMcastIf, "%s", address != nullptr ? address : "0.0.0.0");
}

// The listener is not notified. If the same sender transmits again, its key is missing from the
// map and HandleDatagram offers it through onConnect as a new one.
int32_t TPUDPServer::ClosePeer(uint32_t peerKey)
{
    TPObjectLock lock(m_pMutex);
    auto it = m_mapPeers.find(peerKey);
    if (it == m_mapPeers.end()) {
        return TP_ERR_UNKNOWN_PEER;
    }
    delete it->second;
    m_mapPeers.erase(it);
    return 0;
}

int32_t TPUDPServer::Listen(const char* address, int32_t port, bool reuse)
{
    TPObjectLock lock(m_pMutex);
    bool multicast = false;
    const uint16_t port16 = static_cast<uint16_t>(port);
    if (address != nullptr) {
        TPResolveAddress(address, port16, &m_stRemoteAddr, &m_nRemoteAddrLen);
        // A socket bound to an interface's own address never sees group datagrams on this
        // platform; bound to the group it hears that group only.
        multicast = m_stRemoteAddr.ss_family == AF_INET && IsGroupText(address);
    } else {
        TPResolveAddress("0.0.0.0", port16, &m_stRemoteAddr, &m_nRemoteAddrLen);
    }

    if (m_hSocket == INVALID_SOCKET) {
        m_hSocket = socket(m_stRemoteAddr.ss_family, SOCK_DGRAM, IPPROTO_UDP);
        if (m_hSocket == INVALID_SOCKET) {
            return TP_ERR_FAILED;
        }
    }
    // The port is bound without address reuse, so the bind fails while any other socket holds
    // it; reuse, when asked for, is switched on only afterwards.
    int off = 0;
    if (setsockopt(m_hSocket, SOL_SOCKET, SO_REUSEADDR, &off, sizeof off) != 0) {
        CloseSocket();
        return TP_ERR_FAILED;
    }
    if (!SetNonBlocking()) {
        return ListenFailed();
    }
    if (bind(m_hSocket, reinterpret_cast<const sockaddr*>(&m_stRemoteAddr), m_nRemoteAddrLen) != 0) {
        return ListenFailed();
    }
    int on = 1;
    if (reuse && setsockopt(m_hSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        return ListenFailed();
    }
    ApplySocketBuffers();
    if (multicast) {
        // Both addresses stay in network byte order, as inet_addr returns them and ip_mreq expects
        // them.
        ip_mreq request{};
        request.imr_multiaddr.s_addr = inet_addr(address);
        request.imr_interface.s_addr = inet_addr(m_szMcastIf);
        if (setsockopt(m_hSocket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0) {
            return ListenFailed();
        }
    }
    // Reached only after every step that can fail the Listen has succeeded.
    WatchOwnSocket();
    return m_hSocket;
}

// Runs under Listen's lock and closes just the socket; unlike Close, it leaves the peers and
// queued rows alone.
int32_t TPUDPServer::ListenFailed()
{
    CloseSocket();
    return TP_ERR_FAILED;
}

int32_t TPUDPServer::PostSend(uint32_t peerKey, const char* data, int32_t len)
{
    return QueueRow(peerKey, data, len);
}

int32_t TPUDPServer::Close()
{
    TPObjectLock lock(m_pMutex);
    const int32_t rc = CloseSocket();
    DropQueuedRows();
    DropPeers();
    return rc;
}

int32_t TPUDPServer::Poll()
{
    TPObjectLock lock(m_pMutex);
    return PollDatagrams(lock, [this](int len, const sockaddr_storage& from, int fromLen, TPObjectLock* unlock) {
        HandleDatagram(len, from, fromLen, unlock);
    });
}

int32_t TPUDPServer::PollNoSelect()
{
    return Poll();
}

int32_t TPUDPServer::RawSend(uint32_t peerKey, const char* data, int32_t len)
{
    auto it = m_mapPeers.find(peerKey);
    // A row can outlive its peer, since ClosePeer leaves the queue untouched; the lookup at send
    // time catches that.
    if (it == m_mapPeers.end() || it->second == nullptr) {
        return TP_ERR_UNKNOWN_PEER;
    }
    return SocketSendTo(m_hSocket, data, len, 0, reinterpret_cast<const sockaddr*>(&it->second->m_stAddr),
                        it->second->m_nAddrLen);
}

int32_t TPUDPServer::OnReady(uint64_t, uint32_t ready, bool*)
{
    // onConnect is raised here with the lock held (no unlockAround).
    TPObjectLock lock(m_pMutex);
    return DrainDatagrams(ready, [this](int len, const sockaddr_storage& from, int fromLen, TPObjectLock*) {
        HandleDatagram(len, from, fromLen, nullptr);
    });
}

// A known key goes straight to onRecv. An unknown one is offered first, and a refused sender is
// not stored, so its next datagram is offered again.
void TPUDPServer::HandleDatagram(int len, const sockaddr_storage& from, int fromLen, TPObjectLock* unlockAround)
{
    const auto* sender = reinterpret_cast<const sockaddr*>(&from);
    const uint32_t key = PeerKey(sender);
    if (m_mapPeers.find(key) == m_mapPeers.end()) {
        char host[TP_ADDRESS_TEXT_LEN] = {};
        int port = 0;
        TPAddressToText(sender, fromLen, host, &port);
        // The record is filled before onConnect but enters the map only after a 0 answer, so
        // during the callback RawSend does not yet know the key.
        auto* record = new TPPeerRecord();
        std::memcpy(&record->m_stAddr, &from, sizeof from);
        record->m_nAddrLen = fromLen;
        record->m_hSocket = INVALID_SOCKET;
        record->m_nKey = key;
        if (unlockAround != nullptr) {
            unlockAround->Unlock();
        }
        const int32_t answer = m_pListener->onConnect(m_nObjectId, key, host, port);
        if (unlockAround != nullptr) {
            unlockAround->Lock();
        }
        // A listener that re-entered the object may have stored the key meanwhile.
        if (answer == 0 && m_mapPeers.emplace(key, record).second) {
            record = nullptr;
        }
        // Frees the record when the listener refused or the key was already stored. After a
        // successful insert the map owns it and the pointer is null, which makes this a no-op.
        delete record;
    }
    // Runs for refused senders too, so the answer to onConnect decides about replies, not about
    // delivery.
    m_pListener->onRecv(m_nObjectId, key, m_pRecvBuf, len);
}
