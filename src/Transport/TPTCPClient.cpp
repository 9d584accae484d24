/*
 * Opens one outgoing TCP connection and moves bytes over it both ways for a listener. Connect
 * starts a non-blocking connect and waits for its outcome; after that Poll, PollNoSelect or
 * OnReady drives the traffic, each reading first through ReceiveOnce and then writing queued rows
 * with WriteHeadRow. An ended connection takes one path: onClose, then CloseStep. Steps that drain
 * the queue or change the connect state call WatchOwnSocket, so the poller's interest follows
 * OwnInterest.
 */
#include "Transport/TPTCPClient.h"

#include "Transport/TPAddress.h"
#include "Transport/TPObjectLock.h"
#include "platform/SocketPoller.h"
#include "platform/SocketWaitList.h"

TPTCPClient::TPTCPClient(ITPListener* listener, int32_t objectId)
    : TPTCPObject(listener, objectId), m_bConnecting(false)
{
    InstallNullMutex();
}

TPTCPClient::~TPTCPClient()
{
    CloseStep();
    ReleaseMutex();
}

int32_t TPTCPClient::CloseStep()
{
    // Connect and ReceiveOnce call this with the lock already held, so the mutex must let its
    // owner lock it again.
    TPObjectLock lock(m_pMutex);
    const int32_t rc = CloseSocket();
    DropQueuedRows();
    return rc;
}

int32_t TPTCPClient::ConnectFrom(const char* localAddress, int32_t localPort, const char* remoteAddress,
                                 int32_t remotePort)
{
    RecordLocalAddress(localAddress, localPort, remoteAddress, remotePort);
    return Connect(remoteAddress, remotePort);
}

int32_t TPTCPClient::Connect(const char* remoteAddress, int32_t remotePort)
{
    TPObjectLock lock(m_pMutex);
    TPResolveAddress(remoteAddress != nullptr ? remoteAddress : "", static_cast<uint16_t>(remotePort),
                     &m_stRemoteAddr, &m_nRemoteAddrLen);
    if (m_hSocket == INVALID_SOCKET) {
        m_hSocket = socket(m_stRemoteAddr.ss_family, SOCK_STREAM, IPPROTO_TCP);
        if (m_hSocket == INVALID_SOCKET) {
            return TP_ERR_FAILED;
        }
        // A length of 0 means no local address was recorded; the system then picks address and
        // port during connect.
        if (m_nLocalAddrLen != 0 &&
            bind(m_hSocket, reinterpret_cast<const sockaddr*>(&m_stLocalAddr), m_nLocalAddrLen) != 0) {
            CloseStep();
            return TP_ERR_BIND;
        }
    }
    if (!SetNonBlocking()) {
        WSAGetLastError();
        CloseStep();
        return TP_ERR_NON_BLOCKING;
    }
    ApplyStreamOptions(m_hSocket);
    // Registered while the connect is in progress with write interest too, which a finished
    // connect raises; the wait below decides the outcome all the same.
    m_bConnecting = true;
    WatchOwnSocket();
    // A non-blocking connect normally returns nonzero while still in progress, so that result
    // alone is no failure and ConnectionConfirmed waits for the verdict.
    const bool connected =
        connect(m_hSocket, reinterpret_cast<const sockaddr*>(&m_stRemoteAddr), m_nRemoteAddrLen) == 0 ||
        ConnectionConfirmed();
    m_bConnecting = false;
    if (!connected) {
        CloseStep();
        return TP_ERR_FAILED;
    }
    // With the flag down, write interest stays only if rows are already queued; otherwise a
    // connected idle socket would keep reporting itself writable.
    WatchOwnSocket();
    return m_hSocket;
}

uint32_t TPTCPClient::OwnInterest() const
{
    const bool wantWrite = m_bConnecting || !m_queSend.empty();
    return SocketPoller::kReadable | (wantWrite ? SocketPoller::kWritable : 0u);
}

