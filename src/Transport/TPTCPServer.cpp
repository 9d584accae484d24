/*
 * Accepts TCP clients on one listening socket and exchanges bytes with them. Records live in
 * m_mapPeers by client id, send queues in m_mapPeerQueues by socket value, and m_mapTokens leads
 * from a poller token to the id. Poll waits by itself on a snapshot of the clients, while OnReady
 * serves the one socket an outside poller reports. When a stream ends, ReceiveFrom puts the socket
 * in m_setEnded, which bars further rows, and CloseClient removes the client afterwards. Listener
 * calls may change these tables, so code that goes on after one checks them again.
 */
#include "Transport/TPTCPServer.h"

#include "Transport/TPAddress.h"
#include "Transport/TPObjectLock.h"
#include "platform/SocketPoller.h"

#include <vector>

namespace {

constexpr int kBacklog = 32;

}  // namespace

TPTCPServer::TPTCPServer(ITPListener* listener, int32_t objectId)
    : TPTCPObject(listener, objectId), m_nLastToken(0)
{
    InstallNullMutex();
}

TPTCPServer::~TPTCPServer()
{
    Close();
    ReleaseMutex();
    m_mtxClosePending.Destroy();
}

int32_t TPTCPServer::ClosePeer(uint32_t clientId)
{
    // Takes only the pending list's mutex, not the object lock; the close itself happens at the
    // start of the next Poll, so the client stays in the tables until then.
    AX_Guard<AX_Mutex> guard(m_mtxClosePending);
    m_queClosePending.push_back(static_cast<int32_t>(clientId));
    return 0;
}

int32_t TPTCPServer::Listen(const char* address, int32_t port, bool)
{
    TPObjectLock lock(m_pMutex);
    // Here m_stRemoteAddr holds the local address to listen on; without an address that is every
    // IPv4 interface.
    TPResolveAddress(address != nullptr ? address : "0.0.0.0", static_cast<uint16_t>(port), &m_stRemoteAddr,
                     &m_nRemoteAddrLen);
    if (m_hSocket == INVALID_SOCKET) {
        m_hSocket = socket(m_stRemoteAddr.ss_family, SOCK_STREAM, IPPROTO_TCP);
        if (m_hSocket == INVALID_SOCKET) {
            return TP_ERR_FAILED;
        }
    }
    if (!SetNonBlocking()) {
        WSAGetLastError();
        CloseAll(nullptr);
        return TP_ERR_NON_BLOCKING;
    }
    // No SO_REUSEADDR (nor SO_REUSEPORT): the port cannot be shared with any other socket.
    if (bind(m_hSocket, reinterpret_cast<const sockaddr*>(&m_stRemoteAddr), m_nRemoteAddrLen) != 0 ||
        listen(m_hSocket, kBacklog) != 0) {
        CloseAll(nullptr);
        return TP_ERR_FAILED;
    }
    ApplySocketBuffers();
    WatchOwnSocket();
    return m_hSocket;
}

void TPTCPServer::CloseClientSocket(TPPeerRecord* client)
{
    if (client->m_hSocket == INVALID_SOCKET) {
        return;
    }
    // Out of the poller first: the number may be reused at once by another connection.
    UnwatchSocket(client->m_hSocket, &client->m_nWatched);
    closesocket(client->m_hSocket);
    // Frees the token for NextToken. The record's m_hSocket keeps its old value, so the caller
    // must discard the record rather than close it twice.
    m_mapTokens.erase(client->m_nToken);
}

void TPTCPServer::CloseAll(int32_t* listenResult)
{
    for (auto& entry : m_mapPeers) {
        CloseClientSocket(entry.second);
    }
    DropPeers();
    m_mapTokens.clear();
    m_setEnded.clear();
    const int32_t rc = CloseSocket();
    if (listenResult != nullptr) {
        *listenResult = rc;
    }
}

int32_t TPTCPServer::Close()
{
    TPObjectLock lock(m_pMutex);
    int32_t rc = 0;
    CloseAll(&rc);
    for (auto& entry : m_mapPeerQueues) {
        DropRows(*entry.second);
        delete entry.second;
    }
    m_mapPeerQueues.clear();
    return rc;
}

