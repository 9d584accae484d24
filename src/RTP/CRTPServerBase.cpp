#include "RTP/CRTPServerBase.h"

#include <algorithm>
#include <climits>
#include <thread>

#include "AX_API/AX_Mutex.h"
#include "AX_API/AX_OS.h"
#include "AX_API/CNewMutex.h"
#include "RTP/CRTPSession.h"
#include "Transport/ITPObject.h"

namespace {

// A flooded socket must not hold the server thread for ever: past this many datagrams in one round
// the rest waits for the next round (the socket is still ready then).
const int kMaxDrainPerStep = 1024;

// Lowers an atomic tick to the value when the value is smaller.
void LowerTo(std::atomic<uint64_t>& tick, uint64_t value)
{
    uint64_t current = tick.load();
    while (value < current && !tick.compare_exchange_weak(current, value)) {
    }
}

} // namespace

CRTPServerBase::CRTPServerBase(CNewMutex* mutex, uint8_t mode)
    : _timeoutSec(0),
      _timeoutUsec(0),
      _sessions(),
      _mutex(mutex ? mutex : new CNullMutex),
      _curPacket(nullptr),
      _sessionCount(0),
      _maxIndex(0),
      _serverMode(mode),
      _events(),
      _readyKinds(),
      _waitUntil(0),
      _nextDeadline(UINT64_MAX),
      _wakeups(0),
      _timeouts(0),
      _serving(nullptr),
      _roundThread()
{
    _mutex->AddRef();
}

CRTPServerBase::~CRTPServerBase()
{
    _mutex->Release();
}

int CRTPServerBase::AddSession(CRTPSession* session)
{
    if (!_poller.IsOpen()) {
        return -1;
    }
    int index = -1;
    {
        AX_Guard<CNewMutex> guard(_mutex);
        for (int i = 0; i < kMaxSessions; ++i) {
            if (_sessions[i] == nullptr) {
                index = i;
                break;
            }
        }
        if (index < 0) {
            return -1;
        }
        _sessions[index] = session;
        ++_sessionCount;
        _maxIndex = std::max<int32_t>(_maxIndex, index);
        session->AttachToServer(this, &_poller, index);
    }
    // The new session's first deadline (its first report) joins the wait.
    _nextDeadline.store(0);
    Wake();
    return index;
}

int CRTPServerBase::RemoveSession(int index)
{
    CRTPSession* session = nullptr;
    {
        AX_Guard<CNewMutex> guard(_mutex);
        if (index < 0 || index >= kMaxSessions || _sessions[index] == nullptr) {
            return -1;
        }
        session = _sessions[index];
        _sessions[index] = nullptr;
        --_sessionCount;
        session->DetachFromServer();
    }
    // A round that is serving the session now finishes with it first. From inside that round (a
    // listener of another session, or of this one) there is nothing to wait for: the round goes
    // on with the next slot.
    std::unique_lock<std::mutex> lock(_servingMutex);
    if (_roundThread == std::this_thread::get_id()) {
        return 0;
    }
    _servingDone.wait(lock, [&] { return _serving != session; });
    return 0;
}

int CRTPServerBase::RebuildFdSets()
{
    AX_Guard<CNewMutex> guard(_mutex);
    for (int i = 0; i <= _maxIndex; ++i) {
        if (_sessions[i] != nullptr) {
            _sessions[i]->AttachToServer(this, &_poller, i);
        }
    }
    return 0;
}

int CRTPServerBase::Poll()
{
    const int64_t waitMs = static_cast<int64_t>(_timeoutSec) * 1000 + _timeoutUsec / 1000;
    return Round(static_cast<int>(std::min<int64_t>(std::max<int64_t>(waitMs, 0), INT_MAX)));
}

int CRTPServerBase::WaitStep(int maxWaitMs)
{
    return Round(maxWaitMs);
}

void CRTPServerBase::Wake()
{
    _poller.Wake();
}

void CRTPServerBase::WakeBy(uint64_t dueTick)
{
    LowerTo(_nextDeadline, dueTick);
    if (dueTick < _waitUntil.load()) {
        Wake();
    }
}

