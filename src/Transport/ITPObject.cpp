/*
 * Holds the queueing, receiving and poller registration that the transport objects share. Posted
 * rows join one queue, leave through the subclass's RawSend when the object is driven, and are
 * released after the listener has heard of them. An object is driven in one of two ways:
 * PollDatagrams waits on the socket itself, while DrainDatagrams acts on what a poller has already
 * reported. Both receive into the same buffer, so a handler has to finish with one datagram before
 * the next is read.
 */
#include "Transport/ITPObject.h"

#include "Transport/TPAddress.h"
#include "Transport/TPObjectLock.h"
#include "platform/SocketPoller.h"
#include "platform/SocketWaitList.h"

#include <cstring>
#include <new>

namespace {

constexpr int32_t kDefaultBufferSize = 65536;

}  // namespace

ITPObject::ITPObject(ITPListener* listener, int32_t objectId)
    : m_hSocket(INVALID_SOCKET),
      m_stRemoteAddr(),
      m_nRemoteAddrLen(0),
      m_pPoller(nullptr),
      m_nPollToken(0),
      m_nWatched(0),
      m_nSendSeq(0),
      m_stLocalAddr(),
      m_nLocalAddrLen(0),
      m_pListener(listener),
      m_pMutex(nullptr),
      m_nObjectId(objectId),
      m_nNoDelay(0),
      m_nSockRecvBuf(kDefaultBufferSize),
      m_nSockSendBuf(kDefaultBufferSize),
      m_nRecvBufLen(kDefaultBufferSize),
      m_nTimeoutSec(0),
      m_nTimeoutUsec(1),
      m_pRecvBuf(new char[kDefaultBufferSize])
{
}

ITPObject::~ITPObject()
{
    delete[] m_pRecvBuf;
    m_pRecvBuf = nullptr;
    DropPeers();
    // Rows go back while m_RowPool still exists; members are destroyed only after this body ends.
    DropQueuedRows();
    for (auto& entry : m_mapPeerQueues) {
        for (DataRow* row : *entry.second) {
            row->Release();
        }
        delete entry.second;
    }
    m_mapPeerQueues.clear();
}

void ITPObject::InstallNullMutex()
{
    m_pMutex = new CNullMutex();
    m_pMutex->AddRef();
}

void ITPObject::ReleaseMutex()
{
    if (m_pMutex != nullptr) {
        m_pMutex->Release();
        m_pMutex = nullptr;
    }
}

int32_t ITPObject::ClosePeer(uint32_t)
{
    return TP_ERR_NOT_SUPPORTED;
}

int32_t ITPObject::Listen(const char*, int32_t, bool)
{
    return TP_ERR_NOT_SUPPORTED;
}

int32_t ITPObject::ConnectFrom(const char*, int32_t, const char*, int32_t)
{
    return TP_ERR_NOT_SUPPORTED;
}

int32_t ITPObject::Connect(const char*, int32_t)
{
    return TP_ERR_NOT_SUPPORTED;
}

int32_t ITPObject::Close()
{
    return 0;
}

TPSendQueue* ITPObject::GetSendQueue(uint32_t)
{
    return &m_queSend;
}

int32_t ITPObject::ClearSendQueue()
{
    TPObjectLock lock(m_pMutex);
    DropQueuedRows();
    WatchOwnSocket();
    return 0;
}

int32_t ITPObject::SendPending(bool* changed)
{
    TPObjectLock lock(m_pMutex);
    if (m_hSocket == INVALID_SOCKET || m_queSend.empty()) {
        return 0;
    }
    // The bare token stands for the object's first socket. As kReadable is not passed,
    // DrainDatagrams would make one attempt on the head row and skip its receive loop.
    return OnReady(m_nPollToken, SocketPoller::kWritable, changed);
}

int32_t ITPObject::SetNoDelay(int32_t noDelay)
{
    TPObjectLock lock(m_pMutex);
    m_nNoDelay = noDelay;
    return 0;
}

