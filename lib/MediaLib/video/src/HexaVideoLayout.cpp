/*
 * Arranges six panes on a 3x3 grid: one covering 2x2 cells at the upper left, and five single
 * cells along the right and bottom edges.
 */
#include "zor/medialib/HexaVideoLayout.h"

namespace zor::medialib {

HexaVideoLayout::HexaVideoLayout(unsigned w, unsigned h) : VideoLayout(w, h) {}

VideoLayout::VideoResolution HexaVideoLayout::adjust_resolution_to_pane(
    unsigned short index, VideoResolution size) const {
    const std::uint32_t W = width, H = height;
    const std::uint32_t w_prime =
        index <= 2 ? gap + scale(size.width, W - gap, pane_width(index)) : 3 * size.width + 2 * gap;
    const std::uint32_t e = index == 0 ? gap : 2 * gap;
    return {w_prime, e + scale(size.height, H - e, pane_height(index))};
}

std::unique_ptr<VideoLayout> HexaVideoLayout::clone() const {
    return std::unique_ptr<VideoLayout>(new HexaVideoLayout(*this));
}

void HexaVideoLayout::initialize() {
    [[maybe_unused]] const std::uint32_t W = width, H = height, g = gap / 2;
    panes.clear();
    // At 1920x1080 the cells are 640x360; each inner edge gives up g, leaving 2 * g between
    // neighbours.
    const std::uint32_t T = W / 3, U = H / 3;
    add_pane(0, 2 * T - g, 0, 2 * U - g);
    add_pane(2 * T + g, W, 0, U - g);
    add_pane(2 * T + g, W, U + g, 2 * U - g);
    add_pane(0, T - g, 2 * U + g, H);
    add_pane(T + g, 2 * T - g, 2 * U + g, H);
    add_pane(2 * T + g, W, 2 * U + g, H);
}

}  // namespace zor::medialib
