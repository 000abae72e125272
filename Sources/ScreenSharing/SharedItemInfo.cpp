/*
 * Answers a thumbnail request in up to two steps: the cached picture at once, then, on refresh, a
 * new capture made on a queue worker. The worker fills an Answer, updates the cache and posts the
 * Answer to the GUI thread, where the completion runs unless loading was cancelled. The Answer
 * holds the record, which therefore lives until then.
 */
#include "ScreenSharing/SharedItemInfo.h"

#include <zor/medialib/X11Connection.h>

#include "Core/Base/GuiExecutor.h"
#include "Core/Base/ThreadCheck.h"
#include "ScreenSharing/SharedDisplayImageLoader.h"
#include "ScreenSharing/SharedItemCaptureQueue.h"
#include "ScreenSharing/SharedItemImageCache.h"
#include "ScreenSharing/SharedWindowImageLoader.h"

namespace orvo {

namespace {

// One request's answer, carried from the worker to the GUI thread whole, so
// that the record and the caller's completion end on the GUI thread.
struct Answer {
    std::shared_ptr<SharedItemInfo> info;
    SharedItemInfoProtocol::Completion completion;
    std::shared_ptr<const SharedItemPixels> pixels;
    std::optional<SharedItemImageError> error;
};

}  // namespace

std::shared_ptr<SharedItemInfo> SharedItemInfo::create(
    QString title, QImage icon, qint64 itemID,
    std::shared_ptr<const SharedItemImageLoader> imageLoader, GuiExecutor& executor,
    std::shared_ptr<SharedItemCaptureQueue> queue) {
    // The constructor is private, which rules out make_shared; shared ownership is required
    // because loading calls shared_from_this(). Each record holds the queue, so the shared one
    // lasts as long as any record using it.
    return std::shared_ptr<SharedItemInfo>(
        new SharedItemInfo(std::move(title), std::move(icon), itemID, std::move(imageLoader),
                           executor, queue ? std::move(queue) : SharedItemCaptureQueue::shared()));
}

SharedItemInfo::SharedItemInfo(QString title, QImage icon, qint64 itemID,
                               std::shared_ptr<const SharedItemImageLoader> imageLoader,
                               GuiExecutor& executor, std::shared_ptr<SharedItemCaptureQueue> queue)
    : title_(std::move(title)),
      icon_(std::move(icon)),
      itemID_(itemID),
      imageLoader_(std::move(imageLoader)),
      executor_(executor),
      queue_(std::move(queue)) {}

SharedItemInfo::~SharedItemInfo() = default;

QImage SharedItemInfo::imageFromPixels(std::shared_ptr<const SharedItemPixels> pixels) {
    // The buffer must hold four bytes per pixel, or the QImage would read past its end: 320x180
    // needs 230400 bytes.
    if (!pixels || pixels->width <= 0 || pixels->height <= 0 ||
        pixels->bytes.size() < std::size_t(pixels->width) * pixels->height * 4) {
        return {};
    }
    // QImage does not copy the bytes, so a heap-allocated shared_ptr keeps them alive; the cleanup
    // function deletes it when the last QImage sharing them goes.
    const auto* holder = new std::shared_ptr<const SharedItemPixels>(pixels);
    return QImage(
        pixels->bytes.data(), int(pixels->width), int(pixels->height), int(pixels->width * 4),
        pixels->opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied,
        [](void* held) { delete static_cast<std::shared_ptr<const SharedItemPixels>*>(held); },
        const_cast<std::shared_ptr<const SharedItemPixels>*>(holder));
}

bool SharedItemInfo::loadImageWithBoundingSize(QSize boundingSize, bool refreshNeeded,
                                               Completion completion) {
    ORVO_DCHECK_GUI_THREAD();
    if (!imageLoader_) {
        return false;
    }
    SharedItemImageCache& cache = SharedItemImageCache::cache();
    const SharedItemImageCache::Key key{imageLoader_->kind(), itemID_};
    bool delivered = false;
    // The completion runs here before the method returns. The result is true for a cached picture
    // even when no completion was given.
    if (auto cached = cache.imageForKey(key)) {
        delivered = true;
        if (completion) {
            completion(imageFromPixels(std::move(cached)), QString());
        }
    }
    if (!refreshNeeded) {
        return delivered;
    }
    auto answer = std::make_shared<Answer>();
    answer->info = shared_from_this();
    // Moved only now, after the cached picture has used it: with refresh, one completion can be
    // called twice.
    answer->completion = std::move(completion);
    const SharedItemSize box{boundingSize.width(), boundingSize.height()};
    // Read before queueing, so a clear while the task waits or runs keeps its picture out of the
    // cache.
    const std::uint64_t generation = cache.generation();
    // The item's number as affinity keeps its captures in order, so the latest request stores
    // last. The task copies key, box and loader, because the record's own fields may change on the
    // GUI thread meanwhile.
    queue_->enqueue(
        static_cast<std::uint64_t>(itemID_),
        [answer = std::move(answer), loader = imageLoader_, key, box, generation,
         executor = &executor_](zor::screencapturelib::x11::Connection* connection) mutable {
            auto take = [&](std::shared_ptr<const SharedItemPixels> pixels,
                            std::optional<SharedItemImageError> error) {
                answer->pixels = std::move(pixels);
                answer->error = std::move(error);
            };
            loader->loadImageForItemID(key.second, box, connection, take);
            // Covers a loader that delivered neither, so the posted call can rely on error
            // whenever pixels is null.
            if (!answer->pixels && !answer->error) {
                take(nullptr, key.first == SharedItemKind::window ? windowImageError()
                                                                  : displayImageError());
            }
            // A failed capture removes the item's picture.
            SharedItemImageCache::cache().storeImage(answer->pixels, key, generation);
            // Taken before the call below, whose arguments have no fixed evaluation order and
            // which empties answer by the move.
            QObject* context = answer->info.get();
            // Moved so that the worker keeps no reference. Were it to drop the last one, the
            // record could end the queue on the worker's own thread, which cannot join itself.
            executor->post(context, [answer = std::move(answer)] {
                // Checked on the GUI thread, where the flag is set. A cancelled request has still
                // updated the cache by now; only its completion is skipped.
                if (answer->info->shouldCancelImageLoading() || !answer->completion) {
                    return;
                }
                if (answer->pixels) {
                    answer->completion(imageFromPixels(answer->pixels), QString());
                } else {
                    answer->completion(QImage(),
                                       QString::fromStdString(answer->error->description));
                }
            });
        });
    return delivered;
}

}  // namespace orvo
