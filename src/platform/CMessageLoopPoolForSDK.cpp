/*
 * The constructor and destructor are empty; the pool member manages its own threads.
 */
#include "platform/CMessageLoopPoolForSDK.h"

namespace Common {

CMessageLoopPoolForSDK::CMessageLoopPoolForSDK()
{
}

CMessageLoopPoolForSDK::~CMessageLoopPoolForSDK()
{
}

}  // namespace Common
