#ifndef VTKIT_VTKIT_H
#define VTKIT_VTKIT_H

/// @file
/// @brief The one header a host includes (as `<vtkit/VTKIT.h>`): every exported declaration.
///
/// Start with VTKIT::CRTSPVtCall, the handle of one call; VTKITTypes.h holds the records, callback
/// types and codes it uses; VTKIT::CRTSPManager chooses the local ports.

#include "VTKITExport.h"
#include "VTKITTypes.h"
#include "CSingleton.h"
#include "CRTSPManager.h"
#include "CConditionVariable.h"
#include "ISendAudioAble.h"
#include "CRTSPVtCall.h"

#endif
