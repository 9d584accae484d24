/*
 * Walks a datagram of back-to-back RTCP packets and keeps the latest sender information and one
 * report block. OnDatagram steps from packet to packet by the length field, and TakeBlocks picks
 * the block to keep. Both write only the working record _figures, which is published once at the
 * end, so readers get a sender report together with its block.
 */
#include "RTP/CRTCPPeerReports.h"

namespace {

const uint8_t kSenderReport = 200;
const uint8_t kReceiverReport = 201;
const int kHeaderSize = 8;       // header word and the sender's SSRC
const int kSenderInfoSize = 20;  // NTP seconds and fraction, RTP timestamp, packet and octet count
const int kBlockSize = 24;

uint32_t ReadBigEndian32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

} // namespace

void CRTCPPeerReports::OnDatagram(const uint8_t* data, int length, uint32_t localSsrc)
{
    bool changed = false;
    int offset = 0;
    while (length - offset >= 4) {
        const uint8_t* packet = data + offset;
        // The length field counts 32-bit words less one: 6 means 6 * 4 + 4 = 28 bytes. The result
        // is at least 4, so the loop always advances.
        const int packetLength = ((packet[2] << 8) | packet[3]) * 4 + 4;
        // Without a usable length the start of the next packet is unknown, so the rest is dropped;
        // packets already taken still get published.
        if ((packet[0] >> 6) != 2 || packetLength > length - offset) {
            break;
        }
        const int count = packet[0] & 0x1F;
        // These 28 bytes cover every fixed read below, the last being bytes 24 to 27.
        if (packet[1] == kSenderReport && packetLength >= kHeaderSize + kSenderInfoSize) {
            ++_figures.senderReports;
            _figures.haveSenderInfo = true;
            _figures.senderSsrc = ReadBigEndian32(packet + 4);
            _figures.ntpSeconds = ReadBigEndian32(packet + 8);
            _figures.ntpFraction = ReadBigEndian32(packet + 12);
            _figures.rtpTimestamp = ReadBigEndian32(packet + 16);
            _figures.packetCount = ReadBigEndian32(packet + 20);
            _figures.octetCount = ReadBigEndian32(packet + 24);
            TakeBlocks(packet + kHeaderSize + kSenderInfoSize, packetLength - kHeaderSize - kSenderInfoSize, count,
                       localSsrc);
            changed = true;
        } else if (packet[1] == kReceiverReport && packetLength >= kHeaderSize) {
            ++_figures.receiverReports;
            TakeBlocks(packet + kHeaderSize, packetLength - kHeaderSize, count, localSsrc);
            changed = true;
        }
        offset += packetLength;
    }
    if (changed) {
        _published.Publish(_figures);
    }
}

void CRTCPPeerReports::TakeBlocks(const uint8_t* data, int length, int count, uint32_t localSsrc)
{
    // The announced count is capped by the whole blocks that fit: a count of 3 with 50 bytes gives
    // 2.
    const int blocks = count < length / kBlockSize ? count : length / kBlockSize;
    // With no block, the figures of the last one stay in place.
    if (blocks == 0) {
        return;
    }
    const uint8_t* block = data;
    for (int i = 0; i < blocks; ++i) {
        if (ReadBigEndian32(data + i * kBlockSize) == localSsrc) {
            block = data + i * kBlockSize;
            break;
        }
    }
    _figures.haveBlock = true;
    _figures.blockSsrc = ReadBigEndian32(block);
    _figures.fractionLost = block[4];
    // The cumulative count is a signed 24-bit number: duplicates can make it negative.
    const uint32_t cumulative = (static_cast<uint32_t>(block[5]) << 16) | (block[6] << 8) | block[7];
    // Shifting up and back down copies bit 23 into the top byte: 0xFFFFFF becomes 0xFFFFFF00, then
    // -1.
    _figures.cumulativeLost = static_cast<int32_t>(cumulative << 8) >> 8;
    _figures.highestSeq = ReadBigEndian32(block + 8);
    _figures.jitter = ReadBigEndian32(block + 12);
    _figures.lastSr = ReadBigEndian32(block + 16);
    _figures.delaySinceLastSr = ReadBigEndian32(block + 20);
}
