/*
 * Keeps queued row pointers in a ring indexed by masking; it never touches the rows' reference
 * counts.
 */
#include "Transport/TPRowQueue.h"

#include <utility>

void TPRowQueue::push_back(DataRow* row)
{
    if (m_nCount == m_vecSlots.size()) {
        std::vector<DataRow*> grown(m_vecSlots.empty() ? 16 : m_vecSlots.size() * 2, nullptr);
        // Unrolls the ring front first: with the head at 14 of 16 slots, entries 14, 15, 0 move to
        // 0, 1, 2.
        for (size_t i = 0; i < m_nCount; ++i) {
            grown[i] = at(i);
        }
        m_vecSlots.swap(grown);
        m_nHead = 0;
    }
    m_vecSlots[(m_nHead + m_nCount) & (m_vecSlots.size() - 1)] = row;
    ++m_nCount;
}

void TPRowQueue::pop_front()
{
    if (m_nCount == 0) {
        return;
    }
    m_nHead = (m_nHead + 1) & (m_vecSlots.size() - 1);
    --m_nCount;
}

void TPRowQueue::clear()
{
    m_nHead = 0;
    m_nCount = 0;
}

void TPRowQueue::swap(TPRowQueue& other)
{
    m_vecSlots.swap(other.m_vecSlots);
    std::swap(m_nHead, other.m_nHead);
    std::swap(m_nCount, other.m_nCount);
}
