// The last thumbnail of every share picker item, one per process, keyed on
// the item's kind and identifier (a display and a window of one number are
// two entries). Any thread: one mutex guards the entries.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "ScreenSharing/SharedItemImageLoader.h"

namespace orvo {

class SharedItemImageCache {
public:
    using Key = std::pair<SharedItemKind, std::int64_t>;

    static SharedItemImageCache& cache();

    std::shared_ptr<const SharedItemPixels> imageForKey(const Key& key) const;
    // Null removes the entry.
    void storeImage(std::shared_ptr<const SharedItemPixels> image, const Key& key);
    // As storeImage, unless the cache was cleared since `generation` was
    // read: a capture begun for a closed picker leaves nothing behind.
    void storeImage(std::shared_ptr<const SharedItemPixels> image, const Key& key,
                    std::uint64_t generation);
    // Empties the cache; captures in flight store nothing afterwards.
    void clearAsync();
    std::uint64_t generation() const;
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::map<Key, std::shared_ptr<const SharedItemPixels>> images_;
    std::uint64_t generation_ = 0;
};

}  // namespace orvo
