// Engine start and end: construction, Initialize and the desktop endpoint's
// creation (with the certificate already stored and a PulseAudio server
// running), then Terminate plus destruction. The reference in the same run is
// baresip's start until its ctrl_tcp port answers, and its quit. The program
// runs itself again under `unshare -rn` (own network namespace, loopback up).
// Targets: start p50 <= 250 ms, Terminate plus destruction p50 <= 100 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BaresipPeer.h"
#include "MediaEngine/DefaultDispatcher.h"
#include "MediaEngine/MediaEngine.h"
#include "NamespaceReexec.h"
#include "PulseAudioServer.h"
#include "TestFiles.h"
#include "endpoint/EndpointBase.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

constexpr const char* kChildFlag = "ENGINE_START_BENCH_CHILD";

using Clock = std::chrono::steady_clock;

// The profile home of every engine life of the run.
zor::test::TempDir& Home() {
    static zor::test::TempDir home;
    return home;
}

struct Life {
    std::unique_ptr<MediaEngine> engine;
    std::shared_ptr<EndpointBase> endpoint;
};

// Construction to the endpoint made; false when a step failed.
bool Start(Life& life) {
    life.engine = std::make_unique<MediaEngine>(false);
    MediaEngine& engine = *life.engine;
    try {
        MediaEngine::DefaultDispatcher::Get()->SyncCall([&] { return engine.Initialize("Orvo"); });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Initialize: %s\n", e.what());
        return false;
    }
    life.endpoint = engine.GetEndpoint();
    return life.endpoint != nullptr;
}

void Stop(Life& life) {
    life.endpoint.reset();
    life.engine->Terminate();
    life.engine.reset();
}

void BM_EngineStartToEndpoint(benchmark::State& state) {
    for (auto _ : state) {
        Life life;
        const auto begin = Clock::now();
        const bool ok = Start(life);
        const auto end = Clock::now();
        if (!ok) {
            state.SkipWithError("the engine did not start");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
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
    for (auto* b : {benchmark::RegisterBenchmark("EngineStartToEndpoint", BM_EngineStartToEndpoint),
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
    if (std::system("ip link set lo up") != 0) {
        std::printf("engine_start_bench skipped: loopback cannot be brought up\n");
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
