// Engine start and end: construction, Initialize and the desktop endpoint's
// creation until SIP signalling is up (the endpoint's networking event with
// the state up, raised right after the call-statistics service started), with
// the certificate already stored and a PulseAudio server running; then
// Terminate plus destruction of that running engine. The reference in the
// same run is baresip's start until its ctrl_tcp port answers, and its quit.
// The program runs itself again under `unshare -rn` (own network namespace:
// loopback and a veth pair with an address, since the networking core never
// picks loopback).
// Targets: start p50 <= 250 ms, Terminate plus destruction p50 <= 100 ms.
// The start's counters split it: "delay_ms" is the wait the networking core
// schedules before it first brings SIP up (drawn from 2000-5000 ms),
// "work_ms" the rest.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "BaresipPeer.h"
#include "MediaEngine/DefaultDispatcher.h"
#include "MediaEngine/MediaEngine.h"
#include "NamespaceReexec.h"
#include "PulseAudioServer.h"
#include "TestFiles.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointEventHandler.h"
#include "endpoint/NetworkingImpl.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

constexpr const char* kChildFlag = "ENGINE_START_BENCH_CHILD";

using Clock = std::chrono::steady_clock;

// The profile home of every engine life of the run.
zor::test::TempDir& Home() {
    static zor::test::TempDir home;
    return home;
}

// Notes the first networking report with the state up.
class SignallingWatch : public EndpointEventHandlerDefaultImpl {
public:
    void OnNetworkingState(KDNetworkingState state, KDNetworkingReasonCode, const std::string&,
                           const std::string&, const std::string&, const std::string&,
                           long) override {
        if (state != KDNS_Up) {
            return;
        }
        std::lock_guard lock(m_mutex);
        if (!m_up) {
            m_up = Clock::now();
            m_changed.notify_all();
        }
    }
    // The moment signalling came up, or nothing after `limit`.
    std::optional<Clock::time_point> Wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, limit, [this] { return m_up.has_value(); });
        return m_up;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Clock::time_point> m_up;
};

struct Life {
    std::unique_ptr<MediaEngine> engine;
    std::shared_ptr<EndpointBase> endpoint;
    SignallingWatch watch;  // outlives the endpoint, which releases it
    Clock::time_point begin;
    Clock::time_point up;
    unsigned delayMs = 0;  // the core's scheduled first start
};

// Construction until SIP signalling is up; false when a step failed.
bool Start(Life& life) {
    life.begin = Clock::now();
    life.engine = std::make_unique<MediaEngine>(false);
    MediaEngine& engine = *life.engine;
    auto* dispatcher = MediaEngine::DefaultDispatcher::Get();
    try {
        dispatcher->SyncCall([&] { return engine.Initialize("Orvo"); });
    } catch (const MediaEngine::InitializationException& e) {
        std::fprintf(stderr, "Initialize: %lld %s\n", static_cast<long long>(e.GetCode()),
                     e.GetDescription());
        return false;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Initialize: %s\n", e.what());
        return false;
    }
    life.endpoint = engine.GetEndpoint();
    if (life.endpoint == nullptr) {
        return false;
    }
    dispatcher->SyncCall([&] {
        life.endpoint->GetEventsSource().AddHandler(&life.watch);
        if (const auto core = endpoint::NetworkingImpl::getInstancePtr()) {
            life.delayMs = core->GetPendingResetDelay();
        }
    });
    const auto up = life.watch.Wait(std::chrono::seconds(15));
    if (!up) {
        dispatcher->SyncCall([&] {
            const auto core = endpoint::NetworkingImpl::getInstancePtr();
            std::fprintf(stderr,
                         "SIP signalling did not come up (first start after %u ms; state %d, "
                         "reason %d)\n",
                         life.delayMs, core ? core->GetState() : -1,
                         core ? core->GetReasonCode() : -1);
        });
        return false;
    }
    life.up = *up;
    return true;
}