int CRTPServerBase::Round(int waitMs)
{
    {
        std::lock_guard<std::mutex> lock(_servingMutex);
        _roundThread = std::this_thread::get_id();
    }
    // Announced before the deadline is read: a WakeBy that lowers the deadline after this read
    // sees the wait coming and wakes it.
    _waitUntil.store(UINT64_MAX);
    uint64_t now = AX_GetTickCount();
    const uint64_t deadline = _nextDeadline.load();
    int timeout = waitMs;
    if (deadline != UINT64_MAX) {
        const uint64_t untilDeadline = deadline > now ? deadline - now : 0;
        if (timeout < 0 || untilDeadline < static_cast<uint64_t>(timeout)) {
            timeout = static_cast<int>(untilDeadline);
        }
    }
    _waitUntil.store(timeout < 0 ? UINT64_MAX : now + static_cast<uint64_t>(timeout));
    bool woken = false;
    int result = 1;
    int count = _poller.Wait(_events, kMaxEvents, timeout, &woken);
    _waitUntil.store(0);
    if (count > 0 || woken) {
        _wakeups.fetch_add(1, std::memory_order_relaxed);
    } else {
        _timeouts.fetch_add(1, std::memory_order_relaxed);
    }
    if (count < 0) {
        count = 0;
    }
    now = AX_GetTickCount();
    const bool allDue = now >= _nextDeadline.load();
    if (_serverMode != 0) {
        return RoundStream(_events, count, now, allDue);
    }

    // The slots with a ready socket, each once, in slot order: a round serves its sessions in the
    // order of their slots whatever order the poller reported them in.
    int slots[kMaxEvents];
    int slotCount = 0;
    for (int i = 0; i < count; ++i) {
        const int slot = SlotOfToken(_events[i].token);
        const int kindIndex = KindIndexOfToken(_events[i].token);
        if (slot < 0 || slot >= kMaxSessions || kindIndex > 3) {
            continue;
        }
        if (_readyKinds[slot] == 0) {
            slots[slotCount++] = slot;
        }
        _readyKinds[slot] |= 1u << kindIndex;
    }
    std::sort(slots, slots + slotCount);

    if (allDue) {
        // A deadline passed: every session is looked at, and the nearest deadline is found again
        // (lowered meanwhile by WakeBy and by each served session).
        _nextDeadline.store(UINT64_MAX);
        const int last = HighestSlot();
        for (int slot = 0; slot <= last; ++slot) {
            if (ServeSlot(slot, now) == 0) {
                result = 0;
            }
        }
    } else {
        for (int i = 0; i < slotCount; ++i) {
            if (ServeSlot(slots[i], now) == 0) {
                result = 0;
            }
        }
    }
    for (int i = 0; i < slotCount; ++i) {
        _readyKinds[slots[i]] = 0;
    }
    return result;
}

int CRTPServerBase::ServeSlot(int slot, uint64_t now)
{
    Serving serving(*this, slot);
    return serving.session != nullptr ? ServeUDP(serving.session, now, _readyKinds[slot]) : 1;
}

CRTPServerBase::Serving::Serving(CRTPServerBase& server, int slot) : session(nullptr), _server(server)
{
    AX_Guard<CNewMutex> guard(server._mutex);
    session = server._sessions[slot];
    if (session != nullptr) {
        std::lock_guard<std::mutex> lock(server._servingMutex);
        server._serving = session;
    }
}

CRTPServerBase::Serving::~Serving()
{
    if (session == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(_server._servingMutex);
        _server._serving = nullptr;
    }
    _server._servingDone.notify_all();
}

int CRTPServerBase::HighestSlot()
{
    AX_Guard<CNewMutex> guard(_mutex);
    return _maxIndex;
}

int CRTPServerBase::ServeUDP(CRTPSession* session, uint64_t now, uint32_t readyKinds)
{
    int result = 1;
    {
        AX_Guard<CNewMutex> sessionGuard(session->_mutex);
        result = session->SendStep(now, true);
    }
    for (int i = 0; i < 4; ++i) {
        if ((readyKinds & (1u << i)) == 0) {
            continue;
        }
        const uint32_t kind = CRTPSession::kReceiveOrder[i];
        ITPObject* transport = session->TransportOfKind(kind);
        if (transport == nullptr) {
            continue;
        }
        result = 0;
        if (kind == RTP_KIND_SERVER || kind == RTP_KIND_CLIENT) {
            for (int n = 0; n < kMaxDrainPerStep && session->ReceiveRTP(kind, _curPacket) > 0; ++n) {
            }
        } else {
            session->ReceiveRTCP(kind);
        }
    }
    uint64_t due = UINT64_MAX;
    {
        AX_Guard<CNewMutex> sessionGuard(session->_mutex);
        session->ReportStep(now);
        due = session->NextDeadline();
    }
    LowerTo(_nextDeadline, due);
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
