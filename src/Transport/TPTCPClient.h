#ifndef VTKIT_TRANSPORT_TPTCPCLIENT_H
#define VTKIT_TRANSPORT_TPTCPCLIENT_H

#include "Transport/TPTCPObject.h"

// The connecting side of an RTP-over-TCP stream. Connect is non-blocking with a wait bounded by
// the object's time-out; afterwards every received chunk goes to onRecv as it came (framing is the
// listener's business) and posted rows are written in order, a partly written row continued first.
// Peer argument of onRecv and onClose: the socket handle.
class TPTCPClient : public TPTCPObject {
public:
    TPTCPClient(ITPListener* listener, int32_t objectId);
    ~TPTCPClient() override;

    // With a local port other than 0, records the local address to bind (the given text, or
    // 0.0.0.0 / :: by the family of the remote), then runs Connect.
    int32_t ConnectFrom(const char* localAddress, int32_t localPort, const char* remoteAddress,
                        int32_t remotePort) override;
    // The socket once connected; -1 (refused, timed out, peer closed at once, socket failure),
    // -10 (binding the local address failed) or -103 (non-blocking mode failed); the socket is
    // closed on every failure.
    int32_t Connect(const char* remoteAddress, int32_t remotePort) override;
    // -1 while the queue holds the row limit, else the send id.
    int32_t PostSend(uint32_t peer, const char* data, int32_t len) override;
    int32_t Close() override;
    int32_t Poll() override;
    // Receive and write passes without a wait: the socket's non-blocking mode does the waiting.
    int32_t PollNoSelect() override;
    // Drops every queued row except a partly written head row, which goes on to its end so the
    // stream stays whole.
    int32_t ClearSendQueue() override;
    int32_t RawSend(uint32_t peer, const char* data, int32_t len) override;
    // Reads once when readable (an ended connection is closed and sets *changed), then writes
    // rows while each goes out whole.
    int32_t OnReady(uint64_t token, uint32_t ready, bool* changed) override;

protected:
    // Readable, and writable while rows wait or the connect is in progress.
    uint32_t OwnInterest() const override;

private:
    int32_t CloseStep();
    // One recv into m_pRecvBuf. A positive count goes to onRecv; otherwise, unless the error is
    // "would block" and wouldBlockIsIdle is set, the connection ends: onClose (lock released
    // around it), then the close step. Returns false when the connection ended.
    bool ReceiveOnce(TPObjectLock& lock, bool wouldBlockIsIdle);
    // Write passes over the queue, at most as many as rows were queued, until one does not
    // complete its row; returns the passes made.
    int32_t WritePasses();
    bool ConnectionConfirmed();

    // True while Connect waits for the connect it started.
    bool m_bConnecting;
};

#endif
