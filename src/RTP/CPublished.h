#ifndef VTKIT_RTP_CPUBLISHED_H
#define VTKIT_RTP_CPUBLISHED_H

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

// A record that one writer thread publishes and any number of threads read, without a lock: a
// sequence counter is odd while the writer stores, and a reader that saw it change or odd reads
// again. Every word is an atomic, so readers and the writer never race on plain memory. Publish
// costs a few stores (plain ones on x86); Read never blocks the writer.
//
// Only one thread may call Publish at a time (the one that owns the figures).
template <class T>
class CPublished {
    static_assert(std::is_trivially_copyable<T>::value, "a published record is copied word by word");

public:
    CPublished() : _version(0), _words() { Publish(T()); }

    void Publish(const T& value)
    {
        uint64_t words[kWords] = {};
        memcpy(words, &value, sizeof(T));
        const uint32_t version = _version.load(std::memory_order_relaxed);
        _version.store(version + 1, std::memory_order_relaxed);
        // Each word is a release store: a reader that sees it also sees the odd version before it.
        for (size_t i = 0; i < kWords; ++i) {
            _words[i].store(words[i], std::memory_order_release);
        }
        _version.store(version + 2, std::memory_order_release);
    }

    // A consistent copy. Should the writer be overtaken so often that no quiet moment shows, the
    // last copy read is returned: a reader never spins for long.
    T Read() const
    {
        uint64_t words[kWords] = {};
        for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
            const uint32_t before = _version.load(std::memory_order_acquire);
            // Acquire loads keep the second read of the version behind the words.
            for (size_t i = 0; i < kWords; ++i) {
                words[i] = _words[i].load(std::memory_order_acquire);
            }
            if ((before & 1u) == 0 && _version.load(std::memory_order_relaxed) == before) {
                break;
            }
        }
        T value;
        memcpy(&value, words, sizeof(T));
        return value;
    }

private:
    static const size_t kWords = (sizeof(T) + sizeof(uint64_t) - 1) / sizeof(uint64_t);
    static const int kReadAttempts = 1000;

    std::atomic<uint32_t> _version;
    std::atomic<uint64_t> _words[kWords];
};

#endif
