#ifndef VTKIT_ENTITY_IRTSPCLIENTLISTENER_H
#define VTKIT_ENTITY_IRTSPCLIENTLISTENER_H

namespace VTKIT {

class CRTSPRequest;

// How an RTSP module reports back to the entity that owns it. Called on the module's thread.
class IRTSPClientListener {
public:
    virtual ~IRTSPClientListener() {}
    virtual int OnClientNotify1() = 0;
    // The module's RTSP session ended: a reason code and the module's media session id.
    virtual int OnRtspClose(int nCode, int nMediaSessionId) = 0;
    virtual int OnClientNotify3() = 0;
    virtual int OnClientNotify4() = 0;
    // One response record; the handler may change its kind and hand it back as the next request.
    virtual int OnRtspResponse(CRTSPRequest* pRequest) = 0;
};

} // namespace VTKIT

#endif
