#ifndef VTKIT_RTP_CRTPSENDSTATS_H
#define VTKIT_RTP_CRTPSENDSTATS_H

#include <atomic>
#include <cstdint>

// What the send side of one stream did.
struct RTPSendFigures {
    uint64_t packets = 0;  // RTP packets that left
    uint64_t octets = 0;   // their bytes, RTP header included
    uint64_t failures = 0; // RTP packets whose send failed (dropped)
    uint64_t reports = 0;  // RTCP report datagrams that left
    uint64_t reportFailures = 0;
    int lastError = 0;     // system error number of the last failed send, RTP or RTCP; 0 none
    uint64_t queueDrops = 0;  // packets the send queue dropped or refused at its bound
};

// Counters of the send paths of one stream. The senders may run on different threads; each count
// is its own relaxed atomic, so no lock is taken and readers on any thread see each count whole.
class CRTPSendStats {
public:
    void OnSent(bool rtcp, int octets)
    {
        if (rtcp) {
            _reports.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        _packets.fetch_add(1, std::memory_order_relaxed);
        _octets.fetch_add(static_cast<uint64_t>(octets > 0 ? octets : 0), std::memory_order_relaxed);
    }
    // Returns the failures of both kinds so far, this one included.
    uint64_t OnFailed(bool rtcp, int error)
    {
        _lastError.store(error, std::memory_order_relaxed);
        std::atomic<uint64_t>& counter = rtcp ? _reportFailures : _failures;
        const uint64_t other = (rtcp ? _failures : _reportFailures).load(std::memory_order_relaxed);
        return counter.fetch_add(1, std::memory_order_relaxed) + 1 + other;
    }
    void OnQueueDrops(uint64_t packets) { _queueDrops.fetch_add(packets, std::memory_order_relaxed); }

    RTPSendFigures Read() const
    {
        RTPSendFigures figures;
        figures.packets = _packets.load(std::memory_order_relaxed);
        figures.octets = _octets.load(std::memory_order_relaxed);
        figures.failures = _failures.load(std::memory_order_relaxed);
        figures.reports = _reports.load(std::memory_order_relaxed);
        figures.reportFailures = _reportFailures.load(std::memory_order_relaxed);
        figures.lastError = _lastError.load(std::memory_order_relaxed);
        figures.queueDrops = _queueDrops.load(std::memory_order_relaxed);
        return figures;
    }

private:
    std::atomic<uint64_t> _packets{0};
    std::atomic<uint64_t> _octets{0};
    std::atomic<uint64_t> _failures{0};
    std::atomic<uint64_t> _reports{0};
    std::atomic<uint64_t> _reportFailures{0};
    std::atomic<int> _lastError{0};
    std::atomic<uint64_t> _queueDrops{0};
};

#endif
