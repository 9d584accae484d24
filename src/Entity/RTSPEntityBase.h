#ifndef VTKIT_ENTITY_RTSPENTITYBASE_H
#define VTKIT_ENTITY_RTSPENTITYBASE_H

#include <atomic>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/thread/shared_mutex.hpp>
#include <boost/weak_ptr.hpp>

#include "Entity/IRTSPClientListener.h"
#include "Session/IMediaSessListener.h"
#include "api/CConditionVariable.h"
#include "api/VTKITTypes.h"
#include "platform/DMutex.h"

namespace VTKIT {

class CRTSPDriver;
class CRTSPModule;
class CRTSPRequest;
class MediaSession;

// Name of the pool queue that runs the entities' close tasks; lives as long as the library is loaded.
extern const std::string g_strTaskQueueName;

// What every call entity has: the main media session, the entity lock, the id, the host's event
// callback, the condition variable that carries RTSP answers and the stop to waiters, and the
// dialogue with an RTSP module (attached by nothing in this library, so its paths answer -403/-1).
class CRTSPEntityBase : public IMediaSessListener,
                        public IRTSPClientListener,
                        public boost::enable_shared_from_this<CRTSPEntityBase>,
                        public CConditionVariable {
public:
    CRTSPEntityBase();
    virtual ~CRTSPEntityBase();

    int OnSessionNotify(int nEvent, MediaSession* pSession) override;
    // Releases the main session: its unit leaves its driver, the modules go, the session is
    // destroyed, then ReleaseDrivers(). Takes the entity lock.
    virtual int ReleaseMedia();
    virtual int ReleaseDrivers();
    // Calls the event callback if both the function and the user pointer are set and the call has
    // not been silenced. Holds the event lock shared while the callback runs; whatever the host
    // throws is logged and dropped.
    virtual int FireEvent(int nEvent, void* pData, unsigned int nLen);
    virtual int OnRtspSessionClosed(int nCode, int nMediaSessionId);
    virtual int OnSetupResponse(CRTSPRequest* pRequest);
    virtual int OnPlayResponse(CRTSPRequest* pRequest);
    virtual int OnPauseResponse(CRTSPRequest* pRequest);
    virtual int OnTeardownResponse(CRTSPRequest* pRequest);
    virtual int OnOptionPresponse(CRTSPRequest* pRequest);
    virtual int OnResponseKind9(CRTSPRequest* pRequest);
    virtual int OnDescribeResponse(CRTSPRequest* pRequest);
    virtual int OnResponseKind8(CRTSPRequest* pRequest);

    int OnClientNotify1() override;
    int OnRtspClose(int nCode, int nMediaSessionId) override;
    int OnClientNotify3() override;
    int OnClientNotify4() override;
    int OnRtspResponse(CRTSPRequest* pRequest) override;

    // Stores the host's event callback; waits for a delivery in progress. Always true.
    bool RegisterEventCallBack(EventCallBack pfn, void* pUser);
    int GetId();
    // True when the calling thread runs one of this call's host callbacks (media or event): an
    // operation that joins the call's threads must not run there.
    bool InOwnCallBack() const;

    int StopRtspMdlThreads();
    // Sends a TEARDOWN for the main session through the module: 0, or -1 without session or module.
    int SendTeardown();
    // Posts a task that releases the entity's media on the pool; the task holds the entity weakly.
    int PostCloseTask();
    static void CloseTask(boost::weak_ptr<CRTSPEntityBase> wpEntity);

protected:
    // The destruction sequence: marks the main session stopped, clears the callbacks, stops the
    // modules, sends a due teardown and releases the media through the virtual ReleaseMedia().
    // A derived destructor runs it first so that its own ReleaseMedia() is the one called; the
    // base destructor runs it again, which then finds nothing left.
    void Shutdown();
    void ClearCallBacks();
    int ReleaseRtspMdl();
    int ReleaseMulticastRtspMdl();
    // The close step of a failed answer: a due teardown, then a close task.
    void CloseAfterFailure();
    void SetSessionState(MediaSession* pSession, int nState);

    MediaSession* m_pSession;
    nbase::DMutex m_mutex;
    CRTSPDriver* m_pVideoDriver;
    nbase::DMutex m_mutexRtspMdl;
    CRTSPModule* m_pRtspMdl;
    CRTSPModule* m_pMulticastRtspMdl;
    int m_nId;
    boost::shared_mutex m_lockEventCallBack;
    EventCallBack m_pfnEventCallBack;
    void* m_pEventUser;
    // Set when the call is silenced from inside one of its own callbacks, where the event lock
    // cannot be taken exclusively: FireEvent then delivers nothing more.
    std::atomic<bool> m_bEventsSilenced;
};

} // namespace VTKIT

#endif
