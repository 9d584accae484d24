#ifndef VTKIT_BENCH_CALLBENCHSUPPORT_H
#define VTKIT_BENCH_CALLBENCHSUPPORT_H

// What the call benchmarks share: started call pairs talking over 127.0.0.1 through the public API,
// a raw UDP link to measure them against, stamped audio blocks, a pacer that spreads sends over the
// 20 ms block interval, latency percentiles and process figures (CPU, threads, context switches).

#include "api/VTKIT.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vtkitbench {

using Clock = std::chrono::steady_clock;

// One 20 ms block of 8 kHz audio, as a host sends it.
constexpr int kBlockBytes = 160;
constexpr std::chrono::microseconds kBlockInterval{20000};
// The header the library puts in front of every received audio payload.
constexpr int kAudioFrameHeader = 8;
constexpr uint32_t kBlockMagic = 0x564b4231;  // "VKB1"

inline int64_t NowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// A block names its stream and place and carries the monotonic time just before it was handed over.
struct Block {
    uint32_t stream = 0;
    uint32_t sequence = 0;
    int64_t stampNs = 0;
};

inline void EncodeBlock(const Block& b, char out[kBlockBytes])
{
    std::memset(out, 0x5a, kBlockBytes);
    std::memcpy(out, &kBlockMagic, 4);
    std::memcpy(out + 4, &b.stream, 4);
    std::memcpy(out + 8, &b.sequence, 4);
    std::memcpy(out + 12, &b.stampNs, 8);
}

// False for anything that is not a whole block of ours (the library's opening packet, for one).
inline bool DecodeBlock(const char* data, int length, Block& b)
{
    uint32_t magic = 0;
    if (length != kBlockBytes) {
        return false;
    }
    std::memcpy(&magic, data, 4);
    if (magic != kBlockMagic) {
        return false;
    }
    std::memcpy(&b.stream, data + 4, 4);
    std::memcpy(&b.sequence, data + 8, 4);
    std::memcpy(&b.stampNs, data + 12, 8);
    return true;
}

// Latency samples from many threads into storage reserved up front, so recording never allocates.
class LatencyRecorder {
public:
    explicit LatencyRecorder(size_t capacity) : _samples(capacity) {}

    void Record(int64_t ns)
    {
        if (!_on.load(std::memory_order_relaxed)) {
            return;
        }
        const size_t i = _count.fetch_add(1, std::memory_order_relaxed);
        if (i < _samples.size()) {
            _samples[i] = ns;
        }
    }
    void SetRecording(bool on) { _on.store(on); }

    struct Summary {
        size_t count = 0;
        double p50 = 0, p90 = 0, p99 = 0, max = 0;  // microseconds
    };
    // Call once recording has stopped and every recording thread is quiet.
    Summary Summarise()
    {
        Summary s;
        s.count = std::min(_count.load(), _samples.size());
        if (s.count == 0) {
            return s;
        }
        std::vector<int64_t> v(_samples.begin(), _samples.begin() + static_cast<std::ptrdiff_t>(s.count));
        std::sort(v.begin(), v.end());
        auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))] / 1000.0; };
        s.p50 = at(0.50);
        s.p90 = at(0.90);
        s.p99 = at(0.99);
        s.max = v.back() / 1000.0;
        return s;
    }

private:
    std::vector<int64_t> _samples;
    std::atomic<size_t> _count{0};
    std::atomic<bool> _on{false};
};

// Calls fn(i) for i in [0, n) on `threads` threads: setting up and stopping a thousand calls one by
// one would take longer than the measurement.
template <typename Fn>
void ParallelFor(int n, int threads, Fn fn)
{
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int i = next++; i < n; i = next++) {
                fn(i);
            }
        });
    }
    for (std::thread& w : workers) {
        w.join();
    }
}

// Sends one block on every one of `streams` streams each 20 ms from `start` until `until`, stream i
// at offset i/streams of the interval, so that the load is spread evenly. send(i) is called on the
// calling thread; a late round catches up without drifting.
template <typename Send>
void RunPaced(int streams, Clock::time_point start, Clock::time_point until, Send send)
{
    const auto slot = std::chrono::duration_cast<Clock::duration>(kBlockInterval) / streams;
    for (auto round = start; round < until; round += kBlockInterval) {
        for (int i = 0; i < streams; ++i) {
            const auto due = round + slot * i;
            if (Clock::now() < due) {
                std::this_thread::sleep_until(due);
            }
            send(i);
        }
    }
}

// Makes sure `needed` descriptors can be open: raises the soft limit, and the hard one when allowed.
inline bool EnsureDescriptors(long needed)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return false;
    }
    if (static_cast<long>(limit.rlim_cur) >= needed) {
        return true;
    }
    if (static_cast<long>(limit.rlim_max) < needed) {
        limit.rlim_max = static_cast<rlim_t>(needed);
    }
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    getrlimit(RLIMIT_NOFILE, &limit);
    return static_cast<long>(limit.rlim_cur) >= needed;
}

