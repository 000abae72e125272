// Binding the SIP listeners past 100 busy port pairs. Sockets of the bench
// hold UDP 5060, 5062, ... and TCP 5061, 5063, ... (100 pairs), so the
// networking core's port-pair fallback walks from 5060/5061 up to the first
// free pair, 5260/5261: UDP and TCP on the first port, TLS on the second.
// Next to it, in the same run, the same walk with bare socket(), bind() and
// listen(). Target: a bind under 100 ms, in real time and in CPU time of the
// process (the core binds on its dispatcher thread).
//
// Ports 5060 upwards are taken only inside namespaces of the bench's own:
// the program runs itself again under "unshare -rnmu" and sets up the veth
// pair the networking tests use (198.18.0.1/24 to 198.18.0.2/24, default
// route), so the core finds an interface and an address. Where namespaces
// are refused the bench says so and skips.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "NamespaceReexec.h"
#include "RatioReporter.h"
#include "endpoint/NetworkingCore.h"
#include "endpoint/NetworkingSettings.h"
#include "zor/base/SettingsIO.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SipCore.h"

namespace {

constexpr int kBusyPairs = 100;
constexpr std::uint16_t kFirstPort = 5060;
constexpr std::uint16_t kFreePort = kFirstPort + 2 * kBusyPairs;
constexpr double kTargetNs = 100e6;
constexpr const char* kChildFlag = "SIP_LISTENER_BENCH_CHILD";

// ---- the namespace

// Runs "ip <arguments>"; false (ip's own message on stderr) when it fails.
bool Ip(const std::string& arguments) {
    if (std::system(("ip " + arguments).c_str()) != 0) {
        std::fprintf(stderr, "ip %s failed\n", arguments.c_str());
        return false;
    }
    return true;
}

// Loopback up and the veth pair of the networking tests with its default
// route.
bool SetUpNetwork() {
    return Ip("link set lo up") && Ip("link add vel0 type veth peer name vel0p") &&
           Ip("link set vel0p up") && Ip("link set vel0 up") &&
           Ip("addr add 198.18.0.1/24 dev vel0") && Ip("addr add 198.18.0.2/24 dev vel0p") &&
           Ip("route add default via 198.18.0.2 dev vel0");
}

// ---- sockets

// An owned descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Fd& operator=(Fd&& other) noexcept {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// A socket bound to 0.0.0.0:port, listening when it is TCP; invalid when
// the port is taken.
Fd Bind(int type, std::uint16_t port) {
    Fd fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        return fd;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        (type == SOCK_STREAM && ::listen(fd.Get(), SOMAXCONN) != 0)) {
        return Fd();
    }
    return fd;
}

// UDP on the first port and TCP on the second of the busy pairs, held while
// it lives.
class BusyPairs {
public:
    BusyPairs() {
        for (int i = 0; i < kBusyPairs; ++i) {
            const auto port = static_cast<std::uint16_t>(kFirstPort + 2 * i);
            m_fds.push_back(Bind(SOCK_DGRAM, port));
            m_fds.push_back(Bind(SOCK_STREAM, static_cast<std::uint16_t>(port + 1)));
        }
    }
    bool Held() const {
        for (const Fd& fd : m_fds) {
            if (!fd.Valid()) {
                return false;
            }
        }
        return true;
    }

private:
    std::vector<Fd> m_fds;
};

// ---- the networking core

class BenchCore : public NetworkingCore {
public:
    using NetworkingCore::NetworkingCore;
    using NetworkingCore::RefreshInterfaces;
    void shutdown() override { ClearAll(true); }
};

// A settings file of its own in a scratch folder, with UDP and TCP on the
// plain port and TLS on the secure one.
class Store {
public:
    Store() {
        char pattern[] = "/tmp/sip_listener_bench-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) {
            m_dir = pattern;
            m_file = m_dir + "/settings.json";
            m_store.emplace(zor::base::SettingsIO::CreateFileSettingsIO(m_file));
            NetworkingSettings settings(m_store->CreateSubkeySettingsIO(NW_SUBKEY), true);
            settings.SetSipTransport(KDSIPT_UdpAndTcp);
            settings.SetSecureSipTransport(KDSIPST_Mode1);
        }
    }
    ~Store() {
        m_store.reset();
        if (!m_dir.empty()) {
            ::unlink(m_file.c_str());
            ::rmdir(m_dir.c_str());
        }
    }
    zor::base::SettingsIO* Get() { return m_store ? &*m_store : nullptr; }

private:
    std::string m_dir;
    std::string m_file;
    std::optional<zor::base::SettingsIO> m_store;
};