void Stop(Life& life) {
    if (life.endpoint != nullptr) {
        MediaEngine::DefaultDispatcher::Get()->SyncCall(
            [&] { life.endpoint->GetEventsSource().RemoveHandler(&life.watch); });
    }
    life.endpoint.reset();
    life.engine->Terminate();
    life.engine.reset();
}

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void BM_EngineStartToSignalling(benchmark::State& state) {
    for (auto _ : state) {
        Life life;
        if (!Start(life)) {
            state.SkipWithError("the engine did not start");
            break;
        }
        const double total = Milliseconds(life.up - life.begin);
        state.SetIterationTime(total / 1000.0);
        state.counters["delay_ms"] = life.delayMs;
        state.counters["work_ms"] = total - life.delayMs;
        Stop(life);
    }
}

void BM_EngineTerminateAndDestroy(benchmark::State& state) {
    for (auto _ : state) {
        Life life;
        if (!Start(life)) {
            state.SkipWithError("the engine did not start");
            break;
        }
        const auto begin = Clock::now();
        Stop(life);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
    }
}

// Reference: baresip's start until ctrl_tcp answers.
void BM_BaresipStartToCtrlTcp(benchmark::State& state) {
    for (auto _ : state) {
        zor::test::TempDir dir;
        zor::sip::test::BaresipOptions options;
        options.directory = dir.Path();
        const auto begin = Clock::now();
        auto peer = std::make_unique<zor::sip::test::BaresipPeer>(options);
        const auto end = Clock::now();
        if (!peer->Ready()) {
            state.SkipWithError("baresip did not start");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        peer.reset();
    }
}

// Reference: baresip's quit until the process is gone.
void BM_BaresipQuit(benchmark::State& state) {
    for (auto _ : state) {
        zor::test::TempDir dir;
        zor::sip::test::BaresipOptions options;
        options.directory = dir.Path();
        auto peer = std::make_unique<zor::sip::test::BaresipPeer>(options);
        if (!peer->Ready()) {
            state.SkipWithError("baresip did not start");
            break;
        }
        const auto begin = Clock::now();
        peer.reset();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
    }
}

double Median(const std::vector<double>& v) {
    std::vector<double> sorted(v);
    std::sort(sorted.begin(), sorted.end());
    return sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
}

void Register() {
    for (auto* b : {benchmark::RegisterBenchmark("EngineStartToSignalling",
                                                 BM_EngineStartToSignalling),
                    benchmark::RegisterBenchmark("EngineTerminateAndDestroy",
                                                 BM_EngineTerminateAndDestroy),
                    benchmark::RegisterBenchmark("BaresipStartToCtrlTcp", BM_BaresipStartToCtrlTcp),
                    benchmark::RegisterBenchmark("BaresipQuit", BM_BaresipQuit)}) {
        b->UseManualTime()
            ->Iterations(1)
            ->Repetitions(15)
            ->ComputeStatistics("p50", Median)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!bench::InNamespaceCopy(kChildFlag)) {
        return bench::ReexecInNamespaces(
            argc, argv, "-rn", kChildFlag,
            "engine_start_bench skipped: network namespaces are refused here");
    }
    if (std::system("ip link set lo up && ip link add velmora0 type veth peer name velmora1 && "
                    "ip addr add 10.77.0.1/24 dev velmora0 && ip link set velmora1 up && "
                    "ip link set velmora0 up") != 0) {
        std::printf("engine_start_bench skipped: the namespace's links cannot be set up\n");
        return 0;
    }
    if (!zor::sip::test::HaveBaresip()) {
        std::printf("engine_start_bench skipped: baresip is missing\n");
        return 0;
    }
    zor::test::TempDir& home = Home();
    ::setenv("HOME", home.Path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", home.Path("data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", home.Path("state").c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    zor::platform::test::PulseAudioServer pulse;
    // One untimed life stores the certificate the timed ones read.
    {
        Life life;
        if (!Start(life)) {
            std::printf("engine_start_bench skipped: the engine does not start\n");
            return 0;
        }
        Stop(life);
    }
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
