// Shows what the library offers a host today: the process-wide call manager and the condition
// variable with a stored result.
#include "VTKIT.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Uses the steady clock, so a change of the system time does not distort the printed durations.
double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void ShowManager()
{
    // A reference to the shared instance: the numbers drawn here come from the same manager as
    // those of other users in the process.
    VTKIT::CRTSPManager& manager = Common::CSingleton<VTKIT::CRTSPManager>::GetInstance();
    std::printf("Call manager\n");
    for (int call = 0; call < 3; ++call) {
        const int sequence = manager.GetSequence();
        // Each call draws two ports, one for audio and one for video. Only the RTP port is drawn;
        // RTCP is printed as the next number up.
        const int audio = manager.GetUDPPort();
        const int video = manager.GetUDPPort();
        std::printf("  sequence %d: audio RTP/RTCP %d/%d, video RTP/RTCP %d/%d\n", sequence, audio, audio + 1, video,
            video + 1);
    }
}

// Runs three waits on one object: one that nobody answers, one answered by a thread, and one that
// starts after a stop notice. The stop comes last because the earlier waits need an object that is
// not stopped.
void ShowConditionVariable()
{
    VTKIT::CConditionVariable answer;
    std::printf("Condition variable\n");

    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    int result = answer.ConditionVariableTimedWait(1);
    std::printf("  wait of 1 s with nobody answering: result %d after %.2f s\n", result, SecondsSince(start));

    // The answering thread notifies until the waiter has its answer, so an early notice is not lost.
    std::atomic<bool> answered(false);
    std::thread answerer([&answer, &answered] {
        // At most 100 rounds of 300 ms, about 30 s, so the notices outlast the 10 s wait and the
        // thread still ends by itself.
        for (int i = 0; i < 100 && !answered; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            answer.ConditionVariableNotifyAll(0);
        }
    });
    start = std::chrono::steady_clock::now();
    result = answer.ConditionVariableTimedWait(10);
    // Taken before the join, which can add up to 300 ms while the thread finishes its sleep.
    const double took = SecondsSince(start);
    answered = true;
    // The thread refers to this function's local variables, so it must end before they go away.
    answerer.join();
    std::printf("  wait of up to 10 s, answered by another thread: result %d after %.2f s\n", result, took);

    answer.ConditionVariableNotifyAll(VTKIT::RTSP_ERR_STOPPED);
    start = std::chrono::steady_clock::now();
    result = answer.ConditionVariableTimedWait(10);
    std::printf("  wait of up to 10 s on a stopped object: result %d after %.2f s\n", result, SecondsSince(start));
}

}  // namespace

int main()
{
    ShowManager();
    ShowConditionVariable();
    return 0;
}
