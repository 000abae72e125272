/*
 * Places one pane centred in the upper half and two side by side below it.
 */
#include "zor/medialib/Tri1Over2VideoLayout.h"

namespace zor::medialib {

Tri1Over2VideoLayout::Tri1Over2VideoLayout(unsigned w, unsigned h) : VideoLayout(w, h) {}

VideoLayout::VideoResolution Tri1Over2VideoLayout::adjust_resolution_to_pane(
    unsigned short /*index*/, VideoResolution size) const {
    return {2 * size.width + gap, 2 * size.height + gap};
}

std::unique_ptr<VideoLayout> Tri1Over2VideoLayout::clone() const {
    return std::unique_ptr<VideoLayout>(new Tri1Over2VideoLayout(*this));
}

void Tri1Over2VideoLayout::initialize() {
    [[maybe_unused]] const std::uint32_t W = width, H = height, g = gap / 2;
    panes.clear();
    // The upper pane spans the middle half of the width: for 640 it runs from 160 to 480, with no
    // gap taken off its sides.
    add_pane(W / 4, W / 4 * 3, 0, H / 2 - g);
    add_pane(0, W / 2 - g, H / 2 + g, H);
    add_pane(W / 2 + g, W, H / 2 + g, H);
}

}  // namespace zor::medialib
