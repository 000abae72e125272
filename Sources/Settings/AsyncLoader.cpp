/*
 * Loads files on up to three worker threads within limits per item and in total, and reports each
 * step to a handler on the GUI thread. A request is queued under one mutex; workers take its files
 * one by one, reserve room by file size, let the provider build an object and keep it until it is
 * removed. Each file has its own id, and dropping that id from the bookkeeping is what cancels it.
 * Statuses travel through the executor, and the handler's answer can drop the file or cancel
 * everything. Provider calls and thread joins are made without the mutex held.
 */
#include "Settings/AsyncLoader.h"

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "App/Bridge/EngineErrors.h"
#include "App/Bridge/FeedbackAttachmentRow.h"
#include "Core/Base/GuiExecutor.h"
#include "Core/Base/Log.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

namespace {

using Clock = std::chrono::steady_clock;
using ObjectPtr = std::shared_ptr<AsyncLoaderItemRepresentedObject>;
using ProviderPtr = std::shared_ptr<AsyncLoaderItemRepresentationProvider>;

constexpr char kLocalizedFailureReasonKey[] = "NSLocalizedFailureReason";

// The GUI side of one request: made, read and released on the GUI thread
// only (workers hold it but never touch it).
struct Sink {
    // Becomes null when the receiver is destroyed, and statuses still on their way are then
    // dropped.
    QPointer<QObject> receiver;
    AsyncLoader::ProgressHandler handler;
    QList<QUrl> urls;
};

// One file of one request. The id is new for each request, so two loads of the same URL can be
// told apart while the older one is still ending.
struct Item {
    std::string uuid;
    std::string key;   // the URL's text
    std::string path;  // local path; empty for a URL that names no local file
    qsizetype index = 0;  // into the request's URLs
    // Written by the loading worker; read by others once filed.
    std::uint64_t size = 0;
    ObjectPtr object;
    std::uint64_t reserved = 0;  // guarded by Core::mutex
    // Set on the GUI thread when a re-queue replaces the item: its statuses
    // not yet delivered are dropped there, so none arrives after the
    // re-queue.
    std::shared_ptr<std::atomic<bool>> superseded = std::make_shared<std::atomic<bool>>(false);
};
using ItemPtr = std::shared_ptr<Item>;

struct Request {
    Request(GuiExecutor& e, std::shared_ptr<Sink> s) : executor(e), sink(std::move(s)) {}
    // The last holder may be a worker: the sink goes back to the GUI thread.
    ~Request() { executor.Post([sink = std::move(sink)] {}); }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    GuiExecutor& executor;
    std::shared_ptr<Sink> sink;
    std::deque<ItemPtr> items;  // guarded by Core::mutex: not yet started
};
using RequestPtr = std::shared_ptr<Request>;

// One status, in plain types until it reaches the GUI thread.
struct Report {
    // 0 started, 1 in progress, 2 loaded, 3 failed, 4 cancelled. Only 0 and 1 let the handler's
    // answer have an effect.
    std::uint32_t state = 0;
    double progress = 0;
    std::int64_t errorCode = 0;
    std::optional<AsyncLoaderProviderError> underlying;
    std::uint64_t size = 0;
};

// qtTrId returns the id itself when no translation is found. A translation carries %1, the id
// carries %@, and both have to be filled.
QString fill(const QString& text, const QString& a) {
    if (text.contains(QLatin1String("%1"))) {
        return text.arg(a);
    }
    // The catalog's key itself, with its own placeholder.
    QString out = text;
    const qsizetype at = out.indexOf(QLatin1String("%@"));
    return at < 0 ? out : out.replace(at, 2, a);
}

QString fill(const QString& text, const QString& a, const QString& b) {
    if (text.contains(QLatin1String("%1"))) {
        // The two-argument form replaces both markers in one pass, so a "%2" inside the URL is not
        // taken for a marker.
        return text.arg(a, b);
    }
    QString out = text;
    const qsizetype first = out.indexOf(QLatin1String("%@"));
    if (first >= 0) {
        out.replace(first, 2, a);
    }
    // The search goes on behind the inserted text, so a "%ld" that happens to be part of the URL
    // is left alone.
    const qsizetype second = out.indexOf(QLatin1String("%ld"), first < 0 ? 0 : first + a.size());
    if (second >= 0) {
        out.replace(second, 3, b);
    }
    return out;
}

AppError loadingError(std::int64_t code, const QUrl& url, std::uint64_t maxFileSize,
                      const std::optional<AsyncLoaderProviderError>& underlying) {
    const QString descriptionKey = QString::fromLatin1(kLocalizedDescriptionKey);
    const QString reasonKey = QString::fromLatin1(kLocalizedFailureReasonKey);
    AppError error{QString::fromLatin1(kAsyncLoaderErrorDomain), code, {}};
    switch (code) {
        case kAsyncLoaderErrorInvalidURL:
            //% "Invalid file URL"
            error.userInfo.insert(descriptionKey, qtTrId("Invalid file URL"));
            //% "Cannot load file at URL '%1'."
            error.userInfo.insert(reasonKey,
                                  fill(qtTrId("Cannot load file at URL '%@'."), url.toString()));
            break;
        case kAsyncLoaderErrorFileTooBig:
            //% "File size is too big"
            error.userInfo.insert(descriptionKey, qtTrId("File size is too big"));
            //% "Size of file at URL '%1' is greather then %2 bytes."
            error.userInfo.insert(
                reasonKey, fill(qtTrId("Size of file at URL '%@' is greather then %ld bytes."),
                                url.toString(), QString::number(maxFileSize)));
            break;
        case kAsyncLoaderErrorNoFreeSpace:
            //% "No more free space left to cache this file"
            error.userInfo.insert(descriptionKey,
                                  qtTrId("No more free space left to cache this file"));
            break;
        case kAsyncLoaderErrorLoadingFailed:
            //% "File loading is failed"
            error.userInfo.insert(descriptionKey, qtTrId("File loading is failed"));
            break;
        default:
            // A code not known here is replaced by the generic one, so the error's code and its
            // text agree.
            error.code = kAsyncLoaderErrorGeneric;
            //% "Generic loading error"
            error.userInfo.insert(descriptionKey, qtTrId("Generic loading error"));
            break;
    }
    // The provider's or file system's own error travels inside the loader's error, under a key of
    // its own.
    if (underlying) {
        const AppError original{
            QString::fromStdString(underlying->domain),
            underlying->code,
            {{descriptionKey, QString::fromStdString(underlying->description)}}};
        error.userInfo.insert(QString::fromLatin1(kAsyncLoaderErrorUserInfoOriginalError),
                              QVariant::fromValue(original));
    }
    return error;
}

AsyncLoaderProviderError fileSystemError(const std::error_code& ec) {
    return {ec.category().name(), ec.value(), ec.message()};
}

}  // namespace

