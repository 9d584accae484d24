#ifndef VTKIT_RTP_CRTPRECEIVESTATS_H
#define VTKIT_RTP_CRTPRECEIVESTATS_H

#include <atomic>
#include <cstdint>

#include "RTP/CPublished.h"

// What the receive side of one stream has seen, as one consistent record.
struct RTPReceiveFigures {
    uint64_t packets = 0;  // RTP packets delivered, whatever their sequence number
    uint64_t octets = 0;   // their bytes, RTP header included
    // From the sequence numbers of the packets counted (RFC 3550 A.1): a source counts once two
    // packets in sequence validated it; a packet far outside the sequence counts only once a second
    // one follows it (the sender restarted), and then both count.
    uint64_t expected = 0;
    uint64_t counted = 0;  // distinct sequence numbers among the expected ones
    int64_t lost = 0;      // expected - counted
    uint64_t duplicated = 0;
    uint64_t reordered = 0;  // arrived after a higher sequence number, and not seen before
    uint64_t restarts = 0;   // the sequence started over after a jump
    uint32_t extendedHighest = 0;
    int32_t lastPayloadType = -1;  // -1 before the first packet
    uint32_t lastSsrc = 0;
    uint64_t payloadTypeChanges = 0;
    uint64_t ssrcChanges = 0;
    uint64_t payloadTypesSeen[2] = {0, 0};  // bit n of word n / 64: payload type n arrived
    double jitter = 0.0;                    // interarrival jitter (RFC 3550 A.8), timestamp units
};

// Sequence, loss and jitter accounting of one received RTP stream. OnPacket runs on the one thread
// that receives the stream; Read on any thread at any time; CloseInterval on the one thread that
// sends the stream's RTCP reports. No lock is taken.
class CRTPReceiveStats {
public:
    CRTPReceiveStats();

    // Clock of the stream's RTP timestamps, in Hz; jitter is 0 while it is 0.
    void SetClockRate(uint32_t hz) { _clockRate.store(hz, std::memory_order_relaxed); }
    uint32_t ClockRate() const { return _clockRate.load(std::memory_order_relaxed); }

    // One RTP datagram of length bytes, version 2 and at least a fixed header long (shorter ones
    // count as delivered octets only); arrival in microseconds of a monotonic clock.
    void OnPacket(const uint8_t* data, int length, uint64_t arrivalMicros);

    RTPReceiveFigures Read() const { return _published.Read(); }

    // Closes a report interval (RFC 3550 A.3) and returns the fraction of the packets expected in it
    // that were lost, in 1/256.
    uint32_t CloseInterval();
    // The fraction of the last closed interval.
    uint32_t LastFraction() const { return _fraction.load(std::memory_order_relaxed); }

private:
    // The source's sequence state begins anew at seq, with the packets of its validating run.
    void InitSequence(uint16_t seq, uint32_t run);
    // RFC 3550 A.1 update_seq with duplicate detection: true when the packet counts.
    bool UpdateSequence(uint16_t seq);
    // The marks of sequence numbers seen, for the numbers from (from, to].
    void ClearSeen(uint16_t from, uint16_t to);
    bool Seen(uint16_t seq) const;
    void MarkSeen(uint16_t seq);
    // Moves the current source's counts into the totals of the stream.
    void FoldSource();
    void UpdateJitter(uint32_t rtpTimestamp, uint64_t arrivalMicros);

    std::atomic<uint32_t> _clockRate;
    RTPReceiveFigures _figures;
    CPublished<RTPReceiveFigures> _published;

    // Sequence state of the current source (RFC 3550 A.1 names).
    bool _haveSource;
    uint16_t _maxSeq;
    uint32_t _cycles;
    uint32_t _baseSeq;
    uint32_t _badSeq;
    uint32_t _probation;
    uint64_t _received;
    // What earlier sources (and sequences before a restart) expected and counted.
    uint64_t _expectedBefore;
    uint64_t _countedBefore;
    // Jitter state: the previous packet's transit time, in timestamp units.
    bool _haveTransit;
    int32_t _lastTransit;
    // Sequence numbers seen in the window behind _maxSeq, one bit each.
    static const uint32_t kSeenWindow = 1024;
    uint64_t _seen[kSeenWindow / 64];

    // Report interval state, owned by the thread that calls CloseInterval.
    uint64_t _expectedPrior;
    uint64_t _countedPrior;
    std::atomic<uint32_t> _fraction;
};

#endif
