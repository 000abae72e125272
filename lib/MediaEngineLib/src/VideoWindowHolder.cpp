#include "endpoint/VideoWindowHolder.h"

#include <utility>

namespace endpoint {

VideoWindowHolder::~VideoWindowHolder() = default;

void VideoWindowHolder::set_video_target(const VideoTarget& target, video_target_type type) {
    slot(type) = target;
}

void VideoWindowHolder::set_video_target(VideoTarget&& target, video_target_type type) {
    slot(type) = std::move(target);
}

const VideoTarget& VideoWindowHolder::get_video_target(video_target_type type) const {
    return slot(type);
}

}  // namespace endpoint
