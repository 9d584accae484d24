/*
 * Sets up the process-wide multicast driver by running the base initialisation on construction.
 */
#include "Base/RTSPMulticastUDPDriver.h"

namespace VTKIT {

CRTSPMulticastUDPDriver::CRTSPMulticastUDPDriver()
{
    Init();
}

CRTSPMulticastUDPDriver::~CRTSPMulticastUDPDriver()
{
}

}  // namespace VTKIT
