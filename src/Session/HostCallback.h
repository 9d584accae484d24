#ifndef VTKIT_SESSION_HOSTCALLBACK_H
#define VTKIT_SESSION_HOSTCALLBACK_H

namespace VTKIT {

// Every call into host code (media and event callbacks) goes through Invoke, for two reasons:
// the thread is marked as running a callback of its owner (the call's entity), so that the call
// can refuse or defer an operation that would wait for this very thread; and whatever the host
// throws stops here and is logged, so that the library thread and the call go on.
class HostCallback {
public:
    // Runs call() as a callback of pOwner. Returns false when it threw (the exception is logged
    // with szWhat and dropped).
    template <typename Call>
    static bool Invoke(const void* pOwner, const char* szWhat, Call&& call)
    {
        Frame frame{pOwner, nullptr};
        Enter(&frame);
        bool bOk = true;
        try {
            call();
        } catch (...) {
            bOk = false;
            LogCurrent(szWhat);
        }
        Leave(&frame);
        return bOk;
    }

    // True when the calling thread is inside a callback of pOwner (at any depth of nesting).
    static bool IsInside(const void* pOwner);

    // Called inside a handler: logs at level 4 that szWhat threw the exception being handled.
    // Never throws itself, even out of memory.
    static void LogCurrent(const char* szWhat);

private:
    // One callback running on this thread; the frames of nested callbacks (a callback of one call
    // driving another call whose callback then runs on the same thread) form a chain.
    struct Frame {
        const void* pOwner;
        const Frame* pOuter;
    };

    static void Enter(Frame* pFrame);
    static void Leave(const Frame* pFrame);
};

}  // namespace VTKIT

#endif
