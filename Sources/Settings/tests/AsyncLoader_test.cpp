#include "Settings/AsyncLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "App/Bridge/EngineErrors.h"
#include "App/Bridge/FeedbackAttachmentRow.h"
#include "Core/Base/GuiExecutor.h"
#include "Settings/AsyncLoaderFileDataProvider.h"

namespace orvo {
namespace {

using namespace std::chrono_literals;

class Blob final : public AsyncLoaderItemRepresentedObject {
public:
    explicit Blob(std::uint64_t size) : size_(size) {}
    std::uint64_t rawSize() const override { return size_; }

private:
    std::uint64_t size_;
};

// A provider whose calls can be held at a gate, and whose result is chosen
// per test.
class TestProvider final : public AsyncLoaderItemRepresentationProvider {
public:
    enum class Result { FileSize, Nil, Zero, Error, Fixed };

    Result result = Result::FileSize;
    std::uint64_t fixedSize = 0;

    std::shared_ptr<AsyncLoaderItemRepresentedObject> representationObjectForURL(
        const std::string& path, const ProgressHandler& progress) override {
        {
            std::unique_lock lock(mutex_);
            entered_.push_back(path);
            changed_.notify_all();
            changed_.wait(lock, [&] { return !held_.count(path) && !holdAll_; });
        }
        if (result == Result::Error) {
            const AsyncLoaderProviderError error{"TestDomain", 7, "disk on fire"};
            progress(0.3, &error);
            return nullptr;
        }
        if (!progress(0.5, nullptr)) {
            return nullptr;
        }
        switch (result) {
            case Result::Nil:
                return nullptr;
            case Result::Zero:
                return std::make_shared<Blob>(0);
            case Result::Fixed:
                return std::make_shared<Blob>(fixedSize);
            default:
                return std::make_shared<Blob>(std::filesystem::file_size(path));
        }
    }

    void cleanupRepresentationObject(const std::shared_ptr<AsyncLoaderItemRepresentedObject>&,
                                     const std::string& path) override {
        std::lock_guard lock(mutex_);
        cleaned_.push_back(path);
    }

    void holdAll() {
        std::lock_guard lock(mutex_);
        holdAll_ = true;
    }
    void hold(const std::string& path) {
        std::lock_guard lock(mutex_);
        held_.insert(path);
    }
    void releaseAll() {
        std::lock_guard lock(mutex_);
        holdAll_ = false;
        held_.clear();
        changed_.notify_all();
    }
    // Waits until `n` calls have entered; false when they never do.
    bool waitEntered(std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return entered_.size() >= n; });
    }
    std::size_t enteredCount() {
        std::lock_guard lock(mutex_);
        return entered_.size();
    }
    std::vector<std::string> cleaned() {
        std::lock_guard lock(mutex_);
        return cleaned_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> entered_;
    std::vector<std::string> cleaned_;
    std::set<std::string> held_;
    bool holdAll_ = false;
};

struct Seen {
    quint32 state = 0;
    double progress = 0;
    qint64 code = 0;  // 0: no error
    quint64 size = 0;
    std::optional<AppError> error;
};

struct AsyncLoaderTest : ::testing::Test {
    GuiExecutor executor;
    QObject receiver;
    QTemporaryDir dir;
    std::shared_ptr<TestProvider> provider = std::make_shared<TestProvider>();
    QHash<QUrl, std::vector<Seen>> seen;
    int made = 0;
    // The answer given to each status of state 0 or 1.
    std::function<int(const QUrl&, const AsyncLoaderItemStatus&)> answer;

    QUrl file(const QString& name, qsizetype size) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
        return QUrl::fromLocalFile(f.fileName());
    }

    QList<QUrl> files(int n, qsizetype size = 10) {
        QList<QUrl> urls;
        for (int i = 0; i < n; ++i) {
            urls << file(QStringLiteral("f%1.bin").arg(made++), size);
        }
        return urls;
    }

    static std::string path(const QUrl& url) { return url.toLocalFile().toStdString(); }

