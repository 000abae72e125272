/*
 * Maps item keys to shared thumbnails behind one mutex, together with a generation counter that
 * clearAsync() raises. A capture reads generation() when it is requested and hands it back to
 * storeImage(), which ignores the result if a clear came in between.
 */
#include "ScreenSharing/SharedItemImageCache.h"

namespace orvo {

SharedItemImageCache& SharedItemImageCache::cache() {
    static SharedItemImageCache instance;
    return instance;
}

// The returned pointer keeps the pixels alive even if the entry is replaced or cleared meanwhile.
std::shared_ptr<const SharedItemPixels> SharedItemImageCache::imageForKey(const Key& key) const {
    std::lock_guard lock(mutex_);
    auto it = images_.find(key);
    return it == images_.end() ? nullptr : it->second;
}

void SharedItemImageCache::storeImage(std::shared_ptr<const SharedItemPixels> image,
                                      const Key& key) {
    // Declared before the lock and so destroyed after it: if this was the last reference, the
    // pixels are freed with the mutex released.
    std::shared_ptr<const SharedItemPixels> replaced;
    std::lock_guard lock(mutex_);
    if (image) {
        replaced = std::exchange(images_[key], std::move(image));
    } else if (auto it = images_.find(key); it != images_.end()) {
        replaced = std::move(it->second);
        images_.erase(it);
    }
}

void SharedItemImageCache::storeImage(std::shared_ptr<const SharedItemPixels> image, const Key& key,
                                      std::uint64_t generation) {
    // Released after the lock.
    std::shared_ptr<const SharedItemPixels> replaced;
    std::lock_guard lock(mutex_);
    // Compared under the lock that clearAsync() takes. A capture that read 3 finds 4 after one
    // clear, and neither stores nor removes anything.
    if (generation != generation_) {
        return;
    }
    if (image) {
        replaced = std::exchange(images_[key], std::move(image));
    } else if (auto it = images_.find(key); it != images_.end()) {
        replaced = std::move(it->second);
        images_.erase(it);
    }
}

void SharedItemImageCache::clearAsync() {
    std::map<Key, std::shared_ptr<const SharedItemPixels>> dropped;
    std::lock_guard lock(mutex_);
    // Raised under the same lock as the swap, so no old capture can store between the two.
    ++generation_;
    dropped.swap(images_);
}

std::uint64_t SharedItemImageCache::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

std::size_t SharedItemImageCache::size() const {
    std::lock_guard lock(mutex_);
    return images_.size();
}

}  // namespace orvo