// All state shared by the GUI thread and the workers. A file's id moves from processing (queued)
// to inProgress (being loaded) and ends as a key of loaded; a file whose id is in neither of the
// first two while a worker has it counts as cancelled.
struct AsyncLoader::Core {
    // A limit of 0 means no limit and is stored as the largest value, so the comparisons need no
    // special case.
    Core(GuiExecutor& e, std::uint64_t single, std::uint64_t total)
        : executor(e),
          maxSingle(single == 0 ? UINT64_MAX : single),
          maxTotal(total == 0 ? UINT64_MAX : total) {}

    GuiExecutor& executor;
    const std::uint64_t maxSingle;
    const std::uint64_t maxTotal;
    // Handed to posted statuses, so that an answer given after the loader is gone finds nothing to
    // act on.
    std::weak_ptr<Core> self;
    // How long a file must have been loading before its progress is reported, 2 seconds unless
    // changed. Kept as plain ticks so that workers can read it without the mutex; a change applies
    // to running loads too.
    std::atomic<Clock::rep> reportDelay{std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::seconds(2))
                                            .count()};

    mutable std::mutex mutex;
    std::condition_variable idle;
    // Guarded by mutex.
    std::weak_ptr<AsyncLoaderItemRepresentationProvider> provider;
    // Set while running workers wind down after a cancel, and cleared by the last one to end. New
    // requests are ignored for as long as it is set.
    bool canceled = false;
    bool stable = false;
    std::size_t active = 0;
    // The sum of the reservations of all items, loading and loaded; it never exceeds maxTotal.
    std::uint64_t used = 0;
    // Which item a URL currently stands for, be it queued, loading or loaded. A re-queue points
    // the URL to the new item.
    std::unordered_map<std::string, std::string> urlToId;
    std::unordered_map<std::string, ItemPtr> loaded;
    std::unordered_set<std::string> processing;
    std::unordered_set<std::string> inProgress;
    // Items being loaded, so that a re-queue or removal can release them.
    std::unordered_map<std::string, ItemPtr> loadingItems;
    std::deque<RequestPtr> contexts;
    RequestPtr current;
    std::list<std::thread> threads;
    // Workers that are done but not yet joined. A thread adds itself under the mutex as its last
    // piece of bookkeeping.
    std::vector<std::thread::id> ended;

    struct Cleanup {
        ObjectPtr object;
        std::string path;
    };

    // Statuses.

    // Any thread, with or without mutex held.
    void post(const RequestPtr& request, const Item& item, Report report) {
        // Tested here and again on delivery: a re-queue may come while the status is waiting in
        // the executor.
        if (item.superseded->load()) {
            return;
        }
        const bool withResult = report.state <= 1;
        // The flag and the sink are shared pointers, so they stay valid even if the item is gone
        // by the time this runs.
        executor.Post([sink = request->sink, weak = self, uuid = item.uuid, index = item.index,
                       superseded = item.superseded, maxFileSize = maxSingle,
                       report = std::move(report), withResult] {
            if (superseded->load() || !sink->receiver || !sink->handler) {
                return;
            }
            const QUrl url = sink->urls.value(index);
            auto status = std::make_shared<AsyncLoaderItemStatus>();
            status->state = report.state;
            status->progress = report.progress;
            if (report.errorCode != 0) {
                status->error = loadingError(report.errorCode, url, maxFileSize, report.underlying);
            }
            if (report.size != 0) {
                status->userInfo.insert(QString::fromLatin1(kAsyncLoaderSizeNumberKey),
                                        QVariant::fromValue<qulonglong>(report.size));
            }
            const ResultHandler result = [weak, uuid, withResult](int answer) {
                if (!withResult) {
                    return;
                }
                if (const auto core = weak.lock()) {
                    core->answer(uuid, answer);
                }
            };
            sink->handler(url, status, result);
        });
    }

    void answer(const std::string& uuid, int answer) {
        if (answer == kAnswerCancelAll) {
            cancelAll();
        } else if (answer == kAnswerDropItem) {
            std::lock_guard lock(mutex);
            // With its id gone, the worker finds the file cancelled at its next check and ends it
            // there, giving back the reservation.
            processing.erase(uuid);
            inProgress.erase(uuid);
        }
    }

    // Bookkeeping, with mutex held.

    void releaseLocked(Item& item) {
        used -= item.reserved;
        // Set to 0 so that a second release takes nothing off. An item may be released when it is
        // forgotten and again when its worker ends it.
        item.reserved = 0;
    }

    void forgetURLLocked(const Item& item) {
        const auto it = urlToId.find(item.key);
        // The id is compared because the URL may belong to a newer item by now, whose entry must
        // stay when the older one ends late.
        if (it != urlToId.end() && it->second == item.uuid) {
            urlToId.erase(it);
        }
    }

    // The item known for `key` goes: its reservation back, its statuses
    // silenced when `silence`, a loaded one's object to `cleanups`.
    void forgetKnownLocked(const std::string& key, bool silence, std::vector<Cleanup>& cleanups) {
        const auto known = urlToId.find(key);
        if (known == urlToId.end()) {
            return;
        }
        const std::string id = known->second;
        urlToId.erase(known);
        processing.erase(id);
        inProgress.erase(id);
        if (const auto it = loaded.find(id); it != loaded.end()) {
            // A loaded item is in no queue, so the search below is not needed for it.
            releaseLocked(*it->second);
            if (silence) {
                it->second->superseded->store(true);
            }
            if (it->second->object) {
                cleanups.push_back({std::move(it->second->object), it->second->path});
            }
            loaded.erase(it);
            return;
        }
        // Queued or loading: find it to release what it holds now.
        auto visit = [&](const ItemPtr& item) {
            if (item->uuid == id) {
                releaseLocked(*item);
                if (silence) {
                    item->superseded->store(true);
                }
            }
        };
        if (current) {
            std::for_each(current->items.begin(), current->items.end(), visit);
        }
        for (const auto& request : contexts) {
            std::for_each(request->items.begin(), request->items.end(), visit);
        }
        // The worker keeps running; it notices by the missing id. Its reservation is free at once,
        // so a new load of the same URL can use that room.
        if (const auto it = loadingItems.find(id); it != loadingItems.end()) {
            visit(it->second);
        }
    }

    void cleanup(std::vector<Cleanup>& cleanups) {
        if (cleanups.empty()) {
            return;
        }
        ProviderPtr strong;
        {
            std::lock_guard lock(mutex);
            // The provider is called after the mutex is released, so it may take its time or call
            // back into the loader. If it is gone, the objects are simply let go.
            strong = provider.lock();
        }
        if (strong) {
            for (const Cleanup& c : cleanups) {
                strong->cleanupRepresentationObject(c.object, c.path);
            }
        }
        cleanups.clear();
    }

    // Cancelling.

    void cancelAll() {
        std::vector<std::pair<RequestPtr, ItemPtr>> dropped;
        {
            std::lock_guard lock(mutex);
            if (active == 0) {
                return;  // nothing runs, so nothing is queued
            }
            // Queued files are taken out here. Those being loaded are left to their workers, which
            // see this flag at their next check and end them.
            canceled = true;
            auto drop = [&](const RequestPtr& request) {
                for (ItemPtr& item : request->items) {
                    processing.erase(item->uuid);
                    forgetURLLocked(*item);
                    releaseLocked(*item);
                    // The request is kept with the item, since its sink is needed to post the
                    // status once the mutex is free.
                    dropped.emplace_back(request, std::move(item));
                }
                request->items.clear();
            };
            if (current) {
                drop(current);
            }
            for (const auto& request : contexts) {
                drop(request);
            }
            contexts.clear();
        }
        for (const auto& [request, item] : dropped) {
            post(request, *item, Report{4, 0.0, 0, std::nullopt, 0});
        }
    }

    // Workers.

    std::size_t wanted(std::size_t files) const {
        return AsyncLoader::wantedWorkers(files, stable);
    }

    bool isCanceledFor(const Item& item) {
        std::lock_guard lock(mutex);
        return canceled || (inProgress.count(item.uuid) == 0 && processing.count(item.uuid) == 0);
    }

    // The reservation made, or nullopt when the item counts as cancelled.
    std::optional<std::uint64_t> reserve(Item& item) {
        std::lock_guard lock(mutex);
        if (canceled || inProgress.count(item.uuid) == 0) {
            return std::nullopt;
        }
        // When the file does not fit, nothing is taken and the room left is returned, which is
        // less than the size. With a total of 100, 70 used and a file of 40 the answer is 30, and
        // the caller sees 30 != 40.
        const std::uint64_t left = maxTotal - used;
        if (left >= item.size) {
            used += item.size;
            item.reserved = item.size;
            return item.size;
        }
        return left;
    }

    bool next(ItemPtr& item, RequestPtr& request) {
        std::lock_guard lock(mutex);
        if (canceled) {
            return false;
        }
        // Moves on to the next request only when the current one has no file left to hand out. Its
        // files may still be loading in other workers, each of which holds the request itself.
        while (!current || current->items.empty()) {
            if (contexts.empty()) {
                return false;
            }
            current = std::move(contexts.front());
            contexts.pop_front();
        }
        item = std::move(current->items.front());
        current->items.pop_front();
        request = current;
        // A file forgotten while queued is handed out all the same: it
        // counts as cancelled at its first check.
        if (processing.erase(item->uuid) != 0) {
            inProgress.insert(item->uuid);
            loadingItems.emplace(item->uuid, item);
        }
        return true;
    }

    // A file that did not load: what it holds goes back, and its last
    // status is posted.
    // Posted with the URL's release, so a later request of the URL reports
    // after it.
    void fileEnded(Item& item, const RequestPtr& request, Report report) {
        std::lock_guard lock(mutex);
        releaseLocked(item);
        forgetURLLocked(item);
        inProgress.erase(item.uuid);
        processing.erase(item.uuid);
        loadingItems.erase(item.uuid);
        post(request, item, std::move(report));
    }

    // A file that loaded: kept, unless it was forgotten or cancelled since
    // its last check.
    bool fileLoaded(const ItemPtr& itemPtr, const RequestPtr& request) {
        Item& item = *itemPtr;
        std::lock_guard lock(mutex);
        loadingItems.erase(item.uuid);
        // Removing the id and filing the item happen under one lock, so a removal from the GUI
        // thread comes either before, and the file is cancelled, or after, and it finds a loaded
        // item.
        const bool kept = !canceled && inProgress.erase(item.uuid) != 0;
        if (kept) {
            // The reservation shrinks to what the object holds.
            used -= item.reserved - item.size;
            item.reserved = item.size;
            loaded.emplace(item.uuid, itemPtr);
        } else {
            releaseLocked(item);
            forgetURLLocked(item);
            processing.erase(item.uuid);
        }
        post(request, item,
             kept ? Report{2, 1.0, 0, std::nullopt, item.size}
                  : Report{4, 0.9, 0, std::nullopt, item.size});
        return kept;
    }

    void worker() {
        for (;;) {
            ItemPtr item;
            RequestPtr request;
            if (next(item, request)) {
                load(item, request);
                continue;
            }
            std::lock_guard lock(mutex);
            // A request may have been queued since next() came back empty. While this worker still
            // counted as active, loadItemsWithURLs may have started no other, so leaving now could
            // strand those files.
            if (!canceled && (!contexts.empty() || (current && !current->items.empty()))) {
                continue;
            }
            current.reset();
            ended.push_back(std::this_thread::get_id());
            if (--active == 0) {
                // The cancel is over only when the last worker is out; clearing the flag earlier
                // would let the others load on.
                canceled = false;
                idle.notify_all();
            }
            return;
        }
    }

    // Takes one file through all its checks to exactly one final status. Progress is 0.1 once the
    // size is known, 0.2 once room is reserved, up to 0.9 while the provider works and 1.0 when
    // loaded. Before each costly step it asks whether the file has been cancelled.
    void load(const ItemPtr& itemPtr, const RequestPtr& request) {
        Item& item = *itemPtr;
        const Clock::time_point start = Clock::now();
        const auto timeHasCome = [&] {
            return Clock::now() - start >= Clock::duration(reportDelay.load());
        };
        const auto report = [&](std::uint32_t state, double progress) {
            post(request, item, Report{state, progress, 0, std::nullopt, item.size});
        };
        const auto fail = [&](std::int64_t code, double progress,
                              std::optional<AsyncLoaderProviderError> underlying = std::nullopt) {
            fileEnded(item, request, Report{3, progress, code, std::move(underlying), item.size});
        };
        const auto cancel = [&](double progress) {
            fileEnded(item, request, Report{4, progress, 0, std::nullopt, item.size});
        };

        report(0, 0.0);
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::file_status st =
            item.path.empty() ? fs::file_status{} : fs::status(item.path, ec);
        // Only regular files: a FIFO or a device could block a worker for ever.
        if (item.path.empty() || !fs::is_regular_file(st)) {
            // A missing file, a directory or a URL without a local path gives the plain error.
            // Other failures, such as a denied permission, carry the system's error along.
            const bool missing = !ec || ec == std::errc::no_such_file_or_directory ||
                                 ec == std::errc::not_a_directory;
            fail(kAsyncLoaderErrorInvalidURL, 0.0,
                 missing ? std::nullopt : std::optional(fileSystemError(ec)));
            return;
        }
        if (isCanceledFor(item)) {
            cancel(0.0);
            return;
        }
        // The overload with an error code does not throw; an exception leaving the worker would
        // end the process.
        const std::uintmax_t size = fs::file_size(item.path, ec);
        if (ec) {
            fail(kAsyncLoaderErrorInvalidURL, 0.0, fileSystemError(ec));
            return;
        }
        item.size = size;
        if (timeHasCome()) {
            report(1, 0.1);
        }
        if (item.size > maxSingle) {
            fail(kAsyncLoaderErrorFileTooBig, 0.1);
            return;
        }
        if (isCanceledFor(item)) {
            cancel(0.1);
            return;
        }
        const std::optional<std::uint64_t> reserved = reserve(item);
        if (!reserved) {
            cancel(0.1);
            return;
        }
        // Less than the file's size means that it did not fit and that nothing was reserved.
        if (*reserved != item.size) {
            fail(kAsyncLoaderErrorNoFreeSpace, 0.1);
            return;
        }
        if (timeHasCome()) {
            report(1, 0.2);
        }

        ProviderPtr strong;
        {
            std::lock_guard lock(mutex);
            // Held for the whole load, so the provider cannot be destroyed in the middle of it.
            // Without a provider there is no object, and the file fails below.
            strong = provider.lock();
        }
        bool stopped = false;
        ObjectPtr object;
        if (strong) {
            // Must be called without the mutex held, as the cancel check and the final statuses
            // lock it themselves. Once stopped it answers false at every further call, so a
            // provider that goes on calling cannot cause a second final status.
            const AsyncLoaderItemRepresentationProvider::ProgressHandler progress =
                [&](double p, const AsyncLoaderProviderError* error) {
                    if (stopped) {
                        return false;
                    }
                    if (error != nullptr) {
                        stopped = true;
                        fail(kAsyncLoaderErrorLoadingFailed, 0.2, *error);
                        return false;
                    }
                    if (isCanceledFor(item)) {
                        stopped = true;
                        cancel(0.2);
                        return false;
                    }
                    if (timeHasCome()) {
                        // NaN is handled first, as clamp would pass it through. A p of 0.5 is
                        // reported as 0.2 + 0.7 * 0.5 = 0.55.
                        p = std::isnan(p) ? 1.0 : std::clamp(p, 0.0, 1.0);
                        report(1, 0.2 + 0.7 * p);
                    }
                    return true;
                };
            // Runs without the mutex, so other workers and the GUI thread are not held up during a
            // long load.
            object = strong->representationObjectForURL(item.path, progress);
        }
        const auto dropObject = [&] {
            if (object && strong) {
                strong->cleanupRepresentationObject(object, item.path);
            }
            object.reset();
        };
        // The progress handler has already posted the final status. The provider may have returned
        // an object all the same, and that is given back.
        if (stopped) {
            dropObject();
            return;
        }
        // From here on the size is what the object holds, not the file's. No object, or one of
        // size 0, counts as a failed load.
        item.size = object ? object->rawSize() : 0;
        if (item.size == 0) {
            dropObject();
            fail(kAsyncLoaderErrorLoadingFailed, 0.2);
            return;
        }
        std::uint64_t reservedNow = 0;
        {
            std::lock_guard lock(mutex);
            // Read under the mutex, because the GUI thread can release the reservation at any
            // moment.
            reservedNow = item.reserved;
        }
        // An object may be larger than the file it came from. It must fit in the room reserved by
        // file size, so a 100 byte file cannot yield an object of 150.
        if (item.size > maxSingle || item.size > reservedNow) {
            dropObject();
            fail(kAsyncLoaderErrorFileTooBig, 0.2);
            return;
        }
        if (isCanceledFor(item)) {
            dropObject();
            cancel(0.2);
            return;
        }
        if (timeHasCome()) {
            report(1, 0.9);
        }
        // Set before the item is filed, as infoForItemWithURL may read it as soon as it is.
        item.object = object;
        if (!fileLoaded(itemPtr, request)) {
            item.object.reset();
            dropObject();
        }
    }

    // Joins every worker that has ended; with mutex held, hands them out.
    std::list<std::thread> reapLocked() {
        std::list<std::thread> done;
        for (auto it = threads.begin(); it != threads.end();) {
            if (std::find(ended.begin(), ended.end(), it->get_id()) != ended.end()) {
                // The id is removed as well: once a thread is joined the system may give its id to
                // a new one, which would then be taken for ended.
                ended.erase(std::find(ended.begin(), ended.end(), it->get_id()));
                // The iterator is moved on before its node goes to the other list; otherwise the
                // loop would continue in done.
                done.splice(done.end(), threads, it++);
            } else {
                ++it;
            }
        }
        return done;
    }

    void waitIdle() {
        std::list<std::thread> all;
        {
            std::unique_lock lock(mutex);
            idle.wait(lock, [&] { return active == 0; });
            // With no worker active all threads are at their end, whether listed in ended or not.
            // They are taken out under the mutex and joined after it is released.
            all.swap(threads);
            ended.clear();
        }
        for (std::thread& t : all) {
            t.join();
        }
    }

    void removeAll() {
        // The order matters: cancel first so that the wait is short, then wait, then clear. With
        // all workers gone, nothing can add to the maps once they are emptied.
        cancelAll();
        waitIdle();
        std::vector<Cleanup> cleanups;
        {
            std::lock_guard lock(mutex);
            urlToId.clear();
            processing.clear();
            inProgress.clear();
            loadingItems.clear();
            for (auto& [id, item] : loaded) {
                if (item->object) {
                    cleanups.push_back({std::move(item->object), item->path});
                }
            }
            loaded.clear();
            contexts.clear();
            current.reset();
            canceled = false;
            used = 0;
        }
        cleanup(cleanups);
    }
};

