/*
 * Hands out UDP port numbers and sequence numbers from counters guarded by one mutex, so
 * concurrent callers do not receive the same step twice.
 */
#include "api/CRTSPManager.h"

#include "api/VTKITTypes.h"

template class Common::CSingleton<VTKIT::CRTSPManager>;

namespace VTKIT {

namespace {

const int kFirstUDPPort = 4588;
const int kLastUDPPort = 65532;
// The highest RTP port a host may choose: its RTCP port is the last port of all.
const int kHighestUDPPort = 65534;

}  // namespace

CRTSPManager::CRTSPManager()
    : m_nUDPPort(kFirstUDPPort), m_nSequence(0), m_nFirstUDPPort(kFirstUDPPort), m_nLastUDPPort(kLastUDPPort)
{
}

CRTSPManager::~CRTSPManager()
{
}

int CRTSPManager::GetUDPPort()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int port = m_nUDPPort;
    // Steps by 2 to leave the odd port after each RTP port for RTCP. With the default range, 4588
    // is followed by 4590, and 65532 by 4588 again.
    m_nUDPPort = port >= m_nLastUDPPort ? m_nFirstUDPPort : port + 2;
    return port;
}

int CRTSPManager::SetUDPPortRange(int nFirstPort, int nLastPort)
{
    if (nFirstPort < 2 || nLastPort > kHighestUDPPort || nFirstPort > nLastPort || nFirstPort % 2 != 0 ||
        nLastPort % 2 != 0)
        return RTSP_ERR_FAILED;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nFirstUDPPort = nFirstPort;
    m_nLastUDPPort = nLastPort;
    // Restarts at the new first port, since the old position may lie outside the new range.
    m_nUDPPort = nFirstPort;
    return 0;
}

void CRTSPManager::GetUDPPortRange(int* pFirstPort, int* pLastPort)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (pFirstPort != nullptr)
        *pFirstPort = m_nFirstUDPPort;
    if (pLastPort != nullptr)
        *pLastPort = m_nLastUDPPort;
}

int CRTSPManager::GetSequence()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns the value before the increment, so the first caller gets 0.
    return m_nSequence++;
}

}  // namespace VTKIT
