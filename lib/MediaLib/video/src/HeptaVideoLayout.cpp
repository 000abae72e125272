/*
 * Arranges seven panes as one large pane at the upper left, two stacked to its right and a row of
 * four below, with a margin of H / 24 above and below.
 */
#include "zor/medialib/HeptaVideoLayout.h"

namespace zor::medialib {

HeptaVideoLayout::HeptaVideoLayout(unsigned w, unsigned h) : VideoLayout(w, h) {}

VideoLayout::VideoResolution HeptaVideoLayout::adjust_resolution_to_pane(
    unsigned short index, VideoResolution size) const {
    const std::uint32_t W = width, H = height;
    // The bottom row is sized from its four equal panes plus the three gaps between them.
    const std::uint32_t w_prime =
        index <= 2 ? gap + scale(size.width, W - gap, pane_width(index)) : 4 * size.width + 3 * gap;
    const std::uint32_t e = index == 0 ? gap : 2 * gap;
    return {w_prime, e + scale(size.height, H - e, pane_height(index))};
}

std::unique_ptr<VideoLayout> HeptaVideoLayout::clone() const {
    return std::unique_ptr<VideoLayout>(new HeptaVideoLayout(*this));
}

void HeptaVideoLayout::initialize() {
    [[maybe_unused]] const std::uint32_t W = width, H = height, g = gap / 2;
    panes.clear();
    // With 1920x1080 and no gap, T is 640, U 360 and M 45, so the bottom row runs from 765 to 1035
    // and its panes are 480x270.
    const std::uint32_t T = W / 3, U = H / 3, M = H / 24;
    add_pane(0, 2 * T - g, M, M + 2 * U - g);
    add_pane(2 * T + g, W, M, M + U - g);
    add_pane(2 * T + g, W, M + U + g, M + 2 * U - g);
    const std::uint32_t top = M + 2 * U + g, bottom = H - M;
    add_pane(0, W / 4 - g, top, bottom);
    add_pane(W / 4 + g, W / 2 - g, top, bottom);
    add_pane(W / 2 + g, W / 4 * 3 - g, top, bottom);
    add_pane(W / 4 * 3 + g, W, top, bottom);
}

}  // namespace zor::medialib
