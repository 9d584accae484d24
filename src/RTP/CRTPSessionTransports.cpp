// The operations through which a CRTPSession gets its network endpoints: the local port pair it
// listens on, the peer's port pair it sends to, and the settings every new transport receives.
#include "RTP/CRTPSession.h"

#include <cstring>

#include "AX_API/CNewMutex.h"
#include "Transport/TPAddress.h"
#include "Transport/TPUDPClient.h"
#include "Transport/TPUDPServer.h"

namespace {

// Copies at most 63 characters and always terminates.
void CopyAddressText(char (&field)[64], const char* text)
{
    size_t n = strnlen(text, sizeof(field) - 1);
    memcpy(field, text, n);
    field[n] = '\0';
}

bool IsValidEndpoint(const char* host, int port)
{
    return host != nullptr && host[0] != '\0' && port >= 1;
}

} // namespace

// ReplaceTransport calls this before it hands the object out, so a transport has the session's
// sizes and timeouts before Listen or Connect runs on it. Kind 1 is the send buffer and kind 2 the
// receive buffer, the same numbering as in CRTPSession::SetSocketBufferSize.
void CRTPSession::SetUpTransport(ITPObject* transport) const
{
    transport->SetSocketBufferSize(1, static_cast<int>(_sendBufSize));
    transport->SetSocketBufferSize(2, static_cast<int>(_recvBufSize));
    transport->SetSelectTimeout(_timeoutSec, _timeoutUsec);
}

template <class T> T* CRTPSession::ReplaceTransport(ITPObject*& field, int objectId)
{
    // The old transport is closed before its successor is opened, because both may want the same
    // local port. DestroyTransport also leaves the field null, so it holds no dangling pointer if
    // the allocation throws.
    DestroyTransport(field);
    T* transport = new T(this, objectId);
    SetUpTransport(transport);
    field = transport;
    return transport;
}

// Takes the field by reference so that the pointer is nulled along with the delete; calling it
// again on the same field does nothing.
void CRTPSession::DestroyTransport(ITPObject*& field)
{
    if (field != nullptr) {
        field->Close();
        delete field;
        field = nullptr;
    }
}

// Returns a value of 0 or more on success, which Connect relies on before it goes on to RTCP.
// localPortOffset is 0 for RTP and 1 for RTCP, and it selects both the server to share and the
// local port to bind.
int CRTPSession::OpenClient(TPUDPClient* client, const char* host, int port, int localPortOffset)
{
    // A second socket on a port the session listens on would need address reuse, which would let
    // any other socket share the port too; the client sends through the listening socket instead.
    const ITPObject* server = localPortOffset == 0 ? _rtpServer : _rtcpServer;
    // With local port 5000 and a server listening on 5000, RTP goes out through the socket on 5000
    // and RTCP through the one on 5001. With local port 5002 instead, the ports differ and
    // ConnectFrom gets 5002 for RTP and 5003 for RTCP.
    if (_localAddr[0] != '\0' && _localPort == _listenPort && server != nullptr &&
        server->m_hSocket != INVALID_SOCKET) {
        return client->SetPeer(host, port) == 0 ? server->m_hSocket : -1;
    }
    if (_localAddr[0] != '\0') {
        return client->ConnectFrom(_localAddr, static_cast<int>(_localPort) + localPortOffset, host, port);
    }
    return client->Connect(host, port);
}

int CRTPSession::Listen(const char* host, int port)
{
    if (!IsValidEndpoint(host, port)) {
        return -1;
    }
    _mutex->Lock();
    int result = 0;
    if (_mode == RTP_MODE_UDP) {
        CopyAddressText(_listenAddr, host);
        _listenPort = static_cast<uint32_t>(port);
        // Listen on port 5000 puts RTP on 5000 and RTCP on 5001. The RTCP server is replaced only
        // after the RTP one has opened.
        result = ReplaceTransport<TPUDPServer>(_rtpServer, RTP_KIND_SERVER)->Listen(host, port, false);
        if (result >= 0) {
            result = ReplaceTransport<TPUDPServer>(_rtcpServer, RTP_KIND_RTCP_SERVER)->Listen(host, port + 1, false);
        }
    } else if (_mode == RTP_MODE_TCP) {
        CopyAddressText(_listenAddr, host);
        _listenPort = static_cast<uint32_t>(port);
        result = ListenStream(host, port);
    }
    // Runs after a failed open too, since ReplaceTransport has by then already deleted the old
    // object and stored a new one.
    RegisterTransports();
    _mutex->Unlock();
    return result;
}

