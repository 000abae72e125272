// The application's log line from the GUI thread while "DefDisp" is busy:
// orvo::appLogWithLocation with the engine's debug log connected (the line
// goes to standard error and to the queue of the engine's log), with the
// console log file off (standard error into a file) and on (standard error
// into the console log file, synchronized once per 1024 bytes), next to a
// synchronous spdlog file logger writing the same line to the same folder.
// Lines come one per 20 us; each call is timed alone.
// Target: ours p99 <= 20 us, with the console log file on and off.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/ZVLogger.h"
#include "Core/Base/GuiExecutor.h"
#include "MediaEngine/DefaultDispatcher.h"
#include "RatioReporter.h"
#include "ZVME/ZVMEDebugLogging.h"
#include "ZVME/ZVMEMediaEngine.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

using Clock = std::chrono::steady_clock;

// At one line per 20 us, a run lasts at least about 0.4 s, and its 99th percentile still has some
// 200 samples above it.
constexpr int kLines = 20000;
constexpr auto kSpacing = std::chrono::microseconds(20);
const char* const kMethod = "void orvo::HVNMainCoordinator::showMainWindow()";
const QString kMessage = QStringLiteral("main window shown: 305 x 640, sign-in view, engine ready");

// Points at the directory object on main's stack, set before the benchmarks run; not owned here.
QTemporaryDir* g_dir = nullptr;
// Nanoseconds per call, keyed by the name given to TimeLines. The benchmarks fill it and main
// reads the percentiles from it afterwards.
std::map<std::string, std::vector<std::int64_t>> g_samples;

// Keeps two 200 us tasks queued on "DefDisp" while it lives.
class BusyDefDisp {
public:
    BusyDefDisp() {
        // Two tasks, so that while one spins the other is already waiting and the queue does not
        // run empty between them.
        for (int i = 0; i < 2; ++i) {
            queueOne();
        }
    }
    ~BusyDefDisp() {
        running_ = false;
        MediaEngine::DefaultDispatcher::Get()->SyncCall([] {});
    }

private:
    void queueOne() {
        MediaEngine::DefaultDispatcher::Get()->Post([this] {
            // Spins instead of sleeping, so the dispatcher's thread really uses the processor for
            // the 200 us.
            const auto end = Clock::now() + std::chrono::microseconds(200);
            while (Clock::now() < end) {
            }
            // A task posts its own successor, which keeps the number queued at two without a timer
            // or another thread.
            if (running_) {
                queueOne();
            }
        });
    }
    // Atomic because the thread destroying the object writes it while tasks on the dispatcher read
    // it.
    std::atomic<bool> running_{true};
};

