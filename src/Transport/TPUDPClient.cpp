/*
 * Sends datagrams to one remote address and hands those it receives to the listener. Connect or
 * SetPeer records that address, and PostSend only queues a row. Poll and OnReady do the network
 * work under the lock, through shared helpers that call back into Deliver with the length of each
 * datagram read.
 */
#include "Transport/TPUDPClient.h"

#include "Transport/TPAddress.h"
#include "Transport/TPObjectLock.h"

TPUDPClient::TPUDPClient(ITPListener* listener, int32_t objectId) : ITPObject(listener, objectId)
{
    InstallNullMutex();
}

TPUDPClient::~TPUDPClient()
{
    // CloseStep locks m_pMutex, so it has to run before ReleaseMutex.
    CloseStep();
    ReleaseMutex();
}

int32_t TPUDPClient::CloseStep()
{
    TPObjectLock lock(m_pMutex);
    if (m_hSocket == INVALID_SOCKET) {
        return 0;
    }
    const int32_t rc = CloseSocket();
    DropQueuedRows();
    return rc;
}

// Connect calls this while holding the lock and CloseStep takes it again, so m_pMutex has to
// tolerate nested locking by one thread.
int32_t TPUDPClient::ConnectFailed()
{
    CloseStep();
    return TP_ERR_FAILED;
}

int32_t TPUDPClient::ConnectFrom(const char* localAddress, int32_t localPort, const char* remoteAddress,
                                 int32_t remotePort)
{
    // Has to precede Connect, which binds whatever local address is recorded by then.
    RecordLocalAddress(localAddress, localPort, remoteAddress, remotePort);
    return Connect(remoteAddress, remotePort);
}

int32_t TPUDPClient::Connect(const char* remoteAddress, int32_t remotePort)
{
    TPObjectLock lock(m_pMutex);
    TPResolveAddress(remoteAddress, static_cast<uint16_t>(remotePort), &m_stRemoteAddr, &m_nRemoteAddrLen);
    if (m_hSocket == INVALID_SOCKET) {
        m_hSocket = socket(m_stRemoteAddr.ss_family, SOCK_DGRAM, IPPROTO_UDP);
        if (m_hSocket == INVALID_SOCKET) {
            return ConnectFailed();
        }
    }
    ApplySocketBuffers();
    if (!SetNonBlocking()) {
        return ConnectFailed();
    }
    // A length of 0 means that no local address was recorded. The bind is then skipped and the
    // system picks a local port at the first sendto.
    if (m_nLocalAddrLen >= 1 &&
        bind(m_hSocket, reinterpret_cast<const sockaddr*>(&m_stLocalAddr), m_nLocalAddrLen) != 0) {
        return ConnectFailed();
    }
    WatchOwnSocket();
    return m_hSocket;
}

int32_t TPUDPClient::SetPeer(const char* remoteAddress, int32_t remotePort)
{
    TPObjectLock lock(m_pMutex);
    CloseSocket();
    // Rows still queued were posted for the former address and would otherwise go to the new one.
    DropQueuedRows();
    if (remoteAddress == nullptr ||
        TPResolveAddress(remoteAddress, static_cast<uint16_t>(remotePort), &m_stRemoteAddr, &m_nRemoteAddrLen) != 0) {
        return TP_ERR_FAILED;
    }
    return 0;
}

int32_t TPUDPClient::PostSend(uint32_t peer, const char* data, int32_t len)
{
    return QueueRow(peer, data, len);
}

int32_t TPUDPClient::Close()
{
    return CloseStep();
}

int32_t TPUDPClient::Poll()
{
    TPObjectLock lock(m_pMutex);
    return PollDatagrams(lock, [this](int len, const sockaddr_storage&, int, TPObjectLock*) { Deliver(len); });
}

int32_t TPUDPClient::PollNoSelect()
{
    return Poll();
}

int32_t TPUDPClient::RawSend(uint32_t, const char* data, int32_t len)
{
    if (m_hSocket == INVALID_SOCKET) {
        return TP_ERR_FAILED;
    }
    if (len == 0 || data == nullptr) {
        return 0;
    }
    return SocketSendTo(m_hSocket, data, len, 0, reinterpret_cast<const sockaddr*>(&m_stRemoteAddr),
                        m_nRemoteAddrLen);
}

int32_t TPUDPClient::OnReady(uint64_t, uint32_t ready, bool*)
{
    TPObjectLock lock(m_pMutex);
    return DrainDatagrams(ready, [this](int len, const sockaddr_storage&, int, TPObjectLock*) { Deliver(len); });
}

// The listener gets the socket handle as the peer argument; the sender's address is not passed on.
void TPUDPClient::Deliver(int len)
{
    m_pListener->onRecv(m_nObjectId, static_cast<uint32_t>(m_hSocket), m_pRecvBuf, len);
}