AsyncLoader::AsyncLoader(GuiExecutor& executor, std::uint64_t maxSingleItemSize,
                         std::uint64_t maxTotalSize)
    : core_(std::make_shared<Core>(executor, maxSingleItemSize, maxTotalSize)) {
    // Done here because the shared pointer exists only after Core has been constructed.
    core_->self = core_;
}

AsyncLoader::~AsyncLoader() {
    // Waits for the workers, which use the core through a plain pointer, and joins their threads;
    // destroying a std::thread that is still joinable would end the process.
    core_->removeAll();
}

void AsyncLoader::setItemRepresentationProvider(
    std::weak_ptr<AsyncLoaderItemRepresentationProvider> p) {
    std::lock_guard lock(core_->mutex);
    // Only a weak reference is kept: the caller must keep the provider alive, or later loads fail
    // for want of an object.
    core_->provider = std::move(p);
}

void AsyncLoader::setStableLoadingEnabled(bool enabled) {
    std::lock_guard lock(core_->mutex);
    core_->stable = enabled;
}

bool AsyncLoader::isStableLoadingEnabled() const {
    std::lock_guard lock(core_->mutex);
    return core_->stable;
}

void AsyncLoader::setProgressReportDelay(std::chrono::steady_clock::duration delay) {
    core_->reportDelay.store(delay.count());
}

