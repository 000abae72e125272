// The file loader of feedback attachments: 100 files of 4 KiB loaded into
// memory, from the request until the GUI thread has every "loaded" status,
// beside a plain std::ifstream read of the same files on one thread; and
// cancelling until every worker has ended, right after a request of those
// 100 files and while 3 files of 8 MiB are being read.
// Targets: the 100 files <= 100 ms; cancel to idle <= 20 ms.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QUrl>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "App/Bridge/FeedbackAttachmentRow.h"
#include "Core/Base/GuiExecutor.h"
#include "RatioReporter.h"
#include "Settings/AsyncLoader.h"
#include "Settings/AsyncLoaderFileDataProvider.h"

namespace {

constexpr int kSmallFiles = 100;
constexpr qsizetype kSmallSize = 4 * 1024;
constexpr int kLargeFiles = 3;
constexpr qsizetype kLargeSize = 8 * 1024 * 1024;

// The fixture that the benchmarks share. `dir` is declared before the lists because the
// constructor writes into it, and the temporary directory with its files is removed when the
// object is destroyed.
struct Files {
    QTemporaryDir dir;
    QList<QUrl> small;
    QList<QUrl> large;

    // One byte array per size is filled once and written to each file, so the set takes 100 x 4
    // KiB plus 3 x 8 MiB, a little over 24 MiB on disk.
    Files() {
        const QByteArray smallBytes(kSmallSize, 's');
        for (int i = 0; i < kSmallFiles; ++i) {
            small << write(QStringLiteral("small%1.log").arg(i), smallBytes);
        }
        const QByteArray largeBytes(kLargeSize, 'l');
        for (int i = 0; i < kLargeFiles; ++i) {
            large << write(QStringLiteral("large%1.log").arg(i), largeBytes);
        }
    }

    // Aborts if the file can't be opened or is written short, since a missing or truncated file
    // would change what is being measured. `f` closes on return, which flushes its buffer before a
    // loader opens the path.
    QUrl write(const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            std::abort();
        }
        return QUrl::fromLocalFile(f.fileName());
    }
};

// The static is built on the first call and lives until the process exits. `main` makes that first
// call, so writing the files falls outside the timed loops.
Files& TheFiles() {
    static Files files;
    return files;
}

