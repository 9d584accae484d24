#ifndef VTKIT_RTP_CRTPSERVERBASE_H
#define VTKIT_RTP_CRTPSERVERBASE_H

#include <cstdint>

class CNewMutex;
class CRTPPacket;
class CRTPSession;
class TPFdSet;

// Serves up to 1024 RTP sessions from one thread with one select per step. The master socket set
// is built from the registered sessions' transports whenever a registration changes (or on
// RebuildFdSets), and copied for each step; a session that opens or replaces transports after it
// was registered is served with its new sockets only after the next rebuild.
//
// Mode 0 serves UDP sessions, mode 1 sessions of RTP over TCP (their accepted connections enter
// the master sets at the rebuild that follows each accept or ended connection).
//
// Registered sessions are not owned and must stay alive until they are removed.
class CRTPServerBase {
public:
    static const int kMaxSessions = 1024;
    static const int kSetCapacity = 16384;

    // mutex may be null: the server then makes a CNullMutex. One reference is held. A server whose
    // Poll runs on another thread than AddSession/RemoveSession needs a CThreadMutex.
    CRTPServerBase(CNewMutex* mutex, uint8_t mode);
    // Frees the master sets and releases the mutex; registered sessions are not touched.
    virtual ~CRTPServerBase();

    CRTPServerBase(const CRTPServerBase&) = delete;
    CRTPServerBase& operator=(const CRTPServerBase&) = delete;

    // The slot index (0 to 1023), or -1 when every slot is taken.
    virtual int AddSession(CRTPSession* session);
    // 0, or -1 when the index is not below 1024 or the slot is empty.
    virtual int RemoveSession(int index);
    // Rebuilds the master sets from the sessions' current transports; returns 0.
    virtual int RebuildFdSets();
    // One step over every registered session: 0 when something was sent or received, 1 when idle.
    virtual int Poll();
    // Stored without locking; returns 0.
    virtual int SetSelectTimeout(int seconds, int microseconds);
    // Unused; returns 0.
    virtual int Reserved();

protected:
    int32_t _timeoutSec;
    int32_t _timeoutUsec;
    CRTPSession* _sessions[kMaxSessions];
    CNewMutex* _mutex;
    CRTPPacket* _curPacket;
    int32_t _sessionCount;
    int32_t _maxIndex;
    TPFdSet* _readSet;
    TPFdSet* _writeSet;
    int32_t _maxFd;
    uint8_t _serverMode;

private:
    void Rebuild();
    int PollUDP();
    int ServeUDP(CRTPSession* session, uint64_t now, TPFdSet* ready, int* readyCount);
    // Mode 1, in CRTPServerBaseStream.cpp. The caller holds the server lock.
    void RebuildStream();
    int PollStream();
};

#endif
