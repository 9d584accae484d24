// Costs of the RTP receive server: one datagram from a loopback socket to the listener's
// onRTPPacket, and one idle Poll round over 1, 100 and 1000 registered sessions.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "AX_API/CThreadMutex.h"
#include "RTP/CRTPPacket.h"
#include "RTP/CRTPServerBase.h"
#include "RTP/CRTPSession.h"
#include "RTP/IRTPListener.h"

namespace {

// Counts what the server delivers; the packet count is also what tells the receive benchmark that
// a batch has arrived.
class CountingListener : public IRTPListener {
public:
    int onRTPPacket(uint32_t, uint32_t, CRTPPacket* packet) override
    {
        bytes += packet->GetLength();
        ++packets;
        return 0;
    }
    int onRemoteAddr(uint32_t, uint32_t, const char*, int) override { return 0; }
    int64_t packets = 0;
    int64_t bytes = 0;
};

sockaddr_in Loopback(int port)
{
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Port 0 lets the system choose a free port, which PortOf then reads back. A failed bind closes
// the socket and gives -1.
int BoundSocket(int port)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = Loopback(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int PortOf(int fd)
{
    sockaddr_in a = {};
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// Listens on a free even/odd port pair from the system's ephemeral range; the RTP port or 0.
int ListenOnFreePair(CRTPSession& session)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        int probe = BoundSocket(0);
        int port = PortOf(probe);
        close(probe);
        // The probe is closed first because Listen needs the port itself. An odd port such as
        // 40001 is passed over, and the upper bound leaves room for the odd port above. Another
        // process may take the pair in between, so a failed Listen just leads to the next attempt.
        if (port % 2 == 0 && port < 65534 && session.Listen("127.0.0.1", port) >= 0) {
            return port;
        }
    }
    return 0;
}

void RaiseDescriptorLimit()
{
    rlimit limit = {};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 8192) {
        // Only the soft limit rises, and not past the hard one: 1024 with a hard limit of 4096
        // becomes 4096. A thousand sessions with a port pair each need about 2000 descriptors.
        limit.rlim_cur = limit.rlim_max < 8192 ? limit.rlim_max : 8192;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Each iteration sends `batch` datagrams of 172 bytes (an audio packet) to one session and runs
// server steps until all of them reached the listener.
void BM_ReceivePathPerPacket(benchmark::State& state)
{
    const int batch = static_cast<int>(state.range(0));
    CountingListener listener;
    CRTPSession session(1, 2, nullptr, RTP_MODE_UDP);
    session.SetRTPListener(&listener);
    int port = ListenOnFreePair(session);
    if (port == 0) {
        state.SkipWithError("no free port pair");
        return;
    }
    CRTPServerBase server(new CThreadMutex, 0);
    server.AddSession(&session);
    int sender = BoundSocket(0);
    int buffer = 4 << 20;
    setsockopt(sender, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));
    std::vector<uint8_t> datagram(172, 0);
    // RTP version 2 with no padding, extension or contributing sources; the next byte is payload
    // type 96 with the marker bit clear.
    datagram[0] = 0x80;
    datagram[1] = 96;
    sockaddr_in to = Loopback(port);
    for (auto _ : state) {
        // The target builds on the running total: after 64 delivered packets, a batch of 32 waits
        // for 96.
        int64_t target = listener.packets + batch;
        for (int i = 0; i < batch; ++i) {
            datagram[3] = static_cast<uint8_t>(i);
            sendto(sender, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        }
        // UDP may drop datagrams even on loopback, so 1000 steps bound the wait and a lost one
        // cannot hang the run.
        for (int step = 0; listener.packets < target && step < 1000; ++step) {
            server.Poll();
        }
    }
    // Counts delivered packets rather than sent ones, so a lost datagram does not raise the rate.
    state.SetItemsProcessed(listener.packets);
    close(sender);
    server.RemoveSession(0);
}
BENCHMARK(BM_ReceivePathPerPacket)->Arg(1)->Arg(32);

void BM_IdlePollRound(benchmark::State& state)
{
    RaiseDescriptorLimit();
    const int count = static_cast<int>(state.range(0));
    CRTPServerBase server(new CThreadMutex, 0);
    std::vector<std::unique_ptr<CRTPSession>> sessions;
    for (int i = 0; i < count; ++i) {
        sessions.emplace_back(new CRTPSession(i, 2, nullptr, RTP_MODE_UDP));
        if (ListenOnFreePair(*sessions.back()) == 0) {
            state.SkipWithError("no free port pair");
            return;
        }
        server.AddSession(sessions.back().get());
    }
    for (auto _ : state) {
        // The benchmark sends nothing to these ports, so the time is that of looking over the
        // registered sessions and finding no data.
        benchmark::DoNotOptimize(server.Poll());
    }
    for (int i = 0; i < count; ++i) {
        server.RemoveSession(i);
    }
}
BENCHMARK(BM_IdlePollRound)->Arg(1)->Arg(100)->Arg(1000);

} // namespace