    AsyncLoader::ProgressHandler handler() {
        return [this](const QUrl& url, const std::shared_ptr<AsyncLoaderItemStatus>& status,
                      const AsyncLoader::ResultHandler& result) {
            Seen s{status->state, status->progress, status->error ? status->error->code : 0,
                   status->userInfo.value(QString::fromLatin1(kAsyncLoaderSizeNumberKey))
                       .toULongLong(),
                   status->error};
            seen[url].push_back(s);
            if (answer) {
                result(answer(url, *status));
            }
        };
    }

    void load(AsyncLoader& loader, const QList<QUrl>& urls) {
        loader.loadItemsWithURLs(urls, &receiver, handler());
    }

    // Runs the statuses already posted.
    static void drain() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    }

    void finish(AsyncLoader& loader) {
        loader.waitForLoadingComplete();
        drain();
    }

    const Seen& last(const QUrl& url) { return seen[url].back(); }
};

TEST_F(AsyncLoaderTest, WorkersPerRequest) {
    struct Case {
        int files;
        bool stable;
        std::size_t workers;
        int moreFiles;  // a second request while the first one's workers run
        std::size_t workersAfter;
    };
    const Case cases[] = {
        {1, false, 1, 1, 1}, {2, false, 1, 3, 2}, {3, false, 2, 5, 3}, {5, false, 3, 9, 3},
        {9, false, 3, 1, 3}, {9, true, 1, 9, 1},  {2, true, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.files << " files, stable " << c.stable);
        EXPECT_EQ(AsyncLoader::wantedWorkers(c.files, c.stable), c.workers);
        auto gate = std::make_shared<TestProvider>();
        AsyncLoader loader(executor);
        loader.setItemRepresentationProvider(gate);
        loader.setStableLoadingEnabled(c.stable);
        gate->holdAll();
        const QList<QUrl> first = files(c.files);
        load(loader, first);
        EXPECT_EQ(loader.activeWorkersCount(), c.workers);
        ASSERT_TRUE(gate->waitEntered(c.workers));
        const QList<QUrl> second = files(c.moreFiles);
        load(loader, second);
        EXPECT_EQ(loader.activeWorkersCount(), c.workersAfter);
        ASSERT_TRUE(gate->waitEntered(c.workersAfter));
        // Each worker holds one file at the gate: no more have entered.
        EXPECT_EQ(gate->enteredCount(), c.workersAfter);
        gate->releaseAll();
        finish(loader);
        EXPECT_FALSE(loader.isLoadingInProgress());
        for (const QUrl& url : first + second) {
            ASSERT_FALSE(seen[url].empty());
            EXPECT_EQ(last(url).state, 2u) << url.toString().toStdString();
        }
        EXPECT_EQ(loader.itemsCount(), std::size_t(c.files + c.moreFiles));
    }
}

TEST_F(AsyncLoaderTest, TotalLimitRefusesTheFileThatDoesNotFitUntilSpaceIsFreed) {
    AsyncLoader loader(executor, 100, 100);
    loader.setItemRepresentationProvider(provider);
    loader.setStableLoadingEnabled(true);  // one worker: the 60-byte file reserves first
    const QUrl a = file("a", 60);
    const QUrl b = file("b", 50);
    load(loader, {a, b});
    finish(loader);
    EXPECT_EQ(last(a).state, 2u);
    EXPECT_EQ(last(b).state, 3u);
    EXPECT_EQ(last(b).code, kAsyncLoaderErrorNoFreeSpace);
    EXPECT_DOUBLE_EQ(last(b).progress, 0.1);
    EXPECT_EQ(loader.totalItemsSize(), 60u);
    EXPECT_EQ(loader.freeLimitSize(), 40u);
    EXPECT_EQ(loader.itemsCount(), 1u);
    EXPECT_FALSE(loader.infoForItemWithURL(b));

    loader.removeItemWithURL(a);
    EXPECT_EQ(provider->cleaned(), std::vector<std::string>{path(a)});
    EXPECT_EQ(loader.totalItemsSize(), 0u);
    load(loader, {b});
    finish(loader);
    EXPECT_EQ(last(b).state, 2u);
    EXPECT_EQ(loader.totalItemsSize(), 50u);
    const auto info = loader.infoForItemWithURL(b);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->size, 50u);
    EXPECT_EQ(info->url, b);
    EXPECT_FALSE(loader.infoForItemWithURL(a));
}

