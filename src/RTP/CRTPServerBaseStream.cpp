// The receive server's mode 1: one select over the TCP transports of every registered session,
// each session's whole send queue handed to its transport, and the transports' own work for what
// the select found.
#include "RTP/CRTPServerBase.h"

#include "AX_API/AX_Mutex.h"
#include "AX_API/AX_OS.h"
#include "AX_API/CNewMutex.h"
#include "RTP/CRTPSession.h"
#include "Transport/ITPObject.h"
#include "Transport/TPFdSet.h"

void CRTPServerBase::RebuildStream()
{
    for (int i = 0; i <= _maxIndex; ++i) {
        CRTPSession* session = _sessions[i];
        if (session == nullptr) {
            continue;
        }
        for (ITPObject* transport :
             {session->_rtpServer, session->_rtcpServer, session->_rtpClient, session->_rtcpClient}) {
            if (transport != nullptr) {
                transport->FillFdSets(&_maxFd, _readSet, _writeSet);
            }
        }
    }
}

int CRTPServerBase::PollStream()
{
    // The set's own count tells whether it is empty: descriptor 0 can be a socket.
    if (_readSet->Count() == 0) {
        return 1;
    }
    TPFdSet readReady(kSetCapacity);
    TPFdSet writeReady(kSetCapacity);
    readReady.CopyFrom(*_readSet);
    writeReady.CopyFrom(*_writeSet);
    timeval timeout = {_timeoutSec, _timeoutUsec};
    int n = select(_maxFd + 1, &readReady, &writeReady, nullptr, &timeout);
    if (n < 0) {
        // A socket of the master sets was closed since the last rebuild (a session closed or
        // replaced a transport): rebuild from the current transports rather than fail every step.
        Rebuild();
        return 1;
    }
    if (n == 0) {
        return 1;
    }
    uint64_t now = AX_GetTickCount();
    int handled = 0;
    bool changed = false;
    for (int i = 0; i <= _maxIndex && n >= 1; ++i) {
        CRTPSession* session = _sessions[i];
        if (session == nullptr) {
            continue;
        }
        // A guard, so that an exception on the receive path cannot leave the session locked.
        AX_Guard<CNewMutex> sessionGuard(session->_mutex);
        if (session->_mode == RTP_MODE_TCP) {
            handled += session->SendStreamStep(now, true);
            for (ITPObject* transport :
                 {session->_rtpServer, session->_rtcpServer, session->_rtpClient, session->_rtcpClient}) {
                if (transport != nullptr) {
                    handled += transport->OnSelect(&n, &readReady, &writeReady, &changed);
                }
            }
        }
    }
    if (changed) {
        Rebuild();
    }
    return handled < 1 ? 1 : 0;
}
