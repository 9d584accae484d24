#ifndef VTKIT_TRANSPORT_TPFDSET_H
#define VTKIT_TRANSPORT_TPFDSET_H

#include "platform/Socket.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <vector>

// A set of sockets with a capacity chosen by its creator, handed to select (below) and read back
// with IsSet. Socket values of any size are allowed. The sockets are kept in the
// order they were added, never beyond the capacity; a mark per socket value answers Add's and
// IsSet's membership question at once, so building a set of n sockets costs n steps.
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

    // Marks for the socket values below this number live in the object, so the small sets that
    // Poll builds for each step allocate no marks.
    static constexpr uint32_t kInlineMarks = 1024;

    bool Marked(SOCKET s) const;
    void Mark(SOCKET s, bool on);
    void ClearMarks();

    // Drops the sockets for which drop(s) is true, keeping the order of the rest; returns how many
    // stayed.
    template <class Drop>
    uint32_t RemoveIf(Drop drop)
    {
        auto kept = std::remove_if(m_vecSockets.begin(), m_vecSockets.end(), [&](SOCKET s) {
            if (!drop(s)) {
                return false;
            }
            Mark(s, false);
            return true;
        });
        m_vecSockets.erase(kept, m_vecSockets.end());
        return Count();
    }

    uint32_t m_nCapacity;
    std::vector<SOCKET> m_vecSockets;
    std::bitset<kInlineMarks> m_lowMarks;
    // One bit per socket value from kInlineMarks upwards, grown to the highest value added.
    std::vector<uint64_t> m_highMarks;
};

// Waits until a socket of the sets is readable, writable or has an exceptional condition (an
// error, a hang-up), or until the time-out passes (null: no time-out). nfds is not used; any
// socket value is allowed. On return each given set holds only its ready sockets. Returns the
// number of ready entries over all sets (a socket ready in two sets counts twice), 0 on time-out,
// or SOCKET_ERROR with the last error set: WSAENOTSOCK when a set holds a socket that is not open,
// WSAEINVAL for a negative time-out or for no sets and no time-out.
int select(int nfds, TPFdSet* readSet, TPFdSet* writeSet, TPFdSet* exceptSet, const timeval* timeout);

#endif
