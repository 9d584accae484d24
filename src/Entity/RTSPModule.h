#ifndef VTKIT_ENTITY_RTSPMODULE_H
#define VTKIT_ENTITY_RTSPMODULE_H

#include <string>

#include "platform/CThread.h"

namespace VTKIT {

class CRTSPBaseUnit;
class CRTSPRequest;

// An RTSP client that carries a call's requests. The library holds modules through this interface
// only; it creates none and attaches none.
class CRTSPModule : public Common::CThread {
public:
    virtual ~CRTSPModule() {}
    // Drops every pending request record, under the module's own queue lock.
    virtual void ClearRequests() = 0;
    // Queues a request; 0 means accepted. The module copies what it keeps: the caller may destroy
    // the record on return.
    virtual int SendRequest(CRTSPRequest* pRequest, int nFlags) = 0;
    // Marks the module closing and, for interleaved transport, takes the unit's RTP session off the
    // RTSP connection so that the connection is not closed twice: 0, or -1 when there was nothing
    // to detach.
    virtual int DetachInterleaved(CRTSPBaseUnit* pUnit) = 0;
    virtual int GetMediaSessionId() const = 0;
    virtual std::string GetServerAddr() const = 0;
    // 0 UDP, 1 TCP, 2 or 3 interleaved.
    virtual int GetTransport() const = 0;
};

} // namespace VTKIT

#endif
