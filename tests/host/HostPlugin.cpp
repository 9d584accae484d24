/*
 * Reaches the manager through both accessors, letting the host compare numbers, ports and
 * addresses across modules.
 */
#include "HostPlugin.h"

#include <vtkit/VTKIT.h>

int PluginDrawSequence()
{
    return Common::CSingleton<VTKIT::CRTSPManager>::GetInstance().GetSequence();
}

int PluginDrawPort()
{
    return VTKIT::CRTSPManager::GetInstance().GetUDPPort();
}

const void* PluginManagerAddress()
{
    return &VTKIT::CRTSPManager::GetInstance();
}
