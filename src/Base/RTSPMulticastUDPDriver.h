#ifndef VTKIT_BASE_RTSPMULTICASTUDPDRIVER_H
#define VTKIT_BASE_RTSPMULTICASTUDPDRIVER_H

#include "Base/RTSPMulticastDriver.h"
#include "api/CSingleton.h"

namespace VTKIT {

// The process-wide multicast driver: made with its server and a running thread on the first
// GetInstance(), torn down when the library is unloaded.
class CRTSPMulticastUDPDriver : public CRTSPMulticastDriver, public Common::CSingleton<CRTSPMulticastUDPDriver> {
public:
    ~CRTSPMulticastUDPDriver() override;

private:
    friend class Common::CSingleton<CRTSPMulticastUDPDriver>;
    CRTSPMulticastUDPDriver();
};

}  // namespace VTKIT

#endif
