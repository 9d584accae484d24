#ifndef VTKIT_RTP_PACKETQUEUE_H
#define VTKIT_RTP_PACKETQUEUE_H

#include <cstddef>
#include <cstdint>

class CRTPPacket;

// The send queue of an RTP session: a first-in-first-out ring of packet pointers with a fixed room,
// so that queueing and sending packets never allocates. The session's bound (50 packets) stays
// below the room; a push into a full ring is refused.
class PacketQueue {
public:
    static const size_t kCapacity = 64;

    class const_iterator {
    public:
        const_iterator(const PacketQueue* queue, size_t index) : _queue(queue), _index(index) {}
        CRTPPacket* operator*() const { return _queue->_slots[(_queue->_head + _index) % kCapacity]; }
        const_iterator& operator++()
        {
            ++_index;
            return *this;
        }
        bool operator!=(const const_iterator& other) const { return _index != other._index; }

    private:
        const PacketQueue* _queue;
        size_t _index;
    };

    PacketQueue() : _slots(), _head(0), _size(0) {}
    PacketQueue(const PacketQueue&) = delete;
    PacketQueue& operator=(const PacketQueue&) = delete;

    bool empty() const { return _size == 0; }
    size_t size() const { return _size; }
    // The oldest packet; the queue must not be empty.
    CRTPPacket* front() const { return _slots[_head]; }
    // False, and nothing queued, when the ring is full.
    bool push_back(CRTPPacket* packet)
    {
        if (_size == kCapacity) {
            return false;
        }
        _slots[(_head + _size) % kCapacity] = packet;
        ++_size;
        return true;
    }
    void pop_front()
    {
        if (_size == 0) {
            return;
        }
        _slots[_head] = nullptr;
        _head = (_head + 1) % kCapacity;
        --_size;
    }
    // Forgets every packet (their references are the caller's to release first).
    void clear()
    {
        while (_size > 0) {
            pop_front();
        }
        _head = 0;
    }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, _size); }

private:
    CRTPPacket* _slots[kCapacity];
    size_t _head;
    size_t _size;
};

#endif
