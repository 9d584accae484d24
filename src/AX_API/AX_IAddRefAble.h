#ifndef VTKIT_AX_API_AX_IADDREFABLE_H
#define VTKIT_AX_API_AX_IADDREFABLE_H

#include <atomic>
#include <cstdint>

// Reference-counted base of packets, data rows and mutex objects. A new object starts at count 0;
// the holder that stores it calls AddRef, and the last Release destroys it.
class AX_IAddRefAble {
public:
    AX_IAddRefAble() : _ref(0) {}
    // A copy is a new object with holders of its own.
    AX_IAddRefAble(const AX_IAddRefAble&) : _ref(0) {}
    AX_IAddRefAble& operator=(const AX_IAddRefAble&) { return *this; }
    virtual ~AX_IAddRefAble() {}

    // Adds one reference and returns the new count. Safe from any thread.
    virtual int32_t AddRef();
    // Drops one reference and returns the new count; at 0 or below the object deletes itself and
    // 0 is returned. Safe from any thread; callers must not release more references than they hold.
    virtual int32_t Release();

protected:
    std::atomic<int32_t> _ref;
};

#endif
