#include "api/CRTSPManager.h"

template class Common::CSingleton<VTKIT::CRTSPManager>;

namespace VTKIT {

namespace {

const int kFirstUDPPort = 4588;
// The first value that is no longer handed out: its RTCP port would be the last port of all.
const int kUDPPortLimit = 65534;

}  // namespace

CRTSPManager::CRTSPManager() : m_nUDPPort(kFirstUDPPort), m_nSequence(0)
{
}

CRTSPManager::~CRTSPManager()
{
}

int CRTSPManager::GetUDPPort()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int port = m_nUDPPort;
    m_nUDPPort = port + 2 >= kUDPPortLimit ? kFirstUDPPort : port + 2;
    return port;
}

int CRTSPManager::GetSequence()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nSequence++;
}

}  // namespace VTKIT
