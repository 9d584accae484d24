#ifndef VTKIT_VTKIT_H
#define VTKIT_VTKIT_H

// The one header a host includes: every exported declaration of namespace VTKIT.
#include "VTKITExport.h"
#include "VTKITTypes.h"
#include "CSingleton.h"
#include "CRTSPManager.h"
#include "CConditionVariable.h"
#include "ISendAudioAble.h"
#include "CRTSPVtCall.h"

#endif