int32_t ITPObject::SetRecvBufferSize(int32_t size)
{
    TPObjectLock lock(m_pMutex);
    if (size < 1) {
        return TP_ERR_FAILED;
    }
    // Allocated before the old buffer is freed, so a failure leaves m_pRecvBuf and m_nRecvBufLen
    // still matching each other.
    char* buffer = new (std::nothrow) char[size];
    if (buffer == nullptr) {
        return TP_ERR_NO_MEMORY;
    }
    // Any pointer into the old buffer, such as the data given to onRecv, is dead from here on.
    delete[] m_pRecvBuf;
    m_pRecvBuf = buffer;
    m_nRecvBufLen = size;
    return 0;
}

int32_t ITPObject::SetSelectTimeout(int32_t seconds, int32_t microseconds)
{
    TPObjectLock lock(m_pMutex);
    if (seconds < 0 || microseconds < 0) {
        return TP_ERR_FAILED;
    }
    m_nTimeoutSec = seconds;
    m_nTimeoutUsec = microseconds;
    return 0;
}

int32_t ITPObject::SetSocketBufferSize(int32_t which, int32_t size)
{
    TPObjectLock lock(m_pMutex);
    if (size < 0) {
        return TP_ERR_NO_MEMORY;
    }
    if (which == 1) {
        m_nSockSendBuf = size;
    } else if (which == 2) {
        m_nSockRecvBuf = size;
    } else {
        return TP_ERR_FAILED;
    }
    return 0;
}

uint32_t ITPObject::NextSendId()
{
    ++m_nSendSeq;
    // Ids stay positive, so PostSend's result cannot be confused with a negative error code. For
    // example, a counter at 0x7FFEFFFF steps to 0x7FFF0000 and is set back to 1 before it is
    // returned.
    if (m_nSendSeq >= TP_SEND_ID_WRAP) {
        m_nSendSeq = 1;
    }
    return static_cast<uint32_t>(m_nSendSeq);
}

int32_t ITPObject::QueueRow(uint32_t peer, const char* data, int32_t len)
{
    TPObjectLock lock(m_pMutex);
    DataRow* row = m_RowPool.Get();
    // This is the queue's reference; SendHeadRow or DropQueuedRows gives it up again.
    row->AddRef();
    row->m_nBegun = 0;
    row->m_nPeer = peer;
    row->m_pData = data;
    row->m_nLen = static_cast<uint32_t>(len);
    row->m_hSocket = m_hSocket;
    row->m_nSendId = NextSendId();
    m_queSend.push_back(row);
    // Done after the push, because OwnInterest may depend on whether rows are waiting.
    WatchOwnSocket();
    return static_cast<int32_t>(row->m_nSendId);
}

bool ITPObject::SendHeadRow()
{
    if (m_queSend.empty()) {
        return false;
    }
    DataRow* row = m_queSend.front();
    const int32_t sent = RawSend(row->m_nPeer, row->m_pData, static_cast<int32_t>(row->m_nLen));
    // A short write counts as not sent. If 800 bytes of a 1200-byte row are accepted, m_pData and
    // m_nLen stay as they are and the next attempt offers all 1200 again.
    if (sent < 0 || static_cast<uint32_t>(sent) != row->m_nLen) {
        return false;
    }
    if (m_pListener != nullptr) {
        m_pListener->onSent(m_nObjectId, row->m_nPeer, row->m_nSendId, 0);
    }
    // The listener may have cleared the queue from inside onSent.
    if (!m_queSend.empty() && m_queSend.front() == row) {
        m_queSend.pop_front();
        row->Release();
    }
    return true;
}

void ITPObject::SendQueuedRows()
{
    // The number of attempts is fixed at the start, so a listener that posts a new row from each
    // onSent cannot keep this loop running. A refused head row is not skipped, which keeps the
    // order: with three rows and a blocked socket, the first is tried three times and the others
    // not at all.
    for (size_t attempts = m_queSend.size(); attempts > 0 && !m_queSend.empty(); --attempts) {
        SendHeadRow();
    }
}

void ITPObject::DropQueuedRows()
{
    for (DataRow* row : m_queSend) {
        row->Release();
    }
    m_queSend.clear();
}

