// One datagram arriving at a listening RTP session that knows its peer (127.0.0.1), on its RTP or
// its RTCP port, from the peer or from a foreign address (127.0.0.2). The first input byte picks
// port and source, the rest is the datagram. A foreign datagram reaches no listener; the peer's
// RTP datagram of version 2 reaches the listener once, whole, with its payload inside it, and any
// other (empty included) is dropped and counted as malformed; the peer's RTCP
// datagram arrives as consecutive pieces of itself; every packet goes back to its pool.
#include <poll.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "RTP/CRTCPPacket.h"
#include "RTP/CRTPPacket.h"
#include "RTP/SessionTestSupport.h"

namespace {

class CheckingListener : public IRTPListener, public IRTCPListener {
public:
    int onRTPPacket(uint32_t sessionId, uint32_t kind, CRTPPacket* packet) override
    {
        FUZZ_CHECK(sessionId == kSessionId);
        FUZZ_CHECK(kind == RTP_KIND_SERVER || kind == RTP_KIND_CLIENT);
        FUZZ_CHECK(packet->GetLength() == static_cast<int>(datagram.size()));
        FUZZ_CHECK(datagram.empty() || std::memcmp(packet->GetBuffer(), datagram.data(), datagram.size()) == 0);
        CheckReceivedPacket(packet);
        ++rtpCalls;
        return 0;
    }
    int onRTCPPacket(uint32_t sessionId, uint32_t kind, CRTCPPacket* packet) override
    {
        FUZZ_CHECK(sessionId == kSessionId);
        FUZZ_CHECK(kind == RTP_KIND_RTCP_SERVER || kind == RTP_KIND_RTCP_CLIENT);
        const size_t length = static_cast<size_t>(packet->GetLength());
        FUZZ_CHECK(length >= 4 && rtcpBytes + length <= datagram.size());
        FUZZ_CHECK(std::memcmp(packet->GetBuffer(), datagram.data() + rtcpBytes, length) == 0);
        FUZZ_CHECK(packet->AddRef() == 2);
        FUZZ_CHECK(packet->Release() == 1);
        rtcpBytes += length;
        ++rtcpCalls;
        return 0;
    }
    int onRemoteAddr(uint32_t, uint32_t, const char* host, int) override
    {
        FUZZ_CHECK(std::strcmp(host, "127.0.0.1") == 0);
        return 0;
    }

    static constexpr uint32_t kSessionId = 77;
    std::vector<uint8_t> datagram;
    int rtpCalls = 0;
    int rtcpCalls = 0;
    size_t rtcpBytes = 0;
};

struct Fixture {
    Fixture() : session(CheckingListener::kSessionId, 2, nullptr, RTP_MODE_UDP), foreign("127.0.0.2")
    {
        session.SetRTPListener(&listener);
        session.SetRTCPListener(&listener);
        port = rtptest::ListenOnFreePair(session);
        FUZZ_CHECK(port != 0 && peer.Bound() && foreign.Bound());
        FUZZ_CHECK(session.Connect("127.0.0.1", peer.Port()) >= 0);
        FUZZ_CHECK(WarmPool(GetRTPPacketPool()) && WarmPool(GetRTCPPacketPool()));
    }

    // True while one of the session's sockets still has a datagram waiting.
    bool Pending()
    {
        pollfd fds[4];
        nfds_t count = 0;
        for (ITPObject* t : {session._rtpClient, session._rtcpClient, session._rtpServer, session._rtcpServer}) {
            if (t != nullptr && t->m_hSocket != -1) {
                fds[count++] = {t->m_hSocket, POLLIN, 0};
            }
        }
        return ::poll(fds, count, 0) > 0;
    }

    CheckingListener listener;
    rtptest::SessionProbe session;
    rtptest::UdpPeer peer;
    rtptest::UdpPeer foreign;
    int port = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture* fixture = new Fixture();
    if (size < 1) {
        return 0;
    }
    const bool rtcp = (data[0] & 1) != 0;
    const bool fromForeign = (data[0] & 2) != 0;
    CheckingListener& listener = fixture->listener;
    listener.datagram.assign(data + 1, data + size);
    listener.rtpCalls = 0;
    listener.rtcpCalls = 0;
    listener.rtcpBytes = 0;
    const size_t rtpFree = GetRTPPacketPool()->FreeCount();
    const size_t rtcpFree = GetRTCPPacketPool()->FreeCount();
    const uint64_t dropsBefore = fixture->session.GetForeignDropCount();
    const uint64_t malformedBefore = fixture->session.GetMalformedDropCount();

    const rtptest::UdpPeer& sender = fromForeign ? fixture->foreign : fixture->peer;
    const char* to = "127.0.0.1";
    if (!sender.SendTo(fixture->port + (rtcp ? 1 : 0), listener.datagram, to)) {
        return 0;  // too long for a datagram
    }
    for (int step = 0; step < 100 && fixture->Pending(); ++step) {
        fixture->session.Poll();
    }
    FUZZ_CHECK(!fixture->Pending());

    const bool fits = listener.datagram.size() <= static_cast<size_t>(CRTPPacket::kBufferSize);
    if (fromForeign) {
        FUZZ_CHECK(listener.rtpCalls == 0 && listener.rtcpCalls == 0);
        FUZZ_CHECK(fixture->session.GetForeignDropCount() == dropsBefore + (fits ? 1 : 0));
    } else {
        FUZZ_CHECK(fixture->session.GetForeignDropCount() == dropsBefore);
        if (!rtcp) {
            const bool version2 = !listener.datagram.empty() && (listener.datagram[0] >> 6) == 2;
            FUZZ_CHECK(listener.rtpCalls == (fits && version2 ? 1 : 0));
            FUZZ_CHECK(fixture->session.GetMalformedDropCount() == malformedBefore + (fits && !version2 ? 1 : 0));
        }
        FUZZ_CHECK(rtcp || listener.rtcpCalls == 0);
    }
    FUZZ_CHECK(GetRTPPacketPool()->FreeCount() == rtpFree);
    FUZZ_CHECK(GetRTCPPacketPool()->FreeCount() == rtcpFree);
    return 0;
}
