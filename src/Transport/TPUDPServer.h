#ifndef VTKIT_TRANSPORT_TPUDPSERVER_H
#define VTKIT_TRANSPORT_TPUDPSERVER_H

#include "Transport/ITPObject.h"

class TPObjectLock;

// The listening side of an RTP-over-UDP stream: one UDP socket bound to a local port. Senders are
// known by a peer key computed from their address; a new sender's first datagram is offered to the
// listener with onConnect, and an accepted sender's address is kept so that rows posted for its
// key can be sent back to it. Listen fails while any other socket is bound to the port; without
// reuse the socket then holds its port alone, so no later socket of any user can bind it.
class TPUDPServer : public ITPObject {
public:
    TPUDPServer(ITPListener* listener, int32_t objectId);
    ~TPUDPServer() override;

    int32_t ClosePeer(uint32_t peerKey) override;
    // Binds to the address (null: 0.0.0.0) and port. An IPv4 group address (224.x to 239.x) is
    // bound as it stands, so that the socket receives that group's datagrams and no others sent
    // to the port, and the group is joined on the multicast interface; a join the system refuses
    // fails the Listen. reuse switches address reuse on after the bind, which lets any later socket
    // with reuse share the port. Returns the socket or -1.
    int32_t Listen(const char* address, int32_t port, bool reuse) override;
    int32_t PostSend(uint32_t peerKey, const char* data, int32_t len) override;
    int32_t Close() override;
    // Reads at most one datagram and makes one pass over the queued rows.
    int32_t Poll() override;
    int32_t PollNoSelect() override;
    // -102 for a key that is not a known peer, else the result of sendto.
    int32_t RawSend(uint32_t peerKey, const char* data, int32_t len) override;
    // One attempt on the head row, then, when readable, every waiting datagram is read and
    // delivered. Never sets *changed.
    int32_t OnReady(uint64_t token, uint32_t ready, bool* changed) override;

    // The interface address (numeric IPv4) a later Listen on a group address joins on; the
    // default "0.0.0.0" lets the routing table choose. Longer texts are cut to 47 characters.
    void SetMulticastInterface(const char* address);

    // The key of a sender: port field plus address words, each read as the little-endian number
    // its bytes form in the address structure, summed modulo 2^32; 0 for other families.
    static uint32_t PeerKey(const sockaddr* addr);

protected:
    char m_szMcastIf[48];

private:
    // Offers an unknown sender to the listener (with the lock released when unlockAround is
    // given) and delivers the datagram. Caller holds the lock and has checked for a listener.
    void HandleDatagram(int len, const sockaddr_storage& from, int fromLen, TPObjectLock* unlockAround);
    int32_t ListenFailed();
};

#endif
