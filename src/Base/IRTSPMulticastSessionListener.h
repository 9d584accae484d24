#ifndef VTKIT_BASE_IRTSPMULTICASTSESSIONLISTENER_H
#define VTKIT_BASE_IRTSPMULTICASTSESSIONLISTENER_H

namespace VTKIT {

// How a multicast session hands on what its group socket received. Runs on the multicast driver's
// thread with the server's lock and the session's lock held.
class IRTSPMulticastSessionListener {
public:
    virtual ~IRTSPMulticastSessionListener() {}

    // One datagram as it came; pData is valid during the call only.
    virtual int OnSessionData(int nSessionId, const char* pData, int nLen) = 0;
};

}  // namespace VTKIT

#endif
