// The cost of a log statement on the logging thread, against spdlog:
//  - a statement whose level is filtered out (the path every disabled trace
//    line in the engine takes), against spdlog's should_log test;
//  - an enabled statement handed to a threaded appender, against an spdlog
//    async logger with the same queue size and its block policy. Both are
//    timed in batches of at most 10,000 statements; between batches the
//    logger thread drains the queue untimed, so nothing is dropped.
// The ratios are printed after the runs.

#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "RatioReporter.h"
#include "zor/base/json/Value.h"
#include "zor/log/Category.h"
#include "zor/log/ThreadAppender.h"

namespace {

using zor::log::Category;
using zor::log::Priority;

constexpr int kBatch = 10000;
constexpr std::size_t kQueueSize = zor::log::ThreadAppenderLogger::kMaxPending;

// Counts the laid-out lines; the layout itself runs on the logger thread.
std::atomic<long> g_velmoraLines{0};

class CountingPolicy {
public:
    static constexpr zor::log::LoggerThreadOrd Ordinal = zor::log::LoggerThreadSpare;
    static constexpr const char* TypeName = "benchCounting";

    CountingPolicy(const Priority&, const zor::base::json::Object&) {}
    void DoReopen() {}
    void DoClose() {}
    void DoAppend(const Priority&, const std::string& text) {
        benchmark::DoNotOptimize(text.data());
        g_velmoraLines.fetch_add(1, std::memory_order_relaxed);
    }
    void getConfiguration(zor::base::json::Object&) const {}
    void UpdateConfiguration(const zor::base::json::Object&) {}
};

using CountingAppender = zor::log::ThreadAppender<CountingPolicy>;

// Formats each message with spdlog's pattern (as our layout does) and counts.
class CountingSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::atomic<long> lines{0};

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        benchmark::DoNotOptimize(formatted.data());
        lines.fetch_add(1, std::memory_order_relaxed);
    }
    void flush_() override {}
};

// --- disabled statements ---

void BM_Disabled_Velmora(benchmark::State& state) {
    Category& category = Category::GetInstance("bench.disabled");
    category.SetPriority(Priority::Info);
    int value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        category.Debug("value %d", value++);
    }
}
BENCHMARK(BM_Disabled_Velmora);

void BM_Disabled_Spdlog(benchmark::State& state) {
    auto sink = std::make_shared<CountingSink>();
    spdlog::logger logger("bench.disabled", sink);
    logger.set_level(spdlog::level::info);
    int value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        if (logger.should_log(spdlog::level::debug)) {
            logger.debug("value {}", value);
        }
        ++value;
    }
}
BENCHMARK(BM_Disabled_Spdlog);

// --- enabled statements to a threaded appender ---

void BM_Enabled_Velmora(benchmark::State& state) {
    Category& category = Category::GetInstance("bench.enabled");
    category.SetPriority(Priority::Info);
    category.SetAdditivity(false);
    auto owned = std::make_unique<CountingAppender>(Priority(), zor::base::json::Object());
    CountingAppender* appender = owned.get();
    category.AddAppender(std::move(owned));
    appender->SyncLogger();
    g_velmoraLines = 0;

    long sent = 0;
    int inBatch = 0;
    for (auto _ : state) {
        category.Info("value %d of the batch", inBatch);
        ++sent;
        if (++inBatch == kBatch) {
            state.PauseTiming();
            appender->SyncLogger();
            inBatch = 0;
            state.ResumeTiming();
        }
    }
    appender->SyncLogger();
    appender->SyncLogger();  // a loss notice would be queued behind the first
    if (g_velmoraLines.load() != sent) {
        state.SkipWithError("events were dropped");
    }
    category.remove_all_appenders();
}
BENCHMARK(BM_Enabled_Velmora);

void BM_Enabled_Spdlog(benchmark::State& state) {
    auto pool = std::make_shared<spdlog::details::thread_pool>(kQueueSize, 1);
    auto sink = std::make_shared<CountingSink>();
    auto logger = std::make_shared<spdlog::async_logger>("bench.enabled", sink, pool,
                                                         spdlog::async_overflow_policy::block);
    logger->set_level(spdlog::level::info);
    auto drain = [&](long sent) {
        while (sink->lines.load(std::memory_order_relaxed) != sent) {
            std::this_thread::yield();
        }
    };

    long sent = 0;
    int inBatch = 0;
    for (auto _ : state) {
        logger->info("value {} of the batch", inBatch);
        ++sent;
        if (++inBatch == kBatch) {
            state.PauseTiming();
            drain(sent);
            inBatch = 0;
            state.ResumeTiming();
        }
    }
    drain(sent);
    if (pool->overrun_counter() != 0) {
        state.SkipWithError("messages were dropped");
    }
}
BENCHMARK(BM_Enabled_Spdlog);

}  // namespace

int main(int argc, char** argv) {
    zor::bench::RatioReporter reporter("velmora", "spdlog");
    if (!reporter.RunBenchmarks(argc, argv)) {
        return 1;
    }
    reporter.PrintRatio("disabled statement", "BM_Disabled_Velmora", "BM_Disabled_Spdlog", 1.5);
    reporter.PrintRatio("enabled statement, threaded", "BM_Enabled_Velmora", "BM_Enabled_Spdlog",
                        2.0);
    benchmark::Shutdown();
    return 0;
}
