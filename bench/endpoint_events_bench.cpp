// One endpoint report raised on 10 registered handlers, against a
// boost::signals2 signal with 10 slots doing the same work, in the same run.
// Our side builds the event object, takes the snapshot of the handlers and
// runs each invocation's argument check and trace test (trace off, as in
// production). Target: a raise under 2 us.

#include <benchmark/benchmark.h>

#include <boost/signals2/signal.hpp>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "RatioReporter.h"
#include "endpoint/EndpointEvents.h"
#include "zor/base/EventSource.h"
#include "zor/fwt/IceEndpoint.h"

namespace {

constexpr int kHandlers = 10;

struct CountingHandler : EndpointEventHandlerDefaultImpl {
    void OnIceStateChanged(zor::fwt::KDIceState state) override { sum += static_cast<long>(state); }
    long sum = 0;
};

void BM_RaiseEvent_EventSource(benchmark::State& state) {
    std::vector<CountingHandler> handlers(kHandlers);
    events::EventSource<EndpointEventHandler*> source;
    for (auto& handler : handlers) {
        source.AddHandler(&handler);
    }
    int value = 0;
    for (auto _ : state) {
        source.RaiseEvent(endpoint::events::IceStateChangedEvent(),
                          static_cast<zor::fwt::KDIceState>(value++ & 7));
    }
    benchmark::DoNotOptimize(handlers.front().sum);
}
BENCHMARK(BM_RaiseEvent_EventSource)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_RaiseEvent_Signals2(benchmark::State& state) {
    std::vector<CountingHandler> handlers(kHandlers);
    boost::signals2::signal<void(zor::fwt::KDIceState)> signal;
    for (auto& handler : handlers) {
        signal.connect([&handler](zor::fwt::KDIceState s) {
            try {
                handler.OnIceStateChanged(s);
            } catch (...) {
            }
        });
    }
    int value = 0;
    for (auto _ : state) {
        signal(static_cast<zor::fwt::KDIceState>(value++ & 7));
    }
    benchmark::DoNotOptimize(handlers.front().sum);
}
BENCHMARK(BM_RaiseEvent_Signals2)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    std::printf("inputs: %d handlers, one IceStateChangedEvent per iteration, trace off\n",
                kHandlers);
    zor::bench::RatioReporter reporter("event source", "signals2");
    if (!reporter.RunInterleaved(argc, argv)) {
        return 1;
    }
    reporter.PrintRatio("raise on 10 handlers", "BM_RaiseEvent_EventSource",
                        "BM_RaiseEvent_Signals2", std::nullopt);
    if (auto ns = reporter.Nanoseconds("BM_RaiseEvent_EventSource")) {
        std::printf("raise on 10 handlers: %.0f ns (target < 2000 ns) %s\n", *ns,
                    *ns < 2000 ? "met" : "NOT met");
    }
    benchmark::Shutdown();
    return 0;
}
