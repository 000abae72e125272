#include "zor/medialib/MonoVideoLayout.h"

namespace zor::medialib {

MonoVideoLayout::MonoVideoLayout(unsigned w, unsigned h, bool is_primary)
    : VideoLayout(w, h), primary(is_primary) {}

MonoVideoLayout::MonoVideoLayout(VideoResolution resolution, bool is_primary)
    : VideoLayout(resolution), primary(is_primary) {}

VideoLayout::VideoResolution MonoVideoLayout::adjust_resolution_to_pane(
    unsigned short /*index*/, VideoResolution size) const {
    return size;
}

std::unique_ptr<VideoLayout> MonoVideoLayout::clone() const {
    return std::unique_ptr<VideoLayout>(new MonoVideoLayout(*this));
}

void MonoVideoLayout::initialize() {
    panes.clear();
    add_pane(0, width, 0, height);
}

}  // namespace zor::medialib
