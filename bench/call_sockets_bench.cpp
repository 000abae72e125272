// The sockets of a call: a call's first getRTPTransport, with and without
// starting its socket thread, next to opening the same UDP pair with bare
// socket calls; and a port pair taken from a 10,000-port range that is 95 %
// booked by 32 calls. Sockets bind the any-address, so the program runs
// itself again inside network namespaces of its own (unshare -rn), where only
// loopback is up.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NamespaceReexec.h"
#include "endpoint/CallNetworkIO.h"
#include "endpoint/CallNetworkIODispatcherPool.h"

namespace {

using endpoint::CallNetworkIO;
using endpoint::CallNetworkIODispatcherPool;
using zor::net::ip_address_family;

constexpr const char* kChildFlag = "CALL_SOCKETS_BENCH_CHILD";
const endpoint::rtp_socket_settings kTos{0x88, 0xB8, 0x68};
const endpoint::port_range kSmallRange{40000, 40999};

std::unique_ptr<endpoint::StreamTransportChannels> Audio(CallNetworkIO& io,
                                                         const endpoint::port_range& range,
                                                         int index = 0) {
    return io.getRTPTransport(zor::net::ITT_UDP, ip_address_family::ipv4, range,
                              zor::medialib::MEDIA_STREAM_AUDIO, index, false);
}

// One call is held open all the time, so every new call needs a socket thread
// of its own: started by its constructor, stopped by its destructor.
void BM_FirstTransport_ThreadStart(benchmark::State& state) {
    CallNetworkIO held(kTos);
    for (auto _ : state) {
        auto io = std::make_unique<CallNetworkIO>(kTos);
        auto channels = Audio(*io, kSmallRange);
        if (!channels) {
            state.SkipWithError("no sockets");
            break;
        }
        state.PauseTiming();
        channels.reset();
        io.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstTransport_ThreadStart)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The pool keeps its last dispatcher: each call finds its thread running.
void BM_FirstTransport_RunningThread(benchmark::State& state) {
    for (auto _ : state) {
        auto io = std::make_unique<CallNetworkIO>(kTos);
        auto channels = Audio(*io, kSmallRange);
        if (!channels) {
            state.SkipWithError("no sockets");
            break;
        }
        state.PauseTiming();
        channels.reset();
        io.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstTransport_RunningThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same pair with bare calls on the calling thread: two sockets with
// IP_PKTINFO, bound without reuse, TOS set.
void BM_BareUdpPair(benchmark::State& state) {
    std::uint16_t port = 41000;
    for (auto _ : state) {
        int fds[2];
        for (int i = 0; i < 2; ++i) {
            fds[i] = socket(AF_INET, SOCK_DGRAM, 0);
            int on = 1;
            setsockopt(fds[i], IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
            int tos = i == 0 ? 0xB8 : 0x68;
            setsockopt(fds[i], IPPROTO_IP, IP_TOS, &tos, sizeof tos);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<std::uint16_t>(port + i));
            if (bind(fds[i], reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                state.SkipWithError("bind failed");
            }
        }
        state.PauseTiming();
        close(fds[0]);
        close(fds[1]);
        port = port >= 41998 ? 41000 : port + 2;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareUdpPair)->Unit(benchmark::kMicrosecond)->UseRealTime();

// 32 calls hold 95 % of the pairs of 20000-29999; the free pairs lie every
// 20th pair. Each iteration one of the calls takes one more pair, passing
// over the booked ones (at most ~20 candidates).
constexpr int kCalls = 32;
constexpr int kPairs = 5000;
constexpr int kFreeEvery = 20;
constexpr int kTaken = 200;  // of the 250 free pairs
const endpoint::port_range kBigRange{20000, 29999};

void BM_PortPair_95PercentBooked_32Calls(benchmark::State& state) {
    std::vector<std::unique_ptr<CallNetworkIO>> calls;
    std::vector<std::unique_ptr<endpoint::StreamTransportChannels>> held;
    for (int i = 0; i < kCalls; ++i) {
        calls.push_back(std::make_unique<CallNetworkIO>(kTos));
    }
    for (int pair = 0; pair < kPairs; ++pair) {
        held.push_back(Audio(*calls[pair % kCalls], kBigRange, pair));
    }
    // Give back every 20th pair and wait for the deletions (1 s, real clock).
    for (int pair = 0; pair < kPairs; pair += kFreeEvery) {
        held[pair].reset();
        calls[pair % kCalls]->deleteRTTransport(zor::medialib::MEDIA_STREAM_AUDIO, pair);
    }
    const std::size_t booked = 2 * (kPairs - kPairs / kFreeEvery);
    while (CallNetworkIO::GetPortsInUse(false, ip_address_family::ipv4).size() != booked) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    state.counters["booked %"] =
        100.0 *
        static_cast<double>(CallNetworkIO::GetPortsInUse(false, ip_address_family::ipv4).size()) /
        (2.0 * kPairs);
    int next = kPairs;
    for (auto _ : state) {
        auto channels = Audio(*calls[next % kCalls], kBigRange, next);
        if (!channels) {
            state.SkipWithError("no sockets");
            break;
        }
        held.push_back(std::move(channels));
        ++next;
    }
    held.clear();
    calls.clear();
}
BENCHMARK(BM_PortPair_95PercentBooked_32Calls)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(kTaken);

}  // namespace

int main(int argc, char** argv) {
    if (!bench::InNamespaceCopy(kChildFlag)) {
        return bench::ReexecInNamespaces(
            argc, argv, "-rn", kChildFlag,
            "call_sockets_bench skipped: network namespaces are refused here");
    }
    if (std::system("ip link set lo up") != 0) {
        std::printf("call_sockets_bench skipped: loopback could not be brought up\n");
        return 0;
    }
    // About 10,000 sockets of the port bench and a few more.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 2 * kPairs + 1000) {
        std::printf("call_sockets_bench: only %lu descriptors allowed\n",
                    static_cast<unsigned long>(files.rlim_cur));
    }
    CallNetworkIODispatcherPool::InitializeCallNetworkIOPool(1, 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CallNetworkIODispatcherPool::DestroyCallNetworkIOPool();
    return 0;
}
