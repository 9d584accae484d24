/*
 * Sets up the process-wide TCP driver by initialising the base with 1.
 */
#include "Base/RTSPTCPDriver.h"

namespace VTKIT {

CRTSPTCPDriver::CRTSPTCPDriver()
{
    Init(1);
}

CRTSPTCPDriver::~CRTSPTCPDriver()
{
}

}  // namespace VTKIT
