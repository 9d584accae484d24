#include "api/CRTSPVtCallPrivate.h"

#include "Entity/RTSPEntityVtCall.h"
#include "platform/CMessageLoopPoolForSDK.h"
#include "platform/CTask.h"
#include "platform/DPrintLog.h"

namespace VTKIT {

namespace {

// Holds the entity until the close-task queue runs it, and lets it go there.
struct EntityRelease {
    boost::shared_ptr<CRTSPEntityVtCall> spEntity;
    void operator()() { spEntity.reset(); }
};

// The last handle went inside one of the call's own callbacks, on a driver thread that the
// teardown must join: the call falls silent now and is destroyed on the close-task queue, which
// waits for that callback to return.
void ReleaseFromCallBack(const boost::shared_ptr<CRTSPEntityVtCall>& spEntity)
{
    spEntity->SilenceCallBacks();
    bool bPosted = false;
    try {
        bPosted = Common::CSingleton<Common::CMessageLoopPoolForSDK>::GetInstance().PostTask(
            g_strTaskQueueName, new Common::CFunctionTask(EntityRelease{spEntity}));
    } catch (...) {
    }
    if (bPosted)
        return;
    // Destroying it here would join this very thread: a silent call is kept for the rest of the
    // process instead.
    try {
        new boost::shared_ptr<CRTSPEntityVtCall>(spEntity);
        nbase::DPrintLog::instance().Log("api\\CRTSPVtCallPrivate", __LINE__, "VTKIT::CRTSPVtCallPrivate::Release",
                                         "", 6, "a call released inside its own callback is kept: no close task");
    } catch (...) {
    }
}

} // namespace

CRTSPVtCallPrivate::CRTSPVtCallPrivate() : m_nHandles(1)
{
    CRTSPEntityVtCall* pEntity = new CRTSPEntityVtCall;
    pEntity->m_pAudioSession = nullptr;
    pEntity->m_nVideoBufferDepth = 10;
    pEntity->m_pAudioDriver = nullptr;
    m_pEntity.reset(pEntity);
}

CRTSPVtCallPrivate::~CRTSPVtCallPrivate()
{
    if (m_pEntity && m_pEntity->InOwnCallBack())
        ReleaseFromCallBack(m_pEntity);
    m_pEntity.reset();
}

void CRTSPVtCallPrivate::AddRef()
{
    m_nHandles.fetch_add(1);
}

void CRTSPVtCallPrivate::Release()
{
    if (m_nHandles.fetch_sub(1) == 1)
        delete this;
}

} // namespace VTKIT
