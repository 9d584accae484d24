/*
 * Sets up the process-wide UDP driver by initialising the base with 0.
 */
#include "Base/RTSPUDPDriver.h"

namespace VTKIT {

CRTSPUDPDriver::CRTSPUDPDriver()
{
    Init(0);
}

CRTSPUDPDriver::~CRTSPUDPDriver()
{
}

}  // namespace VTKIT
