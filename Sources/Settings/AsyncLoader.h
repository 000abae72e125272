// Loads local files in the background under two size limits, one per file
// and one for all loaded files together, and reports each file's states on
// the GUI thread: started (0), loading (1), loaded (2), failed (3, with an
// "AsyncLoaderErrorDomain" error) or cancelled (4). A provider decides what
// loading a file makes; the loader keeps what it made for loaded files and
// hands it back to the provider when they are removed.
//
// Workers are std::threads that use no Qt types: what they report is made
// into an AsyncLoaderItemStatus on the GUI thread, through the GuiExecutor,
// and dropped when the request's receiver is gone by then.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QObject;

namespace orvo {

class GuiExecutor;
struct AsyncLoaderItemStatus;

// What a provider made of one file.
class AsyncLoaderItemRepresentedObject {
public:
    virtual ~AsyncLoaderItemRepresentedObject() = default;
    virtual std::uint64_t rawSize() const = 0;
};

// A provider's failure, in plain types: it is made on a worker. It becomes
// the underlying error ("originalError") of the loader's code 4.
struct AsyncLoaderProviderError {
    std::string domain;
    std::int64_t code = 0;
    std::string description;
};

class AsyncLoaderItemRepresentationProvider {
public:
    // Progress from 0.0 to 1.0 and an error or null; false asks the
    // provider to stop.
    using ProgressHandler =
        std::function<bool(double progress, const AsyncLoaderProviderError* error)>;

    virtual ~AsyncLoaderItemRepresentationProvider() = default;
    // On a worker, possibly for several files at once. Null: nothing made.
    virtual std::shared_ptr<AsyncLoaderItemRepresentedObject> representationObjectForURL(
        const std::string& path, const ProgressHandler& progress) = 0;
    // On the thread that removes the file, re-queues it or ends the loader.
    virtual void cleanupRepresentationObject(
        const std::shared_ptr<AsyncLoaderItemRepresentedObject>& object,
        const std::string& path) = 0;
};

// A loaded file.
struct AsyncLoaderItemInfo {
    QString uuid;
    QUrl url;
    std::uint64_t size = 0;
    std::shared_ptr<AsyncLoaderItemRepresentedObject> representedObject;
};

class AsyncLoader {
public:
    // The caller's answer to a status of state 0 or 1; any other value lets
    // loading go on. A result handler of a later state does nothing.
    enum Answer : int { kAnswerContinue = 0, kAnswerDropItem = 1, kAnswerCancelAll = 2 };
    using ResultHandler = std::function<void(int answer)>;
    using ProgressHandler = std::function<void(
        const QUrl& url, const std::shared_ptr<AsyncLoaderItemStatus>& status,
        const ResultHandler& result)>;

    static constexpr std::uint64_t kDefaultLimit = 10'485'760;

    // Limits in bytes; 0 means no limit. `executor` outlives the loader.
    explicit AsyncLoader(GuiExecutor& executor, std::uint64_t maxSingleItemSize = kDefaultLimit,
                         std::uint64_t maxTotalSize = kDefaultLimit);
    // Cancels, waits for every worker, and gives each represented object to
    // the provider.
    ~AsyncLoader();
    AsyncLoader(const AsyncLoader&) = delete;
    AsyncLoader& operator=(const AsyncLoader&) = delete;

    // Held weakly: a provider gone while files load makes them fail.
    void setItemRepresentationProvider(std::weak_ptr<AsyncLoaderItemRepresentationProvider> p);
    // One worker per request instead of up to three.
    void setStableLoadingEnabled(bool enabled);
    bool isStableLoadingEnabled() const;
    // How long a file loads before its state-1 statuses are reported.
    void setProgressReportDelay(std::chrono::steady_clock::duration delay);
    std::uint64_t maxSingleItemSize() const;
    std::uint64_t maxTotalSize() const;

    // GUI thread, as every entry below. Queues the URLs as one request and
    // returns at once; `handler` runs on the GUI thread for every status of
    // every file, while `receiver` lives. A request naming a URL twice, or
    // arriving while loading is cancelled, is dropped without any status. A
    // URL already known is forgotten first, as removeItemWithURL does.
    void loadItemsWithURLs(const QList<QUrl>& urls, QObject* receiver, ProgressHandler handler);
    // Forgets the file; one still queued or loading ends with state 4.
    void removeItemWithURL(const QUrl& url);
    // Cancels, waits for every worker, forgets every file.
    void removeAll();
    // Queued files end with state 4 at once, loading ones at their next
    // check; cancelled until the last worker has ended.
    void cancelItemsLoading();
    // The item when loaded.
    std::optional<AsyncLoaderItemInfo> infoForItemWithURL(const QUrl& url) const;
    bool isLoadingInProgress() const;
    bool isCanceled() const;
    std::size_t activeWorkersCount() const;
    // Blocks until every worker has ended.
    void waitForLoadingComplete();
    // Files queued, loading or loaded.
    std::size_t itemsCount() const;
    // Bytes reserved by loading files plus bytes of loaded ones.
    std::uint64_t totalItemsSize() const;
    std::uint64_t freeLimitSize() const;

    // The workers a request of `files` files wants: (files + 1) / 2, from 1
    // to 3, or 1 with stable loading.
    static std::size_t wantedWorkers(std::size_t files, bool stableLoading);

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

}  // namespace orvo