std::uint64_t AsyncLoader::maxSingleItemSize() const {
    return core_->maxSingle;
}

std::uint64_t AsyncLoader::maxTotalSize() const {
    return core_->maxTotal;
}

std::size_t AsyncLoader::wantedWorkers(std::size_t files, bool stableLoading) {
    // One worker for two files, at most three: 1 or 2 files give 1, 3 or 4 give 2, 5 and more give
    // 3. Stable loading caps it at one, so files load one after another.
    return std::clamp<std::size_t>((files + 1) / 2, 1, stableLoading ? 1 : 3);
}

// Queues all URLs as one request and returns without waiting. A URL already known is loaded anew,
// and what was held for it is given up.
void AsyncLoader::loadItemsWithURLs(const QList<QUrl>& urls, QObject* receiver,
                                    ProgressHandler handler) {
    ORVO_DCHECK_GUI_THREAD();
    if (urls.isEmpty()) {
        return;
    }
    auto sink = std::make_shared<Sink>();
    sink->receiver = receiver;
    sink->handler = std::move(handler);
    sink->urls = urls;
    auto request = std::make_shared<Request>(core_->executor, std::move(sink));
    std::unordered_set<std::string> keys;
    for (qsizetype i = 0; i < urls.size(); ++i) {
        const QUrl& url = urls[i];
        auto item = std::make_shared<Item>();
        item->uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        // The lookups in removeItemWithURL and infoForItemWithURL build the same encoded text; a
        // different form here would make them miss the item.
        item->key = url.toString(QUrl::FullyEncoded).toStdString();
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
            item->path = QFile::encodeName(url.toLocalFile()).toStdString();
        }
        item->index = i;
        // Checked before the shared state is touched, so the dropped request leaves earlier loads
        // as they were.
        if (!keys.insert(item->key).second) {
            return;  // the same URL twice: the whole request is dropped
        }
        request->items.push_back(std::move(item));
    }

    std::vector<Core::Cleanup> cleanups;
    std::list<std::thread> done;
    std::vector<ItemPtr> dropped;
    {
        std::lock_guard lock(core_->mutex);
        // While a cancel is winding down the request is ignored, and its handler gets no status.
        if (core_->canceled) {
            return;
        }
        for (const ItemPtr& item : request->items) {
            // The old item goes before the new id is entered, with its undelivered statuses
            // silenced, so the handler does not hear of the old load after the new one has begun.
            core_->forgetKnownLocked(item->key, true, cleanups);
            core_->urlToId[item->key] = item->uuid;
            core_->processing.insert(item->uuid);
        }
        const std::size_t wanted = core_->wanted(request->items.size());
        core_->contexts.push_back(request);
        done = core_->reapLocked();
        // Tops up to the wanted number, counting workers already running. A new worker cannot get
        // past its first lock until this block ends, so active is raised before that worker could
        // lower it.
        while (core_->active < wanted) {
            try {
                core_->threads.emplace_back([core = core_.get()] { core->worker(); });
            } catch (const std::system_error& e) {
                // Running with fewer workers than wanted is fine, as the files just wait longer;
                // only having none at all is handled below.
                log(LogLevel::Error, std::string("AsyncLoader: no worker: ") + e.what());
                break;
            }
            ++core_->active;
        }
        if (core_->active == 0) {
            // No worker could start: the files end here rather than wait.
            for (ItemPtr& item : request->items) {
                core_->processing.erase(item->uuid);
                core_->forgetURLLocked(*item);
                dropped.push_back(std::move(item));
            }
            request->items.clear();
        }
    }
    for (const ItemPtr& item : dropped) {
        core_->post(request, *item, Report{4, 0.0, 0, std::nullopt, 0});
    }
    for (std::thread& t : done) {
        // These workers have already signed off, so the join waits only for the thread itself to
        // finish.
        t.join();
    }
    core_->cleanup(cleanups);
}

