/*
 * Places two panes side by side in the upper half and one centred below them.
 */
#include "zor/medialib/TriVideoLayout.h"

namespace zor::medialib {

TriVideoLayout::TriVideoLayout(unsigned w, unsigned h) : VideoLayout(w, h) {}

VideoLayout::VideoResolution TriVideoLayout::adjust_resolution_to_pane(unsigned short /*index*/,
                                                                       VideoResolution size) const {
    return {2 * size.width + gap, 2 * size.height + gap};
}

std::unique_ptr<VideoLayout> TriVideoLayout::clone() const {
    return std::unique_ptr<VideoLayout>(new TriVideoLayout(*this));
}

void TriVideoLayout::initialize() {
    [[maybe_unused]] const std::uint32_t W = width, H = height, g = gap / 2;
    panes.clear();
    add_pane(0, W / 2 - g, 0, H / 2 - g);
    add_pane(W / 2 + g, W, 0, H / 2 - g);
    // The lower pane spans the middle half of the width, 160 to 480 for 640, and starts half a gap
    // below the centre line.
    add_pane(W / 4, W / 4 * 3, H / 2 + g, H);
}

}  // namespace zor::medialib
