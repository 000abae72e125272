#include "zor/medialib/DiSideVideoLayout.h"

namespace zor::medialib {

DiSideVideoLayout::DiSideVideoLayout(unsigned w, unsigned h) : VideoLayout(w, h) {}

VideoLayout::VideoResolution DiSideVideoLayout::adjust_resolution_to_pane(
    unsigned short /*index*/, VideoResolution size) const {
    return {2 * size.width + gap, 2 * size.height + gap};
}

std::unique_ptr<VideoLayout> DiSideVideoLayout::clone() const {
    return std::unique_ptr<VideoLayout>(new DiSideVideoLayout(*this));
}

void DiSideVideoLayout::initialize() {
    [[maybe_unused]] const std::uint32_t W = width, H = height, g = gap / 2;
    panes.clear();
    add_pane(0, W / 2 - g, 0, H);
    add_pane(W / 2 + g, W, 0, H);
}

}  // namespace zor::medialib
