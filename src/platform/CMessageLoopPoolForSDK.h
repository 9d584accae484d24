#ifndef VTKIT_PLATFORM_CMESSAGELOOPPOOLFORSDK_H
#define VTKIT_PLATFORM_CMESSAGELOOPPOOLFORSDK_H

#include "platform/CCachedThreadPool.h"
#include "platform/CSingleton.h"

#include <string>

namespace Common {

class CTask;

// The process-wide worker pool, reached through CSingleton<CMessageLoopPoolForSDK>::GetInstance().
// Its threads finish their queued tasks and are joined when the library is unloaded or the
// process ends.
class CMessageLoopPoolForSDK : public CSingleton<CMessageLoopPoolForSDK> {
public:
    ~CMessageLoopPoolForSDK() override;

    CCachedThreadPool& GetCachedThreadPool() { return m_cachedThreadPool; }
    // Same as GetCachedThreadPool().PostTask.
    bool PostTask(const std::string& queue, CTask* task) { return m_cachedThreadPool.PostTask(queue, task); }

private:
    friend class CSingleton<CMessageLoopPoolForSDK>;
    CMessageLoopPoolForSDK();

    CCachedThreadPool m_cachedThreadPool;
};

}  // namespace Common

#endif
