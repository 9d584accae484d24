#ifndef VTKIT_BASE_RTSPMULTICASTSESSION_H
#define VTKIT_BASE_RTSPMULTICASTSESSION_H

#include "Transport/ITPListener.h"
#include "platform/DMutex.h"

#include <cstdint>
#include <memory>

class ITPObject;
class SocketPoller;

namespace VTKIT {

class IRTSPMulticastSessionListener;

// The receiving end of one multicast stream: owns the socket that has joined the group and hands
// what a multicast server reads from it to its listener. A session made by a multicast unit has
// no socket until JoinGroup. The transport's listener operations are not used (they return 0):
// the server reads the socket itself.
//
// m_mutex guards the transport, the listener and the poller: the server takes it while it reads
// the socket, so JoinGroup and LeaveGroup may run on another thread while the session is
// registered. A registered session keeps its socket registered with the server's poller: a socket
// is removed from the poller before it is closed, and a new one is added when it is opened.
class CRTSPMulticastSession : public ITPListener {
public:
    explicit CRTSPMulticastSession(int nSessionId);
    // Closes the group socket (which leaves the group) and frees the buffer.
    ~CRTSPMulticastSession() override;

    int32_t onRecv(int32_t objectId, uint32_t peer, char* data, int32_t len) override;
    int32_t onClose(int32_t objectId, uint32_t peer) override;
    int32_t onConnect(int32_t objectId, uint32_t peer, const char* host, int32_t port) override;
    int32_t onSent(int32_t objectId, uint32_t peer, uint32_t sendId, int32_t count) override;
    int32_t onQueueSize(int32_t objectId, uint32_t peer, uint32_t reserved, uint32_t rows) override;
    int32_t onTimer(int32_t timerId, uint32_t value) override;

    // One received datagram: the listener's OnSessionData with the session id, or -1 without
    // listener.
    virtual int OnRecvData(const char* pData, int nLen);

    // Opens a socket bound to the group address and port, with m_nSockBufA as receive and
    // m_nSockBufB as send buffer size, and joins the group on the interface with that IPv4
    // address (null: the interface the routing table gives the group). A group joined before is
    // left first. The port is held alone: the bind fails while any other socket has it for this
    // group or for every address. Returns the socket, or -1 when the group is not an IPv4
    // multicast address (224.0.0.0 to 239.255.255.255), the port is outside 1 to 65535, the
    // interface is not a numeric IPv4 address, or the system refuses the bind or the join (no
    // local interface with that address, no route for the group); the session then has no socket.
    int JoinGroup(const char* szGroup, int nPort, const char* szInterface = nullptr);
    // Closes the group socket, which leaves the group: 0, or -1 when no group was joined.
    int LeaveGroup();

    // Registers the session's socket, now and whenever it joins a group later, with the poller
    // under the token; a null poller removes the registration. The server calls it (with its own
    // lock held) as the session is added and removed. Returns 0.
    int AttachPoller(const std::shared_ptr<SocketPoller>& pPoller, uint64_t nToken);

    ITPObject* m_pTransport;  // owned; guarded by m_mutex
    nbase::DMutex m_mutex;
    int m_nSessionId;
    IRTSPMulticastSessionListener* m_pListener;  // guarded by m_mutex
    int m_nMode;
    int m_nSockBufA;
    int m_nSockBufB;
    char* m_pBuffer;
    int m_nBufferSize;

private:
    // Guarded by m_mutex; held while the session is registered so that the socket can leave the
    // poller before it closes even when the server has gone first.
    std::shared_ptr<SocketPoller> m_pPoller;
    uint64_t m_nPollToken;

    void CloseTransport();

    CRTSPMulticastSession(const CRTSPMulticastSession&) = delete;
    CRTSPMulticastSession& operator=(const CRTSPMulticastSession&) = delete;
};

}  // namespace VTKIT

#endif
