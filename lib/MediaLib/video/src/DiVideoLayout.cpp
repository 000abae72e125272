#include "zor/medialib/DiVideoLayout.h"

namespace zor::medialib {

DiVideoLayout::DiVideoLayout(unsigned w, unsigned h) : VideoLayout(w, h) {}

VideoLayout::VideoResolution DiVideoLayout::adjust_resolution_to_pane(unsigned short /*index*/,
                                                                      VideoResolution size) const {
    return {2 * size.width + gap, 2 * size.height + gap};
}

std::unique_ptr<VideoLayout> DiVideoLayout::clone() const {
    return std::unique_ptr<VideoLayout>(new DiVideoLayout(*this));
}

void DiVideoLayout::initialize() {
    [[maybe_unused]] const std::uint32_t W = width, H = height, g = gap / 2;
    panes.clear();
    add_pane(W / 4, W / 4 * 3, 0, H / 2 - g);
    add_pane(W / 4, W / 4 * 3, H / 2 + g, H);
}

}  // namespace zor::medialib
