#include "Transport/TPFdSet.h"

#include <algorithm>

TPFdSet::TPFdSet(uint32_t capacity) : m_nCapacity(capacity) {}

bool TPFdSet::Add(SOCKET s)
{
    if (IsSet(s)) {
        return true;
    }
    if (m_vecSockets.size() >= m_nCapacity) {
        return false;
    }
    m_vecSockets.push_back(s);
    return true;
}

bool TPFdSet::IsSet(SOCKET s) const
{
    return std::find(m_vecSockets.begin(), m_vecSockets.end(), s) != m_vecSockets.end();
}

void TPFdSet::Clear()
{
    m_vecSockets.clear();
}

void TPFdSet::CopyFrom(const TPFdSet& other)
{
    if (this == &other) {
        return;
    }
    const size_t n = std::min<size_t>(other.m_vecSockets.size(), m_nCapacity);
    m_vecSockets.assign(other.m_vecSockets.begin(), other.m_vecSockets.begin() + n);
}
