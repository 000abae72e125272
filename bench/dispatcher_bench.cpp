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
#include <memory>
#include <thread>

#include "RatioReporter.h"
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

}  // namespace

int main(int argc, char** argv) {
    zor::bench::RatioReporter reporter("velmora", "asio");
    if (!reporter.RunBenchmarks(argc, argv)) {
        return 1;
    }
    reporter.PrintRatio("post-to-run latency", "BM_PostToRun_Velmora", "BM_PostToRun_Asio", 1.5);
    reporter.PrintRatio("timer arm and cancel", "BM_TimerArmCancel_Velmora",
                        "BM_TimerArmCancel_Asio", 2.0);
    benchmark::Shutdown();
    return 0;
}
