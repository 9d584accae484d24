#ifndef VTKIT_TESTS_SESSION_MEDIASESSIONTESTSUPPORT_H
#define VTKIT_TESTS_SESSION_MEDIASESSIONTESTSUPPORT_H

#include "Base/RTSPBaseUnit.h"
#include "RTP/CRTPPacket.h"
#include "RTP/CRTPSession.h"
#include "Session/IMediaSessListener.h"
#include "Session/MediaSession.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace sessiontest {

struct Delivery {
    int nFunc;
    std::string strKey;
    int nKind;
    std::vector<unsigned char> data;
    void* pUser;
};

// Stands in for the entity (first-data notices) and for the host (media callback).
class Recorder : public VTKIT::IMediaSessListener {
public:
    int OnSessionNotify(int nEvent, VTKIT::MediaSession* pSession) override
    {
        notices.push_back(nEvent);
        pNotified = pSession;
        return 0;
    }

    static int OnMedia(VTKIT::rtsp_media_func_e eFunc, const char* szKey, int nKind, char* pData, int nLen,
                       void* pUser)
    {
        Recorder* self = static_cast<Recorder*>(pUser);
        const unsigned char* p = reinterpret_cast<const unsigned char*>(pData);
        self->deliveries.push_back(
            Delivery{static_cast<int>(eFunc), szKey, nKind, std::vector<unsigned char>(p, p + nLen), pUser});
        return 0;
    }

    void Attach(VTKIT::MediaSession& session) { session.SetMediaCallBack(&Recorder::OnMedia, this); }

    std::vector<int> notices;
    VTKIT::MediaSession* pNotified = nullptr;
    std::vector<Delivery> deliveries;
};

// A packet outside any pool, holding one reference for the test.
inline CRTPPacket* MakePacket(uint16_t nSeq, uint32_t nTs, const std::string& strPayload)
{
    CRTPPacket* p = new CRTPPacket();
    p->AddRef();
    p->SetPayloadType(96);
    p->SetSequence(nSeq);
    p->SetTimestamp(nTs);
    p->SetPayload(strPayload.data(), static_cast<int>(strPayload.size()));
    return p;
}

// Hands a packet to the session as a unit does: its payload, its length and the packet.
inline int Feed(VTKIT::MediaSession& session, CRTPPacket* p)
{
    int nLen = 0;
    const char* pData = reinterpret_cast<const char*>(p->GetPayload(&nLen));
    return session.OnUnitData(session.m_nSessionId, pData, nLen, p);
}

inline uint16_t SequenceOf(const Delivery& d)
{
    return static_cast<uint16_t>((d.data.at(2) << 8) | d.data.at(3));
}

// Binds a fresh session's unit to a loopback port pair the system reports free and plays the
// peer from a plain UDP socket. The test polls the unit's RTP session itself, as a driver would.
class LoopbackPeer {
public:
    explicit LoopbackPeer(VTKIT::MediaSession& session) : m_session(session)
    {
        m_nSocket = socket(AF_INET, SOCK_DGRAM, 0);
        if (!session.CreateUnit(VTKIT::RTSP_TRANS_UDP) || session.m_pUnit->m_pRTPSession == nullptr)
            return;
        for (int nTry = 0; nTry < 20 && m_nPort == 0; ++nTry) {
            const int nPort = FreePortPair();
            if (nPort > 0 && session.m_pUnit->m_pRTPSession->Listen("127.0.0.1", nPort) >= 0)
                m_nPort = nPort;
        }
    }

    ~LoopbackPeer()
    {
        if (m_nSocket >= 0)
            close(m_nSocket);
    }

    bool Ready() const { return m_nSocket >= 0 && m_nPort > 0; }

    void Send(CRTPPacket* p)
    {
        sockaddr_in to = Loopback(m_nPort);
        sendto(m_nSocket, p->GetBuffer(), static_cast<size_t>(p->GetLength()), 0, reinterpret_cast<sockaddr*>(&to),
               sizeof to);
    }

    // Polls the unit's RTP session until done() holds or five seconds have passed.
    bool PollUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            if (m_session.m_pUnit->m_pRTPSession->Poll() != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    static sockaddr_in Loopback(int nPort)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(nPort));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }

    // A port p the system hands out whose neighbour p + 1 is free as well, both released again.
    static int FreePortPair()
    {
        const int s = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = Loopback(0);
        socklen_t n = sizeof a;
        int nPort = 0;
        if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
            && getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0 && ntohs(a.sin_port) < 65535) {
            const int s2 = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in b = Loopback(ntohs(a.sin_port) + 1);
            if (bind(s2, reinterpret_cast<sockaddr*>(&b), sizeof b) == 0)
                nPort = ntohs(a.sin_port);
            close(s2);
        }
        close(s);
        return nPort;
    }

    VTKIT::MediaSession& m_session;
    int m_nSocket = -1;
    int m_nPort = 0;
};

}  // namespace sessiontest

#endif
