#ifndef VTKIT_CRTSPMANAGER_H
#define VTKIT_CRTSPMANAGER_H

#include "CSingleton.h"
#include "VTKITExport.h"

#include <mutex>

namespace VTKIT {

// The process-wide source of sequence numbers and local UDP ports, reached through
// Common::CSingleton<CRTSPManager>::GetInstance(). Every operation is safe from any thread.
class VTKIT_EXPORT CRTSPManager : public Common::CSingleton<CRTSPManager> {
public:
    ~CRTSPManager() override;

    // Returns the next local RTP port (RTCP takes the port above) of the range: by default 4588,
    // 4590, ..., 65532, then 4588 again. No two callers receive the same value from one step. A
    // call binds the first drawn pair that no other socket holds, trying at most every pair of the
    // range once.
    int GetUDPPort();
    // Chooses the range of local RTP ports that calls prepared from now on draw from: even ports
    // from nFirstPort to nLastPort, both even, 2 <= nFirstPort <= nLastPort <= 65534 (the RTCP port
    // of nLastPort is nLastPort + 1). The next draw is nFirstPort. Returns 0, or RTSP_ERR_FAILED (-1)
    // for an odd, reversed or out-of-range pair, which leaves the range as it was.
    int SetUDPPortRange(int nFirstPort, int nLastPort);
    // Writes the first and last RTP port of the current range (either pointer may be null).
    void GetUDPPortRange(int* pFirstPort, int* pLastPort);
    // Returns the next sequence number: 0, 1, 2, ... for the life of the process.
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

// Compiled once, inside the library, so that the host's and the library's calls share one instance.
extern template class Common::CSingleton<VTKIT::CRTSPManager>;

#endif