// Runs GUI-thread work until `done` holds.
template <class Done>
void RunUntil(const Done& done) {
    // The condition is tested before waiting, so one that already holds returns at once.
    // WaitForMoreEvents sleeps while the queue is empty, so `done` has to become true through
    // events handled on this thread.
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void BM_Load_asyncLoader(benchmark::State& state) {
    const Files& files = TheFiles();
    orvo::GuiExecutor executor;
    QObject receiver;
    auto provider = std::make_shared<orvo::AsyncLoaderFileDataProvider>();
    int loaded = 0;
    int failed = 0;
    // The counters are captured by reference and are plain ints, so the handler has to run on the
    // thread that pumps events in RunUntil, and the locals must outlive the loader.
    const orvo::AsyncLoader::ProgressHandler handler =
        [&](const QUrl&, const std::shared_ptr<orvo::AsyncLoaderItemStatus>& status,
            const orvo::AsyncLoader::ResultHandler&) {
            loaded += status->state == orvo::kAsyncLoaderItemLoaded;
            // States ordered after "loaded" count as failures, and earlier ones such as "started"
            // count as neither. With 99 files loaded and 1 failed the sum still reaches 100, so
            // the wait ends and the error is reported instead of blocking.
            failed += status->state > orvo::kAsyncLoaderItemLoaded;
        };
    for (auto _ : state) {
        loaded = failed = 0;
        // A new loader per iteration, so its construction belongs to the measured time while the
        // provider is reused.
        auto loader = std::make_unique<orvo::AsyncLoader>(executor);
        loader->setItemRepresentationProvider(provider);
        loader->loadItemsWithURLs(files.small, &receiver, handler);
        RunUntil([&] { return loaded + failed == kSmallFiles; });
        // Destroying the loader and checking for failures stay off the clock. The time ends when
        // the last status has been counted.
        state.PauseTiming();
        loader.reset();
        if (failed != 0) {
            state.SkipWithError("a file failed");
            return;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSmallFiles);
}
// Real time is used because the files are read on worker threads, whose work the main thread's CPU
// time would not show.
BENCHMARK(BM_Load_asyncLoader)->Repetitions(7)->ReportAggregatesOnly(true)->UseRealTime();

void BM_Load_ifstream(benchmark::State& state) {
    std::vector<std::string> paths;
    for (const QUrl& url : TheFiles().small) {
        // Converted ahead of the loop, so the baseline pays for opening and reading but not for
        // URL conversion.
        paths.push_back(url.toLocalFile().toStdString());
    }
    for (auto _ : state) {
        // Contents of all the files are kept until the iteration ends, so the baseline also holds
        // the whole set in memory at once. Freeing them is part of its time.
        std::vector<std::vector<char>> contents;
        contents.reserve(paths.size());
        for (const std::string& path : paths) {
            std::ifstream in(path, std::ios::binary);
            contents.emplace_back(std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>());
            // A file that can't be opened yields an empty vector, so this one test catches failed
            // opens as well as short reads.
            if (contents.back().size() != std::size_t(kSmallSize)) {
                state.SkipWithError("short read");
                return;
            }
        }
        benchmark::DoNotOptimize(contents.data());
    }
    state.SetItemsProcessed(state.iterations() * kSmallFiles);
}
BENCHMARK(BM_Load_ifstream)->Repetitions(7)->ReportAggregatesOnly(true)->UseRealTime();

// Arg 0: the 100 small files, cancelled as soon as the request returns.
// Arg 1: the 3 large files, cancelled once each worker is reading one.
void BM_CancelToIdle(benchmark::State& state) {
    const Files& files = TheFiles();
    const bool large = state.range(0) == 1;
    orvo::GuiExecutor executor;
    QObject receiver;
    auto provider = std::make_shared<orvo::AsyncLoaderFileDataProvider>(0);
    int started = 0;
    int ended = 0;
    int loaded = 0;
    const orvo::AsyncLoader::ProgressHandler handler =
        [&](const QUrl&, const std::shared_ptr<orvo::AsyncLoaderItemStatus>& status,
            const orvo::AsyncLoader::ResultHandler&) {
            started += status->state == orvo::kAsyncLoaderItemStarted;
            // Counts a file that has finished in whatever way, loaded or not, while `loaded` below
            // counts just the successes. The difference between the two is what the cancel
            // stopped.
            ended += status->state >= orvo::kAsyncLoaderItemLoaded;
            loaded += status->state == orvo::kAsyncLoaderItemLoaded;
        };
    const QList<QUrl>& urls = large ? files.large : files.small;
    qsizetype cancelledWhileLoading = 0;
    for (auto _ : state) {
        state.PauseTiming();
        started = ended = loaded = 0;
        auto loader = std::make_unique<orvo::AsyncLoader>(executor, 0, 0);
        loader->setItemRepresentationProvider(provider);
        loader->loadItemsWithURLs(urls, &receiver, handler);
        // Three "started" statuses mean that each large file has been taken up, so the cancel
        // meets work in progress. The small files skip this wait and are cancelled with most of
        // the queue possibly untouched.
        if (large) {
            RunUntil([&] { return started == kLargeFiles; });
        }
        state.ResumeTiming();
        // Just these two calls are timed: the cancel request and the wait until loading has ended.
        loader->cancelItemsLoading();
        loader->waitForLoadingComplete();
        state.PauseTiming();
        // The end statuses still have to pass through the event loop. They are drained before the
        // loader goes away and the counters are reset, or a late one would be counted in the next
        // iteration.
        RunUntil([&] { return ended == urls.size(); });
        loader.reset();
        // If 12 of the 100 small files were loaded before the cancel took hold, this adds 88.
        cancelledWhileLoading += urls.size() - loaded;
        // The next iteration begins with PauseTiming, which needs a running timer.
        state.ResumeTiming();
    }
    // kAvgIterations divides the sum by the iteration count, so the counter reads as files
    // cancelled per request.
    state.counters["cancelled"] = benchmark::Counter(double(cancelledWhileLoading),
                                                     benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CancelToIdle)->Arg(0)->Arg(1)->Repetitions(7)->ReportAggregatesOnly(true)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The application object has to exist before RunUntil processes events.
    QCoreApplication application(argc, argv);
    TheFiles();
    zor::bench::RatioReporter reporter("AsyncLoader", "std::ifstream");
    if (!reporter.RunInterleaved(argc, argv)) {
        return 1;
    }
    // Targets are in nanoseconds: 100e6 is 100 ms, and the 20e6 below is 20 ms.
    reporter.PrintTarget("AsyncLoader loads 100 files of 4 KiB", "BM_Load_asyncLoader", 100e6);
    reporter.PrintRatio("100 files of 4 KiB", "BM_Load_asyncLoader", "BM_Load_ifstream",
                        std::nullopt, {kSmallFiles, "file", double(kSmallSize)});
    // The suffixes /0 and /1 are the Arg values, which the benchmark library appends to the name.
    reporter.PrintTarget("cancel to idle, 100 files of 4 KiB queued", "BM_CancelToIdle/0", 20e6);
    reporter.PrintTarget("cancel to idle, 3 files of 8 MiB being read", "BM_CancelToIdle/1",
                         20e6);
    return 0;
}
