// What captures one item of the share picker: the sizing rule of the
// thumbnails, the loaders' errors and their common interface. Plain types
// only: loaders run on the capture workers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zor::screencapturelib::x11 {
class Connection;
struct ThumbnailPixels;
}  // namespace zor::screencapturelib::x11

namespace orvo {

using SharedItemPixels = zor::screencapturelib::x11::ThumbnailPixels;

// Displays and windows are numbered apart; the cache keys on both.
enum class SharedItemKind { display, window };

struct SharedItemSize {
    long width = 0;
    long height = 0;
    bool operator==(const SharedItemSize&) const = default;
};

// The size a `picture` becomes within `box`: unchanged when it fits the box
// in one direction at least (never enlarged); else both sides divided by the
// larger of the two ratios, rounded up.
SharedItemSize sharedItemThumbnailSize(SharedItemSize picture, SharedItemSize box);

inline constexpr const char* kSharedImageLoaderErrorDomain = "SharedImageLoaderErrorDomain";

struct SharedItemImageError {
    int code = 0;  // 1 window, 2 display
    std::string description;
};

class SharedItemImageLoader {
public:
    // Exactly one of the picture and the error.
    using Completion = std::function<void(std::shared_ptr<const SharedItemPixels>,
                                          std::optional<SharedItemImageError>)>;

    virtual ~SharedItemImageLoader() = default;
    virtual SharedItemKind kind() const = 0;
    // Captures with the calling thread's `connection` (null without an X
    // server: then the error) and calls `completion` once, on this thread,
    // before returning.
    virtual void loadImageForItemID(std::int64_t itemID, SharedItemSize boundingSize,
                                    zor::screencapturelib::x11::Connection* connection,
                                    const Completion& completion) const = 0;
};

}  // namespace orvo