void TPTCPServer::CloseClient(uint32_t clientId)
{
    TPObjectLock lock(m_pMutex);
    auto found = m_mapPeers.find(clientId);
    if (found == m_mapPeers.end()) {
        return;
    }
    // Kept because the record is deleted before the entries keyed by socket are cleaned up.
    const SOCKET s = found->second->m_hSocket;
    CloseClientSocket(found->second);
    delete found->second;
    m_mapPeers.erase(found);
    if (s == INVALID_SOCKET) {
        return;
    }
    // The system may give the same socket number to the next connection, which would otherwise
    // inherit this client's ended mark and its unsent rows.
    m_setEnded.erase(s);
    auto queue = m_mapPeerQueues.find(static_cast<uint32_t>(s));
    if (queue != m_mapPeerQueues.end()) {
        DropRows(*queue->second);
        delete queue->second;
        m_mapPeerQueues.erase(queue);
    }
}

void TPTCPServer::RunPendingCloses()
{
    std::deque<int32_t> pending;
    {
        AX_Guard<AX_Mutex> guard(m_mtxClosePending);
        if (m_queClosePending.empty()) {
            return;
        }
        // Swapping holds the mutex for a moment only: ids that arrive during the closes wait for
        // the next Poll. An id listed twice does nothing the second time, as CloseClient finds no
        // record.
        pending.swap(m_queClosePending);
    }
    for (int32_t id : pending) {
        CloseClient(static_cast<uint32_t>(id));
    }
}

