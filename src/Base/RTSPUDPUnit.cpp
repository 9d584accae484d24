/*
 * Runs a unit's RTP session over UDP and reads the server's ports from an RTSP transport text.
 * SetRemoteAddr needs a session made beforehand by one of the create methods; it connects RTCP
 * first, then RTP, and marks the unit started only if the steps it tried succeeded. When the
 * unit's own thread is used, Start makes the receive server before the thread and Stop releases it
 * after.
 */
#include "Base/RTSPUDPUnit.h"

#include "RTP/CRTPPacket.h"
#include "RTP/CRTPSession.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace VTKIT {

namespace {

const char kTunnel[] = "tunnel";

// The address inside "[...]" when the text holds a bracket pair, else the text itself.
std::string UnbracketedHost(const char* szHost)
{
    if (szHost == nullptr)
        return std::string();
    const char* pOpen = std::strchr(szHost, '[');
    const char* pClose = pOpen != nullptr ? std::strchr(pOpen + 1, ']') : nullptr;
    // A null here covers both a missing "[" and a missing "]": "[fe80::1]" yields "fe80::1", while
    // "[fe80::1" is returned unchanged.
    if (pClose == nullptr)
        return std::string(szHost);
    return std::string(pOpen + 1, pClose);
}

bool IsTransportSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\b';
}

// The decimal number at the start of the text, read as atoi does but without its undefined
// behaviour on values out of range.
int LeadingNumber(const std::string& strText)
{
    return static_cast<int>(std::strtol(strText.c_str(), nullptr, 10));
}

}  // namespace

CRTSPUDPUnit::CRTSPUDPUnit(int nSessionId, IRTSPUnitListener* pListener)
    : CRTSPBaseUnit(nSessionId, pListener), ThreadBase(0)
{
}

CRTSPUDPUnit::~CRTSPUDPUnit()
{
    // The thread runs this class's overrides, so it has to end before the base parts are
    // destroyed.
    Stop();
}

int CRTSPUDPUnit::CreateRTPSession()
{
    return ReplaceRTPSession(2, nullptr, 0);
}

int CRTSPUDPUnit::CreateSenderSession(CNewMutex* pMutex)
{
    ReplaceRTPSession(1, pMutex, 0);
    return 0;
}

int CRTSPUDPUnit::SetRemoteAddr(const char* szHost, int nRTPPort, int nRTCPPort)
{
    if (m_pRTPSession == nullptr)
        return -1;
    const std::string strHost = UnbracketedHost(szHost);
    int nResult = -1;
    // An RTCP port below 1 fails the whole call, even with a valid RTP port. With a valid RTCP
    // port and an RTP port below 1, only RTCP is connected, and that result alone decides success.
    if (nRTCPPort > 0) {
        nResult = m_pRTPSession->ConnectRTCP(strHost.c_str(), nRTCPPort);
        if (nResult >= 0 && nRTPPort >= 1) {
            nResult = m_pRTPSession->SetRemoteRTP(strHost.c_str(), nRTPPort);
            if (nResult >= 0) {
                CRTPPacket* pPacket = m_pRTPSession->NewPacket();
                pPacket->SetPayloadType(128);
                // The size leaves out the terminating zero, so the payload is the 6 letters alone.
                pPacket->SetPayload(kTunnel, static_cast<int>(sizeof kTunnel - 1));
                // This reference keeps the packet valid across SendPacket, whatever the session
                // does with its own; Release gives it back.
                pPacket->AddRef();
                m_pRTPSession->SendPacket(pPacket);
                pPacket->Release();
            }
        }
    }
    if (nResult >= 0) {
        MarkStarted();
        return nResult;
    }
    m_pRTPSession->CloseClient();
    return nResult;
}

int CRTSPUDPUnit::SetPeerHost(const char* szHost)
{
    return CRTSPBaseUnit::SetPeerHost(UnbracketedHost(szHost).c_str());
}

bool CRTSPUDPUnit::Start()
{
    PrepareThreadServer(0);
    return ThreadBase::Start();
}

bool CRTSPUDPUnit::Stop()
{
    const bool bJoined = ThreadBase::Stop();
    // The receive server may only go once the thread has ended, as Run() could still be using it.
    if (bJoined)
        ReleaseThreadServer();
    return bJoined;
}

int CRTSPUDPUnit::RunOnce()
{
    return Run();
}

void CRTSPUDPUnit::WakeForStop()
{
    WakeThread();
}

// For "RTP/AVP;server_port=5000-5001;ssrc=1" the value is cut at the next ";" to "5000-5001" and
// split at the dash into 5000 and 5001. With "server_port=5000" the RTCP port is written as 0.
// Text without a leading number also reads as 0 and still returns 0, so callers must check the
// ports themselves. Either output pointer may be null.
int ParseServerPort(const char* szTransport, int* pRTPPort, int* pRTCPPort)
{
    static const char kName[] = "server_port";
    if (szTransport == nullptr)
        return -1;
    const char* pName = std::strstr(szTransport, kName);
    if (pName == nullptr)
        return -1;
    const char* pEquals = std::strchr(pName + sizeof kName - 1, '=');
    if (pEquals == nullptr)
        return -2;

    const char* pValue = pEquals + 1;
    const char* pEnd = std::strchr(pValue, ';');
    size_t nLen = pEnd != nullptr ? static_cast<size_t>(pEnd - pValue) : std::strlen(pValue);
    // At most 127 characters of the value are looked at; anything beyond is ignored.
    if (nLen > 127)
        nLen = 127;
    std::string strValue(pValue, nLen);
    size_t nFirst = 0;
    while (nFirst < strValue.size() && IsTransportSpace(strValue[nFirst]))
        ++nFirst;
    size_t nLast = strValue.size();
    while (nLast > nFirst && IsTransportSpace(strValue[nLast - 1]))
        --nLast;
    strValue = strValue.substr(nFirst, nLast - nFirst);

    int nRTP = 0;
    int nRTCP = 0;
    const size_t nDash = strValue.find('-');
    if (nDash != std::string::npos) {
        nRTP = LeadingNumber(strValue.substr(0, nDash < 31 ? nDash : 31));
        nRTCP = LeadingNumber(strValue.substr(nDash + 1));
    } else {
        nRTP = LeadingNumber(strValue);
    }
    if (pRTPPort != nullptr)
        *pRTPPort = nRTP;
    if (pRTCPPort != nullptr)
        *pRTCPPort = nRTCP;
    return 0;
}

}  // namespace VTKIT
