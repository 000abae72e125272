// A formatted line into a rotating log file: the engine's "fileset" appender
// (queued by the caller, laid out and written on the logger thread) against
// spdlog's basic file sink (formatted and written in the caller's thread).
//
// "caller" times only the logging calls; the logger thread is drained between
// timed batches. "drained" includes the drain (spdlog: its flush), so it is the
// whole cost of getting a line onto disk. Both sides write buffered (no flush
// per line) and a batch stays below the appender's queue limit.
#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "RatioReporter.h"
#include "zor/base/json/Reader.h"
#include "zor/log/Appender.h"
#include "zor/log/Category.h"
#include "zor/log/ThreadAppender.h"

namespace {

constexpr int kBatch = 1000;

struct TempDir {
    TempDir() {
        char pattern[] = "/tmp/velmora_logbench_XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

// A category of its own with one "fileset" appender; its logger thread can be
// drained through the appender.
struct FileSetTarget {
    explicit FileSetTarget(const std::string& directory)
        : category(zor::log::Category::GetInstance("bench.fileset")) {
        zor::base::json::ErrorLog errors;
        zor::base::json::Object config = zor::base::json::Reader().readString(
            R"({"type":"fileset","numFileSets":2,"numFilesInSet":3,"maxFileSize":67108864,)"
            R"("identity":"MediaEngine","directory":")" +
                directory + "\"}",
            errors);
        category.SetAdditivity(false);
        category.SetPriority(zor::log::Priority::Info);
        std::unique_ptr<zor::log::Appender> appender = zor::log::AppenderFactory::create(config);
        logger = dynamic_cast<zor::log::ThreadAppenderLogger*>(appender.get());
        category.AddAppender(std::move(appender));
    }
    ~FileSetTarget() { category.remove_all_appenders(); }

    void Drain() { logger->SyncLogger(); }

    zor::log::Category& category;
    zor::log::ThreadAppenderLogger* logger = nullptr;
};

void BM_FileSet(benchmark::State& state, bool timeDrain) {
    TempDir dir;
    FileSetTarget target(dir.path);
    if (target.logger == nullptr) {
        state.SkipWithError("no fileset appender");
        return;
    }
    target.Drain();  // the set is open before timing starts
    int n = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i, ++n) {
            target.category.Info("call %d from %s entered state %s after %u ms", n, "alice",
                                 "ringing", 1234u);
        }
        if (timeDrain) {
            target.Drain();
        } else {
            state.PauseTiming();
            target.Drain();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_Spdlog(benchmark::State& state, bool timeDrain) {
    TempDir dir;
    auto logger = spdlog::basic_logger_mt("bench", dir.path + "/spdlog.log", true);
    int n = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i, ++n) {
            logger->info("call {} from {} entered state {} after {} ms", n, "alice", "ringing",
                         1234u);
        }
        if (timeDrain) {
            logger->flush();
        } else {
            state.PauseTiming();
            logger->flush();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    spdlog::drop("bench");
}

BENCHMARK_CAPTURE(BM_FileSet, caller, false)->UseRealTime();
BENCHMARK_CAPTURE(BM_Spdlog, caller, false)->UseRealTime();
BENCHMARK_CAPTURE(BM_FileSet, drained, true)->UseRealTime();
BENCHMARK_CAPTURE(BM_Spdlog, drained, true)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    zor::bench::RatioReporter reporter("fileset", "spdlog");
    if (!reporter.RunBenchmarks(argc, argv)) {
        return 1;
    }
    for (const std::string mode : {"caller", "drained"}) {
        reporter.PrintRatio("formatted line (" + mode + ")", "BM_FileSet/" + mode,
                            "BM_Spdlog/" + mode, std::nullopt, {kBatch, "line"});
    }
    benchmark::Shutdown();
    return 0;
}
