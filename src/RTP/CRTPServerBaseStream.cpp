// The receive server's mode 1: the TCP transports of every registered session are registered with
// the server's poller (each connection under its own token), and a round serves each session with
// a ready connection (every session when a deadline passed): its whole send queue is handed to its
// transport and written at once, then each ready connection is accepted, read or written.
#include "RTP/CRTPServerBase.h"

#include <algorithm>

#include "AX_API/AX_Mutex.h"
#include "AX_API/CNewMutex.h"
#include "RTP/CRTPSession.h"
#include "Transport/ITPObject.h"

int CRTPServerBase::RoundStream(const SocketPoller::Event* events, int count, uint64_t now, bool allDue)
{
    // The events in token order: a session's events lie together, and sessions are served in the
    // order of their slots whatever order the poller reported them in.
    SocketPoller::Event ordered[kMaxEvents];
    const int n = std::min(count, static_cast<int>(kMaxEvents));
    std::copy(events, events + n, ordered);
    std::sort(ordered, ordered + n,
              [](const SocketPoller::Event& a, const SocketPoller::Event& b) { return a.token < b.token; });
    if (allDue) {
        // Found again by the sessions served below (and lowered meanwhile by WakeBy).
        _nextDeadline.store(UINT64_MAX);
    }
    // The end of the run of events that share the slot of the event at first.
    auto runEnd = [&](int first) {
        int end = first;
        while (end < n && SlotOfToken(ordered[end].token) == SlotOfToken(ordered[first].token)) {
            ++end;
        }
        return end;
    };
    int result = 1;
    int next = 0;
    if (allDue) {
        const int last = HighestSlot();
        for (int slot = 0; slot <= last; ++slot) {
            while (next < n && SlotOfToken(ordered[next].token) < slot) {
                ++next;
            }
            const int end = next < n && SlotOfToken(ordered[next].token) == slot ? runEnd(next) : next;
            if (ServeStream(slot, now, ordered + next, end - next) == 0) {
                result = 0;
            }
            next = end;
        }
        return result;
    }
    while (next < n) {
        const int slot = SlotOfToken(ordered[next].token);
        const int end = runEnd(next);
        if (slot >= 0 && slot < kMaxSessions && ServeStream(slot, now, ordered + next, end - next) == 0) {
            result = 0;
        }
        next = end;
    }
    return result;
}

int CRTPServerBase::ServeStream(int slot, uint64_t now, const SocketPoller::Event* events, int count)
{
    Serving serving(*this, slot);
    CRTPSession* session = serving.session;
    if (session == nullptr) {
        return 1;
    }
    int handled = 0;
    uint64_t due = UINT64_MAX;
    {
        // The session's lock is held for its whole part of the round; the transports call the
        // session back from inside.
        AX_Guard<CNewMutex> sessionGuard(session->_mutex);
        if (session->_mode == RTP_MODE_TCP) {
            bool changed = false;
            const int handed = session->SendStreamStep(now, true);
            handled += handed;
            for (int i = 0; i < count; ++i) {
                const int kindIndex = KindIndexOfToken(events[i].token);
                ITPObject* transport =
                    kindIndex < 4 ? session->TransportOfKind(CRTPSession::kReceiveOrder[kindIndex]) : nullptr;
                if (transport != nullptr) {
                    handled += transport->OnReady(events[i].token, events[i].ready, &changed);
                }
            }
            // What the send step handed over goes out in this round, not after another wait.
            if (handed > 0) {
                for (ITPObject* transport : {session->_rtpClient, session->_rtpServer}) {
                    if (transport != nullptr) {
                        handled += transport->SendPending(&changed);
                    }
                }
            }
            due = session->NextDeadline();
        }
    }
    // Inside a round this only lowers the deadline the next wait ends at.
    WakeBy(due);
    return handled > 0 ? 0 : 1;
}