void AsyncLoader::removeItemWithURL(const QUrl& url) {
    ORVO_DCHECK_GUI_THREAD();
    std::vector<Core::Cleanup> cleanups;
    {
        std::lock_guard lock(core_->mutex);
        // Statuses are not silenced here, unlike on a re-queue: a file still queued or loading
        // gets its final status from its worker.
        core_->forgetKnownLocked(url.toString(QUrl::FullyEncoded).toStdString(), false, cleanups);
    }
    core_->cleanup(cleanups);
}

void AsyncLoader::removeAll() {
    ORVO_DCHECK_GUI_THREAD();
    core_->removeAll();
}

void AsyncLoader::cancelItemsLoading() {
    ORVO_DCHECK_GUI_THREAD();
    core_->cancelAll();
}

std::optional<AsyncLoaderItemInfo> AsyncLoader::infoForItemWithURL(const QUrl& url) const {
    ORVO_DCHECK_GUI_THREAD();
    std::lock_guard lock(core_->mutex);
    const auto id = core_->urlToId.find(url.toString(QUrl::FullyEncoded).toStdString());
    if (id == core_->urlToId.end()) {
        return std::nullopt;
    }
    const auto it = core_->loaded.find(id->second);
    // The URL is known but still queued or loading, so there is nothing to give out yet.
    if (it == core_->loaded.end()) {
        return std::nullopt;
    }
    const Item& item = *it->second;
    // The object is shared, so the caller's copy stays alive even after the item is removed.
    return AsyncLoaderItemInfo{QString::fromStdString(item.uuid), url, item.size, item.object};
}

bool AsyncLoader::isLoadingInProgress() const {
    return activeWorkersCount() != 0;
}

bool AsyncLoader::isCanceled() const {
    std::lock_guard lock(core_->mutex);
    return core_->canceled;
}

std::size_t AsyncLoader::activeWorkersCount() const {
    std::lock_guard lock(core_->mutex);
    return core_->active;
}

// Blocks the GUI thread until the last worker has ended. Statuses posted meanwhile are not
// delivered by this call but later, by the executor.
void AsyncLoader::waitForLoadingComplete() {
    ORVO_DCHECK_GUI_THREAD();
    core_->waitIdle();
}

// Counts queued and loading files as well as loaded ones.
std::size_t AsyncLoader::itemsCount() const {
    std::lock_guard lock(core_->mutex);
    return core_->urlToId.size();
}

// Includes the room reserved for files still loading, which counts by file size until the object's
// own size is known.
std::uint64_t AsyncLoader::totalItemsSize() const {
    std::lock_guard lock(core_->mutex);
    return core_->used;
}

std::uint64_t AsyncLoader::freeLimitSize() const {
    std::lock_guard lock(core_->mutex);
    return core_->maxTotal - core_->used;
}

}  // namespace orvo
