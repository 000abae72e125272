#include "zor/medialib/DiStackedVideoLayout.h"

namespace zor::medialib {

DiStackedVideoLayout::DiStackedVideoLayout(unsigned w, unsigned h) : VideoLayout(w, h) {}

VideoLayout::VideoResolution DiStackedVideoLayout::adjust_resolution_to_pane(
    unsigned short /*index*/, VideoResolution size) const {
    return {size.width, 2 * size.height};
}

std::unique_ptr<VideoLayout> DiStackedVideoLayout::clone() const {
    return std::unique_ptr<VideoLayout>(new DiStackedVideoLayout(*this));
}

void DiStackedVideoLayout::initialize() {
    [[maybe_unused]] const std::uint32_t W = width, H = height, g = gap / 2;
    panes.clear();
    add_pane(0, W, 0, H / 2);
    add_pane(0, W, H / 2, H);
}

}  // namespace zor::medialib
