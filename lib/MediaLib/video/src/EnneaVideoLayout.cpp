/*
 * Lays out nine panes in a three by three grid, row by row, taking half the gap from each side of
 * an inner border and nothing at the outer edges.
 */
#include "zor/medialib/EnneaVideoLayout.h"

namespace zor::medialib {

EnneaVideoLayout::EnneaVideoLayout(unsigned w, unsigned h) : VideoLayout(w, h) {}

VideoLayout::VideoResolution EnneaVideoLayout::adjust_resolution_to_pane(
    unsigned short /*index*/, VideoResolution size) const {
    return {3 * (size.width + gap), 3 * (size.height + gap)};
}

std::unique_ptr<VideoLayout> EnneaVideoLayout::clone() const {
    return std::unique_ptr<VideoLayout>(new EnneaVideoLayout(*this));
}

void EnneaVideoLayout::initialize() {
    [[maybe_unused]] const std::uint32_t W = width, H = height, g = gap / 2;
    panes.clear();
    const std::uint32_t T = W / 3, U = H / 3;
    // Thirds are rounded down and the last edge is W itself, so the remainder lands in the last
    // column. W = 1280 and gap = 4 give 0-424, 428-850 and 854-1280.
    const std::uint32_t cols[3][2] = {{0, T - g}, {T + g, 2 * T - g}, {2 * T + g, W}};
    const std::uint32_t rows[3][2] = {{0, U - g}, {U + g, 2 * U - g}, {2 * U + g, H}};
    for (const auto& r : rows) {
        for (const auto& c : cols) {
            add_pane(c[0], c[1], r[0], r[1]);
        }
    }
}

}  // namespace zor::medialib
