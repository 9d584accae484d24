// RTP over TCP: the bytes of a session's two connections (the one it opened, object 100, and the
// one it accepted, object 102) arriving in pieces of arbitrary sizes and cut into frames by the
// length each frame carries in its header extension.
//
// Input: byte 0 gives the number of piece bytes that follow (1 to 8); each piece byte names the
// connection (low bit) and the piece's size (the rest); the piece bytes are used in turn until
// the remaining input, the stream bytes, is used up. Each piece is handed over in a buffer of its
// own exact size, so a read past it is caught.
//
// After every piece, each connection's bytes so far are checked against the frames a reader of
// that stream finds in it: every frame the piece completed has arrived, as the next packet, whose
// bytes are the stretch of the stream the frame occupies (a frame too long for a packet arrives
// empty); frames of another RTP version are dropped and counted; once the bytes at a frame's start
// cannot begin a frame, each arrival logs the protocol fault and nothing more is delivered, and a
// stream that is merely unfinished logs nothing; every packet goes back to the pool.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "AX_API/AX_Logger.h"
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

// A reader of a connection's whole stream as the frame format defines it, kept up to date as the
// stream grows. A frame is the fixed header with X set and 4 x CC bytes of CSRC list, then the
// extension profile 1 with one word whose first two bytes are the frame's whole length, least
// significant first, covering at least the header. Frames of RTP version 2 are listed, the others
// counted; the first bytes at a frame's start that cannot begin a frame are a fault, and the
// reader stops there for good.
struct Connection {
    void Append(const uint8_t* bytes, size_t count)
    {
        stream.insert(stream.end(), bytes, bytes + count);
        while (!fault) {
            const uint8_t* frame = stream.data() + at;
            const size_t left = stream.size() - at;
            if (left < 20) {
                return;
            }
            const size_t extension = 12 + 4 * static_cast<size_t>(frame[0] & 0x0F);
            if ((frame[0] & 0x10) == 0) {
                fault = true;
                return;
            }
            if (left < extension + 8) {
                return;
            }
            const uint8_t* word = frame + extension;
            const size_t length = word[4] | (static_cast<size_t>(word[5]) << 8);
            if (word[0] != 0 || word[1] != 1 || word[2] != 0 || word[3] != 1 || length < extension + 8) {
                fault = true;
                return;
            }
            if (length > left) {
                return;
            }
            if ((frame[0] >> 6) == 2) {
                frames.push_back({at, length});
            } else {
                ++otherVersion;
            }
            at += length;
        }
    }

    std::vector<uint8_t> stream;
    size_t at = 0;
    bool fault = false;
    std::vector<Frame> frames;
    uint64_t otherVersion = 0;
    // Frames the session delivered so far.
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
        CheckReceivedPacket(packet);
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
        // The session reports a fault only in its log: every line is caught and counted.
        AX_GetLogger()._minLevel = AX_LOG_DEBUG;
        AX_GetLogger().SetCaptureSink([this](int, const std::string& line) {
            ++logLines;
            faultLines += line.find("wrong protocol: extenstion detection fault") != std::string::npos ? 1 : 0;
        });
    }
    CheckingListener listener;
    CRTPSession session;
    int logLines = 0;
    int faultLines = 0;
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

    CheckingListener& listener = fixture->listener;
    for (Connection& connection : listener.connections) {
        connection = Connection();
    }
    const size_t freeBefore = GetRTPPacketPool()->FreeCount();
    uint64_t malformed = fixture->session.GetMalformedDropCount();
    for (size_t at = 0, i = 0; at < streamSize; ++i) {
        const uint8_t b = pieceByte[i % pieceBytes];
        const size_t length = std::min(PieceSize(b), streamSize - at);
        Connection& connection = listener.connections[b & 1];
        const uint64_t otherVersionBefore = connection.otherVersion;
        connection.Append(stream + at, length);
        std::vector<char> piece(stream + at, stream + at + length);
        at += length;
        fixture->logLines = 0;
        fixture->faultLines = 0;
        fixture->session.onRecv(kConnections[b & 1], 0, piece.data(), static_cast<int32_t>(piece.size()));
        // Each piece delivers every frame it completes, at once; a stream at a fault says so on
        // every arrival, and one that is only unfinished never does.
        FUZZ_CHECK(connection.delivered == connection.frames.size());
        FUZZ_CHECK(fixture->faultLines == (connection.fault ? 1 : 0) && fixture->logLines == fixture->faultLines);
        malformed += connection.otherVersion - otherVersionBefore;
        FUZZ_CHECK(fixture->session.GetMalformedDropCount() == malformed);
    }
    FUZZ_CHECK(GetRTPPacketPool()->FreeCount() == freeBefore);

    // The connections end: what is left of their bytes must not prefix the next input's.
    for (int objectId : kConnections) {
        fixture->session.onClose(objectId, 0);
    }
    return 0;
}
