#ifndef VTKIT_BASE_RTSPUDPDRIVER_H
#define VTKIT_BASE_RTSPUDPDRIVER_H

#include "Base/RTSPDriver.h"
#include "api/CSingleton.h"

namespace VTKIT {

// The process-wide UDP driver: made with its server and a running thread on the first
// GetInstance(), torn down when the library is unloaded.
class CRTSPUDPDriver : public CRTSPDriver, public Common::CSingleton<CRTSPUDPDriver> {
public:
    ~CRTSPUDPDriver() override;

private:
    friend class Common::CSingleton<CRTSPUDPDriver>;
    CRTSPUDPDriver();
};

}  // namespace VTKIT

#endif