TEST_F(AsyncLoaderTest, FailuresCarryTheirCodeAndProgress) {
    struct Case {
        const char* what;
        QUrl url;
        TestProvider::Result result;
        std::uint64_t fixed;
        quint32 state;
        qint64 code;
        double progress;
        bool underlying;
    };
    QDir(dir.path()).mkdir("folder");
    const Case cases[] = {
        {"exactly the single limit", file("exact", 100), TestProvider::Result::FileSize, 0, 2, 0,
         1.0, false},
        {"one byte more", file("over", 101), TestProvider::Result::FileSize, 0, 3,
         kAsyncLoaderErrorFileTooBig, 0.1, false},
        {"a folder", QUrl::fromLocalFile(dir.filePath("folder")), TestProvider::Result::FileSize,
         0, 3, kAsyncLoaderErrorInvalidURL, 0.0, false},
        {"a missing file", QUrl::fromLocalFile(dir.filePath("none")),
         TestProvider::Result::FileSize, 0, 3, kAsyncLoaderErrorInvalidURL, 0.0, false},
        {"not a file URL", QUrl("https://example.org/a.txt"), TestProvider::Result::FileSize, 0,
         3, kAsyncLoaderErrorInvalidURL, 0.0, false},
        {"provider gives nothing", file("nil", 10), TestProvider::Result::Nil, 0, 3,
         kAsyncLoaderErrorLoadingFailed, 0.2, false},
        {"provider gives size 0", file("zero", 10), TestProvider::Result::Zero, 0, 3,
         kAsyncLoaderErrorLoadingFailed, 0.2, false},
        {"an empty file", file("empty", 0), TestProvider::Result::Zero, 0, 3,
         kAsyncLoaderErrorLoadingFailed, 0.2, false},
        {"provider fails", file("error", 10), TestProvider::Result::Error, 0, 3,
         kAsyncLoaderErrorLoadingFailed, 0.2, true},
        {"object larger than reserved", file("grown", 10), TestProvider::Result::Fixed, 11, 3,
         kAsyncLoaderErrorFileTooBig, 0.2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AsyncLoader loader(executor, 100, 1000);
        loader.setItemRepresentationProvider(provider);
        provider->result = c.result;
        provider->fixedSize = c.fixed;
        load(loader, {c.url});
        finish(loader);
        const std::vector<Seen>& states = seen[c.url];
        ASSERT_EQ(states.size(), 2u);  // no state 1 before 2 s
        EXPECT_EQ(states[0].state, 0u);
        EXPECT_EQ(states[1].state, c.state);
        EXPECT_EQ(states[1].code, c.code);
        EXPECT_DOUBLE_EQ(states[1].progress, c.progress);
        if (c.code != 0) {
            const AppError& error = *states[1].error;
            EXPECT_EQ(error.domain, QLatin1String(kAsyncLoaderErrorDomain));
            EXPECT_FALSE(error.userInfo.value(QString::fromLatin1(kLocalizedDescriptionKey)).toString().isEmpty());
            const QVariant original = error.userInfo.value(QString::fromLatin1(kAsyncLoaderErrorUserInfoOriginalError));
            EXPECT_EQ(original.isValid(), c.underlying);
            if (c.underlying) {
                EXPECT_EQ(original.value<AppError>().domain, QLatin1String("TestDomain"));
                EXPECT_EQ(original.value<AppError>().code, 7);
            }
        }
        // A failed file holds nothing.
        EXPECT_EQ(loader.totalItemsSize(), c.state == 2 ? 100u : 0u);
        EXPECT_EQ(loader.itemsCount(), c.state == 2 ? 1u : 0u);
        EXPECT_EQ(loader.infoForItemWithURL(c.url).has_value(), c.state == 2);
    }
    // Every object goes back to the provider: the loaded one when its loader
    // ends, the dropped ones (size 0 twice, the grown one) at once.
    EXPECT_EQ(provider->cleaned().size(), 4u);
}

TEST_F(AsyncLoaderTest, TooBigTextsNameTheURLAndTheLimit) {
    AsyncLoader loader(executor, 100, 1000);
    loader.setItemRepresentationProvider(provider);
    const QUrl url = file("big", 101);
    load(loader, {url});
    finish(loader);
    const AppError& error = *last(url).error;
    EXPECT_EQ(error.userInfo.value(QString::fromLatin1(kLocalizedDescriptionKey)).toString(),
              QStringLiteral("File size is too big"));
    EXPECT_EQ(error.userInfo.value(QStringLiteral("NSLocalizedFailureReason")).toString(),
              QStringLiteral("Size of file at URL '%1' is greather then 100 bytes.")
                  .arg(url.toString()));
}

TEST_F(AsyncLoaderTest, ProgressIsReportedOnceTheDelayHasPassed) {
    AsyncLoader loader(executor);
    loader.setItemRepresentationProvider(provider);
    loader.setProgressReportDelay(0s);
    const QUrl url = file("p", 10);
    load(loader, {url});
    finish(loader);
    std::vector<std::pair<quint32, double>> got;
    for (const Seen& s : seen[url]) {
        got.emplace_back(s.state, s.progress);
        EXPECT_EQ(s.size, s.state == 0 ? 0u : 10u);
    }
    const std::vector<std::pair<quint32, double>> want = {
        {0, 0.0}, {1, 0.1}, {1, 0.2}, {1, 0.2 + 0.7 * 0.5}, {1, 0.9}, {2, 1.0}};
    EXPECT_EQ(got, want);
}

TEST_F(AsyncLoaderTest, CancelEndsQueuedAndLoadingFilesAndEveryWorker) {
    AsyncLoader loader(executor);
    loader.setItemRepresentationProvider(provider);
    provider->holdAll();
    const QList<QUrl> urls = files(9);
    load(loader, urls);
    ASSERT_TRUE(provider->waitEntered(3));
    loader.cancelItemsLoading();
    EXPECT_TRUE(loader.isCanceled());
    load(loader, files(1));  // while cancelled: dropped
    drain();
    int endedAtOnce = 0;
    for (const QUrl& url : urls) {
        endedAtOnce += !seen[url].empty() && last(url).state == 4;
    }
    EXPECT_EQ(endedAtOnce, 6);  // the queued ones
    provider->releaseAll();
    finish(loader);
    EXPECT_EQ(loader.activeWorkersCount(), 0u);
    EXPECT_FALSE(loader.isCanceled());
    EXPECT_EQ(loader.itemsCount(), 0u);
    EXPECT_EQ(loader.totalItemsSize(), 0u);
    for (const QUrl& url : urls) {
        ASSERT_FALSE(seen[url].empty());
        EXPECT_EQ(last(url).state, 4u);
        // The loading ones stopped in the provider, the queued ones never started.
        EXPECT_DOUBLE_EQ(last(url).progress, seen[url].size() == 1 ? 0.0 : 0.2);
    }
    EXPECT_EQ(seen.size(), 9);  // nothing of the dropped request

    // Loading works again afterwards.
    const QUrl again = file("again", 10);
    load(loader, {again});
    finish(loader);
    EXPECT_EQ(last(again).state, 2u);
}

TEST_F(AsyncLoaderTest, AnswersDropOneFileOrCancelAll) {
    struct Case {
        int answer;
        std::vector<quint32> lastStates;  // of a, b, c
    };
    const Case cases[] = {
        {AsyncLoader::kAnswerContinue, {2, 2, 2}},
        {AsyncLoader::kAnswerDropItem, {2, 4, 2}},
        {AsyncLoader::kAnswerCancelAll, {2, 4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        seen.clear();
        auto provider = std::make_shared<TestProvider>();
        AsyncLoader loader(executor);
        loader.setItemRepresentationProvider(provider);
        loader.setStableLoadingEnabled(true);
        const QList<QUrl> urls = files(3);
        const QUrl b = urls[1];
        provider->hold(path(b));
        answer = [&](const QUrl& url, const AsyncLoaderItemStatus& status) {
            return url == b && status.state == 0 ? c.answer : 0;
        };
        load(loader, urls);
        ASSERT_TRUE(provider->waitEntered(2));  // b is at the gate, its state 0 posted
        drain();
        provider->releaseAll();
        finish(loader);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(last(urls[i]).state, c.lastStates[i]) << i;
        }
        answer = nullptr;
    }
}

TEST_F(AsyncLoaderTest, RequeueReleasesTheOldItemAndItsReservationFirst) {
    AsyncLoader loader(executor, 100, 100);
    loader.setItemRepresentationProvider(provider);
    const QUrl a = file("a", 60);
    load(loader, {a});
    finish(loader);
    ASSERT_EQ(last(a).state, 2u);
    const QString firstUuid = loader.infoForItemWithURL(a)->uuid;

    // Loaded: the old object goes to the provider, and 60 + 60 fit in 100.
    load(loader, {a});
    finish(loader);
    EXPECT_EQ(last(a).state, 2u);
    EXPECT_EQ(provider->cleaned(), std::vector<std::string>{path(a)});
    EXPECT_EQ(loader.totalItemsSize(), 60u);
    EXPECT_EQ(loader.itemsCount(), 1u);
    EXPECT_NE(loader.infoForItemWithURL(a)->uuid, firstUuid);

    // Loading: nothing of the old item arrives after the re-queue; the new
    // one loads.
    loader.removeAll();
    seen.clear();
    provider->holdAll();
    load(loader, {a});
    ASSERT_TRUE(provider->waitEntered(3));  // two before, this one now
    load(loader, {a});
    EXPECT_EQ(loader.freeLimitSize(), 100u);  // the old reservation is back
    provider->releaseAll();
    finish(loader);
    std::vector<quint32> states;
    for (const Seen& s : seen[a]) {
        states.push_back(s.state);
    }
    // Only the new item's: the old one's state 0, not yet delivered at the
    // re-queue, and its end are dropped.
    EXPECT_EQ(states, (std::vector<quint32>{0, 2}));
    EXPECT_EQ(loader.totalItemsSize(), 60u);
    EXPECT_EQ(loader.itemsCount(), 1u);
    EXPECT_TRUE(loader.infoForItemWithURL(a));  // the old item's end left the new one known
}

TEST_F(AsyncLoaderTest, RemovingAQueuedOrLoadingFileCancelsIt) {
    AsyncLoader loader(executor, 100, 100);
    loader.setItemRepresentationProvider(provider);
    loader.setStableLoadingEnabled(true);
    provider->holdAll();
    const QUrl loading = file("loading", 30);
    const QUrl queued = file("queued", 30);
    const QUrl kept = file("kept", 30);
    load(loader, {loading, queued, kept});
    ASSERT_TRUE(provider->waitEntered(1));
    EXPECT_EQ(loader.itemsCount(), 3u);
    EXPECT_EQ(loader.totalItemsSize(), 30u);  // the loading one's reservation
    for (const QUrl& url : {loading, queued, kept, file("never", 1)}) {
        EXPECT_FALSE(loader.infoForItemWithURL(url));
    }
    loader.removeItemWithURL(loading);
    loader.removeItemWithURL(queued);
    EXPECT_EQ(loader.itemsCount(), 1u);
    EXPECT_EQ(loader.totalItemsSize(), 0u);
    provider->releaseAll();
    finish(loader);
    EXPECT_EQ(last(loading).state, 4u);
    EXPECT_DOUBLE_EQ(last(loading).progress, 0.2);
    EXPECT_EQ(last(queued).state, 4u);
    EXPECT_DOUBLE_EQ(last(queued).progress, 0.0);
    EXPECT_EQ(last(kept).state, 2u);
    EXPECT_EQ(loader.totalItemsSize(), 30u);
    EXPECT_EQ(provider->cleaned(), std::vector<std::string>{});
}

TEST_F(AsyncLoaderTest, RemovingALoadedFileGivesBackWhatItHolds) {
    // The provider's object is smaller than the file: the space held shrinks
    // to it, and all of it comes back on removal.
    AsyncLoader loader(executor, 100, 100);
    loader.setItemRepresentationProvider(provider);
    provider->result = TestProvider::Result::Fixed;
    provider->fixedSize = 40;
    const QUrl a = file("a", 60);
    load(loader, {a});
    finish(loader);
    ASSERT_EQ(last(a).state, 2u);
    EXPECT_EQ(last(a).size, 40u);
    EXPECT_EQ(loader.totalItemsSize(), 40u);
    loader.removeItemWithURL(a);
    EXPECT_EQ(loader.totalItemsSize(), 0u);
    EXPECT_EQ(loader.itemsCount(), 0u);
}

TEST_F(AsyncLoaderTest, RequestsThatQueueNothing) {
    AsyncLoader loader(executor);
    loader.setItemRepresentationProvider(provider);
    load(loader, {});
    const QUrl a = file("a", 10);
    load(loader, {a, file("b", 10), a});  // the same URL twice
    EXPECT_EQ(loader.activeWorkersCount(), 0u);
    EXPECT_EQ(loader.itemsCount(), 0u);
    finish(loader);
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_FALSE(loader.infoForItemWithURL(a));
}

TEST_F(AsyncLoaderTest, StatusesForAGoneReceiverAreDropped) {
    AsyncLoader loader(executor);
    loader.setItemRepresentationProvider(provider);
    auto gone = std::make_unique<QObject>();
    const QUrl a = file("a", 10);
    loader.loadItemsWithURLs({a}, gone.get(), handler());
    loader.waitForLoadingComplete();
    gone.reset();
    drain();
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_TRUE(loader.infoForItemWithURL(a));
}

TEST_F(AsyncLoaderTest, RemoveAllAndTheEndGiveEveryObjectToTheProvider) {
    auto loader = std::make_unique<AsyncLoader>(executor);
    loader->setItemRepresentationProvider(provider);
    const QList<QUrl> urls = files(4);
    load(*loader, urls);
    finish(*loader);
    loader->removeAll();
    EXPECT_EQ(provider->cleaned().size(), 4u);
    EXPECT_EQ(loader->itemsCount(), 0u);
    EXPECT_EQ(loader->totalItemsSize(), 0u);
    load(*loader, urls);
    finish(*loader);
    loader.reset();
    EXPECT_EQ(provider->cleaned().size(), 8u);
}

// Works until told to stop.
class EndlessProvider final : public AsyncLoaderItemRepresentationProvider {
public:
    std::shared_ptr<AsyncLoaderItemRepresentedObject> representationObjectForURL(
        const std::string&, const ProgressHandler& progress) override {
        {
            std::lock_guard lock(mutex_);
            ++entered_;
            changed_.notify_all();
        }
        while (progress(0.5, nullptr)) {
            std::this_thread::yield();
        }
        return nullptr;
    }
    void cleanupRepresentationObject(const std::shared_ptr<AsyncLoaderItemRepresentedObject>&,
                                     const std::string&) override {}
    bool waitEntered(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return entered_ >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int entered_ = 0;
};

TEST_F(AsyncLoaderTest, TheLoaderEndsByCancellingAndWaitingForItsWorkers) {
    auto endless = std::make_shared<EndlessProvider>();
    auto loader = std::make_unique<AsyncLoader>(executor);
    loader->setItemRepresentationProvider(endless);
    AsyncLoader::ResultHandler kept;  // of a state 0
    const QList<QUrl> urls = files(9);
    loader->loadItemsWithURLs(urls, &receiver,
                              [&, h = handler()](const QUrl& url,
                                                 const std::shared_ptr<AsyncLoaderItemStatus>& s,
                                                 const AsyncLoader::ResultHandler& result) {
                                  if (s->state == 0 && !kept) {
                                      kept = result;
                                  }
                                  h(url, s, result);
                              });
    ASSERT_TRUE(endless->waitEntered(3));
    loader.reset();  // returns once the three loading files have stopped
    drain();
    for (const QUrl& url : urls) {
        ASSERT_FALSE(seen[url].empty());
        EXPECT_EQ(last(url).state, 4u);
    }
    ASSERT_TRUE(kept);
    kept(AsyncLoader::kAnswerCancelAll);  // to a loader that is gone: nothing
}

TEST_F(AsyncLoaderTest, FileDataProviderReadsTheBytes) {
    auto data = std::make_shared<AsyncLoaderFileDataProvider>(200'000);
    AsyncLoader loader(executor, 200'000, 1'000'000);
    loader.setItemRepresentationProvider(data);
    const QUrl a = file("a", 150'000);
    load(loader, {a});
    finish(loader);
    ASSERT_EQ(last(a).state, 2u);
    const auto info = loader.infoForItemWithURL(a);
    ASSERT_TRUE(info);
    const auto* bytes = dynamic_cast<const AsyncLoaderFileData*>(info->representedObject.get());
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes->bytes(), std::vector<char>(150'000, 'x'));
}

}  // namespace
}  // namespace orvo
