#include "Transport/TPTCPServer.h"

#include "Transport/TPAddress.h"
#include "Transport/TPObjectLock.h"

#include <vector>

namespace {

constexpr int kBacklog = 32;

}  // namespace

TPTCPServer::TPTCPServer(ITPListener* listener, int32_t objectId) : TPTCPObject(listener, objectId)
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
    AX_Guard<AX_Mutex> guard(m_mtxClosePending);
    m_queClosePending.push_back(static_cast<int32_t>(clientId));
    return 0;
}

int32_t TPTCPServer::Listen(const char* address, int32_t port, bool)
{
    TPObjectLock lock(m_pMutex);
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
    return m_hSocket;
}

void TPTCPServer::CloseAll(int32_t* listenResult)
{
    for (auto& entry : m_mapPeers) {
        if (entry.second->m_hSocket != INVALID_SOCKET) {
            closesocket(entry.second->m_hSocket);
        }
    }
    DropPeers();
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
    const SOCKET s = found->second->m_hSocket;
    delete found->second;
    m_mapPeers.erase(found);
    if (s == INVALID_SOCKET) {
        return;
    }
    closesocket(s);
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
    TPPeerRecord* record = new TPPeerRecord{from, static_cast<int32_t>(fromLen), s, TPNextClientId()};
    char host[TP_ADDRESS_TEXT_LEN] = {0};
    int port = 0;
    TPAddressToText(reinterpret_cast<const sockaddr*>(&from), static_cast<int>(fromLen), host, &port);
    int32_t answer = -1;
    if (m_pListener != nullptr) {
        lock.Unlock();
        answer = m_pListener->onConnect(m_nObjectId, record->m_nKey, host, port);
        lock.Lock();
    }
    if (answer != 0 || m_hSocket == INVALID_SOCKET) {
        closesocket(s);
        delete record;
        return false;
    }
    m_mapPeers[record->m_nKey] = record;
    ApplyStreamOptions(s);
    unsigned long on = 1;
    if (ioctlsocket(s, FIONBIO, &on) != 0) {
        WSAGetLastError();
    }
    return true;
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
    row->m_pData = data;
    row->m_nLen = static_cast<uint32_t>(len);
    row->m_hSocket = s;
    ++m_nSendSeq;
    if (m_nSendSeq >= TP_SEND_ID_WRAP) {
        m_nSendSeq = 1;
    }
    row->m_nSendId = static_cast<uint32_t>(m_nSendSeq);
    queue->push_back(row);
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
    m_setEnded.insert(client->m_hSocket);
    if (m_pListener != nullptr) {
        lock.Unlock();
        m_pListener->onClose(m_nObjectId, id);
        lock.Lock();
    }
    return false;
}

TPSendQueue* TPTCPServer::WritableQueue(SOCKET s, TPSendQueue* queue) const
{
    if (queue == nullptr || queue->empty() || m_setEnded.count(s) != 0) {
        return nullptr;
    }
    return queue;
}

