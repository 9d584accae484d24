// One datagram reaching a multicast unit: read from its session's socket by a multicast server,
// or handed to the session directly as the server hands it over, then passed up by the unit in
// its form (raw packet, packet behind a "$" frame header, or RTP payload) to the media session's
// listener. The session's socket is a unicast one on 127.0.0.1 in place of a group socket, so the
// program needs no multicast route and sends nothing off the machine; the server reads it as it
// reads any group socket.
//
// Input: byte 0 picks the form (bits 0-1: 0 raw, 1 framed, else payload), the way in (bit 2:
// direct hand-over, else through the socket and the server) and whether bytes 1 and 2 give the
// datagram's length (bit 3; big-endian, the datagram filled up with zeros behind the input, so
// that short inputs reach the longest datagrams too); the rest is the datagram. A directly handed
// datagram lies in a buffer of its own exact size, so a read past it is caught.
//
// A datagram of at most 5120 bytes reaches the listener once, in the unit's form, and everything
// handed up lies inside it (or is the frame header written for it); a longer one reaches it not
// at all, neither whole nor cut; every packet goes back to the pool.
#include <poll.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Base/IRTSPUnitListener.h"
#include "Base/RTSPMulticastServerbase.h"
#include "Base/RTSPMulticastSession.h"
#include "Base/RTSPMulticastUnit.h"
#include "FuzzSupport.h"
#include "RTP/CRTPPacket.h"
#include "RTP/SessionTestSupport.h"
#include "Transport/TPUDPServer.h"

namespace {

enum Form { kRaw, kFramed, kPayload };

class CheckingListener : public VTKIT::IRTSPUnitListener {
public:
    int OnUnitData(int nSessionId, const char* pData, int nLen, CRTPPacket* pPacket) override
    {
        FUZZ_CHECK(nSessionId == kSessionId);
        FUZZ_CHECK(pPacket != nullptr && nLen >= 0);
        const size_t size = datagram.size();
        const char* packet = pPacket->GetBuffer();
        FUZZ_CHECK(pPacket->GetLength() == static_cast<int>(size));
        size_t length = static_cast<size_t>(nLen);
        if (form == kRaw) {
            FUZZ_CHECK(pData == packet && length == size);
        } else if (form == kFramed) {
            FUZZ_CHECK(pData == pPacket->GetFrame() && length == size + 4);
            const uint8_t* header = reinterpret_cast<const uint8_t*>(pData);
            FUZZ_CHECK(header[0] == '$' && header[1] == 0 && ((header[2] << 8) | header[3]) == static_cast<int>(size));
            pData += 4;
            length -= 4;
        } else {
            FUZZ_CHECK(pData >= packet && pData + length <= packet + size);
        }
        const size_t offset = static_cast<size_t>(pData - packet);
        FUZZ_CHECK(length == 0 || std::memcmp(pData, datagram.data() + offset, length) == 0);
        FUZZ_CHECK(pPacket->AddRef() == 2);
        FUZZ_CHECK(pPacket->Release() == 1);
        ++calls;
        return 0;
    }
    int OnUnitClose(int) override
    {
        FUZZ_CHECK(false);  // a unit without connection never closes one
        return 0;
    }

    static constexpr int kSessionId = 12;
    Form form = kRaw;
    std::vector<uint8_t> datagram;
    int calls = 0;
};

struct Fixture {
    Fixture() : unit(CheckingListener::kSessionId, &listener)
    {
        FUZZ_CHECK(unit.CreateRTPSession() == 0);
        session = unit.m_pMulticastSession;
        TPUDPServer* socket = new TPUDPServer(session, TP_OBJECT_RTP_SERVER);
        socket->SetSelectTimeout(0, 0);
        FUZZ_CHECK(socket->Listen("127.0.0.1", 0, false) >= 0);
        {
            nbase::DMutexGuard guard(&session->m_mutex);
            session->m_pTransport = socket;
        }
        port = rtptest::BoundPort(socket);
        FUZZ_CHECK(port > 0 && sender.Bound());
        server.SetTimeout(0, 0);
        FUZZ_CHECK(server.AddSession(session) == 0);
        FUZZ_CHECK(WarmPool(GetRTPPacketPool()));
    }

    // True while the session's socket still has a datagram waiting.
    bool Pending()
    {
        pollfd fd = {session->m_pTransport->m_hSocket, POLLIN, 0};
        return ::poll(&fd, 1, 0) > 0;
    }

    CheckingListener listener;
    VTKIT::CRTSPMulticastUnit unit;
    VTKIT::CRTSPMulticastSession* session = nullptr;
    VTKIT::CRTSPMulticastServerbase server;
    rtptest::UdpPeer sender;
    int port = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture* fixture = new Fixture();
    if (size < 1) {
        return 0;
    }
    CheckingListener& listener = fixture->listener;
    const int formBits = data[0] & 3;
    listener.form = formBits == 0 ? kRaw : formBits == 1 ? kFramed : kPayload;
    fixture->unit.m_bRawFrame = listener.form == kRaw;
    fixture->unit.m_bMulticast = listener.form != kPayload;
    const bool direct = (data[0] & 4) != 0;
    const bool sized = (data[0] & 8) != 0;
    if (sized && size < 3) {
        return 0;
    }
    listener.datagram.assign(data + (sized ? 3 : 1), data + size);
    if (sized) {
        listener.datagram.resize((data[1] << 8) | data[2], 0);
    }
    listener.calls = 0;
    const size_t freeBefore = GetRTPPacketPool()->FreeCount();
    const bool fits = listener.datagram.size() <= static_cast<size_t>(CRTPPacket::kBufferSize);

    if (direct) {
        const std::vector<char> bytes(listener.datagram.begin(), listener.datagram.end());
        const int result = fixture->session->OnRecvData(bytes.data(), static_cast<int>(bytes.size()));
        FUZZ_CHECK(result == (fits ? 0 : -1));
    } else {
        if (!fixture->sender.SendTo(fixture->port, listener.datagram)) {
            return 0;  // too long for a datagram
        }
        for (int step = 0; step < 100 && fixture->Pending(); ++step) {
            fixture->server.Poll();
        }
        FUZZ_CHECK(!fixture->Pending());
    }
    FUZZ_CHECK(listener.calls == (fits ? 1 : 0));
    FUZZ_CHECK(GetRTPPacketPool()->FreeCount() == freeBefore);
    return 0;
}
