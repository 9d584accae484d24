#ifndef VTKIT_BASE_RTSPMULTICASTDRIVER_H
#define VTKIT_BASE_RTSPMULTICASTDRIVER_H

#include "platform/DMutex.h"

namespace VTKIT {

class CRTSPBaseUnit;
class CRTSPMulticastServerbase;
class CRTSPMulticastUnit;
class RTSPMulticastThread;

// Gives multicast units a thread: one multicast server holding the units' multicast sessions and
// one thread running its rounds. Init and UnInit are counted; the last UnInit stops the thread and
// deletes server and thread. UnInit must not be called on the driver's own thread.
class CRTSPMulticastDriver {
public:
    CRTSPMulticastDriver();
    virtual ~CRTSPMulticastDriver();

    // Returns the remaining count.
    virtual int UnInit();
    // Registers the unit's multicast session; returns the server's index (also stored in the
    // unit's m_nDriverHandle), -1 when the server is full, or -1 for a null unit, a unit without
    // multicast session or no server.
    virtual int AddUnit(CRTSPMulticastUnit* pUnit);
    // 0, or -1 for a null unit, no server or a unit that is not attached.
    virtual int RemoveUnit(CRTSPBaseUnit* pUnit);
    // Creates server and thread (started) when there are none; returns the new count.
    int Init();

    int m_nRefCount;
    RTSPMulticastThread* m_pThread;
    CRTSPMulticastServerbase* m_pServer;
    nbase::DMutex m_mutex;

private:
    void DestroyServerAndThread();

    CRTSPMulticastDriver(const CRTSPMulticastDriver&) = delete;
    CRTSPMulticastDriver& operator=(const CRTSPMulticastDriver&) = delete;
};

}  // namespace VTKIT

#endif
