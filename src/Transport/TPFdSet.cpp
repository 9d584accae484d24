/*
 * Keeps each socket set as a list in order of insertion plus bit marks that answer membership
 * without a search, and builds a select on top. List and marks have to change together, because
 * Add and IsSet rely on the marks for non-negative sockets. select turns the sets into wait
 * entries and then cuts each set down to its ready sockets, so a caller has to fill the sets again
 * before the next wait.
 */
#include "Transport/TPFdSet.h"

#include "platform/SocketPoller.h"
#include "platform/SocketWaitList.h"

#include <climits>

TPFdSet::TPFdSet(uint32_t capacity) : m_nCapacity(capacity) {}

bool TPFdSet::Add(SOCKET s)
{
    // Tested before the capacity, so adding a member again succeeds even when the set is full.
    if (IsSet(s)) {
        return true;
    }
    if (m_vecSockets.size() >= m_nCapacity) {
        return false;
    }
    m_vecSockets.push_back(s);
    Mark(s, true);
    return true;
}

bool TPFdSet::IsSet(SOCKET s) const
{
    if (s < 0) {
        // No mark exists for a negative value; such a value is never an open socket.
        return std::find(m_vecSockets.begin(), m_vecSockets.end(), s) != m_vecSockets.end();
    }
    return Marked(s);
}

void TPFdSet::Clear()
{
    m_vecSockets.clear();
    ClearMarks();
}

void TPFdSet::CopyFrom(const TPFdSet& other)
{
    if (this == &other) {
        return;
    }
    // The capacity of this set stays its own. Copying ten sockets into a set of capacity four
    // keeps the first four.
    const size_t n = std::min<size_t>(other.m_vecSockets.size(), m_nCapacity);
    m_vecSockets.assign(other.m_vecSockets.begin(), other.m_vecSockets.begin() + n);
    if (n == other.m_vecSockets.size()) {
        m_lowMarks = other.m_lowMarks;
        m_highMarks = other.m_highMarks;
        return;
    }
    // The other set's marks would also name the sockets left behind, so they are rebuilt from the
    // shortened list.
    ClearMarks();
    for (SOCKET s : m_vecSockets) {
        Mark(s, true);
    }
}

bool TPFdSet::Marked(SOCKET s) const
{
    const auto value = static_cast<uint32_t>(s);
    if (value < kInlineMarks) {
        return m_lowMarks[value];
    }
    const uint32_t bit = value - kInlineMarks;
    // An offset of 70 is bit 6 of word 1. A word beyond the end of the vector means the socket was
    // not marked.
    return bit / 64 < m_highMarks.size() && (m_highMarks[bit / 64] >> (bit % 64) & 1) != 0;
}

void TPFdSet::Mark(SOCKET s, bool on)
{
    if (s < 0) {
        return;
    }
    const auto value = static_cast<uint32_t>(s);
    if (value < kInlineMarks) {
        m_lowMarks[value] = on;
        return;
    }
    const uint32_t bit = value - kInlineMarks;
    if (bit / 64 >= m_highMarks.size()) {
        // Clearing a mark in a word that does not exist needs no growth.
        if (!on) {
            return;
        }
        m_highMarks.resize(bit / 64 + 1, 0);
    }
    const uint64_t mask = uint64_t{1} << (bit % 64);
    m_highMarks[bit / 64] = on ? (m_highMarks[bit / 64] | mask) : (m_highMarks[bit / 64] & ~mask);
}

void TPFdSet::ClearMarks()
{
    m_lowMarks.reset();
    // Zeroed rather than emptied, so the words already allocated serve the next fill.
    std::fill(m_highMarks.begin(), m_highMarks.end(), 0);
}

int select(int /*nfds*/, TPFdSet* readSet, TPFdSet* writeSet, TPFdSet* exceptSet, const timeval* timeout)
{
    // One wait entry per socket of each set; a socket in two sets has two entries, each with its
    // own result.
    SocketWaitList wait;
    TPFdSet* sets[3] = {readSet, writeSet, exceptSet};
    const uint32_t interest[3] = {SocketPoller::kReadable, SocketPoller::kWritable, 0};
    // An error or a hang-up makes a socket readable and writable too, so the caller's next receive
    // or send returns the failure instead of waiting.
    const uint32_t wanted[3] = {SocketPoller::kReadable | SocketPoller::kError,
                                SocketPoller::kWritable | SocketPoller::kError, SocketPoller::kError};
    // The order in which entries are added here is what the index below relies on.
    for (int k = 0; k < 3; ++k) {
        for (uint32_t i = 0; sets[k] != nullptr && i < sets[k]->Count(); ++i) {
            wait.Add(sets[k]->At(i), interest[k]);
        }
    }
    const int rc = wait.Wait(timeout);
    // On failure the sets keep their contents.
    if (rc < 0) {
        return SOCKET_ERROR;
    }
    uint32_t ready = 0;
    // Runs on across the sets: with two read sockets and one write socket, entries 0 and 1 are the
    // read ones and 2 is the write one. A null set added no entries, so skipping it leaves the
    // index right.
    int index = 0;
    for (int k = 0; k < 3; ++k) {
        if (sets[k] == nullptr) {
            continue;
        }
        // Ready sockets are collected first and the others removed afterwards, since removing
        // during the walk would shift the positions that index has to match.
        TPFdSet keep(sets[k]->Count());
        for (uint32_t i = 0; i < sets[k]->Count(); ++i, ++index) {
            if ((wait.Ready(index) & wanted[k]) != 0) {
                keep.Add(sets[k]->At(i));
            }
        }
        ready += sets[k]->RemoveIf([&keep](SOCKET s) { return !keep.IsSet(s); });
    }
    return static_cast<int>(std::min<uint32_t>(ready, INT_MAX));
}
