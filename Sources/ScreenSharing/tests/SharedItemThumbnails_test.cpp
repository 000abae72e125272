// The thumbnails' sizing rule, the (kind, id) cache and the record's
// delivery rules, over loaders that answer with known pictures on the
// capture workers (no X server needed).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <zor/medialib/X11Connection.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "Core/Base/GuiExecutor.h"
#include "ScreenSharing/SharedItemCaptureQueue.h"
#include "ScreenSharing/SharedItemImageCache.h"
#include "ScreenSharing/SharedItemInfo.h"
#include "ScreenSharing/tests/X11TestHelpers.h"

namespace orvo {
namespace {

using namespace x11test;

// `argb` as a 32-bit value: B, G, R, A in memory.
std::shared_ptr<SharedItemPixels> Picture(long w, long h, std::uint32_t bgra) {
    auto p = std::make_shared<SharedItemPixels>();
    p->width = w;
    p->height = h;
    // Four bytes a pixel with no padding between rows: 4x3 takes 48 bytes.
    p->bytes.resize(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < p->bytes.size(); i += 4) {
        // Copied as a whole value, so on a little-endian machine 0xFFFF0000 lies in memory as 00
        // 00 FF FF, which is opaque red.
        std::memcpy(p->bytes.data() + i, &bgra, 4);
    }
    return p;
}

// Answers with a picture of the asked box's size in `colour`, or fails; a
// held loader waits until released, so a test decides when it answers.
class KnownLoader final : public SharedItemImageLoader {
public:
    KnownLoader(SharedItemKind kind, std::uint32_t colour) : kind_(kind), colour_(colour) {}
    SharedItemKind kind() const override { return kind_; }
    void loadImageForItemID(std::int64_t, SharedItemSize box,
                            zor::screencapturelib::x11::Connection*,
                            const Completion& completion) const override {
        {
            // Blocks the capture worker, not the test's thread. The lock ends with this scope, so
            // hold() can be called while the completion runs.
            std::unique_lock lock(mutex_);
            released_.wait(lock, [this] { return !held_; });
        }
        // Counted after the wait, so a load that is still held does not show up here yet.
        ++calls;
        if (fail) {
            completion(nullptr, SharedItemImageError{1, "Could not load window image for sharing"});
        } else {
            // The picture is as large as the asked box, so its size tells a test which request it
            // came from.
            completion(Picture(box.width, box.height, colour_), std::nullopt);
        }
    }
    void hold(bool held) {
        {
            std::lock_guard lock(mutex_);
            held_ = held;
        }
        // More than one worker may be waiting on the same loader, so all are woken.
        released_.notify_all();
    }
    // Atomic because the test's thread sets it while the workers read it; the call counter is
    // shared the other way round.
    std::atomic<bool> fail{false};
    mutable std::atomic<int> calls{0};

private:
    SharedItemKind kind_;
    std::uint32_t colour_;
    mutable std::mutex mutex_;
    mutable std::condition_variable released_;
    bool held_ = false;
};

TEST(SharedItemThumbnailSize, FitsTheBoxKeepingTheAspectNeverEnlarging) {
    struct Case {
        SharedItemSize picture, box, expected;
    } cases[] = {
        {{2400, 1800}, {600, 450}, {600, 450}},
        {{3840, 2160}, {600, 450}, {600, 338}},  // scale 6.4, height rounded up
        {{1000, 300}, {600, 450}, {1000, 300}},  // larger in one direction only
        {{300, 200}, {600, 450}, {300, 200}},    // never enlarged
        {{600, 450}, {600, 450}, {600, 450}},
        {{1200, 450}, {600, 450}, {1200, 450}},  // the smaller ratio is 1
        {{1201, 451}, {600, 450}, {600, 226}},
        {{1800, 2400}, {600, 450}, {338, 450}},
        {{800, 600}, {0, 0}, {800, 600}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sharedItemThumbnailSize(c.picture, c.box), c.expected)
            << c.picture.width << "x" << c.picture.height;
    }
}

class SharedItemThumbnails : public ::testing::Test {
protected:
    void SetUp() override { SharedItemImageCache::cache().clearAsync(); }
    void TearDown() override {
        // Has to come first: a worker still held in the loader would never finish, and dropping
        // the queue joins the workers.
        windowLoader_->hold(false);
        // Every answer reaches the executor before the queue goes.
        queue_.reset();
        QCoreApplication::processEvents();
        SharedItemImageCache::cache().clearAsync();
    }
    std::shared_ptr<SharedItemInfo> Window(qint64 id) {
        return SharedItemInfo::create(QStringLiteral("w"), QImage(), id, windowLoader_, executor_,
                                      queue_);
    }

