/*
 * Looks up a monitor by its RandR name, has the X connection grab that area already shrunk, and
 * passes either the pixels or the error to the completion before returning.
 */
#include "ScreenSharing/SharedDisplayImageLoader.h"

#include <zor/medialib/X11Connection.h>

namespace orvo {

namespace x11 = zor::screencapturelib::x11;

SharedItemImageError displayImageError() {
    return {2, "Could not load display image for sharing"};
}

void SharedDisplayImageLoader::loadImageForItemID(std::int64_t displayID,
                                                  SharedItemSize boundingSize,
                                                  x11::Connection* connection,
                                                  const Completion& completion) const {
    std::optional<x11::Rect> area;
    // Without a connection or with an id of 0 or less, area stays empty, and the test below then
    // fails before it dereferences connection.
    if (connection && displayID > 0) {
        for (const x11::MonitorInfo& monitor : connection->RandrMonitors()) {
            if (static_cast<std::int64_t>(monitor.name) == displayID) {
                area = monitor.bounds;
                break;
            }
        }
    }
    auto pixels = std::make_shared<x11::ThumbnailPixels>();
    // Gives the target size for a source size: 1920x1080 in a 320x240 box becomes 320x180.
    const auto fit = [boundingSize](long width, long height) {
        const SharedItemSize size = sharedItemThumbnailSize({width, height}, boundingSize);
        return std::pair<long, long>(size.width, size.height);
    };
    if (!area || !connection->GrabAreaThumbnail(*area, fit, *pixels) || pixels->width == 0) {
        completion(nullptr, displayImageError());
        return;
    }
    completion(std::move(pixels), std::nullopt);
}

}  // namespace orvo
