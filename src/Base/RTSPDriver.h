#ifndef VTKIT_BASE_RTSPDRIVER_H
#define VTKIT_BASE_RTSPDRIVER_H

#include "platform/DMutex.h"

class CRTPServerBase;

namespace VTKIT {

class CRTSPBaseUnit;
class CRTSPDriverPool;
class CRTSPThread;

// Gives units a thread: one receive server holding the units' RTP sessions and one thread running
// its rounds. Init and UnInit are counted; the last UnInit stops the thread and deletes server and
// thread. UnInit must not be called on the driver's own thread.
//
// A driver made with InitShared has no server or thread of its own: it holds one unit at a time
// on the process-wide pool of driver threads (CRTSPDriverPool), and its thread operations do
// nothing.
class CRTSPDriver {
public:
    CRTSPDriver();
    virtual ~CRTSPDriver();

    // Returns the remaining count.
    virtual int UnInit();
    // Registers the unit's RTP session; returns the server's index (also stored in the unit's
    // m_nDriverHandle), -1 when the server is full, or -1 for a null unit or no server.
    virtual int AddUnit(CRTSPBaseUnit* pUnit);
    // 0, or -1 for a null unit, no server or a unit that is not attached.
    virtual int RemoveUnit(CRTSPBaseUnit* pUnit);
    // StartThread: 0, or -1 when the thread could not be made. StopThread: always 0; it waits for
    // the thread unless called on it.
    virtual int StartThread();
    virtual int StopThread();
    // True while the polling thread runs (false when Init could not make it).
    bool IsThreadRunning() const;
    // nKind 0 makes a UDP server, any other value a TCP server; returns the new count.
    virtual int Init(int nKind);
    // Serves the driver's unit on the shared pool; returns the new count.
    int InitShared();

    int m_nRefCount;
    CRTSPThread* m_pThread;
    CRTPServerBase* m_pServer;
    nbase::DMutex m_mutex;

private:
    CRTSPDriverPool* m_pPool;
    int m_nPoolServer;

    void DestroyServerAndThread();

    CRTSPDriver(const CRTSPDriver&) = delete;
    CRTSPDriver& operator=(const CRTSPDriver&) = delete;
};

}  // namespace VTKIT

#endif
