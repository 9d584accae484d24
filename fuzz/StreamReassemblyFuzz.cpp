// RTP over TCP: the bytes of a session's two connections (the one it opened, object 100, and the
// one it accepted, object 102) arriving in pieces of arbitrary sizes and cut into frames by the
// length each frame carries in its header extension.
//
// Input: byte 0 gives the number of piece bytes that follow (1 to 8); each piece byte names the
// connection (low bit) and the piece's size (the rest); the piece bytes are used in turn until
// the remaining input, the stream bytes, is used up. Each piece is handed over in a buffer of its
// own exact size, so a read past it is caught.
//
// Each connection's bytes are checked against the frames a reader of the whole stream finds in
// it: every delivered packet is the next such frame, its bytes the stretch of the stream it
// occupies (a frame too long for a packet arrives empty); frames of another RTP version are
// dropped and counted; after the first bytes that are no frame nothing more arrives; every
// packet goes back to the pool.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "RTP/CRTPPacket.h"
#include "RTP/CRTPSession.h"
#include "RTP/IRTPListener.h"

namespace {

const int kConnections[2] = {RTP_KIND_CLIENT, RTP_KIND_SERVER};

// One whole frame of a connection's stream.
struct Frame {
    size_t offset;
    size_t length;
};

// The frames of a stream as the frame format defines them, read front to back until the bytes
// end or stop being a frame: the fixed header with X set and 4 x CC bytes of CSRC list, then the
// extension profile 1 with one word whose first two bytes are the frame's whole length, least
// significant first, and that length covers at least the header. Frames whose version is not 2
// are counted in *otherVersion, the rest listed.
std::vector<Frame> FramesOf(const std::vector<uint8_t>& stream, int* otherVersion)
{
    std::vector<Frame> frames;
    size_t at = 0;
    for (;;) {
        const uint8_t* frame = stream.data() + at;
        const size_t left = stream.size() - at;
        if (left < 20 || (frame[0] & 0x10) == 0) {
            return frames;
        }
        const size_t extension = 12 + 4 * static_cast<size_t>(frame[0] & 0x0F);
        if (left < extension + 8) {
            return frames;
        }
        const uint8_t* word = frame + extension;
        if (word[0] != 0 || word[1] != 1 || word[2] != 0 || word[3] != 1) {
            return frames;
        }
        const size_t length = word[4] | (static_cast<size_t>(word[5]) << 8);
        if (length < extension + 8 || length > left) {
            return frames;
        }
        if ((frame[0] >> 6) == 2) {
            frames.push_back({at, length});
        } else {
            ++*otherVersion;
        }
        at += length;
    }
}

// What one connection is expected to deliver, and how far it got.
struct Connection {
    std::vector<uint8_t> stream;
    std::vector<Frame> frames;
    size_t delivered = 0;
};

class CheckingListener : public IRTPListener {
public:
    int onRTPPacket(uint32_t sessionId, uint32_t kind, CRTPPacket* packet) override
    {
        FUZZ_CHECK(sessionId == kSessionId);
        FUZZ_CHECK(kind == RTP_KIND_CLIENT || kind == RTP_KIND_SERVER);
        Connection& connection = connections[kind == RTP_KIND_SERVER ? 1 : 0];
        // A delivery the stream does not hold (a frame that was none, or the same bytes again).
        FUZZ_CHECK(connection.delivered < connection.frames.size());
        const Frame& frame = connection.frames[connection.delivered++];
        const bool fits = frame.length <= static_cast<size_t>(CRTPPacket::kBufferSize);
        FUZZ_CHECK(packet->GetLength() == (fits ? static_cast<int>(frame.length) : 0));
        FUZZ_CHECK(!fits ||
                   std::memcmp(packet->GetBuffer(), connection.stream.data() + frame.offset, frame.length) == 0);
        int payloadLength = -1;
        const char* payload = packet->GetPayload(&payloadLength);
        const char* begin = packet->GetBuffer();
        FUZZ_CHECK(payloadLength >= 0 && payload >= begin && payload + payloadLength <= begin + packet->GetLength());
        FUZZ_CHECK(packet->AddRef() == 2);
        FUZZ_CHECK(packet->Release() == 1);
        return 0;
    }
    int onRemoteAddr(uint32_t, uint32_t, const char*, int) override
    {
        FUZZ_CHECK(false);  // no connection is made
        return 0;
    }

    static constexpr uint32_t kSessionId = 31;
    Connection connections[2];
};

struct Fixture {
    Fixture() : session(CheckingListener::kSessionId, 2, nullptr, RTP_MODE_TCP)
    {
        session.SetRTPListener(&listener);
        FUZZ_CHECK(WarmPool(GetRTPPacketPool()));
    }
    CheckingListener listener;
    CRTPSession session;
};

// 1 to 8129 bytes: mostly short pieces, a few longer than any frame.
size_t PieceSize(uint8_t pieceByte)
{
    const size_t scale = pieceByte >> 1;
    return 1 + scale * scale / 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture* fixture = new Fixture();
    if (size < 1) {
        return 0;
    }
    const size_t pieceBytes = 1 + data[0] % 8;
    if (size < 1 + pieceBytes) {
        return 0;
    }
    const uint8_t* pieceByte = data + 1;
    const uint8_t* stream = data + 1 + pieceBytes;
    const size_t streamSize = size - 1 - pieceBytes;

    // Which bytes go to which connection, in which pieces.
    struct Piece {
        int connection;
        size_t offset;
        size_t length;
    };
    std::vector<Piece> pieces;
    CheckingListener& listener = fixture->listener;
    for (Connection& connection : listener.connections) {
        connection = Connection();
    }
    for (size_t at = 0, i = 0; at < streamSize; ++i) {
        const uint8_t b = pieceByte[i % pieceBytes];
        const size_t length = std::min(PieceSize(b), streamSize - at);
        pieces.push_back({b & 1, at, length});
        listener.connections[b & 1].stream.insert(listener.connections[b & 1].stream.end(), stream + at,
                                                 stream + at + length);
        at += length;
    }
    int otherVersion = 0;
    for (Connection& connection : listener.connections) {
        connection.frames = FramesOf(connection.stream, &otherVersion);
    }

    const size_t freeBefore = GetRTPPacketPool()->FreeCount();
    const uint64_t malformedBefore = fixture->session.GetMalformedDropCount();
    for (const Piece& piece : pieces) {
        std::vector<char> bytes(stream + piece.offset, stream + piece.offset + piece.length);
        fixture->session.onRecv(kConnections[piece.connection], 0, bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    for (const Connection& connection : listener.connections) {
        FUZZ_CHECK(connection.delivered == connection.frames.size());
    }
    FUZZ_CHECK(fixture->session.GetMalformedDropCount() == malformedBefore + static_cast<uint64_t>(otherVersion));
    FUZZ_CHECK(GetRTPPacketPool()->FreeCount() == freeBefore);

    // The connections end: what is left of their bytes must not prefix the next input's.
    for (int objectId : kConnections) {
        fixture->session.onClose(objectId, 0);
    }
    return 0;
}