void ITPObject::DropPeers()
{
    for (auto& entry : m_mapPeers) {
        delete entry.second;
    }
    m_mapPeers.clear();
}

int ITPObject::WaitOwnSocket(bool wantWrite, bool* readable, bool* writable)
{
    const uint32_t interest = SocketPoller::kReadable | (wantWrite ? SocketPoller::kWritable : 0u);
    // With the constructor's values of 0 seconds and 1 microsecond the wait is hardly more than a
    // check; SetSelectTimeout makes it a real wait.
    const timeval timeout{m_nTimeoutSec, m_nTimeoutUsec};
    uint32_t ready = 0;
    const int n = SocketWaitList::WaitOne(m_hSocket, interest, &timeout, &ready);
    *readable = n > 0 && (ready & (SocketPoller::kReadable | SocketPoller::kError)) != 0;
    *writable = n > 0 && wantWrite && (ready & (SocketPoller::kWritable | SocketPoller::kError)) != 0;
    return n;
}

int ITPObject::ReceiveDatagram(sockaddr_storage* from, int* fromLen)
{
    *fromLen = static_cast<int>(sizeof(sockaddr_storage));
    // fromLen goes in as the room available and comes back as the length of the sender's address,
    // so it has to be reset before every receive.
    return SocketRecvFrom(m_hSocket, m_pRecvBuf, m_nRecvBufLen, 0, reinterpret_cast<sockaddr*>(from), fromLen);
}

int32_t ITPObject::PollDatagrams(TPObjectLock& lock, const DatagramHandler& handle)
{
    if (m_hSocket == INVALID_SOCKET) {
        return -1;
    }
    bool readable = false;
    bool writable = false;
    // Writability is asked for only while rows wait. An idle datagram socket is nearly always
    // writable and would end each wait at once.
    const int n = WaitOwnSocket(!m_queSend.empty(), &readable, &writable);
    if (n == 0) {
        return 1;
    }
    if (n < 0) {
        return -1;
    }
    if (readable) {
        sockaddr_storage from;
        int fromLen;
        const int len = ReceiveDatagram(&from, &fromLen);
        // A failed receive or an empty datagram is not handed on, yet the call still returns 0 as
        // activity.
        if (len >= 1 && m_pListener != nullptr) {
            handle(len, from, fromLen, &lock);
        }
    }
    // The queue is tested again because the listener, called through the handler, may have cleared
    // it.
    if (writable && !m_queSend.empty()) {
        SendQueuedRows();
    }
    return 0;
}

int32_t ITPObject::DrainDatagrams(uint32_t ready, const DatagramHandler& handle)
{
    int32_t actions = 0;
    // The head row is tried whatever the ready bits say; on a non-blocking socket a vain attempt
    // costs one call. Later rows wait for further calls.
    if (!m_queSend.empty() && SendHeadRow()) {
        actions = 1;
    }
    // The socket is tested after the send because onSent may have led to a close. kError also
    // enters the loop, so that the receive collects the pending error.
    if (m_hSocket != INVALID_SOCKET && (ready & (SocketPoller::kReadable | SocketPoller::kError)) != 0) {
        // Reading counts as one action however many datagrams arrive: one row sent and five
        // datagrams read give 2.
        ++actions;
        for (;;) {
            sockaddr_storage from;
            int fromLen;
            const int len = ReceiveDatagram(&from, &fromLen);
            // This is the usual way out: a non-blocking receive fails once nothing is waiting.
            if (len < 0) {
                break;
            }
            if (m_pListener != nullptr) {
                // Without a lock argument the handler cannot release the lock around onConnect. An
                // empty datagram is handed on here, unlike in PollDatagrams.
                handle(len, from, fromLen, nullptr);
            }
            if (len == 0) {
                break;
            }
        }
    }
    return actions;
}

// DrainDatagrams depends on this mode; on a blocking socket its loop would hang after the last
// waiting datagram.
bool ITPObject::SetNonBlocking()
{
    unsigned long on = 1;
    return ioctlsocket(m_hSocket, FIONBIO, &on) == 0;
}

