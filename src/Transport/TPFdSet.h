#ifndef VTKIT_TRANSPORT_TPFDSET_H
#define VTKIT_TRANSPORT_TPFDSET_H

#include "platform/Socket.h"

#include <cstdint>
#include <vector>

// A set of sockets with a capacity chosen by its creator, handed to select (platform/Socket.h)
// and read back with IsSet. Socket values of any size are allowed. Memory grows with the number
// of sockets added, never beyond the capacity.
class TPFdSet {
public:
    // The capacity of the sets that Poll and the receive server build.
    static constexpr uint32_t POLL_CAPACITY = 16384;

    explicit TPFdSet(uint32_t capacity = POLL_CAPACITY);

    // Appends the socket when it is not yet in the set and the set has room; otherwise does
    // nothing. Returns true when the socket is in the set afterwards.
    bool Add(SOCKET s);
    bool IsSet(SOCKET s) const;
    void Clear();

    uint32_t Capacity() const { return m_nCapacity; }
    uint32_t Count() const { return static_cast<uint32_t>(m_vecSockets.size()); }
    // The socket at a position below Count(), in the order they were added.
    SOCKET At(uint32_t index) const { return m_vecSockets[index]; }

    // Replaces the contents by those of another set, as many as fit into this one's capacity.
    void CopyFrom(const TPFdSet& other);

private:
    friend int select(int, TPFdSet*, TPFdSet*, TPFdSet*, const timeval*);

    uint32_t m_nCapacity;
    std::vector<SOCKET> m_vecSockets;
};

#endif