// Waits up to the object's time-out for the connect in progress and decides its outcome.
bool TPTCPClient::ConnectionConfirmed()
{
    const timeval timeout{m_nTimeoutSec, m_nTimeoutUsec};
    uint32_t ready = 0;
    if (SocketWaitList::WaitOne(m_hSocket, SocketPoller::kReadable | SocketPoller::kWritable, &timeout, &ready) <= 0) {
        return false;
    }
    if ((ready & SocketPoller::kError) != 0) {
        return false;
    }
    if ((ready & SocketPoller::kReadable) != 0) {
        // Readable with nothing to read means the peer closed at once; the peeked byte stays.
        char byte;
        return SocketRecv(m_hSocket, &byte, 1, MSG_PEEK) == 1;
    }
    if ((ready & SocketPoller::kWritable) != 0) {
        // A failed connect can raise writable as well, so SO_ERROR decides; starting from -1 keeps
        // an unfilled value from passing as success.
        int error = -1;
        socklen_t len = sizeof error;
        return getsockopt(m_hSocket, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
    }
    return false;
}

int32_t TPTCPClient::PostSend(uint32_t peer, const char* data, int32_t len)
{
    {
        TPObjectLock lock(m_pMutex);
        if (QueueFull(m_queSend)) {
            return TP_ERR_FAILED;
        }
    }
    return QueueRow(peer, data, len);
}

int32_t TPTCPClient::Close()
{
    return CloseStep();
}

bool TPTCPClient::ReceiveOnce(TPObjectLock& lock, bool wouldBlockIsIdle)
{
    const int got = SocketRecv(m_hSocket, m_pRecvBuf, m_nRecvBufLen, 0);
    if (got > 0) {
        if (m_pListener != nullptr) {
            // onRecv runs with the lock held, unlike onClose below. The listener may close the
            // object from here, which is why Poll and PollNoSelect test m_hSocket again before
            // writing.
            m_pListener->onRecv(m_nObjectId, static_cast<uint32_t>(m_hSocket), m_pRecvBuf, got);
        }
        return true;
    }
    // A result of 0 is the peer's orderly end and is never idle; only a negative one can mean
    // would-block.
    if (got < 0 && wouldBlockIsIdle && WSAGetLastError() == WSAEWOULDBLOCK) {
        return true;
    }
    if (m_pListener != nullptr) {
        // Copied before the lock opens, because a Close in that gap may change m_hSocket.
        const uint32_t peer = static_cast<uint32_t>(m_hSocket);
        lock.Unlock();
        m_pListener->onClose(m_nObjectId, peer);
        lock.Lock();
    }
    CloseStep();
    return false;
}

int32_t TPTCPClient::WritePasses()
{
    int32_t passes = 0;
    // The count is fixed at the start: with 3 rows queued, at most 3 passes run even if onSent
    // posts more.
    for (size_t attempts = m_queSend.size(); attempts > 0 && !m_queSend.empty(); --attempts) {
        ++passes;
        if (WriteHeadRow(m_queSend, true) != WRITE_COMPLETE) {
            break;
        }
    }
    WatchOwnSocket();
    return passes;
}

int32_t TPTCPClient::Poll()
{
    TPObjectLock lock(m_pMutex);
    if (m_hSocket == INVALID_SOCKET) {
        return TP_ERR_FAILED;
    }
    bool readable = false;
    bool writable = false;
    const int n = WaitOwnSocket(!m_queSend.empty(), &readable, &writable);
    if (n == 0) {
        return 1;
    }
    if (n < 0) {
        return TP_ERR_FAILED;
    }
    if (readable && !ReceiveOnce(lock, false)) {
        return 0;
    }
    if (writable && m_hSocket != INVALID_SOCKET) {
        WritePasses();
    }
    return 0;
}

int32_t TPTCPClient::PollNoSelect()
{
    TPObjectLock lock(m_pMutex);
    if (m_hSocket == INVALID_SOCKET) {
        return TP_ERR_FAILED;
    }
    // No readiness is known here, so would-block counts as idle and the write passes still get
    // their turn.
    if (ReceiveOnce(lock, true) && m_hSocket != INVALID_SOCKET) {
        WritePasses();
    }
    return 0;
}

int32_t TPTCPClient::ClearSendQueue()
{
    TPObjectLock lock(m_pMutex);
    KeepBegunRows(m_queSend);
    WatchOwnSocket();
    return 0;
}

int32_t TPTCPClient::RawSend(uint32_t, const char* data, int32_t len)
{
    if (m_hSocket == INVALID_SOCKET) {
        return TP_ERR_FAILED;
    }
    // An empty row gives 0 here, which WriteHeadRow takes as complete because 0 reaches its length
    // of 0.
    if (len == 0 || data == nullptr) {
        return 0;
    }
    return SocketSend(m_hSocket, data, len, 0);
}

int32_t TPTCPClient::OnReady(uint64_t, uint32_t ready, bool* changed)
{
    TPObjectLock lock(m_pMutex);
    if (m_hSocket == INVALID_SOCKET) {
        return 0;
    }
    // An error bit counts for both directions, so the following recv picks up the failure and
    // takes the close path.
    const bool readable = (ready & (SocketPoller::kReadable | SocketPoller::kError)) != 0;
    const bool writable = (ready & (SocketPoller::kWritable | SocketPoller::kError)) != 0;
    int32_t actions = 0;
    if (readable) {
        actions = 1;
        if (!ReceiveOnce(lock, true)) {
            if (changed != nullptr) {
                *changed = true;
            }
            return 1;
        }
    }
    if (writable && !m_queSend.empty()) {
        // Keeps writing while each row goes out whole, so a backlog drains in one call.
        for (;;) {
            ++actions;
            if (WriteHeadRow(m_queSend, true) != WRITE_COMPLETE || m_queSend.empty()) {
                break;
            }
        }
    }
    WatchOwnSocket();
    return actions;
}
