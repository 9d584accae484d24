// A host program built against the installed package: the manager must be one object for the
// host, its plugin and the library, and the condition variable must wake a waiter.
#include "HostPlugin.h"

#include <vtkit/VTKIT.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

int g_failures = 0;

void Expect(bool ok, const char* what, int got)
{
    if (!ok) {
        std::printf("FAILED: %s (got %d)\n", what, got);
        ++g_failures;
    }
}

}  // namespace

int main()
{
    VTKIT::CRTSPManager& manager = Common::CSingleton<VTKIT::CRTSPManager>::GetInstance();
    Expect(&manager == PluginManagerAddress(), "host and plugin reach the same manager", 0);
    int got = manager.GetSequence();
    Expect(got == 0, "the host's first sequence number is 0", got);
    got = PluginDrawSequence();
    Expect(got == 1, "the plugin continues with 1", got);
    got = manager.GetSequence();
    Expect(got == 2, "the host continues with 2", got);
    got = manager.GetUDPPort();
    Expect(got == 4588, "the first port is 4588", got);
    got = PluginDrawPort();
    Expect(got == 4590, "the plugin's port is 4590", got);

    VTKIT::CConditionVariable cv;
    got = cv.ConditionVariableTimedWait(0);
    Expect(got == VTKIT::RTSP_ERR_TIMEOUT, "a wait of 0 seconds times out", got);
    std::atomic<bool> woken(false);
    std::thread notifier([&] {
        for (int i = 0; i < 400 && !woken; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            cv.ConditionVariableNotifyAll(42);
        }
    });
    got = cv.ConditionVariableTimedWait(30);
    woken = true;
    notifier.join();
    Expect(got == 42, "a notice from another thread ends the wait with its result", got);

    std::printf("%s: %d failure(s)\n", g_failures == 0 ? "host ok" : "host FAILED", g_failures);
    return g_failures == 0 ? 0 : 1;
}
