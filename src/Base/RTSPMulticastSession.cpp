/*
 * Receives one multicast stream. JoinGroup checks its arguments, opens a transport bound to the
 * group and, when a poller has been attached, registers the socket with it; datagrams then come in
 * through OnRecvData and go to the listener with the session id. AttachPoller and JoinGroup may
 * come in either order, because the poller and token are stored and applied to whichever transport
 * exists. The methods that touch the transport, poller or listener here do so under m_mutex, and
 * CloseTransport is the one place where the transport is taken down.
 */
#include "Base/RTSPMulticastSession.h"

#include "Base/IRTSPMulticastSessionListener.h"
#include "Transport/ITPObject.h"
#include "Transport/TPUDPServer.h"
#include "platform/DPrintLog.h"
#include "platform/Socket.h"
#include "platform/SocketPoller.h"

#include <cstring>

namespace VTKIT {

namespace {

const char* const kLogFile = "Base\\RTSPMulticastSession";
const int kBufferSize = 5120;
const int kDefaultSockBuf = 32768;

bool IsIPv4Group(const char* szText)
{
    in_addr addr{};
    if (szText == nullptr || inet_pton(AF_INET, szText, &addr) != 1)
        return false;
    const unsigned int nFirst = ntohl(addr.s_addr) >> 24;
    return nFirst >= 224 && nFirst <= 239;
}

bool IsIPv4Text(const char* szText)
{
    in_addr addr{};
    return inet_pton(AF_INET, szText, &addr) == 1;
}

}  // namespace

// The session starts without transport, listener or poller. The two socket buffer sizes are only
// read by JoinGroup, so a caller that wants others must set them before joining.
CRTSPMulticastSession::CRTSPMulticastSession(int nSessionId)
    : m_pTransport(nullptr),
      m_nSessionId(nSessionId),
      m_pListener(nullptr),
      m_nMode(1),
      m_nSockBufA(kDefaultSockBuf),
      m_nSockBufB(kDefaultSockBuf),
      m_pBuffer(new char[kBufferSize]()),
      m_nBufferSize(kBufferSize),
      m_pPoller(),
      m_nPollToken(0)
{
}

CRTSPMulticastSession::~CRTSPMulticastSession()
{
    // The lock waits for a datagram still being handed to the listener before the transport and
    // buffer go. The mutex itself is a member and outlives this body.
    nbase::DMutexGuard guard(&m_mutex);
    CloseTransport();
    delete[] m_pBuffer;
    m_pBuffer = nullptr;
}

int32_t CRTSPMulticastSession::onRecv(int32_t, uint32_t, char*, int32_t) { return 0; }
int32_t CRTSPMulticastSession::onClose(int32_t, uint32_t) { return 0; }
int32_t CRTSPMulticastSession::onConnect(int32_t, uint32_t, const char*, int32_t) { return 0; }
int32_t CRTSPMulticastSession::onSent(int32_t, uint32_t, uint32_t, int32_t) { return 0; }
int32_t CRTSPMulticastSession::onQueueSize(int32_t, uint32_t, uint32_t, uint32_t) { return 0; }
int32_t CRTSPMulticastSession::onTimer(int32_t, uint32_t) { return 0; }

int CRTSPMulticastSession::OnRecvData(const char* pData, int nLen)
{
    // The lock stays held while the listener runs, so the listener cannot be changed under
    // m_mutex, nor the group left, until it has returned.
    nbase::DMutexGuard guard(&m_mutex);
    if (m_pListener == nullptr)
        return -1;
    return m_pListener->OnSessionData(m_nSessionId, pData, nLen);
}

int CRTSPMulticastSession::JoinGroup(const char* szGroup, int nPort, const char* szInterface)
{
    static const char* const kFunc = "VTKIT::CRTSPMulticastSession::JoinGroup";
    // This must come before the check below, since IsIPv4Text hands its text straight to inet_pton
    // and has no null test of its own.
    if (szInterface == nullptr)
        szInterface = "0.0.0.0";
    if (!IsIPv4Group(szGroup) || nPort < 1 || nPort > 65535 || !IsIPv4Text(szInterface)) {
        nbase::DPrintLog::instance().Log(kLogFile, __LINE__, kFunc, "", 6,
                                         "refused: group[%s], port[%d], interface[%s]",
                                         szGroup != nullptr ? szGroup : "", nPort, szInterface);
        return -1;
    }
    nbase::DMutexGuard guard(&m_mutex);
    // The old socket goes first because ports are bound without reuse: joining the same group and
    // port again would otherwise collide with the session's own socket.
    CloseTransport();
    TPUDPServer* pServer = new TPUDPServer(this, TP_OBJECT_RTP_SERVER);
    pServer->SetMulticastInterface(szInterface);
    pServer->SetSocketBufferSize(2, m_nSockBufA);
    pServer->SetSocketBufferSize(1, m_nSockBufB);
    // The multicast server does the waiting; the transport's own select must never block.
    pServer->SetSelectTimeout(0, 0);
    // Without address reuse: the join does not need it, and no other socket may share the port.
    const int nSocket = pServer->Listen(szGroup, nPort, false);
    if (nSocket < 0) {
        // The error code is read before the delete, because closing the transport may make socket
        // calls that overwrite it.
        const int nError = WSAGetLastError();
        delete pServer;
        nbase::DPrintLog::instance().Log(kLogFile, __LINE__, kFunc, "", 6,
                                         "join failed: group[%s], port[%d], interface[%s], error[%d]", szGroup,
                                         nPort, szInterface, nError);
        return -1;
    }
    m_pTransport = pServer;
    // A poller attached before the join could not register anything yet, so the new socket is
    // registered here under the stored token.
    if (m_pPoller != nullptr)
        m_pTransport->AttachPoller(m_pPoller.get(), m_nPollToken);
    return nSocket;
}

int CRTSPMulticastSession::LeaveGroup()
{
    nbase::DMutexGuard guard(&m_mutex);
    if (m_pTransport == nullptr)
        return -1;
    CloseTransport();
    return 0;
}

int CRTSPMulticastSession::AttachPoller(const std::shared_ptr<SocketPoller>& pPoller, uint64_t nToken)
{
    // The poller and token are remembered even without a transport; the next JoinGroup uses them.
    nbase::DMutexGuard guard(&m_mutex);
    // The transport moves to the new poller (or leaves the old one) before the old one may go.
    if (m_pTransport != nullptr)
        m_pTransport->AttachPoller(pPoller.get(), nToken);
    m_pPoller = pPoller;
    m_nPollToken = nToken;
    return 0;
}

// The caller holds m_mutex. The socket leaves the poller before it is closed: its number may be
// reused at once by a socket of another session.
void CRTSPMulticastSession::CloseTransport()
{
    if (m_pTransport != nullptr && m_pPoller != nullptr)
        m_pTransport->AttachPoller(nullptr, 0);
    delete m_pTransport;
    m_pTransport = nullptr;
}

}  // namespace VTKIT
