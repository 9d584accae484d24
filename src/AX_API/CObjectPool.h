#ifndef VTKIT_AX_API_COBJECTPOOL_H
#define VTKIT_AX_API_COBJECTPOOL_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

// Free-list pool of reference-counted objects (RTP and RTCP packets, transport send rows).
//
// Get takes the oldest free object from the front, or creates a new one that records this pool
// (T::SetPool); Put appends an object whose count reached 0 at the back, or destroys it when the
// pool already keeps its maximum of free objects. Nothing is created ahead of demand.
//
// The free list is a ring of pointers that only grows (up to the maximum), so taking and
// returning objects in steady state allocates nothing. Get and Put are safe from any thread; the
// lock covers only the free list (objects are created and destroyed outside it, so it need not be
// recursive). The pool must outlive every object it handed out.
template <class T>
class CObjectPool {
public:
    static constexpr uint64_t kDefaultMaxFree = 10000;

    explicit CObjectPool(uint64_t maxFree = kDefaultMaxFree) : _head(0), _count(0), _maxFree(maxFree), _out(0) {}
    CObjectPool(const CObjectPool&) = delete;
    CObjectPool& operator=(const CObjectPool&) = delete;

    // Destroys every free object.
    ~CObjectPool()
    {
        for (size_t i = 0; i < _count; ++i) {
            delete _slots[(_head + i) % _slots.size()];
        }
    }

    // Returns an object with reference count 0; the caller calls AddRef when it keeps it.
    // A new object can throw std::bad_alloc.
    T* Get()
    {
        T* object = nullptr;
        {
            std::lock_guard<std::mutex> lock(_lock);
            if (_count > 0) {
                object = _slots[_head];
                _head = (_head + 1) % _slots.size();
                --_count;
            }
        }
        if (object == nullptr) {
            object = new T();
            object->SetPool(this);
        }
        _out.fetch_add(1, std::memory_order_relaxed);
        return object;
    }

    // Takes back an object whose count has reached 0; destroys it when the pool is full. Returns 0.
    int32_t Put(T* object)
    {
        if (object == nullptr) {
            return 0;
        }
        _out.fetch_sub(1, std::memory_order_relaxed);
        bool kept = false;
        {
            std::lock_guard<std::mutex> lock(_lock);
            kept = _count < _maxFree && Reserve();
            if (kept) {
                _slots[(_head + _count) % _slots.size()] = object;
                ++_count;
            }
        }
        if (!kept) {
            delete object;
        }
        return 0;
    }

    // Number of objects currently in the free list.
    size_t FreeCount()
    {
        std::lock_guard<std::mutex> lock(_lock);
        return _count;
    }

    uint64_t MaxFree() const { return _maxFree; }

    // Objects handed out by Get and not yet given back by Put: what a leak check compares.
    int64_t OutCount() const { return _out.load(std::memory_order_relaxed); }

private:
    // Makes room for one more pointer, keeping the order from front to back. False when the ring
    // cannot grow (out of memory); the caller then destroys the object instead. Lock held.
    bool Reserve()
    {
        if (_count < _slots.size()) {
            return true;
        }
        size_t capacity = _slots.empty() ? 64 : _slots.size() * 2;
        if (capacity > _maxFree) {
            capacity = static_cast<size_t>(_maxFree);
        }
        try {
            std::vector<T*> grown(capacity, nullptr);
            for (size_t i = 0; i < _count; ++i) {
                grown[i] = _slots[(_head + i) % _slots.size()];
            }
            _slots.swap(grown);
        } catch (const std::bad_alloc&) {
            return false;
        }
        _head = 0;
        return true;
    }

    std::vector<T*> _slots;
    size_t _head;
    size_t _count;
    std::mutex _lock;
    uint64_t _maxFree;
    std::atomic<int64_t> _out;
};

#endif