void ITPObject::ApplySocketBuffers()
{
    if (m_nSockRecvBuf > 0) {
        setsockopt(m_hSocket, SOL_SOCKET, SO_RCVBUF, &m_nSockRecvBuf, sizeof m_nSockRecvBuf);
    }
    if (m_nSockSendBuf > 0) {
        setsockopt(m_hSocket, SOL_SOCKET, SO_SNDBUF, &m_nSockSendBuf, sizeof m_nSockSendBuf);
    }
}

int32_t ITPObject::AttachPoller(SocketPoller* poller, uint64_t token)
{
    TPObjectLock lock(m_pMutex);
    if (poller != m_pPoller) {
        // Has to run before m_pPoller is replaced, since UnwatchSocket removes the socket from the
        // poller stored there.
        UnwatchSocket(m_hSocket, &m_nWatched);
    }
    m_pPoller = poller;
    m_nPollToken = token;
    // Registered again under the new token: the poller's Add replaces a registration it holds.
    m_nWatched = 0;
    // With a null poller this does nothing, which leaves the object detached.
    WatchOwnSocket();
    return 0;
}

uint32_t ITPObject::OwnInterest() const
{
    return SocketPoller::kReadable;
}

void ITPObject::WatchOwnSocket()
{
    if (m_hSocket != INVALID_SOCKET) {
        WatchSocket(m_hSocket, 0, OwnInterest(), &m_nWatched);
    }
}

void ITPObject::WatchSocket(SOCKET s, uint16_t own, uint32_t interest, uint32_t* registered)
{
    if (m_pPoller == nullptr || *registered == interest) {
        return;
    }
    // The OR works only because the token's low 16 bits are 0: token 0x50000 with own bits 3 gives
    // 0x50003.
    const uint64_t token = m_nPollToken | own;
    // A failure of either call is recorded as 0, so the next call with a non-zero interest starts
    // over with Add. The caller is not told.
    const int rc = *registered == 0 ? m_pPoller->Add(s, token, interest) : m_pPoller->Modify(s, token, interest);
    *registered = rc == 0 ? interest : 0;
}

void ITPObject::UnwatchSocket(SOCKET s, uint32_t* registered)
{
    if (m_pPoller != nullptr && *registered != 0 && s != INVALID_SOCKET) {
        m_pPoller->Remove(s);
    }
    *registered = 0;
}

int32_t ITPObject::CloseSocket()
{
    if (m_hSocket == INVALID_SOCKET) {
        return 0;
    }
    // Removed before the close: the number may be reused at once by a socket of another session.
    UnwatchSocket(m_hSocket, &m_nWatched);
    const int32_t rc = closesocket(m_hSocket);
    // Set even when closesocket fails, so a second call returns 0 and cannot close a number that
    // now belongs to another socket.
    m_hSocket = INVALID_SOCKET;
    return rc;
}

void ITPObject::RecordLocalAddress(const char* localAddress, int32_t localPort, const char* remoteAddress,
                                   int32_t remotePort)
{
    TPObjectLock lock(m_pMutex);
    // Port 0 leaves m_stLocalAddr and its length untouched.
    if (localPort == 0) {
        return;
    }
    const uint16_t port = static_cast<uint16_t>(localPort);
    if (localAddress != nullptr) {
        TPResolveAddress(localAddress, port, &m_stLocalAddr, &m_nLocalAddrLen);
        return;
    }
    // Zeroed so that the family is defined even if the remote cannot be resolved; the choice below
    // then falls to the IPv6 wildcard. An IPv4 remote with local port 5000 records the IPv4
    // wildcard with port 5000.
    sockaddr_storage remote{};
    int remoteLen = 0;
    TPResolveAddress(remoteAddress, static_cast<uint16_t>(remotePort), &remote, &remoteLen);
    TPResolveAddress(remote.ss_family == AF_INET ? "0.0.0.0" : "::", port, &m_stLocalAddr, &m_nLocalAddrLen);
}
