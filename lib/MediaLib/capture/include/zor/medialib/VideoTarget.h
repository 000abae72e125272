#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>

namespace zor::medialib {
class VideoView;
}

enum class VideoTargetType : std::int32_t { window = 0, consumer = 1, d3dimage = 2 };

// "window", "consumer", "d3dimage", or "<undefined>" above 2.
const char* ToString(VideoTargetType type);
std::ostream& operator<<(std::ostream& os, VideoTargetType type);

// Where video is shown: on this platform `handle` is the view; a target of
// kind consumer carries its frame consumer in object1 (VideoFrameConsumer.h).
struct VideoTarget {
    std::shared_ptr<zor::medialib::VideoView> handle;
    std::shared_ptr<void> object1;
    std::shared_ptr<void> object2;
    VideoTargetType type = VideoTargetType::window;
    std::int32_t extra = 0;

    VideoTarget() = default;
    // A target made from a window handle.
    explicit VideoTarget(std::shared_ptr<zor::medialib::VideoView> view)
        : handle(std::move(view)) {}

    bool is_set() const { return handle || object1 || object2; }

    // Equal type and extra and the same three objects.
    friend bool operator==(const VideoTarget& a, const VideoTarget& b) {
        return a.type == b.type && a.extra == b.extra && a.handle == b.handle &&
               a.object1 == b.object1 && a.object2 == b.object2;
    }
};