bool TPTCPServer::AcceptOne(TPObjectLock& lock)
{
    sockaddr_storage from{};
    socklen_t fromLen = sizeof from;
    const SOCKET s = accept(m_hSocket, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (s == INVALID_SOCKET) {
        return false;
    }
    TPPeerRecord* record = new TPPeerRecord{from, static_cast<int32_t>(fromLen), s, TPNextClientId(), 0, 0};
    char host[TP_ADDRESS_TEXT_LEN] = {0};
    int port = 0;
    TPAddressToText(reinterpret_cast<const sockaddr*>(&from), static_cast<int>(fromLen), host, &port);
    // Without a listener the answer stays -1, so the connection is refused.
    int32_t answer = -1;
    if (m_pListener != nullptr) {
        lock.Unlock();
        answer = m_pListener->onConnect(m_nObjectId, record->m_nKey, host, port);
        lock.Lock();
    }
    // The lock was open during onConnect, so the server may have been closed meanwhile. The record
    // is not in any table yet, so closing the socket and deleting the record undoes everything.
    if (answer != 0 || m_hSocket == INVALID_SOCKET) {
        closesocket(s);
        delete record;
        return false;
    }
    // Entered only after the listener agreed; a PostSend for this id from inside onConnect is
    // answered with TP_ERR_UNKNOWN_PEER.
    m_mapPeers[record->m_nKey] = record;
    ApplyStreamOptions(s);
    unsigned long on = 1;
    if (ioctlsocket(s, FIONBIO, &on) != 0) {
        WSAGetLastError();
    }
    record->m_nToken = NextToken();
    // Without a free token the client stays out of the poller but is still served by Poll.
    if (record->m_nToken != 0) {
        m_mapTokens[record->m_nToken] = record->m_nKey;
        WatchClient(record);
    }
    return true;
}

uint16_t TPTCPServer::NextToken()
{
    // 65536 steps visit every 16-bit value once: after 65535 the counter wraps to 0, which is
    // skipped, and goes on at 1. The result is 0 only when all 65535 others are taken.
    for (uint32_t tries = 0; tries < 0x10000; ++tries) {
        ++m_nLastToken;
        if (m_nLastToken != 0 && m_mapTokens.count(m_nLastToken) == 0) {
            return m_nLastToken;
        }
    }
    return 0;
}

void TPTCPServer::WatchClient(TPPeerRecord* client)
{
    if (client->m_nToken == 0 || client->m_hSocket == INVALID_SOCKET || m_setEnded.count(client->m_hSocket) != 0) {
        return;
    }
    auto queue = m_mapPeerQueues.find(static_cast<uint32_t>(client->m_hSocket));
    // Write interest depends on waiting rows, as an idle connection is writable nearly all the
    // time.
    const bool rows = queue != m_mapPeerQueues.end() && queue->second != nullptr && !queue->second->empty();
    WatchSocket(client->m_hSocket, client->m_nToken, SocketPoller::kReadable | (rows ? SocketPoller::kWritable : 0u),
                &client->m_nWatched);
}

int32_t TPTCPServer::AttachPoller(SocketPoller* poller, uint64_t token)
{
    TPObjectLock lock(m_pMutex);
    if (poller != m_pPoller) {
        for (auto& entry : m_mapPeers) {
            UnwatchSocket(entry.second->m_hSocket, &entry.second->m_nWatched);
        }
    }
    ITPObject::AttachPoller(poller, token);
    for (auto& entry : m_mapPeers) {
        // Back to not registered, also when the same poller is attached again, before WatchClient
        // registers the client anew.
        entry.second->m_nWatched = 0;
        WatchClient(entry.second);
    }
    return 0;
}

int32_t TPTCPServer::PostSend(uint32_t clientId, const char* data, int32_t len)
{
    TPObjectLock lock(m_pMutex);
    auto found = m_mapPeers.find(clientId);
    if (found == m_mapPeers.end() || found->second == nullptr) {
        return TP_ERR_UNKNOWN_PEER;
    }
    const SOCKET s = found->second->m_hSocket;
    // Nothing more is written to a client whose connection ended; a row for it would only wait to
    // be dropped.
    if (m_setEnded.count(s) != 0) {
        return TP_ERR_UNKNOWN_PEER;
    }
    TPSendQueue*& queue = m_mapPeerQueues[static_cast<uint32_t>(s)];
    if (queue == nullptr) {
        queue = new TPSendQueue();
    } else if (QueueFull(*queue)) {
        return TP_ERR_FAILED;
    }
    DataRow* row = m_RowPool.Get();
    row->AddRef();
    row->m_nBegun = 0;
    row->m_nPeer = clientId;
    // Only the pointer is stored, so the caller's bytes must stay valid until the row is sent or
    // dropped.
    row->m_pData = data;
    row->m_nLen = static_cast<uint32_t>(len);
    row->m_hSocket = s;
    ++m_nSendSeq;
    // Ids run up to TP_SEND_ID_WRAP - 1 and start again at 1.
    if (m_nSendSeq >= TP_SEND_ID_WRAP) {
        m_nSendSeq = 1;
    }
    row->m_nSendId = static_cast<uint32_t>(m_nSendSeq);
    queue->push_back(row);
    WatchClient(found->second);
    return m_nSendSeq;
}

bool TPTCPServer::ReceiveFrom(TPPeerRecord* client, TPObjectLock& lock)
{
    const int got = SocketRecv(client->m_hSocket, m_pRecvBuf, m_nRecvBufLen, 0);
    if (got > 0) {
        if (m_pListener != nullptr) {
            m_pListener->onRecv(m_nObjectId, client->m_nKey, m_pRecvBuf, got);
        }
        return true;
    }
    if (got < 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
        return true;
    }
    const uint32_t id = client->m_nKey;
    // Out of the poller at once: the socket stays readable (its end) until it is closed.
    auto found = m_mapPeers.find(id);
    // client may be a caller's copy, so the table's own record is the one whose m_nWatched must be
    // updated.
    if (found != m_mapPeers.end()) {
        UnwatchSocket(found->second->m_hSocket, &found->second->m_nWatched);
    }
    // Marked before the lock opens, so a PostSend from inside onClose is already refused.
    m_setEnded.insert(client->m_hSocket);
    if (m_pListener != nullptr) {
        lock.Unlock();
        m_pListener->onClose(m_nObjectId, id);
        lock.Lock();
    }
    return false;
}

TPSendQueue* TPTCPServer::WritableQueue(const TPPeerRecord& client) const
{
    if (m_setEnded.count(client.m_hSocket) != 0) {
        return nullptr;
    }
    auto found = m_mapPeerQueues.find(static_cast<uint32_t>(client.m_hSocket));
    if (found == m_mapPeerQueues.end() || found->second == nullptr || found->second->empty()) {
        return nullptr;
    }
    return found->second;
}

int32_t TPTCPServer::WriteQueue(TPSendQueue& queue)
{
    int32_t attempts = 0;
    // Bounded by the rows present at the start, so a listener that posts from onSent cannot keep
    // one client writing forever; the emptiness test covers an onSent that dropped the rows.
    for (size_t left = queue.size(); left > 0 && !queue.empty(); --left) {
        ++attempts;
        // Marks a partly written row begun, so ClearSendQueue keeps it and the stream stays whole.
        if (WriteHeadRow(queue, true) != WRITE_COMPLETE) {
            break;
        }
    }
    return attempts;
}

void TPTCPServer::DropEmptyQueues()
{
    // Erases null entries only; a queue that has run out of rows stays for the client's next
    // PostSend.
    for (auto it = m_mapPeerQueues.begin(); it != m_mapPeerQueues.end();) {
        if (it->second == nullptr) {
            it = m_mapPeerQueues.erase(it);
        } else {
            ++it;
        }
    }
}

int32_t TPTCPServer::Poll()
{
    TPObjectLock lock(m_pMutex);
    if (m_hSocket == INVALID_SOCKET) {
        return TP_ERR_FAILED;
    }
    // Runs before the snapshot so that a client due to be closed is not waited for.
    RunPendingCloses();
    // A snapshot of the clients the wait is for: onConnect and onClose release the lock, and the
    // listener may change the table meanwhile.
    m_waitList.Clear();
    m_vecPolled.clear();
    // The listening socket takes position 0, so the client at m_vecPolled[i] has its result at i +
    // 1.
    m_waitList.Add(m_hSocket, SocketPoller::kReadable);
    for (auto& entry : m_mapPeers) {
        m_vecPolled.push_back(*entry.second);
        const bool rows = WritableQueue(*entry.second) != nullptr;
        m_waitList.Add(entry.second->m_hSocket, SocketPoller::kReadable | (rows ? SocketPoller::kWritable : 0u));
    }
    const timeval timeout{m_nTimeoutSec, m_nTimeoutUsec};
    const int n = m_waitList.Wait(&timeout);
    if (n == 0) {
        return 1;
    }
    if (n < 0) {
        return TP_ERR_FAILED;
    }
    const uint32_t readBits = SocketPoller::kReadable | SocketPoller::kError;
    const uint32_t writeBits = SocketPoller::kWritable | SocketPoller::kError;
    if ((m_waitList.Ready(0) & readBits) != 0) {
        AcceptOne(lock);
    }
    for (size_t i = 0; i < m_vecPolled.size(); ++i) {
        TPPeerRecord& client = m_vecPolled[i];
        // A client removed by the listener since the snapshot is skipped; one accepted just above
        // is waited for from the next Poll.
        if ((m_waitList.Ready(static_cast<int>(i) + 1) & readBits) == 0 || m_mapPeers.count(client.m_nKey) == 0) {
            continue;
        }
        if (!ReceiveFrom(&client, lock)) {
            // The close is left to the next Poll, and the receive pass stops here; other readable
            // clients still have their data waiting then.
            ClosePeer(client.m_nKey);
            break;
        }
    }
    DropEmptyQueues();
    for (size_t i = 0; i < m_vecPolled.size(); ++i) {
        TPPeerRecord& client = m_vecPolled[i];
        if ((m_waitList.Ready(static_cast<int>(i) + 1) & writeBits) == 0 || m_mapPeers.count(client.m_nKey) == 0) {
            continue;
        }
        // The snapshot's socket value is enough to find the queue; a client that ended above
        // yields null.
        TPSendQueue* queue = WritableQueue(client);
        if (queue != nullptr) {
            WriteQueue(*queue);
            WatchClient(m_mapPeers[client.m_nKey]);
        }
    }
    return 0;
}

int32_t TPTCPServer::PollNoSelect()
{
    return Poll();
}

TPSendQueue* TPTCPServer::GetSendQueue(uint32_t clientId)
{
    auto found = m_mapPeers.find(clientId);
    if (found == m_mapPeers.end()) {
        return nullptr;
    }
    auto queue = m_mapPeerQueues.find(static_cast<uint32_t>(found->second->m_hSocket));
    return queue == m_mapPeerQueues.end() ? nullptr : queue->second;
}

int32_t TPTCPServer::ClearSendQueue()
{
    TPObjectLock lock(m_pMutex);
    for (auto it = m_mapPeerQueues.begin(); it != m_mapPeerQueues.end();) {
        TPSendQueue* queue = it->second;
        if (queue != nullptr) {
            KeepBegunRows(*queue);
        }
        if (queue == nullptr || queue->empty()) {
            // Deletes queues with nothing begun, so what remains is at most one half-sent row per
            // queue.
            delete queue;
            it = m_mapPeerQueues.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& entry : m_mapPeers) {
        WatchClient(entry.second);
    }
    return 0;
}

int32_t TPTCPServer::RawSend(uint32_t clientId, const char* data, int32_t len)
{
    auto found = m_mapPeers.find(clientId);
    if (found == m_mapPeers.end() || found->second->m_hSocket == INVALID_SOCKET) {
        return TP_ERR_UNKNOWN_PEER;
    }
    if (len == 0 || data == nullptr) {
        return 0;
    }
    return SocketSend(found->second->m_hSocket, data, len, 0);
}

int32_t TPTCPServer::OnReady(uint64_t token, uint32_t ready, bool* changed)
{
    const bool readable = (ready & (SocketPoller::kReadable | SocketPoller::kError)) != 0;
    const bool writable = (ready & (SocketPoller::kWritable | SocketPoller::kError)) != 0;
    // The low 16 bits name the socket: 0x30005 gives 5, a client, and 0x30000 gives 0, the
    // listening socket.
    const uint16_t own = static_cast<uint16_t>(token & 0xFFFF);
    bool ended = false;
    uint32_t clientId = 0;
    int32_t actions = 0;
    {
        TPObjectLock lock(m_pMutex);
        if (m_hSocket == INVALID_SOCKET) {
            return 0;
        }
        if (own == 0) {
            if (readable) {
                actions = 1;
                if (AcceptOne(lock) && changed != nullptr) {
                    *changed = true;
                }
            }
            return actions;
        }
        auto token16 = m_mapTokens.find(own);
        if (token16 == m_mapTokens.end()) {
            return 0;
        }
        clientId = token16->second;
        auto found = m_mapPeers.find(clientId);
        if (found == m_mapPeers.end() || m_setEnded.count(found->second->m_hSocket) != 0) {
            return 0;
        }
        // A copy: onClose releases the lock, and the listener may change the table meanwhile.
        TPPeerRecord client = *found->second;
        if (readable) {
            ++actions;
            if (!ReceiveFrom(&client, lock)) {
                ended = true;
                if (changed != nullptr) {
                    *changed = true;
                }
            }
        }
        // Looked up again because the listener may have removed the client during ReceiveFrom.
        found = m_mapPeers.find(clientId);
        if (!ended && found != m_mapPeers.end()) {
            TPSendQueue* queue = writable ? WritableQueue(*found->second) : nullptr;
            if (queue != nullptr) {
                actions += WriteQueue(*queue);
                found = m_mapPeers.find(clientId);
            }
            if (found != m_mapPeers.end()) {
                WatchClient(found->second);
            }
        }
    }
    // CloseClient takes the lock itself, so the close runs after the scope above. Unlike a
    // ClosePeer request, it does not wait for a Poll.
    if (ended) {
        CloseClient(clientId);
    }
    return actions;
}

int32_t TPTCPServer::SendPending(bool*)
{
    TPObjectLock lock(m_pMutex);
    int32_t actions = 0;
    for (auto& entry : m_mapPeers) {
        // Tries each client with rows without asking for readiness; a full socket makes the write
        // fail, its row stays, and WatchClient keeps write interest for it.
        TPSendQueue* queue = WritableQueue(*entry.second);
        if (queue != nullptr) {
            actions += WriteQueue(*queue);
            WatchClient(entry.second);
        }
    }
    return actions;
}
