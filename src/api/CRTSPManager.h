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

    // Returns the next local RTP port (RTCP takes the port above): 4588, 4590, ..., 65532, then
    // 4588 again. No two callers receive the same value from one step.
    int GetUDPPort();
    // Returns the next sequence number: 0, 1, 2, ... for the life of the process.
    int GetSequence();

private:
    friend class Common::CSingleton<CRTSPManager>;
    CRTSPManager();

    int m_nUDPPort;
    int m_nSequence;
    std::mutex m_mutex;
};

}  // namespace VTKIT

// Compiled once, inside the library, so that the host's and the library's calls share one instance.
extern template class Common::CSingleton<VTKIT::CRTSPManager>;

#endif
