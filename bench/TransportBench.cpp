#include "AllocationCounter.h"

#include "Transport/TPTCPClient.h"
#include "Transport/TPUDPClient.h"
#include "platform/Socket.h"
#include "platform/SocketPoller.h"
#include "platform/SocketWaitList.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <vector>

namespace {

// A UDP socket bound to 127.0.0.1 and a port from the system; its port through *port.
SOCKET LoopbackSocket(int* port)
{
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    *port = ntohs(addr.sin_port);
    return s;
}

// Posting rows and dropping them again: rows and queue room are reused, nothing is allocated.
void BM_PostSendAndClear(benchmark::State& state)
{
    TPUDPClient client(nullptr, 100);
    static const char payload[172] = {};
    const int rows = static_cast<int>(state.range(0));
    for (int i = 0; i < rows; ++i) {
        client.PostSend(0, payload, sizeof payload);
    }
    client.ClearSendQueue();
    AllocationsPerIteration allocations(state);
    for (auto _ : state) {
        for (int i = 0; i < rows; ++i) {
            benchmark::DoNotOptimize(client.PostSend(0, payload, sizeof payload));
        }
        client.ClearSendQueue();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * rows);
}
BENCHMARK(BM_PostSendAndClear)->Arg(1)->Arg(50);

// One queued 172-byte row sent by Poll over loopback and read by the peer.
void BM_PollSendsOneRow(benchmark::State& state)
{
    int port = 0;
    SOCKET peer = LoopbackSocket(&port);
    TPUDPClient client(nullptr, 100);
    client.Connect("127.0.0.1", port);
    static const char payload[172] = {};
    char buf[256];
    AllocationsPerIteration allocations(state);
    for (auto _ : state) {
        client.PostSend(0, payload, sizeof payload);
        client.Poll();
        benchmark::DoNotOptimize(SocketRecv(peer, buf, sizeof buf, 0));
    }
    closesocket(peer);
}
BENCHMARK(BM_PollSendsOneRow);

// An idle look (time-out 0) at many sockets registered once with a poller, as a receive server's
// round makes it; BM_WaitListIdle beside it is the baseline of one poll over the same sockets.
void BM_PollerIdle(benchmark::State& state)
{
    std::vector<SOCKET> sockets;
    SocketPoller poller;
    for (int i = 0; i < state.range(0); ++i) {
        int port = 0;
        sockets.push_back(LoopbackSocket(&port));
        poller.Add(sockets.back(), static_cast<uint64_t>(i), SocketPoller::kReadable);
    }
    SocketPoller::Event events[256];
    AllocationsPerIteration allocations(state);
    for (auto _ : state) {
        bool woken = false;
        benchmark::DoNotOptimize(poller.Wait(events, 256, 0, &woken));
    }
    for (SOCKET s : sockets) {
        poller.Remove(s);
        closesocket(s);
    }
}
BENCHMARK(BM_PollerIdle)->Arg(4)->Arg(1024)->Arg(4096);

void BM_WaitListIdle(benchmark::State& state)
{
    std::vector<SOCKET> sockets;
    SocketWaitList list;
    for (int i = 0; i < state.range(0); ++i) {
        int port = 0;
        sockets.push_back(LoopbackSocket(&port));
        list.Add(sockets.back(), SocketPoller::kReadable);
    }
    const timeval zero{0, 0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(list.Wait(&zero));
    }
    for (SOCKET s : sockets) {
        closesocket(s);
    }
}
BENCHMARK(BM_WaitListIdle)->Arg(4)->Arg(1024)->Arg(4096);

// One 172-byte row through a TCP client attached to a poller, as the receive server's round
// writes it (PostSend, then SendPending), read by the peer; the write interest it gains and
// loses again is part of the cost.
void BM_TCPClientSendsOneRow(benchmark::State& state)
{
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listener, 1);
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    SocketPoller poller;
    TPTCPClient client(nullptr, 100);
    client.SetSelectTimeout(5, 0);
    client.AttachPoller(&poller, 1ull << 32);
    if (client.Connect("127.0.0.1", ntohs(addr.sin_port)) < 0) {
        state.SkipWithError("connect failed");
        return;
    }
    SOCKET peer = accept(listener, nullptr, nullptr);
    static const char payload[172] = {};
    char buf[256];
    bool changed = false;
    AllocationsPerIteration allocations(state);
    for (auto _ : state) {
        client.PostSend(0, payload, sizeof payload);
        client.SendPending(&changed);
        benchmark::DoNotOptimize(SocketRecv(peer, buf, sizeof payload, MSG_WAITALL));
    }
    client.Close();
    closesocket(peer);
    closesocket(listener);
}
BENCHMARK(BM_TCPClientSendsOneRow);

}  // namespace
