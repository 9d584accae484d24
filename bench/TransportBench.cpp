#include "AllocationCounter.h"

#include "Transport/TPFdSet.h"
#include "Transport/TPUDPClient.h"
#include "platform/Socket.h"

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

// An idle select (time-out 0) over many sockets, as the receive server makes one per step.
void BM_SelectIdle(benchmark::State& state)
{
    std::vector<SOCKET> sockets;
    TPFdSet master;
    for (int i = 0; i < state.range(0); ++i) {
        int port = 0;
        sockets.push_back(LoopbackSocket(&port));
        master.Add(sockets.back());
    }
    TPFdSet copy;
    for (auto _ : state) {
        copy.CopyFrom(master);
        timeval zero{0, 0};
        benchmark::DoNotOptimize(select(0, &copy, nullptr, nullptr, &zero));
    }
    for (SOCKET s : sockets) {
        closesocket(s);
    }
}
BENCHMARK(BM_SelectIdle)->Arg(4)->Arg(1024)->Arg(4096);

}  // namespace
