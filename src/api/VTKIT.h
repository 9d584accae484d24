#ifndef VTKIT_VTKIT_H
#define VTKIT_VTKIT_H

// The one header a host includes: every exported declaration of namespace VTKIT.
#include "VTKITExport.h"

#endif
