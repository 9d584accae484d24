#ifndef VTKIT_RTP_CRTPSERVERBASE_H
#define VTKIT_RTP_CRTPSERVERBASE_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/SocketPoller.h"

class CNewMutex;
class CRTPPacket;
class CRTPSession;

// Serves up to 1024 RTP sessions from one thread that waits for work: every socket of the
// registered sessions is registered with one poller, and a round waits until a socket is ready,
// a wake-up comes, or the nearest deadline of the sessions passes (a paced send that is due, the
// next RTCP report). A round serves the sessions with a ready socket and, when a deadline has
// passed, every session; each served session sends (when due), reads what is ready (at most 1024
// datagrams per socket per round) and reports (when due), in that order.
//
// Mode 0 serves UDP sessions, mode 1 sessions of RTP over TCP.
//
// Sessions register and remove their own sockets as their transports open and close, so a
// registered session may replace its transports at any time. Registered sessions are not owned.
// RemoveSession returns once the server no longer serves the session (it waits for a round that
// is serving it, unless called from inside that round): after it, none of the session's listener
// calls runs or follows.
class CRTPServerBase {
public:
    static const int kMaxSessions = 1024;

    // mutex may be null: the server then makes a CNullMutex. One reference is held. The mutex
    // guards the session table; a server whose rounds run on another thread than
    // AddSession/RemoveSession needs a CThreadMutex.
    CRTPServerBase(CNewMutex* mutex, uint8_t mode);
    // Releases the mutex; registered sessions are not touched.
    virtual ~CRTPServerBase();

    CRTPServerBase(const CRTPServerBase&) = delete;
    CRTPServerBase& operator=(const CRTPServerBase&) = delete;

    // The slot index (0 to 1023), or -1 when every slot is taken or the poller could not be made.
    virtual int AddSession(CRTPSession* session);
    // 0, or -1 when the index is not below 1024 or the slot is empty.
    virtual int RemoveSession(int index);
    // Registers every session's current sockets again; returns 0.
    virtual int RebuildFdSets();
    // One round that waits at most the time-out given to SetSelectTimeout (0 by default: it only
    // looks): 0 when something was sent or received, 1 when idle.
    virtual int Poll();
    // One round that waits until a socket is ready, Wake is called, or the nearest deadline of the
    // sessions passes, but at most maxWaitMs milliseconds (negative: no limit beyond the
    // deadlines). 0 when something was sent or received, 1 when idle.
    int WaitStep(int maxWaitMs);
    // Ends the wait of the current or the next round; any thread.
    void Wake();
    // Any thread: a session has work due at this tick (AX_GetTickCount) and the round must not
    // wait past it. Wakes the round only when it would wait longer.
    void WakeBy(uint64_t dueTick);
    // Stored without locking; returns 0.
    virtual int SetSelectTimeout(int seconds, int microseconds);
    // Unused; returns 0.
    virtual int Reserved();

    // How the waits of the rounds ended so far: by a ready socket or a wake-up, or by their
    // time-out (a deadline or the limit given).
    uint64_t GetWakeupCount() const { return _wakeups.load(std::memory_order_relaxed); }
    uint64_t GetTimeoutCount() const { return _timeouts.load(std::memory_order_relaxed); }

    // Tokens under which a session's sockets are registered: the slot in the upper 32 bits, the
    // transport kind's place in kReceiveOrder in bits 16 to 23, and 16 bits of the transport's
    // own (a TCP server's connection).
    static uint64_t TokenOf(int slot, int kindIndex) { return (static_cast<uint64_t>(slot) << 32) | (static_cast<uint64_t>(kindIndex) << 16); }
    static int SlotOfToken(uint64_t token) { return static_cast<int>(token >> 32); }
    static int KindIndexOfToken(uint64_t token) { return static_cast<int>((token >> 16) & 0xff); }

protected:
    int32_t _timeoutSec;
    int32_t _timeoutUsec;
    CRTPSession* _sessions[kMaxSessions];
    CNewMutex* _mutex;
    CRTPPacket* _curPacket;
    int32_t _sessionCount;
    int32_t _maxIndex;
    uint8_t _serverMode;

private:
    static const int kMaxEvents = 256;

    int Round(int waitMs);
    // Serves the session of the slot, if any, as the round's current session. 0 when something moved.
    int ServeSlot(int slot, uint64_t now);
    // Serves one session: send step, the ready kinds (bit i set: kind i of kReceiveOrder is
    // ready), report step. 0 when something moved. Lowers the server's deadline to the session's.
    int ServeUDP(CRTPSession* session, uint64_t now, uint32_t readyKinds);
    // Marks the slot's session as the one the round serves, for as long as it lives; session is
    // null for an empty slot. RemoveSession waits for the mark to go.
    class Serving {
    public:
        Serving(CRTPServerBase& server, int slot);
        ~Serving();
        Serving(const Serving&) = delete;
        Serving& operator=(const Serving&) = delete;
        CRTPSession* session;

    private:
        CRTPServerBase& _server;
    };
    // The highest slot used so far, read under the lock.
    int HighestSlot();

    // Mode 1, in CRTPServerBaseStream.cpp: serves the sessions with ready events (every session
    // when allDue), in slot order; ServeStream serves one session with its events.
    int RoundStream(const SocketPoller::Event* events, int count, uint64_t now, bool allDue);
    int ServeStream(int slot, uint64_t now, const SocketPoller::Event* events, int count);

    SocketPoller _poller;
    SocketPoller::Event _events[kMaxEvents];
    // The ready kinds found by the current round, per slot.
    uint32_t _readyKinds[kMaxSessions];
    // The tick the current wait ends at (UINT64_MAX: no limit, 0: not waiting); see WakeBy.
    std::atomic<uint64_t> _waitUntil;
    // The nearest deadline known; a round that reaches it serves every session.
    std::atomic<uint64_t> _nextDeadline;
    std::atomic<uint64_t> _wakeups;
    std::atomic<uint64_t> _timeouts;
    // The session the round is serving now and the thread running rounds, for RemoveSession.
    std::mutex _servingMutex;
    std::condition_variable _servingDone;
    CRTPSession* _serving;
    std::thread::id _roundThread;
};

#endif