// One iteration: CreateSipListener of a fresh core (its SIP core made
// inside), from 5060/5061 past the busy pairs. Making the core, listing the
// interfaces and choosing the address before, and the teardown after, are
// not timed.
void BM_ListenerBind_Velmora(benchmark::State& state) {
    BusyPairs busy;
    Store store;
    if (!busy.Held() || store.Get() == nullptr) {
        state.SkipWithError("the busy pairs or the settings file could not be made");
        return;
    }
    auto dispatcher = zor::net::IOChannelDispatcher::Create("DefDisp", zor::base::Thread::Normal);
    std::unique_ptr<BenchCore> core;
    std::string failure;
    for (auto _ : state) {
        state.PauseTiming();
        KDNetworkingReasonCode result = dispatcher->SyncCall([&] {
            core = std::make_unique<BenchCore>(*store.Get(), nullptr, nullptr);
            core->RefreshInterfaces();
            return core->GetIP();
        });
        if (result != KDNRC_Success) {
            failure = "no address on the veth pair (" + std::to_string(result) + ")";
        } else {
            state.ResumeTiming();
            result = dispatcher->SyncCall([&] { return core->CreateSipListener(); });
            state.PauseTiming();
        }
        const bool found = dispatcher->SyncCall([&] {
            const bool ok = result == KDNRC_Success && core->GetSIPPort() == kFreePort &&
                            core->GetSecureSIPPort() == kFreePort + 1u;
            if (failure.empty() && !ok) {
                failure = "bound " + std::to_string(core->GetSIPPort()) + "/" +
                          std::to_string(core->GetSecureSIPPort()) + " (result " +
                          std::to_string(result) + "), not " + std::to_string(kFreePort) + "/" +
                          std::to_string(kFreePort + 1);
            }
            core.reset();
            delete SipCore::g_pCore;
            SipCore::g_pCore = nullptr;
            return ok;
        });
        state.ResumeTiming();
        if (!found) {
            state.SkipWithError(failure.c_str());
            break;
        }
    }
}
BENCHMARK(BM_ListenerBind_Velmora)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The same walk with bare sockets: UDP then TCP on the first port and TCP
// on the second, pair by pair; closing the three is not timed.
void BM_ListenerBind_Sockets(benchmark::State& state) {
    BusyPairs busy;
    if (!busy.Held()) {
        state.SkipWithError("the busy pairs could not be made");
        return;
    }
    for (auto _ : state) {
        std::vector<Fd> bound;
        std::uint16_t port = kFirstPort;
        for (; port + 1 <= 65535; port = static_cast<std::uint16_t>(port + 2)) {
            Fd udp = Bind(SOCK_DGRAM, port);
            if (!udp.Valid()) {
                continue;
            }
            Fd tcp = Bind(SOCK_STREAM, port);
            if (!tcp.Valid()) {
                continue;
            }
            Fd secure = Bind(SOCK_STREAM, static_cast<std::uint16_t>(port + 1));
            if (!secure.Valid()) {
                continue;
            }
            bound.push_back(std::move(udp));
            bound.push_back(std::move(tcp));
            bound.push_back(std::move(secure));
            break;
        }
        state.PauseTiming();
        bound.clear();
        state.ResumeTiming();
        if (port != kFreePort) {
            state.SkipWithError(("bare sockets bound " + std::to_string(port) + ", not " +
                                 std::to_string(kFreePort))
                                    .c_str());
            break;
        }
    }
}
BENCHMARK(BM_ListenerBind_Sockets)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The real-time comparison of RatioReporter, and the CPU-time medians too.
class BindReporter : public zor::bench::RatioReporter {
public:
    using RatioReporter::RatioReporter;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Aggregate &&
                run.aggregate_name == "median") {
                m_cpuNs[run.run_name.function_name] =
                    run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) *
                    1e9;
            }
        }
        RatioReporter::ReportRuns(runs);
    }

    std::optional<double> CpuNanoseconds(const std::string& name) const {
        const auto it = m_cpuNs.find(name);
        return it == m_cpuNs.end() ? std::nullopt : std::optional<double>(it->second);
    }

private:
    std::map<std::string, double> m_cpuNs;
};

}  // namespace

int main(int argc, char** argv) {
    if (!bench::InNamespaceCopy(kChildFlag)) {
        return bench::ReexecInNamespaces(
            argc, argv, "-rnmu", kChildFlag,
            "sip_listener_bench skipped: user/network namespaces are refused here "
            "(unshare -rnmu true failed); ports 5060 upwards are "
            "taken only inside them");
    }
    if (!SetUpNetwork()) {
        std::printf("sip_listener_bench skipped: the veth pair could not be set up\n");
        return 0;
    }
    std::printf(
        "inputs: %d busy pairs (UDP %u, %u, ... and TCP %u, %u, ... held), UDP and TCP plus TLS, "
        "first free pair %u/%u, in namespaces of the bench\n",
        kBusyPairs, kFirstPort, kFirstPort + 2, kFirstPort + 1, kFirstPort + 3, kFreePort,
        kFreePort + 1);
    BindReporter reporter("velmora", "bare sockets");
    if (!reporter.RunInterleaved(argc, argv)) {
        return 1;
    }
    const zor::bench::Items pairs{kBusyPairs + 1.0, "pair tried"};
    reporter.PrintRatio("bind past 100 busy pairs, real time", "BM_ListenerBind_Velmora",
                        "BM_ListenerBind_Sockets", std::nullopt, pairs);
    const auto real = reporter.Nanoseconds("BM_ListenerBind_Velmora");
    const auto cpu = reporter.CpuNanoseconds("BM_ListenerBind_Velmora");
    if (real && cpu) {
        const auto bareCpu = reporter.CpuNanoseconds("BM_ListenerBind_Sockets");
        char bare[64] = "not measured";
        if (bareCpu) {
            std::snprintf(bare, sizeof bare, "%.2f ms", *bareCpu / 1e6);
        }
        reporter.PrintNote(
            "bind past 100 busy pairs: real %.2f ms, cpu %.2f ms (bare sockets cpu %s) (target < "
            "100 ms) %s\n",
            *real / 1e6, *cpu / 1e6, bare,
            *real < kTargetNs && *cpu < kTargetNs ? "met" : "NOT met");
    } else {
        reporter.PrintNote("bind past 100 busy pairs: not measured\n");
    }
    benchmark::Shutdown();
    return 0;
}
