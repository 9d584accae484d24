#ifndef VTKIT_TRANSPORT_TPROWQUEUE_H
#define VTKIT_TRANSPORT_TPROWQUEUE_H

#include <cstddef>
#include <vector>

class DataRow;

// First-in-first-out queue of send rows. A ring of pointers that grows by doubling and never
// shrinks, so a queue in steady use (rows posted and sent in turn) allocates nothing.
class TPRowQueue {
public:
    class const_iterator {
    public:
        const_iterator(const TPRowQueue* queue, size_t index) : m_pQueue(queue), m_nIndex(index) {}
        DataRow* operator*() const { return m_pQueue->at(m_nIndex); }
        const_iterator& operator++()
        {
            ++m_nIndex;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return m_nIndex == other.m_nIndex; }
        bool operator!=(const const_iterator& other) const { return m_nIndex != other.m_nIndex; }

    private:
        const TPRowQueue* m_pQueue;
        size_t m_nIndex;
    };

    bool empty() const { return m_nCount == 0; }
    size_t size() const { return m_nCount; }
    // The row at a position below size(), counted from the front.
    DataRow* at(size_t index) const { return m_vecSlots[(m_nHead + index) & (m_vecSlots.size() - 1)]; }
    DataRow* front() const { return at(0); }
    DataRow* back() const { return at(m_nCount - 1); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, m_nCount); }

    void push_back(DataRow* row);
    void pop_front();
    // Empties the queue and keeps its room.
    void clear();
    void swap(TPRowQueue& other);

private:
    std::vector<DataRow*> m_vecSlots;  // size 0 or a power of two
    size_t m_nHead = 0;
    size_t m_nCount = 0;
};

#endif
