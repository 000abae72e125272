// Dispatcher and timer costs against a plain boost::asio::io_context doing
// the same work, in the same run:
// - post-to-run latency: a handler posted from another thread, until it ran;
// - timer arm and cancel: arm for one second and cancel, from another thread.
// The ratios are printed after the runs.
//
// Both loops hold a timer, as every loop of the engine does: an io_context
// with no timer or socket waits on a condition variable, one with them waits
// in the reactor, which a post wakes through an eventfd and is several times
// slower to wake. A dispatcher always holds its clock timer.

#include <benchmark/benchmark.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "zor/base/Dispatcher.h"
#include "zor/base/Timer.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

using zor::net::IOChannelDispatcher;

// A plain io_context with one timer, run by one thread until destroyed.
class AsioLoop {
public:
    AsioLoop()
        : m_work(m_loop.get_executor()), m_timer(m_loop), m_thread([this] { m_loop.run(); }) {}
    ~AsioLoop() {
        m_work.reset();
        m_loop.stop();
        m_thread.join();
    }
    boost::asio::io_context& loop() { return m_loop; }

private:
    boost::asio::io_context m_loop;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work;
    boost::asio::steady_timer m_timer;
    std::thread m_thread;
};

template <class Loop>
void PostAndWait(benchmark::State& state, Loop& loop) {
    std::atomic<std::uint64_t> ran{0};
    std::uint64_t posted = 0;
    for (auto _ : state) {
        ++posted;
        boost::asio::post(loop, [&ran] { ran.fetch_add(1, std::memory_order_release); });
        while (ran.load(std::memory_order_acquire) != posted) {
        }
    }
}

void BM_PostToRun_Velmora(benchmark::State& state) {
    auto dispatcher = IOChannelDispatcher::Create("bench", zor::base::Thread::Normal);
    PostAndWait(state, *dispatcher);
}
BENCHMARK(BM_PostToRun_Velmora)->UseRealTime();

void BM_PostToRun_Asio(benchmark::State& state) {
    AsioLoop loop;
    PostAndWait(state, loop.loop());
}
BENCHMARK(BM_PostToRun_Asio)->UseRealTime();

void BM_TimerArmCancel_Velmora(benchmark::State& state) {
    auto dispatcher = IOChannelDispatcher::Create("bench", zor::base::Thread::Normal);
    auto nothing = [] {};
    zor::base::function_timer<decltype(nothing)> timer(*dispatcher, nothing);
    for (auto _ : state) {
        timer.Start(1000u);
        timer.Stop();
    }
}
BENCHMARK(BM_TimerArmCancel_Velmora)->UseRealTime();

void BM_TimerArmCancel_Asio(benchmark::State& state) {
    AsioLoop loop;
    boost::asio::steady_timer timer(loop.loop());
    for (auto _ : state) {
        timer.expires_after(std::chrono::seconds(1));
        timer.async_wait([](const boost::system::error_code&) {});
        timer.cancel();
    }
}
BENCHMARK(BM_TimerArmCancel_Asio)->UseRealTime();

// Keeps the time per iteration of every run for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.iterations > 0 && !run.error_occurred) {
                m_nsPerIteration[run.benchmark_name()] =
                    run.GetAdjustedRealTime() * TimeUnitToNs(run.time_unit);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatio(const char* what, const std::string& ours, const std::string& theirs,
                    double target) const {
        auto a = m_nsPerIteration.find(ours);
        auto b = m_nsPerIteration.find(theirs);
        if (a == m_nsPerIteration.end() || b == m_nsPerIteration.end() || b->second <= 0) {
            std::printf("%s: not measured\n", what);
            return;
        }
        double ratio = a->second / b->second;
        std::printf("%s: velmora %.2f ns, asio %.2f ns, ratio %.2f (target <= %.1f) %s\n", what,
                    a->second, b->second, ratio, target, ratio <= target ? "met" : "MISSED");
    }

private:
    static double TimeUnitToNs(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kSecond:
                return 1e9;
            case benchmark::kMillisecond:
                return 1e6;
            case benchmark::kMicrosecond:
                return 1e3;
            default:
                return 1.0;
        }
    }

    std::map<std::string, double> m_nsPerIteration;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    reporter.PrintRatio("post-to-run latency", "BM_PostToRun_Velmora/real_time",
                        "BM_PostToRun_Asio/real_time", 1.5);
    reporter.PrintRatio("timer arm and cancel", "BM_TimerArmCancel_Velmora/real_time",
                        "BM_TimerArmCancel_Asio/real_time", 2.0);
    benchmark::Shutdown();
    return 0;
}
