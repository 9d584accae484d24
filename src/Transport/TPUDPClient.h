#ifndef VTKIT_TRANSPORT_TPUDPCLIENT_H
#define VTKIT_TRANSPORT_TPUDPCLIENT_H

#include "Transport/ITPObject.h"

// The connecting side of an RTP-over-UDP stream: one UDP socket with one fixed remote address.
// The socket is never connected: every datagram goes to m_stRemoteAddr with sendto, and datagrams
// from any sender are accepted. It binds without address reuse: a port that another socket holds
// (its own session's listening TPUDPServer included) cannot be bound. A session that listens on
// the port it sends from keeps only the peer's address here (SetPeer) and sends through its
// listening socket.
class TPUDPClient : public ITPObject {
public:
    TPUDPClient(ITPListener* listener, int32_t objectId);
    ~TPUDPClient() override;

    // With a local port other than 0, records the local address to bind (the given text, or
    // 0.0.0.0 / :: by the family of the remote), then runs Connect.
    int32_t ConnectFrom(const char* localAddress, int32_t localPort, const char* remoteAddress,
                        int32_t remotePort) override;
    // Records the remote address, opens the socket when none is open and binds the recorded
    // local address. Returns the socket, or -1 (the socket is then closed).
    int32_t Connect(const char* remoteAddress, int32_t remotePort) override;
    // Records the remote address only, with no socket of its own (an open one is closed): 0, or -1
    // when the address does not resolve.
    int32_t SetPeer(const char* remoteAddress, int32_t remotePort);
    int32_t PostSend(uint32_t peer, const char* data, int32_t len) override;
    int32_t Close() override;
    // Reads at most one datagram and makes one pass over the queued rows.
    int32_t Poll() override;
    int32_t PollNoSelect() override;
    // -1 without a socket, 0 for no data, else the result of sendto to the remote address.
    int32_t RawSend(uint32_t peer, const char* data, int32_t len) override;
    // One attempt on the head row, then, when readable, every waiting datagram is read and
    // delivered. Never sets *changed.
    int32_t OnReady(uint64_t token, uint32_t ready, bool* changed) override;

private:
    // Closes the socket and drops queued rows; the result of closesocket, or 0.
    int32_t CloseStep();
    int32_t ConnectFailed();
    void Deliver(int len);
};

#endif
