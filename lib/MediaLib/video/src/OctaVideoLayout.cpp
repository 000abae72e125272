#include "zor/medialib/OctaVideoLayout.h"

namespace zor::medialib {

OctaVideoLayout::OctaVideoLayout(unsigned w, unsigned h) : VideoLayout(w, h) {}

VideoLayout::VideoResolution OctaVideoLayout::adjust_resolution_to_pane(
    unsigned short index, VideoResolution size) const {
    const std::uint32_t W = width, H = height;
    const std::uint32_t w_prime =
        index <= 3 ? gap + scale(size.width, W - gap, pane_width(index)) : 4 * size.width + 3 * gap;
    const std::uint32_t e = index == 0 ? gap : 3 * gap;
    return {w_prime, e + scale(size.height, H - e, pane_height(index))};
}

std::unique_ptr<VideoLayout> OctaVideoLayout::clone() const {
    return std::unique_ptr<VideoLayout>(new OctaVideoLayout(*this));
}

void OctaVideoLayout::initialize() {
    [[maybe_unused]] const std::uint32_t W = width, H = height, g = gap / 2;
    panes.clear();
    add_pane(0, W / 4 * 3 - g, 0, H / 4 * 3 - g);
    add_pane(W / 4 * 3 + g, W, 0, H / 4 - g);
    add_pane(W / 4 * 3 + g, W, H / 4 + g, H / 2 - g);
    add_pane(W / 4 * 3 + g, W, H / 2 + g, H / 4 * 3 - g);
    const std::uint32_t top = H / 4 * 3 + g;
    add_pane(0, W / 4 - g, top, H);
    add_pane(W / 4 + g, W / 2 - g, top, H);
    add_pane(W / 2 + g, W / 4 * 3 - g, top, H);
    add_pane(W / 4 * 3 + g, W, top, H);
}

}  // namespace zor::medialib
