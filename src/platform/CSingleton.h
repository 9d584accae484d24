#ifndef VTKIT_PLATFORM_CSINGLETON_H
#define VTKIT_PLATFORM_CSINGLETON_H

// The singleton template is public because the exported call manager derives from it.
#include "api/CSingleton.h"

#endif
