// The media session control's job queue against posting to the dispatcher
// itself, in the same run:
// - post-to-run latency: one job pushed from another thread (a media
//   thread's listener callback), until it ran on the dispatcher;
// - a burst of 64 jobs pushed at once, until the last ran: the queue hands
//   the dispatcher back every 16 jobs, a plain post runs them as one batch.
// The ratios are printed after the runs.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "RatioReporter.h"
#include "zor/base/Dispatcher.h"
#include "zor/base/priority_queue.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

using zor::net::IOChannelDispatcher;

constexpr int kBurst = 64;

struct Counter {
    std::atomic<std::uint64_t> ran{0};
    void Bump() { ran.fetch_add(1, std::memory_order_release); }
    void WaitFor(std::uint64_t n) const {
        while (ran.load(std::memory_order_acquire) != n) {
        }
    }
};

template <class Push>
void Run(benchmark::State& state, int perIteration, Push push) {
    Counter counter;
    std::uint64_t pushed = 0;
    for (auto _ : state) {
        for (int i = 0; i < perIteration; ++i) {
            push([&counter] { counter.Bump(); });
        }
        pushed += static_cast<std::uint64_t>(perIteration);
        counter.WaitFor(pushed);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(pushed));
}

void BM_PostToRun_Queue(benchmark::State& state) {
    auto dispatcher = IOChannelDispatcher::Create("bench", zor::base::Thread::Normal);
    zor::base::low_priority_queue queue("low_priority_queue", *dispatcher);
    Run(state, 1, [&](auto job) { queue.push(job); });
}
BENCHMARK(BM_PostToRun_Queue)->UseRealTime();

void BM_PostToRun_Dispatcher(benchmark::State& state) {
    auto dispatcher = IOChannelDispatcher::Create("bench", zor::base::Thread::Normal);
    Run(state, 1, [&](auto job) { dispatcher->Post(job); });
}
BENCHMARK(BM_PostToRun_Dispatcher)->UseRealTime();

void BM_Burst_Queue(benchmark::State& state) {
    auto dispatcher = IOChannelDispatcher::Create("bench", zor::base::Thread::Normal);
    zor::base::low_priority_queue queue("low_priority_queue", *dispatcher);
    Run(state, kBurst, [&](auto job) { queue.push(job); });
}
BENCHMARK(BM_Burst_Queue)->UseRealTime();

void BM_Burst_Dispatcher(benchmark::State& state) {
    auto dispatcher = IOChannelDispatcher::Create("bench", zor::base::Thread::Normal);
    Run(state, kBurst, [&](auto job) { dispatcher->Post(job); });
}
BENCHMARK(BM_Burst_Dispatcher)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    zor::bench::RatioReporter reporter("queue", "dispatcher");
    if (!reporter.RunBenchmarks(argc, argv)) {
        return 1;
    }
    reporter.PrintRatio("post-to-run latency", "BM_PostToRun_Queue", "BM_PostToRun_Dispatcher",
                        1.5);
    reporter.PrintRatio("burst of 64 jobs", "BM_Burst_Queue", "BM_Burst_Dispatcher", 2.0);
    benchmark::Shutdown();
    return 0;
}
