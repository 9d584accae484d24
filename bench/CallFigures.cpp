// Call figures measured through the public API, each beside a baseline run in the same process on
// the same machine, and given as ratios (this machine is shared and noisy):
//   latency  one-way time from just before SendAudioData on call A to call B's media callback, one
//            block every 20 ms, beside a raw UDP socket pair with a blocking recvfrom thread
//   idle     process CPU, threads and context switches of N started calls (N/2 pairs) with no
//            traffic, beside N*2 threads each polling once every 10 ms
//   load     CPU per delivered frame with N calls each sending a block every 20 ms, one sender
//            thread spreading the sends; beside one raw recvfrom thread at the same packet rate;
//            loss per call and latency under load
//   srtp     the latency figure and the load figure (largest N) with encrypted calls, beside plain
//            calls of the same run, as ratios on/off
//
//   CallFigures [latency|idle|load|srtp|all] [--calls N[,N...]] [--seconds S] [--settle S]
// --calls: idle runs every N given (default 100,1000), load the largest (default 1000).
// --seconds: length of each measuring window (default 3). --settle: time after the start before a
// window opens (default 2).
#include "CallBenchSupport.h"

#include <poll.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace vtkitbench;

namespace {

struct Options {
    // Both lists and single values rely on the checks in ParseCalls and main: every N is at least
    // 2, seconds is above zero and settle is not negative.
    std::vector<int> calls{100, 1000};
    double seconds = 3;
    double settle = 2;
};

// Goes from fractional seconds to the clock's own integer ticks. The cast is needed because a
// floating-point duration does not convert to an integer one implicitly; what is left below one
// tick is cut off.
Clock::duration Span(double seconds)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// A base of zero gives 0 instead of a division by zero, so a printed 0.0x can mean that the
// baseline measured nothing, for example when no raw block arrived.
double Ratio(double ours, double base)
{
    return base > 0 ? ours / base : 0;
}

void PrintLatency(const char* name, const LatencyRecorder::Summary& s)
{
    std::printf("  %-26s n=%-7zu p50 %9.1f us  p90 %9.1f us  p99 %9.1f us  max %9.1f us\n", name, s.count,
                s.p50, s.p90, s.p99, s.max);
}

// Divides percentile by percentile, each taken from its own sorted samples. With p50 at 60 us for
// ours and 20 us for the base it prints 3.0x; it is not the median of per-block ratios.
void PrintLatencyRatio(const LatencyRecorder::Summary& ours, const LatencyRecorder::Summary& base)
{
    std::printf("  %-26s        p50 %9.1fx    p90 %9.1fx    p99 %9.1fx    max %9.1fx\n", "ratio", Ratio(ours.p50, base.p50),
                Ratio(ours.p90, base.p90), Ratio(ours.p99, base.p99), Ratio(ours.max, base.max));
}

// One pair, A sending a block every 20 ms to B: false when the calls could not be started.
bool CallLatency(const Options& o, bool srtp, LatencyRecorder& ours, uint32_t& sent, uint32_t& received)
{
    // The recorder is handed over by pointer, so it has to outlive the calls. Returning from here
    // destroys the set and stops both calls before the caller summarises the samples.
    CallSet calls(&ours);
    if (srtp) {
        // Has to come before Start, which applies the keys between the prepare and the start step
        // of each pair.
        calls.EnableSrtp();
    }
    if (!calls.Start(2, 1)) {
        std::printf("  the calls could not be started\n");
        return false;
    }
    // Recording stays off while the calls settle, so start-up work does not end up among the
    // samples.
    std::this_thread::sleep_for(Span(o.settle));
    ours.SetRecording(true);
    const auto start = Clock::now();
    // Blocks go out only while recording is on, so the two counters read below describe the same
    // blocks as the samples. Both outputs are left untouched when the start fails.
    RunPaced(1, start, start + Span(o.seconds), [&](int) { calls.Send(0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the last block's way
    ours.SetRecording(false);
    sent = calls.At(0).sent;
    received = calls.At(1).received;
    return true;
}

int Latency(const Options& o)
{
    // One slot per block and one to spare: 3 s at 50 blocks a second make 150 rounds and 151
    // slots. The recorder drops samples beyond its capacity.
    const auto blocks = static_cast<size_t>(o.seconds * 50) + 1;
    std::printf("== latency: one block every 20 ms for %.0f s, A to B over 127.0.0.1\n", o.seconds);
    LatencyRecorder ours(blocks);
    uint32_t sent = 0, received = 0;
    if (!CallLatency(o, false, ours, sent, received)) {
        return 1;
    }
    // The baseline runs after the calls have been stopped, so the two do not compete for the
    // machine, and with the same pacing and length, so that the percentiles can be compared.
    LatencyRecorder raw(blocks);
    {
        // The inner scope ends the link before Summarise: its destructor joins the receiving
        // thread, the only one that records into raw.
        RawUdpLink link(&raw);
        raw.SetRecording(true);
        const auto start = Clock::now();
        RunPaced(1, start, start + Span(o.seconds), [&](int) { link.Send(0); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        raw.SetRecording(false);
    }
    const auto a = ours.Summarise();
    const auto b = raw.Summarise();
    PrintLatency("SendAudioData to callback", a);
    PrintLatency("raw UDP sendto to recvfrom", b);
    PrintLatencyRatio(a, b);
    // Taking the smaller count first keeps the unsigned subtraction from wrapping: 150 sent and
    // 148 received give 2, and more received than sent would give 0.
    std::printf("  lost: %u of %u blocks\n", sent - std::min(sent, received), sent);
    return a.count == 0 ? 1 : 0;
}

// Two process readings and the rates between them. The rates divide by the wall time actually
// measured, not the time asked for, so a sleep that overruns does not distort them. Wall must not
// be zero, which holds once Measure has filled both ends.
struct Window {
    ProcessSample begin, end;
    double Wall() const { return Seconds(begin.at, end.at); }
    // CPU seconds per wall second over all threads: 1.5 s of CPU in a 3 s window is 0.5 cores, and
    // several busy threads can bring it above 1.
    double Cores() const { return (end.cpuSeconds - begin.cpuSeconds) / Wall(); }
    double SwitchesPerSecond() const { return static_cast<double>(end.switches - begin.switches) / Wall(); }
};

// Only sleeps between the readings, so the work to be measured has to run on other threads. The
// figures cover the whole process, so whatever else is running is counted too.
Window Measure(double seconds)
{
    Window w;
    w.begin = SampleProcess(true);
    std::this_thread::sleep_for(Span(seconds));
    w.end = SampleProcess(false);
    return w;
}

// What a driver thread of a blind polling design costs: a zero time-out poll, then a 10 ms sleep.
Window PollFloor(int threads, const Options& o)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> pollers;
    for (int t = 0; t < threads; ++t) {
        pollers.emplace_back([&stop] {
            while (!stop.load()) {
                // With no descriptors and a zero time-out this returns at once, leaving just the
                // cost of the system call. The sleep then limits each thread to about 100 rounds a
                // second.
                poll(nullptr, 0, 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    // A thread created inside the window would add its start-up cost to the figures, so all of
    // them are given time to reach the loop first.
    std::this_thread::sleep_for(std::chrono::seconds(1));  // every poller in its loop
    Window w = Measure(o.seconds);
    // Set only after the closing reading, so that reading still sees every poller. The joins must
    // finish before stop goes out of scope, because the threads hold a reference to it.
    stop = true;
    for (std::thread& t : pollers) {
        t.join();
    }
    return w;
}

// For each N, measures the process without calls, then with them, then with the pollers. An N that
// fails is counted and skipped, the remaining ones still run, and the result is 1 if any failed.
int Idle(const Options& o)
{
    int failures = 0;
    for (int n : o.calls) {
        std::printf("== idle: %d started calls (%d pairs), no traffic, %.0f s window\n", n, n / 2, o.seconds);
        // Asked for before any call is created, so a limit that is too low is reported as such and
        // not as a failed start. For 1000 calls this requests 16256 descriptors.
        if (!EnsureDescriptors(16L * n + 256)) {
            std::printf("  not enough descriptors for %d calls\n", n);
            ++failures;
            continue;
        }
        const Window before = Measure(o.seconds / 2);
        // Declared outside the inner scope so that the figures survive the calls. The scope stops
        // the calls before PollFloor runs; otherwise their threads would be counted in the floor
        // as well.
        Window w;
        {
            CallSet calls;
            if (!calls.Start(n, 8)) {
                std::printf("  the calls could not be started\n");
                ++failures;
                continue;
            }
            std::this_thread::sleep_for(Span(o.settle));
            w = Measure(o.seconds);
        }
        const Window floor = PollFloor(2 * n, o);
        // The per-call figure turns cores into microseconds of CPU per second and shares them out:
        // 0.05 cores over 100 calls is 500 us per call per second.
        std::printf("  calls:       %8.4f cores  %9.1f us CPU per call per s  %6d threads  %9.0f switches/s\n",
                    w.Cores(), w.Cores() * 1e6 / n, w.end.threads, w.SwitchesPerSecond());
        std::printf("  no calls:    %8.4f cores  %6d threads  %9.0f switches/s (this process before the calls)\n",
                    before.Cores(), before.end.threads, before.SwitchesPerSecond());
        std::printf("  poll floor:  %8.4f cores  %6d threads  %9.0f switches/s (%d threads: poll(0) + 10 ms sleep)\n",
                    floor.Cores(), floor.end.threads, floor.SwitchesPerSecond(), 2 * n);
        std::printf("  ratio to poll floor: cores %.3fx  switches %.3fx\n", Ratio(w.Cores(), floor.Cores()),
                    Ratio(w.SwitchesPerSecond(), floor.SwitchesPerSecond()));
    }
    return failures == 0 ? 0 : 1;
}

// What n calls sending a block every 20 ms each did in the measuring window, and after it.
struct CallLoad {
    // The window and the two frame counts cover the measuring window only. The loss, sent,
    // misrouted and error totals cover the whole run, settling time and tail included, so the two
    // groups must not be divided by each other.
    Window w;
    long long frames = 0, framesSent = 0;
    uint32_t worstLost = 0, worstSent = 0;
    long long lost = 0, sent = 0, misrouted = 0, sendErrors = 0;
    // Microseconds of process CPU for each frame delivered in the window, sending and receiving
    // together: 3 s of CPU for 150000 frames is 20 us. Without frames it is 0.
    double CpuPerFrame() const
    {
        return frames > 0 ? (w.end.cpuSeconds - w.begin.cpuSeconds) * 1e6 / static_cast<double>(frames) : 0;
    }
};

// The calling thread paces all the sends while a second thread takes the readings, since Measure
// sleeps through its window. Expects a freshly constructed load, because the per-call totals are
// added to what it holds.
bool MeasureCallLoad(const Options& o, int n, bool srtp, LatencyRecorder& oursLatency, CallLoad& load)
{
    CallSet calls(&oursLatency);
    if (srtp) {
        calls.EnableSrtp();
    }
    if (!calls.Start(n, 8)) {
        std::printf("  the calls could not be started\n");
        return false;
    }
    const auto start = Clock::now();
    std::atomic<long long> windowFrames{0}, windowSent{0};
    std::thread meter([&] {
        std::this_thread::sleep_until(start + Span(o.settle));
        // The counters are read just outside the window on both sides, and their differences give
        // the frames belonging to it, without those of the settling time.
        const long long f0 = calls.Delivered(), s0 = calls.Sent();
        oursLatency.SetRecording(true);
        load.w = Measure(o.seconds);
        oursLatency.SetRecording(false);
        windowFrames = calls.Delivered() - f0;
        windowSent = calls.Sent() - s0;
    });
    // Sends half a second longer than the window needs: with a settle of 2 s and a 3 s window,
    // traffic runs from 0 to 5.5 s and the window from about 2 to 5 s. The load therefore does not
    // fall off before the window closes.
    RunPaced(n, start, start + Span(o.settle + o.seconds + 0.5), [&](int i) { calls.Send(i); });
    // The meter writes load.w and the window counts and refers to locals of this function. The
    // join makes its results visible here and must come before they are read.
    meter.join();
    load.frames = windowFrames;
    load.framesSent = windowSent;
    // Blocks still under way would otherwise be counted as lost in the comparison below.
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the last blocks' way
    for (int i = 0; i < calls.Size(); ++i) {
        const uint32_t s = calls.At(i).sent.load();
        // Call i's blocks are counted at its peer: i ^ 1 pairs 0 with 1 and 2 with 3. Start
        // creates whole pairs, so the peer index is always within the set.
        const uint32_t r = calls.At(i ^ 1).received.load();
        const uint32_t l = s > r ? s - r : 0;
        load.sent += s;
        load.lost += l;
        // With >= a run without any loss still records a real sent count, so the report reads 0 of
        // that count and not 0 of 0. On a tie the later call wins.
        if (l >= load.worstLost) {
            load.worstLost = l;
            load.worstSent = s;
        }
    }
    load.misrouted = calls.Misrouted();
    load.sendErrors = calls.SendErrors();
    return true;
}

int Load(const Options& o)
{
    // Takes the largest N and rounds it down to whole pairs, 101 becoming 100, so the packet rate
    // and the raw baseline are based on the number of calls that really run.
    const int n = *std::max_element(o.calls.begin(), o.calls.end()) / 2 * 2;
    std::printf("== load: %d calls (%d pairs), each sending %d B every 20 ms (%d packets/s in all), %.0f s window\n",
                n, n / 2, kBlockBytes, n * 50, o.seconds);
    if (!EnsureDescriptors(16L * n + 256)) {
        std::printf("  not enough descriptors for %d calls\n", n);
        return 1;
    }
    // Room for one second more than the window: 1000 calls and 3 s give 200000 slots for about
    // 150000 expected samples, which leaves space for late blocks arriving in a burst.
    const auto capacity = static_cast<size_t>(n * 50 * (o.seconds + 1));
    LatencyRecorder oursLatency(capacity);
    CallLoad load;
    if (!MeasureCallLoad(o, n, false, oursLatency, load)) {
        return 1;
    }
    const Window& w = load.w;
    const long long frames = load.frames, framesSent = load.framesSent;
    const uint32_t worstLost = load.worstLost, worstSent = load.worstSent;
    const long long lost = load.lost, sent = load.sent, misrouted = load.misrouted, sendErrors = load.sendErrors;
    const auto ol = oursLatency.Summarise();

    // The anchor: the same packet rate into one socket read by one blocking thread.
    LatencyRecorder rawLatency(capacity);
    double rawThreadCpu = 0, rawProcessCores = 0;
    long long rawFrames = 0, rawLost = 0;
    {
        // The baseline follows the same timeline as MeasureCallLoad, with settling, window and
        // half a second of tail, and one sender going through n streams, so only the receiving and
        // sending work differs.
        RawUdpLink link(&rawLatency);
        const auto start = Clock::now();
        std::thread meter([&] {
            std::this_thread::sleep_until(start + Span(o.settle));
            const long long f0 = link.Received();
            // The receiver's own CPU is read apart from the process figure, because the process
            // figure also contains the pacing sender.
            const double c0 = link.ReceiverCpuSeconds();
            rawLatency.SetRecording(true);
            const Window rw = Measure(o.seconds);
            rawLatency.SetRecording(false);
            rawThreadCpu = link.ReceiverCpuSeconds() - c0;
            rawFrames = link.Received() - f0;
            rawProcessCores = rw.Cores();
        });
        RunPaced(n, start, start + Span(o.settle + o.seconds + 0.5),
                 [&](int i) { link.Send(static_cast<uint32_t>(i)); });
        meter.join();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // Covers the whole run, not just the window, and is read only after the pause has let the
        // socket drain.
        rawLost = link.Sent() - link.Received();
    }
    const auto rl = rawLatency.Summarise();

    const double cpuPerFrame = load.CpuPerFrame();
    const double rawPerFrame = rawFrames > 0 ? rawThreadCpu * 1e6 / static_cast<double>(rawFrames) : 0;
    // Cores times seconds gives CPU seconds, then shared among the frames: 0.3 cores over 3 s and
    // 150000 frames is 6 us. The sender is included, as it is in the figure for the calls, which
    // makes this the closer comparison of the two.
    const double rawProcessPerFrame =
        rawFrames > 0 ? rawProcessCores * o.seconds * 1e6 / static_cast<double>(rawFrames) : 0;
    std::printf("  calls:   %8.3f cores  %9.0f frames/s delivered  %7.2f us CPU per frame (whole process, both ways)"
                "  %6d threads  %9.0f switches/s  %9.0f frames/s sent\n",
                w.Cores(), static_cast<double>(frames) / w.Wall(), cpuPerFrame, w.end.threads,
                w.SwitchesPerSecond(), static_cast<double>(framesSent) / w.Wall());
    std::printf("  raw:     %8.3f cores  %9.0f frames/s received   %7.2f us CPU per frame (recvfrom thread)"
                "  %7.2f us (whole process, sender included)\n",
                rawThreadCpu / o.seconds, static_cast<double>(rawFrames) / o.seconds, rawPerFrame, rawProcessPerFrame);
    std::printf("  ratio:   CPU per frame %.1fx the recvfrom thread, %.1fx the raw process\n",
                Ratio(cpuPerFrame, rawPerFrame), Ratio(cpuPerFrame, rawProcessPerFrame));
    std::printf("  loss:    %lld of %lld blocks (%.4f%%); worst call %u of %u; raw %lld\n", lost, sent,
                sent > 0 ? 100.0 * static_cast<double>(lost) / static_cast<double>(sent) : 0.0, worstLost, worstSent,
                rawLost);
    if (misrouted > 0 || sendErrors > 0) {
        std::printf("  NOTE: %lld blocks delivered to the wrong call, %lld SendAudioData errors\n", misrouted,
                    sendErrors);
    }
    PrintLatency("latency under load", ol);
    PrintLatency("raw latency, same rate", rl);
    PrintLatencyRatio(ol, rl);
    // Success only means that frames were delivered in the window; loss, misrouting and send
    // errors are reported but do not change the result.
    return frames > 0 ? 0 : 1;
}

// Encrypted calls beside plain ones in the same run: latency of one pair, then CPU per delivered
// frame, loss and latency with the largest N of --calls sending.
int Srtp(const Options& o)
{
    const auto blocks = static_cast<size_t>(o.seconds * 50) + 1;
    std::printf("== srtp: latency of one pair, one block every 20 ms for %.0f s, SRTP off then on\n", o.seconds);
    LatencyRecorder plain(blocks), encrypted(blocks);
    uint32_t sent[2] = {0, 0}, received[2] = {0, 0};
    // Index 0 is the plain run and index 1 the encrypted one, here and in the arrays below. They
    // run one after the other, and the second is not started if the first fails.
    if (!CallLatency(o, false, plain, sent[0], received[0]) || !CallLatency(o, true, encrypted, sent[1], received[1])) {
        return 1;
    }
    const auto lp = plain.Summarise();
    const auto le = encrypted.Summarise();
    PrintLatency("SRTP off", lp);
    PrintLatency("SRTP on", le);
    PrintLatencyRatio(le, lp);
    std::printf("  lost: off %u of %u, on %u of %u blocks\n", sent[0] - std::min(sent[0], received[0]), sent[0],
                sent[1] - std::min(sent[1], received[1]), sent[1]);

    const int n = *std::max_element(o.calls.begin(), o.calls.end()) / 2 * 2;
    std::printf("== srtp: load of %d calls, each sending %d B every 20 ms, %.0f s window, SRTP off then on\n", n,
                kBlockBytes, o.seconds);
    if (!EnsureDescriptors(16L * n + 256)) {
        std::printf("  not enough descriptors for %d calls\n", n);
        return 1;
    }
    const auto capacity = static_cast<size_t>(n * 50 * (o.seconds + 1));
    CallLoad loads[2];
    // A recorder holds atomics and can be neither copied nor moved, so each element is constructed
    // in place from its initialiser.
    LatencyRecorder latencies[2] = {LatencyRecorder(capacity), LatencyRecorder(capacity)};
    for (int on = 0; on < 2; ++on) {
        if (!MeasureCallLoad(o, n, on == 1, latencies[on], loads[on])) {
            return 1;
        }
    }
    for (int on = 0; on < 2; ++on) {
        const CallLoad& l = loads[on];
        std::printf("  SRTP %-3s %8.3f cores  %9.0f frames/s delivered  %7.2f us CPU per frame  loss %lld of %lld\n",
                    on ? "on" : "off", l.w.Cores(), static_cast<double>(l.frames) / l.w.Wall(), l.CpuPerFrame(), l.lost,
                    l.sent);
        PrintLatency(on ? "latency under load, on" : "latency under load, off", latencies[on].Summarise());
    }
    std::printf("  ratio on/off: CPU per frame %.2fx  cores %.2fx\n", Ratio(loads[1].CpuPerFrame(), loads[0].CpuPerFrame()),
                Ratio(loads[1].w.Cores(), loads[0].w.Cores()));
    // Summarise sorts a copy of the samples, so calling it again after the loop gives the same
    // percentiles as the lines printed there.
    PrintLatencyRatio(latencies[1].Summarise(), latencies[0].Summarise());
    return loads[0].frames > 0 && loads[1].frames > 0 && le.count > 0 ? 0 : 1;
}

// Splits at commas, with the end of the text standing in for the last one. For "100,1000" the
// first comma is at 3, giving 100, and the next search starts at 4 and gives 1000. An empty entry
// or a word reads as 0 and is rejected like any N below 2, so a trailing comma fails too. On
// failure calls may be partly filled.
bool ParseCalls(const std::string& text, std::vector<int>& calls)
{
    calls.clear();
    size_t pos = 0;
    while (pos <= text.size()) {
        const size_t comma = std::min(text.find(',', pos), text.size());
        const int n = std::atoi(text.substr(pos, comma - pos).c_str());
        if (n < 2) {
            return false;
        }
        calls.push_back(n);
        pos = comma + 1;
    }
    return !calls.empty();
}

int Usage()
{
    std::fprintf(stderr, "usage: CallFigures [latency|idle|load|srtp|all] [--calls N[,N...]] [--seconds S] [--settle S]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string what = "all";
    Options o;
    int i = 1;
    // The section name is accepted only as the first argument; everything after it has to be pairs
    // of option and value.
    if (i < argc && argv[i][0] != '-') {
        what = argv[i++];
    }
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        // Every option takes a value, so a last argument standing alone is an error, whatever it
        // is.
        if (i + 1 >= argc) {
            return Usage();
        }
        const char* value = argv[++i];
        if (arg == "--calls") {
            if (!ParseCalls(value, o.calls)) {
                return Usage();
            }
        } else if (arg == "--seconds") {
            o.seconds = std::atof(value);
        } else if (arg == "--settle") {
            o.settle = std::atof(value);
        } else {
            return Usage();
        }
    }
    // Checked before the library is initialised, so no usage exit leaves it initialised. Text that
    // atof cannot read as a number becomes 0, which the test on seconds turns away.
    if (o.seconds <= 0 || o.settle < 0 || (what != "all" && what != "latency" && what != "idle" && what != "load" && what != "srtp")) {
        return Usage();
    }
    VTKIT::RTSP_Init();
    // Results are combined with |=, so a failed section does not keep later ones from running, and
    // the exit code is 1 if any failed. Wrong usage exits with 2.
    int result = 0;
    if (what == "all" || what == "latency") {
        result |= Latency(o);
    }
    if (what == "all" || what == "idle") {
        result |= Idle(o);
    }
    if (what == "all" || what == "load") {
        result |= Load(o);
    }
    if (what == "all" || what == "srtp") {
        result |= Srtp(o);
    }
    // Each section keeps its calls in local scopes, so all of them have been stopped and destroyed
    // by the time the library is shut down.
    VTKIT::RTSP_UnInit();
    return result;
}
