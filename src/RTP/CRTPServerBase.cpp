#include "RTP/CRTPServerBase.h"

#include "AX_API/AX_Mutex.h"
#include "AX_API/AX_OS.h"
#include "AX_API/CNewMutex.h"
#include "RTP/CRTPSession.h"
#include "Transport/ITPObject.h"
#include "Transport/TPFdSet.h"
#include "platform/Socket.h"

namespace {

// A flooded socket must not hold the server thread for ever: past this many datagrams in one step
// the rest waits for the next step (the socket is still ready then).
const int kMaxDrainPerStep = 1024;

} // namespace

CRTPServerBase::CRTPServerBase(CNewMutex* mutex, uint8_t mode)
    : _timeoutSec(0),
      _timeoutUsec(0),
      _sessions(),
      _mutex(mutex ? mutex : new CNullMutex),
      _curPacket(nullptr),
      _sessionCount(0),
      _maxIndex(0),
      _readSet(new TPFdSet(kSetCapacity)),
      _writeSet(new TPFdSet(kSetCapacity)),
      _maxFd(0),
      _serverMode(mode)
{
    _mutex->AddRef();
}

CRTPServerBase::~CRTPServerBase()
{
    delete _readSet;
    delete _writeSet;
    _mutex->Release();
}

int CRTPServerBase::AddSession(CRTPSession* session)
{
    _mutex->Lock();
    int index = -1;
    for (int i = 0; i < kMaxSessions; ++i) {
        if (_sessions[i] == nullptr) {
            index = i;
            break;
        }
    }
    if (index >= 0) {
        _sessions[index] = session;
        ++_sessionCount;
        if (index > _maxIndex) {
            _maxIndex = index;
        }
        Rebuild();
    }
    _mutex->Unlock();
    return index;
}

int CRTPServerBase::RemoveSession(int index)
{
    _mutex->Lock();
    int result = -1;
    if (index >= 0 && index < kMaxSessions && _sessions[index] != nullptr) {
        _sessions[index] = nullptr;
        --_sessionCount;
        Rebuild();
        result = 0;
    }
    _mutex->Unlock();
    return result;
}

int CRTPServerBase::RebuildFdSets()
{
    _mutex->Lock();
    Rebuild();
    _mutex->Unlock();
    return 0;
}

void CRTPServerBase::Rebuild()
{
    _readSet->Clear();
    _writeSet->Clear();
    _maxFd = 0;
    if (_serverMode != 0) {
        RebuildStream();
        return;
    }
    for (CRTPSession* session : _sessions) {
        if (session == nullptr) {
            continue;
        }
        for (ITPObject* transport :
             {session->_rtpClient, session->_rtcpServer, session->_rtcpClient, session->_rtpServer}) {
            if (transport != nullptr && transport->m_hSocket != INVALID_SOCKET) {
                _readSet->Add(transport->m_hSocket);
                if (transport->m_hSocket > _maxFd) {
                    _maxFd = transport->m_hSocket;
                }
            }
        }
    }
}

int CRTPServerBase::Poll()
{
    // A step that throws (no memory for a datagram's packet) must not leave the server locked:
    // the polling thread goes on with its next step, and the sessions must still be removable.
    AX_Guard<CNewMutex> guard(_mutex);
    return _serverMode == 0 ? PollUDP() : PollStream();
}

int CRTPServerBase::PollUDP()
{
    // The set's own count tells whether it is empty: descriptor 0 can be a socket when the host
    // runs without standard input.
    if (_readSet->Count() == 0) {
        return 1;
    }
    uint64_t now = AX_GetTickCount();
    TPFdSet ready(kSetCapacity);
    ready.CopyFrom(*_readSet);
    timeval timeout = {_timeoutSec, _timeoutUsec};
    int readyCount = select(_maxFd + 1, &ready, nullptr, nullptr, &timeout);
    if (readyCount < 0) {
        // A socket of the master set was closed since the last rebuild (a session replaced or
        // closed a transport): rebuild from the current transports rather than fail every step.
        Rebuild();
        return 1;
    }
    int result = 1;
    for (int i = 0; i <= _maxIndex; ++i) {
        if (_sessions[i] != nullptr && ServeUDP(_sessions[i], now, &ready, &readyCount) == 0) {
            result = 0;
        }
    }
    return result;
}

int CRTPServerBase::ServeUDP(CRTPSession* session, uint64_t now, TPFdSet* ready, int* readyCount)
{
    int result = 0;
    {
        AX_Guard<CNewMutex> sessionGuard(session->_mutex);
        result = session->SendStep(now, true);
    }

    for (uint32_t kind : CRTPSession::kReceiveOrder) {
        if (*readyCount <= 0) {
            break;
        }
        if (session->ReadyTransport(kind, *ready) == nullptr) {
            continue;
        }
        --*readyCount;
        result = 0;
        if (kind == RTP_KIND_SERVER || kind == RTP_KIND_CLIENT) {
            for (int n = 0; n < kMaxDrainPerStep && session->ReceiveRTP(kind, _curPacket) > 0; ++n) {
            }
        } else {
            session->ReceiveRTCP(kind);
        }
    }
    session->ReportStep(now);
    return result;
}

int CRTPServerBase::SetSelectTimeout(int seconds, int microseconds)
{
    _timeoutSec = seconds;
    _timeoutUsec = microseconds;
    return 0;
}

int CRTPServerBase::Reserved()
{
    return 0;
}
