/*
 * Grabs one X window as a thumbnail fitted to a bounding size and reports pixels or an error
 * through the completion, which runs before the call returns.
 */
#include "ScreenSharing/SharedWindowImageLoader.h"

#include <zor/medialib/X11Connection.h>

namespace orvo {

namespace x11 = zor::screencapturelib::x11;

SharedItemImageError windowImageError() {
    return {1, "Could not load window image for sharing"};
}

void SharedWindowImageLoader::loadImageForItemID(std::int64_t windowNumber,
                                                 SharedItemSize boundingSize,
                                                 x11::Connection* connection,
                                                 const Completion& completion) const {
    auto pixels = std::make_shared<x11::ThumbnailPixels>();
    const auto fit = [boundingSize](long width, long height) {
        const SharedItemSize size = sharedItemThumbnailSize({width, height}, boundingSize);
        return std::pair<long, long>(size.width, size.height);
    };
    // A null connection or an id outside 1 to 0xFFFFFFFF ends here before the cast and the grab.
    // These cases and a failed grab all report the same error.
    if (!connection || windowNumber <= 0 || windowNumber > 0xFFFFFFFFll ||
        !connection->GrabWindowThumbnail(static_cast<unsigned long>(windowNumber), fit, *pixels)) {
        completion(nullptr, windowImageError());
        return;
    }
    completion(std::move(pixels), std::nullopt);
}

}  // namespace orvo