int CRTPSession::Connect(const char* host, int port)
{
    if (!IsValidEndpoint(host, port)) {
        return -1;
    }
    _mutex->Lock();
    int result = 0;
    if (_mode == RTP_MODE_UDP) {
        CopyAddressText(_remoteAddr, host);
        _remotePort = static_cast<uint32_t>(port);
        // The local address is read at this moment, so SetLocalAddr, and Listen if its socket is
        // to be shared, must come before Connect.
        result = OpenClient(ReplaceTransport<TPUDPClient>(_rtpClient, RTP_KIND_CLIENT), host, port, 0);
        if (result >= 0) {
            result = OpenClient(ReplaceTransport<TPUDPClient>(_rtcpClient, RTP_KIND_RTCP_CLIENT), host, port + 1, 1);
        }
    } else if (_mode == RTP_MODE_TCP) {
        CopyAddressText(_remoteAddr, host);
        _remotePort = static_cast<uint32_t>(port);
        result = ConnectStream(host, port);
    }
    RegisterTransports();
    _mutex->Unlock();
    return result;
}

int CRTPSession::SetRemoteRTP(const char* host, int port)
{
    // In TCP mode no transport is replaced here; the address only goes to ConfirmStreamPeer.
    if (_mode == RTP_MODE_TCP && IsValidEndpoint(host, port)) {
        return ConfirmStreamPeer(host, port);
    }
    if (_mode != RTP_MODE_UDP || !IsValidEndpoint(host, port)) {
        return -1;
    }
    _mutex->Lock();
    CopyAddressText(_remoteAddr, host);
    _remotePort = static_cast<uint32_t>(port);
    // Only the RTP client is reopened. The RTCP client keeps its earlier peer until ConnectRTCP or
    // Connect replaces it.
    int result = OpenClient(ReplaceTransport<TPUDPClient>(_rtpClient, RTP_KIND_CLIENT), host, port, 0);
    RegisterTransports();
    _mutex->Unlock();
    return result;
}

int CRTPSession::ConnectRTCP(const char* host, int port)
{
    if (_mode != RTP_MODE_UDP) {
        return -1;
    }
    _mutex->Lock();
    // The port is used as given, without the + 1 that Connect adds, and neither _remoteAddr nor
    // _remotePort changes.
    int result = OpenClient(ReplaceTransport<TPUDPClient>(_rtcpClient, RTP_KIND_RTCP_CLIENT), host ? host : "",
                            port, 1);
    RegisterTransports();
    _mutex->Unlock();
    return result;
}

int CRTPSession::SetLocalAddr(const char* host, int port)
{
    // An unusable endpoint leaves the earlier local address in force and still returns 0.
    if (!IsValidEndpoint(host, port)) {
        return 0;
    }
    _mutex->Lock();
    CopyAddressText(_localAddr, host);
    _localPort = static_cast<uint32_t>(port);
    _mutex->Unlock();
    return 0;
}

int CRTPSession::SetPeerAddress(const char* host)
{
    _mutex->Lock();
    int result = 0;
    // A null or empty host turns the requirement off. When a host is given but does not resolve,
    // _peerRequired stays true with a filter length of 0, so the two fields must be read together.
    _peerRequired = host != nullptr && host[0] != '\0';
    _peerFilterLen = 0;
    if (_peerRequired && TPResolveAddress(host, 0, &_peerFilter, &_peerFilterLen) != 0) {
        _peerFilterLen = 0;
        result = -1;
    }
    _mutex->Unlock();
    return result;
}

// The size is only stored and reaches transports created later; open ones keep theirs. Other kinds
// are ignored, also with 0.
int CRTPSession::SetSocketBufferSize(int kind, int size)
{
    _mutex->Lock();
    if (kind == 1) {
        _sendBufSize = static_cast<uint32_t>(size);
    } else if (kind == 2) {
        _recvBufSize = static_cast<uint32_t>(size);
    }
    _mutex->Unlock();
    return 0;
}

int CRTPSession::SetSelectTimeout(int seconds, int microseconds)
{
    _mutex->Lock();
    _timeoutSec = seconds;
    _timeoutUsec = microseconds;
    // Unlike the buffer sizes, a new timeout is passed on to the transports that already exist.
    for (ITPObject* transport : {_rtpServer, _rtcpServer, _rtpClient, _rtcpClient}) {
        if (transport != nullptr) {
            transport->SetSelectTimeout(seconds, microseconds);
        }
    }
    _mutex->Unlock();
    return 0;
}

int CRTPSession::CloseClient()
{
    // Noted before DestroyTransport nulls the fields, as the return value tells whether there was
    // anything to close.
    bool existed = _rtpClient != nullptr || _rtcpClient != nullptr;
    if (_mode == RTP_MODE_TCP && _rtpClient != nullptr) {
        // The stream is reported closed while its transport object still exists.
        onCloseStream(RTP_KIND_CLIENT);
    }
    DestroyTransport(_rtpClient);
    DestroyTransport(_rtcpClient);
    return existed ? 0 : -1;
}

int CRTPSession::CloseServer()
{
    bool existed = _rtpServer != nullptr || _rtcpServer != nullptr;
    if (_mode == RTP_MODE_TCP && _rtpServer != nullptr) {
        onCloseStream(RTP_KIND_SERVER);
    }
    DestroyTransport(_rtpServer);
    DestroyTransport(_rtcpServer);
    return existed ? 0 : -1;
}