// Times `line` once per 20 us, kLines times, into the samples of `name`.
template <class Line>
void TimeLines(benchmark::State& state, const std::string& name, Line line) {
    for (auto _ : state) {
        std::vector<std::int64_t>& ns = g_samples[name];
        // Starts afresh, so a repeated iteration replaces the earlier samples. The reserve keeps
        // the vector from reallocating between lines and upsetting the spacing.
        ns.clear();
        ns.reserve(kLines);
        auto next = Clock::now();
        for (int i = 0; i < kLines; ++i) {
            while (Clock::now() < next) {
            }
            const auto start = Clock::now();
            line();
            const auto end = Clock::now();
            ns.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
            // Counted from this line's start, not from a fixed schedule, so a slow line causes no
            // burst afterwards: one starting at 0 and taking 30 us lets the next start at once,
            // and the one after that is due 20 us later.
            next = start + kSpacing;
        }
        // The engine's share drains before the next run.
        orvo::ZVLogger::flush();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_AppLog_ConsoleFileOff(benchmark::State& state) {
    // Keeps a second descriptor for the real standard error, so it can be put back once the run is
    // over.
    const int saved = ::dup(STDERR_FILENO);
    const QString path = g_dir->filePath("stderr.log");
    const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
    {
        // The inner block ends the background load before standard error is restored.
        BusyDefDisp busy;
        TimeLines(state, "off", [] { orvo::appLogWithLocation(6, kMethod, 42, nullptr, kMessage); });
    }
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
}
// One iteration is enough, as it already times 20,000 lines.
BENCHMARK(BM_AppLog_ConsoleFileOff)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_AppLog_ConsoleFileOn(benchmark::State& state) {
    const int saved = ::dup(STDERR_FILENO);
    orvo::ZVLogger::setStaticLoggingActive(true, g_dir->filePath("Console.Logs"));
    // The count runs on across the process, so the difference gives the synchronizations of this
    // run.
    const auto syncsBefore = orvo::ZVLogger::staticLogSyncCount();
    {
        BusyDefDisp busy;
        TimeLines(state, "on", [] { orvo::appLogWithLocation(6, kMethod, 42, nullptr, kMessage); });
    }
    state.counters["syncs"] = double(orvo::ZVLogger::staticLogSyncCount() - syncsBefore);
    orvo::ZVLogger::setStaticLoggingActive(false);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
}
BENCHMARK(BM_AppLog_ConsoleFileOn)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_AppLog_Spdlog(benchmark::State& state) {
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(
        g_dir->filePath("spdlog.log").toStdString());
    spdlog::logger logger("bench", sink);
    // Makes the peer flush its file buffer inside every info call, so that cost is part of its
    // timed line.
    logger.flush_on(spdlog::level::info);
    // Joined before the timing starts, so the peer's samples do not include putting the method,
    // line number and message together.
    const std::string line = std::string(kMethod) + " [Line: 42] " + kMessage.toStdString();
    BusyDefDisp busy;
    TimeLines(state, "spdlog", [&] { logger.info(line); });
}
BENCHMARK(BM_AppLog_Spdlog)->Iterations(1)->Unit(benchmark::kMillisecond);

// Takes its own copy, so sorting leaves the stored samples in the order they were measured.
double Percentile(std::vector<std::int64_t> ns, double q) {
    if (ns.empty()) {
        return 0;
    }
    std::sort(ns.begin(), ns.end());
    // Rounds the rank down without interpolating: for 20,000 samples and q = 0.99, 19,799.01 picks
    // index 19,799.
    return double(ns[static_cast<std::size_t>(q * double(ns.size() - 1))]);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    // Has to come before the engine is created, so that folders looked up through these variables
    // from then on lie in the temporary directory.
    for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QDir().mkpath(path);
        qputenv(name, path.toLocal8Bit());
    }
    auto executor = std::make_shared<orvo::GuiExecutor>();
    std::shared_ptr<ZVMEMediaEngine> root = newZVMEMediaEngine(executor);
    // A null root leaves the error null too, which is why the check below tests both.
    const ZVMEErrorPtr error = root ? root->initialize("AppLogBench") : nullptr;
    if (!root || error) {
        std::fprintf(stderr, "the engine did not start: %s\n",
                     error ? (std::to_string(error->code()) + " " + error->description()).c_str() : "no root");
        return 1;
    }
    // Connects the engine's debug log before any line is timed; the two app log runs depend on it.
    orvo::ZVLogger::createSharedLoggerWithDebugLoggingProxy(root->debugLogging());
    std::printf(
        "inputs: %d lines of %zu characters, one per 20 us, from the GUI thread; DefDisp busy "
        "with two 200 us tasks always queued; files in %s\n",
        kLines, (std::string(kMethod) + " [Line: 42] " + kMessage.toStdString()).size(),
        dir.path().toLocal8Bit().constData());
    zor::bench::RatioReporter reporter("orvo", "spdlog");
    if (!reporter.RunBenchmarks(argc, argv)) {
        return 1;
    }
    // Stays 0 if the spdlog benchmark did not run, for instance when a filter left it out.
    const double peer = Percentile(g_samples["spdlog"], 0.99);
    for (const char* side : {"off", "on"}) {
        const auto& ns = g_samples[side];
        // A side that was filtered out has no samples and gets no note.
        if (ns.empty()) {
            continue;
        }
        const double p99 = Percentile(ns, 0.99);
        // Samples are in nanoseconds: a p99 of 12,500 prints as 12.50 us and counts as met, since
        // the limit is 20,000.
        reporter.PrintNote(
            "app log line, console log file %s: p50 %.2f us, p99 %.2f us; spdlog file logger "
            "p50 %.2f us, p99 %.2f us (target p99 <= 20 us) %s\n",
            side, Percentile(ns, 0.5) / 1e3, p99 / 1e3, Percentile(g_samples["spdlog"], 0.5) / 1e3,
            peer / 1e3, p99 <= 20000 ? "met" : "MISSED");
    }
    reporter.PrintNote("engine log lines dropped (queue full): %llu\n",
                       static_cast<unsigned long long>(orvo::ZVLogger::droppedLines()));
    // The logger is shut down first, while the engine whose debug log it was given still exists.
    orvo::ZVLogger::terminate();
    root->terminate();
    root.reset();
    benchmark::Shutdown();
    return 0;
}
