#ifndef VTKIT_CRTSPMANAGER_H
#define VTKIT_CRTSPMANAGER_H

/// @file
/// @brief The process-wide call manager: sequence numbers and local UDP ports.

#include "CSingleton.h"
#include "VTKITExport.h"

#include <mutex>

namespace VTKIT {

/// @brief The process-wide source of sequence numbers and local UDP ports.
///
/// Reached through `Common::CSingleton<CRTSPManager>::GetInstance()` (or
/// `CRTSPManager::GetInstance()`); the host, its modules and the library share the one instance,
/// which lives until the library is unloaded. Every operation is safe from any thread.
class VTKIT_EXPORT CRTSPManager : public Common::CSingleton<CRTSPManager> {
public:
    /// @brief Destroyed when the library is unloaded; a host never deletes the instance.
    ~CRTSPManager() override;

    /// @brief Draws the next local RTP port of the range (RTCP takes the port above).
    ///
    /// By default 4588, 4590, ..., 65532, then 4588 again. No two callers receive the same value
    /// from one step. A call binds the first drawn pair that no other socket holds, trying at most
    /// every pair of the range once; a host need not draw ports itself.
    /// @return The port, even.
    int GetUDPPort();
    /// @brief Chooses the range of local RTP ports that calls prepared from now on draw from.
    ///
    /// Even ports from @p nFirstPort to @p nLastPort; the RTCP port of @p nLastPort is
    /// @p nLastPort + 1. The next draw is @p nFirstPort. Calls already prepared keep their ports.
    /// @param nFirstPort The first RTP port: even, at least 2.
    /// @param nLastPort The last RTP port: even, at least @p nFirstPort, at most 65534.
    /// @retval 0 The range is set.
    /// @retval RTSP_ERR_FAILED (-1) An odd, reversed or out-of-range pair; the range is unchanged.
    int SetUDPPortRange(int nFirstPort, int nLastPort);
    /// @brief Reads the current range of local RTP ports.
    /// @param pFirstPort Receives the first RTP port of the range; may be null.
    /// @param pLastPort Receives the last RTP port of the range; may be null.
    void GetUDPPortRange(int* pFirstPort, int* pLastPort);
    /// @brief Draws the next sequence number: 0, 1, 2, ... for the life of the process. Each call
    /// takes one for its id and two for its session ids each time it is prepared.
    /// @return The number.
    int GetSequence();

private:
    friend class Common::CSingleton<CRTSPManager>;
    CRTSPManager();

    int m_nUDPPort;
    int m_nSequence;
    int m_nFirstUDPPort;
    int m_nLastUDPPort;
    std::mutex m_mutex;
};

}  // namespace VTKIT

/// @cond
// Compiled once, inside the library, so that the host's and the library's calls share one instance.
extern template class Common::CSingleton<VTKIT::CRTSPManager>;
/// @endcond

#endif