void TPTCPServer::DropEmptyQueues()
{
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
    RunPendingCloses();
    TPFdSet readSet;
    TPFdSet writeSet;
    int maxSocket = m_hSocket;
    readSet.Add(m_hSocket);
    for (auto& entry : m_mapPeers) {
        readSet.Add(entry.second->m_hSocket);
        maxSocket = std::max(maxSocket, entry.second->m_hSocket);
    }
    for (auto& entry : m_mapPeerQueues) {
        if (entry.second != nullptr && !entry.second->empty()) {
            const SOCKET s = static_cast<SOCKET>(entry.first);
            writeSet.Add(s);
            maxSocket = std::max(maxSocket, s);
        }
    }
    timeval timeout{m_nTimeoutSec, m_nTimeoutUsec};
    int n = select(maxSocket + 1, &readSet, &writeSet, nullptr, &timeout);
    if (n == 0) {
        return 1;
    }
    if (n < 0) {
        return TP_ERR_FAILED;
    }
    if (readSet.IsSet(m_hSocket)) {
        --n;
        AcceptOne(lock);
    }
    if (n >= 1) {
        // A snapshot: onConnect and onClose release the lock, and the listener may change the table.
        std::vector<TPPeerRecord> clients;
        for (auto& entry : m_mapPeers) {
            clients.push_back(*entry.second);
        }
        for (TPPeerRecord& client : clients) {
            if (n < 1) {
                break;
            }
            if (!readSet.IsSet(client.m_hSocket) || m_mapPeers.count(client.m_nKey) == 0) {
                continue;
            }
            --n;
            if (!ReceiveFrom(&client, lock)) {
                ClosePeer(client.m_nKey);
                break;
            }
        }
    }
    if (n > 0) {
        DropEmptyQueues();
        for (auto& entry : m_mapPeerQueues) {
            const SOCKET s = static_cast<SOCKET>(entry.first);
            TPSendQueue* queue = WritableQueue(s, entry.second);
            if (queue == nullptr || !writeSet.IsSet(s)) {
                continue;
            }
            for (size_t attempts = queue->size(); attempts > 0 && !queue->empty(); --attempts) {
                if (WriteHeadRow(*queue, true) != WRITE_COMPLETE) {
                    break;
                }
            }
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
            delete queue;
            it = m_mapPeerQueues.erase(it);
        } else {
            ++it;
        }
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

int32_t TPTCPServer::FillFdSets(int* maxSocket, TPFdSet* readSet, TPFdSet* writeSet)
{
    TPObjectLock lock(m_pMutex);
    auto add = [&](SOCKET s) {
        if (readSet != nullptr) {
            readSet->Add(s);
        }
        if (writeSet != nullptr) {
            writeSet->Add(s);
        }
        if (maxSocket != nullptr && s > *maxSocket) {
            *maxSocket = s;
        }
    };
    if (m_hSocket != INVALID_SOCKET) {
        add(m_hSocket);
    }
    for (auto& entry : m_mapPeers) {
        add(entry.second->m_hSocket);
    }
    return 0;
}

int32_t TPTCPServer::OnSelect(int* ready, TPFdSet* readSet, TPFdSet* writeSet, bool* changed)
{
    std::vector<uint32_t> ended;
    int32_t actions = 0;
    {
        TPObjectLock lock(m_pMutex);
        if (m_hSocket == INVALID_SOCKET || *ready < 1) {
            return 0;
        }
        if (readSet != nullptr && readSet->IsSet(m_hSocket)) {
            --*ready;
            actions = 1;
            if (AcceptOne(lock) && changed != nullptr) {
                *changed = true;
            }
        }
        bool someWritable = false;
        if (*ready >= 1) {
            std::vector<TPPeerRecord> clients;
            for (auto& entry : m_mapPeers) {
                clients.push_back(*entry.second);
            }
            for (TPPeerRecord& client : clients) {
                if (*ready < 1) {
                    break;
                }
                const bool readable = readSet != nullptr && readSet->IsSet(client.m_hSocket);
                if (readable) {
                    --*ready;
                }
                if (writeSet != nullptr && writeSet->IsSet(client.m_hSocket) && *ready >= 1) {
                    --*ready;
                    someWritable = true;
                }
                if (!readable || m_mapPeers.count(client.m_nKey) == 0 || m_setEnded.count(client.m_hSocket) != 0) {
                    continue;
                }
                ++actions;
                if (!ReceiveFrom(&client, lock)) {
                    ended.push_back(client.m_nKey);
                    if (changed != nullptr) {
                        *changed = true;
                    }
                }
            }
        }
        if (someWritable) {
            DropEmptyQueues();
            for (auto& entry : m_mapPeerQueues) {
                const SOCKET s = static_cast<SOCKET>(entry.first);
                TPSendQueue* queue = WritableQueue(s, entry.second);
                if (queue != nullptr && writeSet->IsSet(s)) {
                    ++actions;
                    // Marks a partly written row begun, so ClearSendQueue keeps it and the stream
                    // stays whole.
                    WriteHeadRow(*queue, true);
                }
            }
        }
    }
    for (uint32_t id : ended) {
        CloseClient(id);
    }
    return actions;
}