    // Declared before the queue and so destroyed after it, as answers from the workers are posted
    // to it.
    GuiExecutor executor_;
    std::shared_ptr<SharedItemCaptureQueue> queue_ = std::make_shared<SharedItemCaptureQueue>(2);
    std::shared_ptr<KnownLoader> windowLoader_ =
        std::make_shared<KnownLoader>(SharedItemKind::window, 0xFFFF0000u);
    std::shared_ptr<KnownLoader> displayLoader_ =
        std::make_shared<KnownLoader>(SharedItemKind::display, 0xFF00FF00u);
};

TEST_F(SharedItemThumbnails, ADisplayAndAWindowOfOneNumberAreTwoEntries) {
    using Key = SharedItemImageCache::Key;
    SharedItemImageCache& cache = SharedItemImageCache::cache();
    // The cache is checked by pointer below, so the sizes and pixel values of these two do not
    // matter.
    auto display = Picture(4, 3, 1);
    auto window = Picture(8, 6, 2);
    cache.storeImage(display, Key{SharedItemKind::display, 7});
    cache.storeImage(window, Key{SharedItemKind::window, 7});
    EXPECT_EQ(cache.imageForKey(Key{SharedItemKind::display, 7}), display);
    EXPECT_EQ(cache.imageForKey(Key{SharedItemKind::window, 7}), window);
    // A failed window capture removes the window's picture only.
    cache.storeImage(nullptr, Key{SharedItemKind::window, 7});
    EXPECT_EQ(cache.imageForKey(Key{SharedItemKind::window, 7}), nullptr);
    EXPECT_EQ(cache.imageForKey(Key{SharedItemKind::display, 7}), display);

    // Through the records: each gets its own picture.
    auto windowItem = Window(9);
    auto displayItem =
        SharedItemInfo::create(QStringLiteral("d"), QImage(), 9, displayLoader_, executor_, queue_);
    int delivered = 0;
    windowItem->loadImageWithBoundingSize(QSize(30, 20), true,
                                          [&](const QImage&, const QString&) { ++delivered; });
    displayItem->loadImageWithBoundingSize(QSize(10, 10), true,
                                           [&](const QImage&, const QString&) { ++delivered; });
    ASSERT_TRUE(WaitFor([&] { return delivered == 2; }));
    QImage w, d;
    // Without a refresh only the cache can answer, and it does so within the call. The 1x1 box has
    // no effect: the stored picture comes back in its own size.
    EXPECT_TRUE(windowItem->loadImageWithBoundingSize(
        QSize(1, 1), false, [&](const QImage& image, const QString&) { w = image; }));
    EXPECT_TRUE(displayItem->loadImageWithBoundingSize(
        QSize(1, 1), false, [&](const QImage& image, const QString&) { d = image; }));
    EXPECT_EQ(w.size(), QSize(30, 20));
    EXPECT_EQ(w.pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(d.size(), QSize(10, 10));
    EXPECT_EQ(d.pixel(0, 0), 0xFF00FF00u);
}

TEST_F(SharedItemThumbnails, ACachedPictureIsDeliveredWithinTheCallThenAFreshOneLater) {
    // 5x5 differs from the box asked for below, which tells the cached picture from the fresh one.
    SharedItemImageCache::cache().storeImage(Picture(5, 5, 0xFF123456u),
                                             {SharedItemKind::window, 42});
    auto item = Window(42);
    // Keeps the fresh picture back until the cached one has been checked.
    windowLoader_->hold(true);
    std::vector<QSize> sizes;
    const bool cached = item->loadImageWithBoundingSize(
        QSize(60, 45), true, [&](const QImage& image, const QString& error) {
            EXPECT_TRUE(error.isEmpty());
            sizes.push_back(image.size());
        });
    EXPECT_TRUE(cached);
    // No events have been processed since the request, so this picture can only have come from
    // within the call.
    ASSERT_EQ(sizes, std::vector<QSize>{QSize(5, 5)});
    windowLoader_->hold(false);
    ASSERT_TRUE(WaitFor([&] { return sizes.size() == 2; }));
    EXPECT_EQ(sizes[1], QSize(60, 45));
    // The fresh capture has also taken the place of the stored 5x5 picture.
    EXPECT_EQ(SharedItemImageCache::cache().imageForKey({SharedItemKind::window, 42})->width, 60);
}

TEST_F(SharedItemThumbnails, WithoutRefreshAndCacheNothingIsCapturedOrCalled) {
    auto item = Window(5);
    int calls = 0;
    EXPECT_FALSE(item->loadImageWithBoundingSize(QSize(60, 45), false,
                                                 [&](const QImage&, const QString&) { ++calls; }));
    // The record was given the queue too, so it has to go before the reset below can drop the last
    // reference.
    item.reset();
    queue_.reset();  // the last holder: joins the workers
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
    // The workers are joined by now, so a capture that had been queued would already be counted.
    EXPECT_EQ(windowLoader_->calls, 0);
}

TEST_F(SharedItemThumbnails, ACancelledRecordGetsNothingLaterButThePictureIsCached) {
    auto item = Window(11);
    windowLoader_->hold(true);
    int calls = 0;
    EXPECT_FALSE(item->loadImageWithBoundingSize(QSize(8, 8), true,
                                                 [&](const QImage&, const QString&) { ++calls; }));
    // Cancelled while the capture is held in the worker, so the answer is certain to come after
    // the cancellation.
    item->cancelImageLoading();
    windowLoader_->hold(false);
    // The callback is not expected to run, so the cache is what shows that the capture has
    // finished.
    ASSERT_TRUE(WaitFor([&] {
        return SharedItemImageCache::cache().imageForKey({SharedItemKind::window, 11}) != nullptr;
    }));
    // The answer holds its record until it has run on the GUI thread.
    std::weak_ptr<SharedItemInfo> answered = item;
    item.reset();
    ASSERT_TRUE(WaitFor([&] { return answered.expired(); }));
    EXPECT_EQ(calls, 0);
}

TEST_F(SharedItemThumbnails, AFailedCaptureRemovesThePictureAndDeliversTheError) {
    // Makes the first answer a success, so the failure has something to remove.
    SharedItemImageCache::cache().storeImage(Picture(5, 5, 1), {SharedItemKind::window, 3});
    windowLoader_->fail = true;
    auto item = Window(3);
    std::vector<std::pair<bool, QString>> answers;
    // True only says that a cached picture was delivered; it tells nothing about the capture that
    // follows.
    EXPECT_TRUE(item->loadImageWithBoundingSize(QSize(8, 8), true,
                                                [&](const QImage& image, const QString& error) {
                                                    answers.emplace_back(image.isNull(), error);
                                                }));
    ASSERT_TRUE(WaitFor([&] { return answers.size() == 2; }));
    // The cached picture arrives with an empty error, before the failure is known.
    EXPECT_EQ(answers[0], std::make_pair(false, QString()));
    EXPECT_EQ(answers[1],
              std::make_pair(true, QStringLiteral("Could not load window image for sharing")));
    EXPECT_EQ(SharedItemImageCache::cache().imageForKey({SharedItemKind::window, 3}), nullptr);
}

TEST_F(SharedItemThumbnails, AClearedCacheTakesNoPictureOfACaptureBegunBefore) {
    auto item = Window(21);
    // Holding the loader puts the clearing between the request and the capture's answer.
    windowLoader_->hold(true);
    int calls = 0;
    item->loadImageWithBoundingSize(QSize(8, 8), true,
                                    [&](const QImage&, const QString&) { ++calls; });
    // The picker closes while the capture runs.
    SharedItemImageCache::cache().clearAsync();
    windowLoader_->hold(false);
    // The requester still gets its answer; only the cache refuses the picture. Without this wait
    // the size could be 0 just because nothing had arrived yet.
    ASSERT_TRUE(WaitFor([&] { return calls == 1; }));
    EXPECT_EQ(SharedItemImageCache::cache().size(), 0u);
}

}  // namespace
}  // namespace orvo
