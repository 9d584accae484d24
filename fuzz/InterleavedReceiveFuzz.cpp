// RTP interleaved on an RTSP connection: the frame bodies that the connection's reader cut out
// behind their "$" headers, handed one by one to the interleaved session's receive.
//
// Input: a run of frames as they stand on the connection behind the "$": channel byte, 16-bit
// big-endian length, body. A body that runs past the input is filled up with zeros to its length,
// so that short inputs reach the longest frames too. Each body is handed over in a buffer of its
// own exact size, so a read past it is caught.
//
// Every body reaches the listener once, in order, as a packet holding exactly its bytes (a body
// too long for a packet arrives empty), with its payload inside them; every packet goes back to
// the pool.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "RTP/CRTPPacket.h"
#include "RTP/CRTPSessStdTcp.h"
#include "RTP/IRTPListener.h"

namespace {

class CheckingListener : public IRTPListener {
public:
    int onRTPPacket(uint32_t sessionId, uint32_t kind, CRTPPacket* packet) override
    {
        FUZZ_CHECK(sessionId == kSessionId && kind == RTP_KIND_CLIENT);
        FUZZ_CHECK(body != nullptr);
        const bool fits = body->size() <= static_cast<size_t>(CRTPPacket::kBufferSize);
        FUZZ_CHECK(packet->GetLength() == (fits ? static_cast<int>(body->size()) : 0));
        FUZZ_CHECK(!fits || body->empty() || std::memcmp(packet->GetBuffer(), body->data(), body->size()) == 0);
        CheckReceivedPacket(packet);
        ++calls;
        return 0;
    }
    int onRemoteAddr(uint32_t, uint32_t, const char*, int) override
    {
        FUZZ_CHECK(false);  // the session has no transport of its own
        return 0;
    }

    static constexpr uint32_t kSessionId = 53;
    // The body being handed over; null between calls.
    const std::vector<char>* body = nullptr;
    int calls = 0;
};

struct Fixture {
    Fixture() : session(CheckingListener::kSessionId, 2, nullptr)
    {
        session.SetRTPListener(&listener);
        FUZZ_CHECK(WarmPool(GetRTPPacketPool()));
    }
    CheckingListener listener;
    CRTPSessStdTcp session;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture* fixture = new Fixture();
    CheckingListener& listener = fixture->listener;
    const size_t freeBefore = GetRTPPacketPool()->FreeCount();
    size_t at = 0;
    while (size - at >= 3) {
        const uint8_t channel = data[at];
        const size_t length = (data[at + 1] << 8) | data[at + 2];
        at += 3;
        const size_t given = std::min(length, size - at);
        std::vector<char> body(data + at, data + at + given);
        body.resize(length, 0);
        at += given;
        listener.body = &body;
        const int before = listener.calls;
        FUZZ_CHECK(fixture->session.onRecv(RTP_KIND_CLIENT, channel, const_cast<char*>(body.data()),
                                           static_cast<int32_t>(body.size())) == 0);
        listener.body = nullptr;
        FUZZ_CHECK(listener.calls == before + 1);
    }
    FUZZ_CHECK(GetRTPPacketPool()->FreeCount() == freeBefore);
    return 0;
}
