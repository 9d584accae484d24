#ifndef VTKIT_BASE_RTSPTCPDRIVER_H
#define VTKIT_BASE_RTSPTCPDRIVER_H

#include "Base/RTSPDriver.h"
#include "api/CSingleton.h"

namespace VTKIT {

// The process-wide TCP driver: made with its server and a running thread on the first
// GetInstance(), torn down when the library is unloaded.
class CRTSPTCPDriver : public CRTSPDriver, public Common::CSingleton<CRTSPTCPDriver> {
public:
    ~CRTSPTCPDriver() override;

private:
    friend class Common::CSingleton<CRTSPTCPDriver>;
    CRTSPTCPDriver();
};

}  // namespace VTKIT

#endif