// The process at one moment: CPU used so far (user + system, all threads), its threads and the
// context switches of all of them (voluntary ones are wake-ups after a wait).
struct ProcessSample {
    Clock::time_point at;
    double cpuSeconds = 0;
    int threads = 0;
    long long switches = 0;
};

inline long long ReadSwitches(const char* statusPath)
{
    std::FILE* f = std::fopen(statusPath, "r");
    if (f == nullptr) {
        return 0;  // the thread ended meanwhile
    }
    char line[128];
    long long n = 0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, "voluntary_ctxt_switches:", 24) == 0) {
            n += std::atoll(line + 24);
        } else if (std::strncmp(line, "nonvoluntary_ctxt_switches:", 27) == 0) {
            n += std::atoll(line + 27);
        }
    }
    std::fclose(f);
    return n;
}

inline double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Reads the threads' files outside the CPU reading that opens a window (before it) or closes one
// (after it), so that the reading itself is not counted as the window's work.
inline ProcessSample SampleProcess(bool opensWindow)
{
    ProcessSample s;
    auto readTasks = [&s] {
        if (DIR* dir = opendir("/proc/self/task")) {
            while (dirent* e = readdir(dir)) {
                if (e->d_name[0] == '.') {
                    continue;
                }
                ++s.threads;
                const std::string path = std::string("/proc/self/task/") + e->d_name + "/status";
                s.switches += ReadSwitches(path.c_str());
            }
            closedir(dir);
        }
    };
    if (opensWindow) {
        readTasks();
    }
    s.cpuSeconds = CpuSeconds();
    s.at = Clock::now();
    if (!opensWindow) {
        readTasks();
    }
    return s;
}

inline double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// Pairs of calls of this process, each call's peer the other call of its pair, both started over
// 127.0.0.1 with audio and video. Stream i is call i; call i's blocks arrive at call i ^ 1.
class CallSet {
public:
    struct Leg {
        VTKIT::CRTSPVtCall call;
        CallSet* set = nullptr;
        uint32_t index = 0;
        std::atomic<uint32_t> sent{0};      // blocks this call accepted to send
        std::atomic<uint32_t> received{0};  // blocks of its peer this call delivered
    };

    explicit CallSet(LatencyRecorder* latency = nullptr) : _latency(latency) {}
    // Calls started from now on are encrypted (SRTP, the default suite, audio and video).
    void EnableSrtp() { _srtp = true; }
    ~CallSet() { Stop(); }
    CallSet(const CallSet&) = delete;
    CallSet& operator=(const CallSet&) = delete;

    // Prepares and starts `calls` calls (rounded up to pairs); false if any step failed.
    bool Start(int calls, int threads)
    {
        const int pairs = (calls + 1) / 2;
        _legs.clear();
        for (int i = 0; i < 2 * pairs; ++i) {
            _legs.emplace_back(new Leg());
            _legs.back()->set = this;
            _legs.back()->index = static_cast<uint32_t>(i);
        }
        std::atomic<int> failures{0};
        ParallelFor(pairs, threads, [&](int p) {
            if (!StartPair(*_legs[2 * p], *_legs[2 * p + 1])) {
                ++failures;
            }
        });
        return failures == 0;
    }

    void Stop()
    {
        ParallelFor(static_cast<int>(_legs.size()), 16, [&](int i) { _legs[i]->call.StopVtCall(); });
        _legs.clear();
    }

    int Size() const { return static_cast<int>(_legs.size()); }
    Leg& At(int i) { return *_legs[i]; }

    // Sends the next block of call i; false if the library refused it.
    bool Send(int i)
    {
        Leg& leg = *_legs[i];
        char data[kBlockBytes];
        Block b;
        b.stream = leg.index;
        b.sequence = leg.sent.load(std::memory_order_relaxed) + 1;
        b.stampNs = NowNs();
        EncodeBlock(b, data);
        if (leg.call.SendAudioData(data, kBlockBytes) != 0) {
            ++_sendErrors;
            return false;
        }
        leg.sent.store(b.sequence, std::memory_order_relaxed);
        return true;
    }

    long long Sent() const
    {
        long long n = 0;
        for (const auto& leg : _legs) {
            n += leg->sent.load(std::memory_order_relaxed);
        }
        return n;
    }
    long long Delivered() const { return _delivered.load(); }
    long long Misrouted() const { return _misrouted.load(); }
    long long SendErrors() const { return _sendErrors.load(); }

private:
    static int OnMedia(VTKIT::rtsp_media_func_e, const char*, int kind, char* data, int length, void* user)
    {
        const int64_t now = NowNs();
        Leg& leg = *static_cast<Leg*>(user);
        Block b;
        if (kind != VTKIT::RTSP_DATA_AUDIO || length < kAudioFrameHeader ||
            !DecodeBlock(data + kAudioFrameHeader, length - kAudioFrameHeader, b)) {
            return 0;
        }
        CallSet& set = *leg.set;
        if (b.stream != (leg.index ^ 1u)) {
            ++set._misrouted;
            return 0;
        }
        leg.received.fetch_add(1, std::memory_order_relaxed);
        set._delivered.fetch_add(1, std::memory_order_relaxed);
        if (set._latency != nullptr) {
            set._latency->Record(now - b.stampNs);
        }
        return 0;
    }

