/*
 * Turns each received RTP packet into loss, duplicate, reorder and jitter figures. OnPacket
 * detects a change of source, lets UpdateSequence decide whether the packet counts, feeds counted
 * ones to UpdateJitter, then derives the totals and publishes them. Sequence state covers one run
 * of one source; FoldSource adds it to the stream totals before a new run replaces it.
 * CloseInterval works from the published record instead of the receive state, because it runs on
 * another thread.
 */
#include "RTP/CRTPReceiveStats.h"

#include <algorithm>
#include <cmath>

namespace {

// RFC 3550 A.1.
const uint32_t kSeqMod = 1u << 16;
// Together these split the forward distance from the highest number: 1 to 2999 is progress, 3000
// to 65436 a jump, and 65437 to 65535 a packet up to 99 late.
const uint16_t kMaxDropout = 3000;
const uint16_t kMaxMisorder = 100;
const uint32_t kMinSequential = 2;
const int kFixedHeaderSize = 12;

uint32_t ReadBigEndian32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// Microseconds in units of a clock of hz, modulo 2^32 like an RTP timestamp.
uint32_t MicrosToClock(uint64_t micros, uint32_t hz)
{
    // Whole seconds and the remainder are scaled apart to keep the products small: 2500000 at
    // 90000 Hz gives 180000 + 45000 = 225000.
    return static_cast<uint32_t>((micros / 1000000u) * hz + (micros % 1000000u) * hz / 1000000u);
}

} // namespace

CRTPReceiveStats::CRTPReceiveStats()
    : _clockRate(0),
      _figures(),
      _published(),
      _haveSource(false),
      _maxSeq(0),
      _cycles(0),
      _baseSeq(0),
      _badSeq(kSeqMod + 1),
      _probation(0),
      _received(0),
      _expectedBefore(0),
      _countedBefore(0),
      _haveTransit(false),
      _lastTransit(0),
      _seen(),
      _expectedPrior(0),
      _countedPrior(0),
      _fraction(0)
{
}

void CRTPReceiveStats::OnPacket(const uint8_t* data, int length, uint64_t arrivalMicros)
{
    ++_figures.packets;
    _figures.octets += length > 0 ? static_cast<uint64_t>(length) : 0u;
    if (length >= kFixedHeaderSize) {
        const int32_t payloadType = data[1] & 0x7F;
        const uint16_t seq = static_cast<uint16_t>((data[2] << 8) | data[3]);
        const uint32_t ssrc = ReadBigEndian32(data + 8);
        // The payload type doubles as the first-packet mark, so it must be tested before it is
        // overwritten below.
        const bool first = _figures.lastPayloadType < 0;
        if (!first && payloadType != _figures.lastPayloadType) {
            ++_figures.payloadTypeChanges;
        }
        _figures.lastPayloadType = payloadType;
        // Type 96 sets bit 32 of word 1.
        _figures.payloadTypesSeen[payloadType / 64] |= uint64_t(1) << (payloadType % 64);
        if (!first && ssrc != _figures.lastSsrc) {
            // Another source: its sequence numbers have nothing to do with the last one's.
            ++_figures.ssrcChanges;
            // Must run while _haveSource is still true, otherwise the old source's counts would be
            // lost.
            FoldSource();
            _haveSource = false;
        }
        _figures.lastSsrc = ssrc;
        if (!_haveSource) {
            _haveSource = true;
            // Pretending the previous number was seen makes this packet the first in sequence, so
            // one direct successor completes the probation.
            _maxSeq = static_cast<uint16_t>(seq - 1);
            _probation = kMinSequential;
        }
        if (UpdateSequence(seq)) {
            UpdateJitter(ReadBigEndian32(data + 4), arrivalMicros);
        }
        // Both ends count: base 65534 and highest 1 after a wrap give 65536 + 1 - 65534 + 1 = 4. A
        // source still on probation adds nothing.
        const uint64_t expected = _probation == 0 ? _cycles + _maxSeq - _baseSeq + 1u : 0u;
        _figures.expected = _expectedBefore + expected;
        _figures.counted = _countedBefore + _received;
        _figures.lost = static_cast<int64_t>(_figures.expected) - static_cast<int64_t>(_figures.counted);
        _figures.extendedHighest = _probation == 0 ? _cycles + _maxSeq : _figures.extendedHighest;
    }
    _published.Publish(_figures);
}

