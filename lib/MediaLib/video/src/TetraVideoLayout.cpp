/*
 * Splits the picture into four equal panes, two above two, with a gap between them.
 */
#include "zor/medialib/TetraVideoLayout.h"

namespace zor::medialib {

TetraVideoLayout::TetraVideoLayout(unsigned w, unsigned h) : VideoLayout(w, h) {}

VideoLayout::VideoResolution TetraVideoLayout::adjust_resolution_to_pane(
    unsigned short /*index*/, VideoResolution size) const {
    return {2 * size.width + gap, 2 * size.height + gap};
}

std::unique_ptr<VideoLayout> TetraVideoLayout::clone() const {
    return std::unique_ptr<VideoLayout>(new TetraVideoLayout(*this));
}

void TetraVideoLayout::initialize() {
    [[maybe_unused]] const std::uint32_t W = width, H = height, g = gap / 2;
    panes.clear();
    // With a width of 640 and a gap of 8, g is 4, so the columns are 0 to 316 and 324 to 640.
    add_pane(0, W / 2 - g, 0, H / 2 - g);
    add_pane(W / 2 + g, W, 0, H / 2 - g);
    add_pane(0, W / 2 - g, H / 2 + g, H);
    add_pane(W / 2 + g, W, H / 2 + g, H);
}

}  // namespace zor::medialib