    static VTKIT::tagStartVtCallParam PeerOf(const VTKIT::tagPreStartVtCallResp& peer)
    {
        VTKIT::tagStartVtCallParam p;
        p.nAudioCodec = 0;
        p.nAudioSampleRate = 8000;
        p.strRemoteIP = "127.0.0.1";
        p.nRemoteAudioPort = peer.nAudioLocalPort;
        p.nRemoteVideoPort = peer.nVideoLocalPort;
        return p;
    }

    bool StartPair(Leg& a, Leg& b)
    {
        VTKIT::tagPreStartVtCallParam param;
        VTKIT::tagPreStartVtCallResp ra, rb;
        param.strCallId = "bench-" + std::to_string(a.index);
        if (a.call.PreStartVtCall(param, ra, &OnMedia, &a) != 0) {
            return false;
        }
        param.strCallId = "bench-" + std::to_string(b.index);
        if (b.call.PreStartVtCall(param, rb, &OnMedia, &b) != 0) {
            return false;
        }
        if (_srtp && (a.call.SetVtCallSrtp(SrtpKeys(0)) != 0 || b.call.SetVtCallSrtp(SrtpKeys(1)) != 0)) {
            return false;
        }
        return a.call.StartVtCall(PeerOf(rb)) == 0 && b.call.StartVtCall(PeerOf(ra)) == 0;
    }

    // The keys of side 0 and side 1 of a pair: what one sends with, the other receives with. Every
    // pair has the same four; that weakens nothing a benchmark measures.
    static VTKIT::tagVtCallSrtpParam SrtpKeys(int side)
    {
        static const char* const kKeys[4] = {"WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz",
                                             "d0RmdmcmVCspeEc3QGZiNWpVLFJhQX1cfHAwJSoj",
                                             "MTIzNDU2Nzg5MDEyMzQ1Njc4OTAxMjM0NTY3ODkw",
                                             "YWJjZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXphYmNk"};
        VTKIT::tagVtCallSrtpParam p;
        p.strSendKey = kKeys[side];
        p.strRecvKey = kKeys[1 - side];
        p.strVideoSendKey = kKeys[2 + side];
        p.strVideoRecvKey = kKeys[3 - side];
        return p;
    }

    std::vector<std::unique_ptr<Leg>> _legs;
    LatencyRecorder* _latency;
    std::atomic<long long> _delivered{0};
    std::atomic<long long> _misrouted{0};
    std::atomic<long long> _sendErrors{0};
    bool _srtp = false;
};

// The anchor: a UDP socket pair on 127.0.0.1, one thread blocked in recvfrom taking the same blocks.
class RawUdpLink {
public:
    explicit RawUdpLink(LatencyRecorder* latency) : _latency(latency)
    {
        _rx = socket(AF_INET, SOCK_DGRAM, 0);
        _tx = socket(AF_INET, SOCK_DGRAM, 0);
        const int buffer = 8 << 20;  // a burst of a thousand streams' blocks must not overflow it
        setsockopt(_rx, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        timeval wait{0, 100000};  // bounds each recvfrom, so the thread always sees the stop
        setsockopt(_rx, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(_rx, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof _to;
        getsockname(_rx, reinterpret_cast<sockaddr*>(&_to), &len);
        _thread = std::thread([this] { Receive(); });
    }
    ~RawUdpLink()
    {
        _stop = true;
        _thread.join();
        close(_rx);
        close(_tx);
    }
    RawUdpLink(const RawUdpLink&) = delete;
    RawUdpLink& operator=(const RawUdpLink&) = delete;

    void Send(uint32_t stream)
    {
        char data[kBlockBytes];
        Block b;
        b.stream = stream;
        b.sequence = static_cast<uint32_t>(++_sent);
        b.stampNs = NowNs();
        EncodeBlock(b, data);
        sendto(_tx, data, kBlockBytes, 0, reinterpret_cast<const sockaddr*>(&_to), sizeof _to);
    }

    long long Sent() const { return _sent.load(); }
    long long Received() const { return _received.load(); }
    // CPU the receiving thread has used so far.
    double ReceiverCpuSeconds()
    {
        clockid_t id{};
        timespec ts{};
        if (pthread_getcpuclockid(_thread.native_handle(), &id) != 0 || clock_gettime(id, &ts) != 0) {
            return 0;
        }
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    }

private:
    void Receive()
    {
        char data[2048];
        while (!_stop.load()) {
            const ssize_t n = recvfrom(_rx, data, sizeof data, 0, nullptr, nullptr);
            const int64_t now = NowNs();
            Block b;
            if (n > 0 && DecodeBlock(data, static_cast<int>(n), b)) {
                ++_received;
                _latency->Record(now - b.stampNs);
            }
        }
    }

    LatencyRecorder* _latency;
    int _rx = -1;
    int _tx = -1;
    sockaddr_in _to{};
    std::atomic<long long> _sent{0};
    std::atomic<long long> _received{0};
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

}  // namespace vtkitbench

#endif