bool CRTPReceiveStats::UpdateSequence(uint16_t seq)
{
    // The distance is modulo 2^16, so it survives the wrap: from 65535 to 2 is 3.
    const uint16_t udelta = static_cast<uint16_t>(seq - _maxSeq);
    if (_probation > 0) {
        // A source is valid once kMinSequential packets arrived in sequence.
        if (seq == static_cast<uint16_t>(_maxSeq + 1)) {
            --_probation;
            _maxSeq = seq;
            if (_probation == 0) {
                InitSequence(seq, kMinSequential);
                return true;
            }
        } else {
            // The packet that broke the run starts a new one, so only one more is needed.
            _probation = kMinSequential - 1;
            _maxSeq = seq;
        }
        return false;
    }
    if (udelta == 0) {
        ++_figures.duplicated;
        return false;
    }
    if (udelta < kMaxDropout) {
        // Moving forward to a smaller number means the 16-bit counter wrapped.
        if (seq < _maxSeq) {
            _cycles += kSeqMod;
        }
        // The skipped numbers share bits with numbers 1024 earlier. Left set, those would make a
        // late packet that fills the gap look like a duplicate.
        ClearSeen(_maxSeq, seq);
        _maxSeq = seq;
    } else if (udelta <= kSeqMod - kMaxMisorder) {
        // A big jump: the sender restarted if the next packet follows this one, otherwise the
        // packet was a stray.
        if (seq != _badSeq) {
            // Remembers the successor, masked so that 65535 is followed by 0.
            _badSeq = (seq + 1u) & (kSeqMod - 1u);
            return false;
        }
        // Folds first, since InitSequence overwrites the base, cycles and count that the totals
        // need.
        FoldSource();
        ++_figures.restarts;
        // The run of 2 is this packet and the one before it, which was held back uncounted.
        InitSequence(seq, 2);
        return true;
    } else {
        if (Seen(seq)) {
            ++_figures.duplicated;
            return false;
        }
        ++_figures.reordered;
    }
    MarkSeen(seq);
    ++_received;
    return true;
}

void CRTPReceiveStats::InitSequence(uint16_t seq, uint32_t run)
{
    // A run of 2 ending at 501 starts at 500.
    _baseSeq = static_cast<uint16_t>(seq - (run - 1));
    _maxSeq = seq;
    _badSeq = kSeqMod + 1;
    _cycles = 0;
    // A base behind zero (a run across the wrap) is one cycle back.
    if (_baseSeq > seq) {
        // Ending at 0, a run of 2 has base 65535; the added cycle makes the expected count 65536 +
        // 0 - 65535 + 1 = 2.
        _cycles = kSeqMod;
    }
    _received = run;
    // The new run's timestamps may start anywhere, so a difference across the break would distort
    // the jitter.
    _haveTransit = false;
    for (uint64_t& word : _seen) {
        word = 0;
    }
    for (uint32_t i = 0; i < run; ++i) {
        MarkSeen(static_cast<uint16_t>(seq - i));
    }
}

void CRTPReceiveStats::ClearSeen(uint16_t from, uint16_t to)
{
    const uint16_t steps = static_cast<uint16_t>(to - from);
    // A step of a full window or more touches every bit, so all are cleared at once.
    if (steps >= kSeenWindow) {
        for (uint64_t& word : _seen) {
            word = 0;
        }
        return;
    }
    for (uint16_t i = 1; i <= steps; ++i) {
        const uint32_t bit = static_cast<uint16_t>(from + i) % kSeenWindow;
        _seen[bit / 64] &= ~(uint64_t(1) << (bit % 64));
    }
}

bool CRTPReceiveStats::Seen(uint16_t seq) const
{
    // 1024 divides 65536, so neighbouring numbers keep neighbouring bits across the wrap.
    const uint32_t bit = seq % kSeenWindow;
    return (_seen[bit / 64] >> (bit % 64)) & 1u;
}

void CRTPReceiveStats::MarkSeen(uint16_t seq)
{
    const uint32_t bit = seq % kSeenWindow;
    _seen[bit / 64] |= uint64_t(1) << (bit % 64);
}

void CRTPReceiveStats::FoldSource()
{
    // Nothing on probation was counted, so there is nothing to add for it.
    if (_haveSource && _probation == 0) {
        _expectedBefore += _cycles + _maxSeq - _baseSeq + 1u;
        _countedBefore += _received;
    }
    _received = 0;
}

void CRTPReceiveStats::UpdateJitter(uint32_t rtpTimestamp, uint64_t arrivalMicros)
{
    const uint32_t hz = ClockRate();
    if (hz == 0) {
        return;
    }
    // The two clocks have unrelated origins, so this value alone means nothing; the constant
    // offset cancels when two transits are subtracted.
    const uint32_t transit = MicrosToClock(arrivalMicros, hz) - rtpTimestamp;
    if (_haveTransit) {
        const int32_t d = static_cast<int32_t>(transit - static_cast<uint32_t>(_lastTransit));
        // Each change moves the average by a sixteenth: from 0, a difference of 160 gives 10.
        _figures.jitter += (std::fabs(static_cast<double>(d)) - _figures.jitter) / 16.0;
    }
    _lastTransit = static_cast<int32_t>(transit);
    _haveTransit = true;
}

uint32_t CRTPReceiveStats::CloseInterval()
{
    const RTPReceiveFigures figures = Read();
    const int64_t expected = static_cast<int64_t>(figures.expected - _expectedPrior);
    const int64_t lost = expected - static_cast<int64_t>(figures.counted - _countedPrior);
    // The next interval starts from this same record, so packets arriving meanwhile fall into it.
    _expectedPrior = figures.expected;
    _countedPrior = figures.counted;
    uint32_t fraction = 0;
    if (expected > 0 && lost > 0) {
        // 5 lost of 100 gives 1280 / 100 = 12. Losing all would give 256, hence the cap at 255.
        // Intervals with nothing expected or no net loss stay at 0.
        fraction = static_cast<uint32_t>(std::min<int64_t>(255, (lost << 8) / expected));
    }
    _fraction.store(fraction, std::memory_order_relaxed);
    return fraction;
}
